/*
 * Measures round trips to IPv4 servers with ICMP echoes. SystemIcmpLayer owns one non-blocking
 * socket, a datagram one where the system allows it and a raw one otherwise, and builds requests
 * and parses replies byte by byte. echoall sends one request per address, using the address's list
 * index as the sequence number, and matches replies back by that number and by sender. sendecho
 * and IcmpPinger open a layer and run echoall; IcmpPinger does so on a pool thread and turns the
 * results into texts.
 */
#include "platform/ping.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t echorequest = 8;
constexpr std::uint8_t echoreplytype = 0;
// Echo header: type and code one byte each, then checksum, identifier and sequence two bytes each,
// big-endian.
constexpr int headersize = 8;
// Room for the longest IP header, the ICMP header and what an echo carries back.
constexpr int packetmax = 60 + headersize + 256;

// Big-endian 16-bit words are summed, an odd last byte counting as a high byte, carries are folded
// back into the low 16 bits and the result is complemented: a sum of 0x1fffe folds to 0xfffe + 1 =
// 0xffff, whose complement is 0.
std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Raw sockets of several pings running at once (a refresh during a wait) see each
// other's replies: each gets an id of its own.
std::atomic<std::uint16_t> nextid{0};

} // namespace

// Only the codes listed map to their text; anything else, -1 among them, gives "Unknown Response".
QString icmpstatustext(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("Success!");
    case 11001:
        return QStringLiteral("Buffer Too Small");
    case 11002:
        return QStringLiteral("Destination Net Unreachable");
    case 11003:
        return QStringLiteral("Destination Host Unreachable");
    case 11004:
        return QStringLiteral("Destination Protocol Unreachable");
    case 11005:
        return QStringLiteral("Destination Port Unreachable");
    case 11006:
        return QStringLiteral("No Resources");
    case 11007:
        return QStringLiteral("Bad Option");
    case 11008:
        return QStringLiteral("Hardware Error");
    case 11009:
        return QStringLiteral("Packet Too Big");
    case 11010:
        return QStringLiteral("Request Timed Out");
    case 11011:
        return QStringLiteral("Bad Request");
    case 11012:
        return QStringLiteral("Bad Route");
    case 11013:
        return QStringLiteral("TimeToLive Expired Transit");
    case 11014:
        return QStringLiteral("TimeToLive Expired Reassembly");
    case 11015:
        return QStringLiteral("Parameter Problem");
    case 11016:
        return QStringLiteral("Source Quench");
    case 11017:
        return QStringLiteral("Option Too Big");
    case 11018:
        return QStringLiteral("Bad Destination");
    case 11032:
        return QStringLiteral("Negotiating IPSEC");
    case 11050:
        return QStringLiteral("General Failure");
    default:
        return QStringLiteral("Unknown Response");
    }
}

SystemIcmpLayer::SystemIcmpLayer() = default;

SystemIcmpLayer::~SystemIcmpLayer() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Opening again keeps the socket already open.
bool SystemIcmpLayer::open() {
    if (fd_ >= 0)
        return true;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    raw_ = false;
    if (fd_ < 0) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        raw_ = true;
    }
    // The process id shifted by four plus a per-process counter, kept to 16 bits, so layers opened
    // one after another in one process carry different ids until the counter wraps.
    id_ = static_cast<std::uint16_t>((::getpid() << 4) + nextid.fetch_add(1));
    if (fd_ < 0)
        return false;
    // A long list answers all at once: room for every reply, and on a raw socket none of
    // the other ICMP traffic (our own requests on loopback among it).
    const int buffer = 4 * 1024 * 1024;
    // SO_RCVBUFFORCE may go past the system's limit but needs privilege; when it fails, the
    // ordinary option is tried, which the system caps.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (raw_) {
        icmp_filter filter{};
        // Set bits name the ICMP types the kernel drops: every type but echo reply is set.
        filter.data = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    return true;
}

