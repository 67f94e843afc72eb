#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// ICMP echo (pingmodule): how far away a listed game server is, in milliseconds.

// The IP status codes of an echo, as the text the player may see.
constexpr int ipsuccess = 0;
constexpr int iptimedout = 11010;
QString icmpstatustext(int status);

// What one echo brought back. A fresh record is all zeros: an echo that was never sent
// leaves it so.
struct EchoReply {
    std::uint32_t address = 0;   // who answered, network byte order
    std::uint32_t status = 0;    // IP status code
    std::uint32_t roundtrip = 0; // milliseconds
    std::uint16_t datasize = 0;
    std::uint8_t ttl = 0;
};

// One ICMP socket: echo requests out, echo replies in. The system's comes first; tests
// put one in its place that never answers or cannot be opened.
class IcmpLayer {
  public:
    virtual ~IcmpLayer() = default;
    // False when no ICMP socket can be had on this machine.
    virtual bool open() = 0;
    // One echo request to an IPv4 address (network byte order) carrying data.
    virtual bool send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) = 0;
    // Waits up to waitms for an echo reply to one of this socket's requests.
    virtual bool receive(int waitms, std::uint32_t& from, std::uint16_t& sequence,
                         std::uint16_t& datasize, std::uint8_t& ttl) = 0;
};

// An unprivileged ICMP datagram socket where the system allows it, a raw socket
// otherwise.
class SystemIcmpLayer : public IcmpLayer {
  public:
    SystemIcmpLayer();
    ~SystemIcmpLayer() override;
    bool open() override;
    bool send(std::uint32_t address, std::uint16_t sequence, const QByteArray& data) override;
    bool receive(int waitms, std::uint32_t& from, std::uint16_t& sequence, std::uint16_t& datasize,
                 std::uint8_t& ttl) override;
    bool raw() const { return raw_; }

  private:
    int fd_ = -1;
    bool raw_ = false;
    std::uint16_t id_ = 0; // a raw socket sees every reply: ours carry this id
};

using IcmpLayerFactory = std::function<std::unique_ptr<IcmpLayer>()>;

// A dotted IPv4 address, or 0 for anything else (a name, a broadcast, 0.0.0.0).
std::uint32_t echoaddress(const QString& address);

// One echo to address, waiting at most timeoutms for its reply; fills reply and returns
// the IP status, or -1 when nothing was sent (no IPv4 address, no socket).
int sendecho(IcmpLayer& layer, const QString& address, EchoReply& reply, int timeoutms = 1000);

// The ping service of the lobby.
class Pinger {
  public:
    static constexpr int timeoutms = 1000;
    virtual ~Pinger() = default;
    // One text per address, in order: the round trip in milliseconds, "999" when no
    // reply came in time, "err" when no ICMP socket could be opened, "0" when no echo
    // could be sent. Every address is pinged at once, so the whole list comes after about
    // one timeout at most; the caller goes on meanwhile.
    virtual QFuture<QStringList> pingall(const QStringList& addresses) = 0;
};

class IcmpPinger : public Pinger {
  public:
    explicit IcmpPinger(IcmpLayerFactory makelayer = {}, int timeoutms = Pinger::timeoutms);
    QFuture<QStringList> pingall(const QStringList& addresses) override;

  private:
    static QStringList pingnow(const IcmpLayerFactory& makelayer, const QStringList& addresses,
                               int timeoutms);
    IcmpLayerFactory makelayer_;
    int timeoutms_;
};
