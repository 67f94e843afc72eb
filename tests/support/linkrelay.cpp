#include "linkrelay.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket to port on loopback whose segments are those of a real link and whose
// receive buffer holds about bytes. Loopback's segments are 64 KB, and a buffer smaller than
// one segment stalls the sender; both options count only before the connection is made,
// which Qt's own connect gives no room for. -1 when it fails.
int smallconnect(const QHostAddress& target, quint16 port, int bytes) {
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int segment = 1460;
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR ip = target.toIPv6Address();
        std::copy(std::begin(ip.c), std::end(ip.c), a->sin6_addr.s6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(target.toIPv4Address());
        length = sizeof *a;
    }
    // On loopback a connect is answered at once, accepted or refused.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct LinkRelay::Flow {
    QTcpSocket* from = nullptr;
    QTcpSocket* to = nullptr;
    QTimer* timer = nullptr;
    // Pieces by the time they arrive at the far end, in order.
    std::deque<std::pair<double, QByteArray>> pieces;
    qint64 held = 0;
    double linkfree = 0;    // when the link has sent what it has been given
    double lastarrival = 0; // jitter never lets a piece pass the one before
    bool ended = false;     // the sender closed: close the far end once it has everything
};

struct LinkRelay::Pair {
    QObject context; // parent of both sockets and timers, so they go together
    Flow up, down;
};

LinkRelay::LinkRelay(QObject* parent) : QObject(parent) {
    clock.start();
    connect(&server, &QTcpServer::newConnection, this, &LinkRelay::accept);
}

LinkRelay::~LinkRelay() {
    while (!pairs.empty())
        finish(pairs.back(), true);
}

void LinkRelay::setlinks(const Link& up, const Link& down) {
    const auto sane = [](Link l) {
        l.rate = std::max<qint64>(l.rate, 0);
        l.delayms = std::clamp(l.delayms, 0, 600000);
        l.jitterms = std::clamp(l.jitterms, 0, 600000);
        return l;
    };
    uplink = sane(up);
    downlink = sane(down);
}

bool LinkRelay::listen(quint16 listenport, const QHostAddress& to, quint16 toport) {
    if (!to.isLoopback() || toport == 0)
        return false;
    target = to;
    targetport = toport;
    return server.listen(QHostAddress::LocalHost, listenport);
}

void LinkRelay::accept() {
    while (QTcpSocket* client = server.nextPendingConnection()) {
        auto* pair = new Pair;
        pairs.push_back(pair);
        client->setParent(&pair->context);
        auto* far = new QTcpSocket(&pair->context);
        pair->up.from = pair->down.to = client;
        pair->up.to = pair->down.from = far;
        pair->up.timer = new QTimer(&pair->context);
        pair->down.timer = new QTimer(&pair->context);
        for (Flow* flow : {&pair->up, &pair->down}) {
            Flow& f = *flow;
            // The kernel holds back the sender once Qt's buffer is full.
            f.from->setReadBufferSize(queue);
            f.timer->setSingleShot(true);
            f.timer->setTimerType(Qt::PreciseTimer);
            connect(f.timer, &QTimer::timeout, &pair->context,
                    [this, pair, flow] { deliver(pair, *flow); });
            connect(f.from, &QTcpSocket::readyRead, &pair->context,
                    [this, pair, flow] { read(pair, *flow); });
            // What waits in the socket towards the far end counts as held.
            connect(f.to, &QTcpSocket::bytesWritten, &pair->context,
                    [this, pair, flow] { read(pair, *flow); });
            connect(f.from, &QTcpSocket::disconnected, &pair->context,
                    [this, pair, flow] { sourceended(pair, *flow); });
            connect(f.from, &QTcpSocket::errorOccurred, &pair->context,
                    [this, pair, flow](QAbstractSocket::SocketError) {
                        if (flow->from->state() != QAbstractSocket::ConnectedState)
                            sourceended(pair, *flow);
                    });
        }
        // A router sends every packet as it comes; the systems' own waiting for more (Nagle)
        // would hold a short message behind the far end's delayed acknowledgement.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The client's bytes wait in the relay until the target has answered.
        connect(far, &QTcpSocket::connected, &pair->context, [this, pair] {
            pair->up.to->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            read(pair, pair->up);
            deliver(pair, pair->up);
        });
        if (queue < queuebytes) {
            const int fd = smallconnect(target, targetport, static_cast<int>(queue));
            if (fd < 0 || !far->setSocketDescriptor(fd)) {
                if (fd >= 0)
                    ::close(fd);
                finish(pair, true);
                continue;
            }
            client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                    static_cast<int>(queue));
            far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            emit accepted();
            read(pair, pair->up);
            deliver(pair, pair->up);
            continue;
        }
        far->connectToHost(target, targetport);
        emit accepted();
        read(pair, pair->up);
    }
}

