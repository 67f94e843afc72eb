#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QTcpSocket;

// A link between two copies on loopback: it listens on a port of this machine and forwards
// every connection it accepts to a target on this machine, each direction through a link of
// its own bandwidth, one-way delay and jitter. Bytes of a connection arrive intact and in
// order; a byte leaves no sooner than the link could have carried it after the bytes before
// it, and arrives delay (plus up to jitter) after that. Per direction and connection the
// relay stops reading while a router's queue of bytes waits for the link (queuebytes) or it
// holds more than a bound in all, so a fast sender is held back as by a real link.
// Everything runs on the thread's event loop.
class LinkRelay : public QObject {
    Q_OBJECT
  public:
    struct Link {
        qint64 rate = 0; // bytes per second; 0: unlimited
        int delayms = 0;
        int jitterms = 0; // each piece waits a further 0..jitter ms, never passing the one before
    };

    explicit LinkRelay(QObject* parent = nullptr);
    ~LinkRelay() override;

    // up: from whoever connects to the target; down: back. Applies to bytes read from now on.
    void setlinks(const Link& up, const Link& down);
    void setseed(quint32 seed) { random.seed(seed); }
    // The most bytes held per direction of a connection, on their way or waiting in the
    // socket towards their end.
    void setbound(qint64 bytes) { bound = std::max<qint64>(bytes, queue); }
    // A queue smaller than a router's (at least one piece): the relay then also keeps the
    // systems' buffers on its side that small, so that what the sender sees acknowledged
    // has nearly left the link, as when the far end acknowledges it itself.
    void setqueue(qint64 bytes) {
        queue = std::clamp<qint64>(bytes, piece, queuebytes);
        bound = std::max(bound, queue);
    }

    // Listens on port of loopback (0: any free one) and forwards to target:targetport, which
    // must be on loopback. False when either is not possible.
    bool listen(quint16 port, const QHostAddress& target, quint16 targetport);
    quint16 port() const { return server.serverPort(); }

    // A stalled link forwards nothing and keeps its connections; it reads until its bound.
    // Bytes held while stalled leave when it goes on, those that are due at once.
    void stall(bool on);
    bool stalled() const { return stalling; }
    // Closes every connection, both ends at once; the relay goes on accepting.
    void cut();
    int connections() const { return static_cast<int>(pairs.size()); }
    // The bytes on their way in every connection and direction, read but not yet forwarded.
    qint64 holding() const;

    // The largest piece that leaves at once: one packet of a link.
    static constexpr qint64 piece = 1460;
    // The bytes that may wait for a busy link, as in a router's queue.
    static constexpr qint64 queuebytes = 64 * 1024;

  signals:
    void accepted();
    void closed(); // a connection ended, both ends

  private:
    struct Pair;
    struct Flow;
    void accept();
    void read(Pair* pair, Flow& flow);
    void deliver(Pair* pair, Flow& flow);
    void arm(Flow& flow, std::optional<double> again = std::nullopt);
    void sourceended(Pair* pair, Flow& flow);
    void finish(Pair* pair, bool atonce = false);
    double now() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

    QTcpServer server;
    QHostAddress target;
    quint16 targetport = 0;
    Link uplink, downlink;
    qint64 bound = 4 * 1024 * 1024;
    qint64 queue = queuebytes;
    bool stalling = false;
    QRandomGenerator random{1};
    QElapsedTimer clock;
    std::vector<Pair*> pairs;
};

// A link rate as the command lines write it: bits per second with an optional k, M or G
// (10M: 10 Mbit/s), or 0 for unlimited; in bytes per second.
std::optional<qint64> linkrate(const QString& text);

// A relay that runs on a thread of its own, so that it forwards while the thread that
// made it waits (as a window's thread waits on a database). Every link has the same delay.
class RelayThread {
  public:
    RelayThread();
    ~RelayThread();
    bool listen(quint16 targetport, int delayms);
    quint16 port() const { return port_; }
    void stall(bool on);
    void cut();
    qint64 holding();

  private:
    // Runs f on the relay's thread and waits for it; callable from any other thread.
    template <class F> void run(F f) {
        QMetaObject::invokeMethod(&home_, f, Qt::BlockingQueuedConnection);
    }
    QThread thread_;
    QObject home_;
    std::unique_ptr<LinkRelay> relay_;
    quint16 port_ = 0;
};