bool SystemIcmpLayer::send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) {
    // A payload longer than packetmax - headersize, 316 bytes, is refused.
    if (fd_ < 0 || data.size() > packetmax - headersize)
        return false;
    unsigned char packet[packetmax] = {};
    packet[0] = echorequest;
    packet[4] = static_cast<unsigned char>(id_ >> 8);
    packet[5] = static_cast<unsigned char>(id_);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    std::memcpy(packet + headersize, data.constData(), static_cast<std::size_t>(data.size()));
    const std::size_t size = headersize + static_cast<std::size_t>(data.size());
    // Computed while bytes 2 and 3 are still zero, then written into them.
    const std::uint16_t sum = checksum(packet, size);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    // A partial send counts as a failure.
    return ::sendto(fd_, packet, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(size);
}

bool SystemIcmpLayer::receive(int waitms, std::uint32_t& from, std::uint16_t& sequence,
                              std::uint16_t& datasize, std::uint8_t& ttl) {
    if (fd_ < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    // Packets that do not match are skipped without restarting the clock, so waitms bounds the
    // whole call.
    for (;;) {
        unsigned char packet[packetmax];
        sockaddr_in sender{};
        socklen_t senderlen = sizeof sender;
        const ssize_t got = ::recvfrom(fd_, packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderlen);
        if (got < 0) {
            // Any other error ends the wait at once.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            const int left = waitms - static_cast<int>(waited.elapsed());
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, left);
            continue;
        }
        std::size_t offset = 0;
        ttl = 0;
        if (raw_) {
            // A raw socket hands over the IP header too, and every ICMP packet that
            // arrives: our own requests on loopback, other programs' replies.
            if (got < 20)
                continue;
            // Header length is the low nibble of the first byte in 32-bit words: 0x45 gives 20
            // bytes.
            offset = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
            // A datagram socket hands over no IP header, so ttl stays 0 there.
            ttl = packet[8];
        }
        if (static_cast<std::size_t>(got) < offset + headersize)
            continue;
        const unsigned char* icmp = packet + offset;
        if (icmp[0] != echoreplytype)
            continue;
        const auto id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        if (raw_ && id != id_)
            continue;
        from = sender.sin_addr.s_addr;
        sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        // Payload after both headers: 33 bytes read on a raw socket with a 20-byte IP header give
        // 33 - 20 - 8 = 5.
        datasize = static_cast<std::uint16_t>(static_cast<std::size_t>(got) - offset - headersize);
        return true;
    }
}

std::uint32_t echoaddress(const QString& address) {
    in_addr a{};
    const QByteArray text = address.trimmed().toLatin1();
    if (text.size() > 15 || ::inet_pton(AF_INET, text.constData(), &a) != 1)
        return 0;
    if (a.s_addr == INADDR_NONE)
        return 0;
    return a.s_addr;
}

namespace {

// The five-byte payload of every request.
const QByteArray echodata = QByteArrayLiteral("hello");

// Sends one echo per address that has one and waits for the replies until all came or
// the time is up. Statuses stay -1 where nothing was sent.
void echoall(IcmpLayer& layer, const QStringList& addresses, std::vector<EchoReply>& replies,
             std::vector<int>& statuses, int timeoutms) {
    const auto count = static_cast<std::size_t>(addresses.size());
    // Every call starts afresh: records all zeros, every status -1.
    replies.assign(count, EchoReply{});
    statuses.assign(count, -1);
    std::vector<std::uint32_t> targets(count, 0);
    std::vector<qint64> sentat(count, 0);
    std::size_t waiting = 0;
    QElapsedTimer clock;
    clock.start();
    // One reply in, if one comes within waitms; false when none came.
    const auto take = [&](int waitms) {
        std::uint32_t from = 0;
        std::uint16_t sequence = 0, datasize = 0;
        std::uint8_t ttl = 0;
        if (!layer.receive(waitms, from, sequence, datasize, ttl))
            return false;
        const std::size_t i = sequence;
        // Only a pending entry answered from the address it was sent to is filled: a duplicate, a
        // reply for an index never sent or already answered, or one from elsewhere is read and
        // dropped, and take still returns true so the draining goes on.
        if (i < count && statuses[i] == iptimedout && targets[i] == from) {
            statuses[i] = ipsuccess;
            replies[i].address = from;
            replies[i].status = ipsuccess;
            // Sent at 12 ms and read at 47 ms gives 35; the time is taken when the reply is read,
            // so time it spent in the buffer counts.
            replies[i].roundtrip = static_cast<std::uint32_t>(clock.elapsed() - sentat[i]);
            replies[i].datasize = datasize;
            replies[i].ttl = ttl;
            --waiting;
        }
        return true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        targets[i] = echoaddress(addresses[static_cast<int>(i)]);
        // Sequence numbers are 16 bits: indexes past 65535 and addresses echoaddress refuses are
        // never sent and keep status -1.
        if (targets[i] == 0 || i > 0xffff)
            continue;
        sentat[i] = clock.elapsed();
        if (layer.send(targets[i], static_cast<std::uint16_t>(i), echodata)) {
            // iptimedout marks a request as pending until take turns it into ipsuccess.
            statuses[i] = iptimedout;
            ++waiting;
        }
        // Replies already in are taken as the requests go out, so a long list never
        // fills the socket's buffer.
        while (waiting > 0 && take(0)) {
        }
    }
    while (waiting > 0) {
        const int left = timeoutms - static_cast<int>(clock.elapsed());
        if (left <= 0)
            break;
        // Waits in slices of at most 20 ms: with timeoutms 1000 and 990 elapsed, it waits 10; the
        // loop ends early once every reply is in.
        take(std::min(left, 20));
    }
    // Requests still pending carry the timeout in their record too; their other fields stay zero.
    for (std::size_t i = 0; i < count; ++i)
        if (statuses[i] == iptimedout)
            replies[i].status = iptimedout;
}

} // namespace

int sendecho(IcmpLayer& layer, const QString& address, EchoReply& reply, int timeoutms) {
    // The address is checked before any socket is opened, so a name never opens one.
    if (echoaddress(address) == 0 || !layer.open())
        return -1;
    std::vector<EchoReply> replies;
    std::vector<int> statuses;
    echoall(layer, {address}, replies, statuses, timeoutms);
    reply = replies[0];
    return statuses[0];
}

IcmpPinger::IcmpPinger(IcmpLayerFactory makelayer, int timeoutms)
    : makelayer_(std::move(makelayer)), timeoutms_(std::clamp(timeoutms, 0, 60000)) {
    if (!makelayer_)
        makelayer_ = [] { return std::make_unique<SystemIcmpLayer>(); };
}

QFuture<QStringList> IcmpPinger::pingall(const QStringList& addresses) {
    // Shared so the promise outlives pingall inside the pool task; the task holds its own copies
    // of the factory, timeout and addresses.
    auto promise = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> future = promise->future();
    promise->start();
    // The echoes are waited for on a thread of the pool: the window never waits for them.
    QThreadPool::globalInstance()->start(
        [promise, makelayer = makelayer_, timeoutms = timeoutms_, addresses] {
            promise->addResult(pingnow(makelayer, addresses, timeoutms));
            promise->finish();
        });
    return future;
}

QStringList IcmpPinger::pingnow(const IcmpLayerFactory& makelayer, const QStringList& addresses,
                                int timeoutms) {
    QStringList texts;
    // A fresh layer per call, closed when it goes out of scope on return.
    std::unique_ptr<IcmpLayer> layer = makelayer();
    if (!layer || !layer->open()) {
        // One "err" per address, so the list keeps the length of the input.
        for (qsizetype i = 0; i < addresses.size(); ++i)
            texts << QStringLiteral("err");
        return texts;
    }
    std::vector<EchoReply> replies;
    std::vector<int> statuses;
    echoall(*layer, addresses, replies, statuses, timeoutms);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // Only iptimedout has this text, so pending requests give "999"; an unsent entry, with
        // status -1, gives the 0 of its zeroed record.
        if (icmpstatustext(statuses[i]) == QLatin1String("Request Timed Out"))
            texts << QStringLiteral("999");
        else
            texts << QString::number(replies[i].roundtrip);
    }
    return texts;
}