void LinkRelay::read(Pair* pair, Flow& flow) {
    const Link& link = &flow == &pair->up ? uplink : downlink;
    bool full = false;
    while (flow.from->bytesAvailable() > 0) {
        const double t = now();
        const qint64 waiting = link.rate > 0
                                   ? static_cast<qint64>(std::max(0.0, flow.linkfree - t) *
                                                         static_cast<double>(link.rate) / 1000.0)
                                   : 0;
        const qint64 held = flow.held + flow.to->bytesToWrite();
        if (waiting >= queue || held >= bound) {
            full = true;
            break;
        }
        const QByteArray bytes = flow.from->read(std::min({piece, bound - held}));
        if (bytes.isEmpty())
            break;
        const double start = std::max(t, flow.linkfree);
        flow.linkfree = link.rate > 0 ? start + static_cast<double>(bytes.size()) * 1000.0 /
                                                    static_cast<double>(link.rate)
                                      : start;
        double arrival = flow.linkfree + link.delayms;
        if (link.jitterms > 0)
            arrival += random.bounded(static_cast<double>(link.jitterms));
        arrival = std::max(arrival, flow.lastarrival);
        flow.lastarrival = arrival;
        flow.held += bytes.size();
        flow.pieces.emplace_back(arrival, bytes);
    }
    // A link that is busy for a while yet: read again once half its queue has gone.
    std::optional<double> again;
    if (full && link.rate > 0)
        again = flow.linkfree -
                static_cast<double>(queue / 2) * 1000.0 / static_cast<double>(link.rate);
    arm(flow, again);
}

void LinkRelay::arm(Flow& flow, std::optional<double> again) {
    std::optional<double> next = again;
    if (!stalling && !flow.pieces.empty())
        next = std::min(next.value_or(flow.pieces.front().first), flow.pieces.front().first);
    if (!next)
        return;
    const int ms = std::max(0, static_cast<int>(std::ceil(*next - now())));
    if (!flow.timer->isActive() || flow.timer->remainingTime() > ms)
        flow.timer->start(ms);
}

void LinkRelay::deliver(Pair* pair, Flow& flow) {
    if (stalling || flow.to->state() != QAbstractSocket::ConnectedState) {
        if (!stalling && flow.to->state() == QAbstractSocket::UnconnectedState && flow.ended)
            finish(pair);
        return;
    }
    const double t = now();
    while (!flow.pieces.empty() && flow.pieces.front().first <= t) {
        flow.to->write(flow.pieces.front().second);
        flow.held -= flow.pieces.front().second.size();
        flow.pieces.pop_front();
    }
    if (flow.ended && flow.pieces.empty() && flow.from->bytesAvailable() == 0) {
        // Everything the sender said has gone on: the far end is told it closed.
        flow.to->disconnectFromHost();
        if (flow.to->state() == QAbstractSocket::UnconnectedState)
            finish(pair);
        return;
    }
    read(pair, flow);
}

void LinkRelay::sourceended(Pair* pair, Flow& flow) {
    if (flow.ended)
        return;
    flow.ended = true;
    Flow& other = &flow == &pair->up ? pair->down : pair->up;
    // The far end went away before it connected, or both have gone: nothing left to carry.
    if (other.ended || (&flow == &pair->down && flow.pieces.empty() &&
                        flow.to->state() != QAbstractSocket::ConnectedState)) {
        finish(pair);
        return;
    }
    if (&flow == &pair->down && flow.from->state() == QAbstractSocket::UnconnectedState &&
        flow.from->error() == QAbstractSocket::ConnectionRefusedError) {
        finish(pair);
        return;
    }
    read(pair, flow);
    deliver(pair, flow);
}

void LinkRelay::finish(Pair* pair, bool atonce) {
    const auto at = std::find(pairs.begin(), pairs.end(), pair);
    if (at == pairs.end())
        return;
    pairs.erase(at);
    for (Flow* flow : {&pair->up, &pair->down}) {
        flow->timer->stop();
        flow->from->disconnect(&pair->context);
        flow->to->disconnect(&pair->context);
        flow->timer->disconnect(&pair->context);
    }
    pair->up.from->abort();
    pair->up.to->abort();
    if (atonce) {
        delete pair;
        return;
    }
    // The sockets may be in the middle of a signal of theirs.
    QTimer::singleShot(0, [pair] { delete pair; });
    emit closed();
}

void LinkRelay::stall(bool on) {
    stalling = on;
    if (on) {
        for (Pair* pair : pairs)
            for (Flow* flow : {&pair->up, &pair->down})
                flow->timer->stop();
        return;
    }
    const std::vector<Pair*> all = pairs;
    for (Pair* pair : all)
        for (Flow* flow : {&pair->up, &pair->down})
            if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end())
                deliver(pair, *flow);
}

void LinkRelay::cut() {
    while (!pairs.empty())
        finish(pairs.back());
}

qint64 LinkRelay::holding() const {
    qint64 bytes = 0;
    for (const Pair* pair : pairs)
        bytes += pair->up.held + pair->down.held;
    return bytes;
}

std::optional<qint64> linkrate(const QString& text) {
    QString digits = text.trimmed();
    qint64 unit = 1;
    if (digits.endsWith(QLatin1Char('k')) || digits.endsWith(QLatin1Char('K')))
        unit = 1000;
    else if (digits.endsWith(QLatin1Char('M')))
        unit = 1000 * 1000;
    else if (digits.endsWith(QLatin1Char('G')))
        unit = 1000 * 1000 * 1000;
    if (unit > 1)
        digits.chop(1);
    bool ok = false;
    const double bits = digits.toDouble(&ok);
    // Up to 100 Gbit/s; a link slower than a byte a second is no link.
    if (!ok || !std::isfinite(bits) || bits < 0 || bits * static_cast<double>(unit) > 1e11)
        return std::nullopt;
    const auto bytes = static_cast<qint64>(bits * static_cast<double>(unit) / 8.0);
    if (bits > 0 && bytes == 0)
        return std::nullopt;
    return bytes;
}

RelayThread::RelayThread() {
    thread_.start();
    home_.moveToThread(&thread_);
}

RelayThread::~RelayThread() {
    run([this] { relay_.reset(); });
    thread_.quit();
    thread_.wait();
}

bool RelayThread::listen(quint16 targetport, int delayms) {
    bool ok = false;
    run([&] {
        relay_ = std::make_unique<LinkRelay>();
        LinkRelay::Link link;
        link.delayms = delayms;
        relay_->setlinks(link, link);
        ok = relay_->listen(0, QHostAddress(QHostAddress::LocalHost), targetport);
        port_ = relay_->port();
    });
    return ok;
}

void RelayThread::stall(bool on) {
    run([this, on] { relay_->stall(on); });
}

void RelayThread::cut() {
    run([this] { relay_->cut(); });
}

qint64 RelayThread::holding() {
    qint64 bytes = 0;
    run([&] { bytes = relay_->holding(); });
    return bytes;
}
