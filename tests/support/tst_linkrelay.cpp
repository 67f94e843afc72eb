// The relay that shapes links between copies on loopback: every byte arrives, in order,
// both ways; delay and rate hold bytes back at least as long as the link would; a stalled
// relay keeps what it read until it goes on; a cut closes both ends.
#include "linkrelay.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

namespace {

// The far end: it keeps what each connection sent and when its first byte came.
struct FarEnd {
    // Listens on loopback as the relay's target; its port is only known after Setup has called
    // listen.
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    QByteArray received;
    // Only delayandrate starts this timer, right before writing; firstbyte and lastbyte are read
    // only there.
    QElapsedTimer sincestart;
    qint64 firstbyte = -1, lastbyte = -1; // ms after sincestart started

    FarEnd() {
        // Takes every pending connection, not just one, since several can be queued by the time
        // the signal comes. All connections append to the one received buffer, which is why
        // cutclosesboth expects "helloagain" after a second connection.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets.push_back(s);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Set once, at the first read of any connection; lastbyte moves on with every
                    // read.
                    if (firstbyte < 0)
                        firstbyte = sincestart.elapsed();
                    received += s->readAll();
                    lastbyte = sincestart.elapsed();
                });
            }
        });
    }
};

// A fixed seed gives the same bytes on every run, so a failure repeats. Each direction uses its
// own seed, so bytes that end up in the wrong direction do not compare equal.
QByteArray randombytes(qsizetype n, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// The client connects to the relay, which connects on to the far end. Judging by delayandrate, up
// shapes client to far end and down shapes far end to client.
struct Setup {
    FarEnd far;
    LinkRelay relay;
    QTcpSocket client;
    QByteArray back; // what the client received
    bool listening = false;

    explicit Setup(const LinkRelay::Link& up, const LinkRelay::Link& down) {
        relay.setlinks(up, down);
        // A fixed seed for the relay, so runs with jitter repeat.
        relay.setseed(7);
        // listening stays false if either listen fails, and connect then fails at once. The relay
        // takes port 0, so it gets any free port and forwards to the far end's port.
        listening = far.server.listen(QHostAddress::LocalHost) &&
                    relay.listen(0, QHostAddress::LocalHost, far.server.serverPort());
        QObject::connect(&client, &QTcpSocket::readyRead, &client,
                         [this] { back += client.readAll(); });
    }
    // The far end holding exactly one socket shows that the relay has made its onward connection.
    // Only then is the client's state checked.
    bool connect() {
        if (!listening)
            return false;
        client.connectToHost(QHostAddress::LocalHost, relay.port());
        return QTest::qWaitFor([this] { return far.sockets.size() == 1; }, 10000) &&
               client.state() == QAbstractSocket::ConnectedState;
    }
};

} // namespace

class tst_linkrelay : public QObject {
    Q_OBJECT
  private slots:
    void intactbothways_data();
    void intactbothways();
    void delayandrate_data();
    void delayandrate();
    void fastsenderheldback();
    void stallholdsback();
    void cutclosesboth();
    void refusedtargetclosesclient();
    void rates();
};

// Rates are in bytes per second: delayandrate turns them into milliseconds as bytes * 1000 / rate.
// Jitter alone must still keep the bytes in order.
void tst_linkrelay::intactbothways_data() {
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("jitter");
    QTest::newRow("unlimited") << qint64(0) << 0 << 0;
    QTest::newRow("slow link with jitter") << qint64(4000000) << 5 << 20;
    QTest::newRow("jitter alone") << qint64(0) << 0 << 15;
}

void tst_linkrelay::intactbothways() {
    QFETCH(qint64, rate);
    QFETCH(int, delay);
    QFETCH(int, jitter);
    Setup s({rate, delay, jitter}, {rate, delay, jitter});
    QVERIFY(s.connect());
    // Both directions carry data at the same time. The sizes differ, and one is not a round
    // number, so a lost or duplicated tail changes the size.
    const QByteArray up = randombytes(300 * 1024, 1), down = randombytes(400 * 1024 + 17, 2);
    s.client.write(up);
    s.far.sockets.front()->write(down);
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received.size(), up.size(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(s.back.size(), down.size(), 60000);
    QVERIFY(s.far.received == up);
    QVERIFY(s.back == down);
    // Once everything has arrived, the relay must hold nothing back in either direction.
    QCOMPARE(s.relay.holding(), 0);
}

// Lower bounds only: the link may be slower than asked on a busy machine, never faster.
void tst_linkrelay::delayandrate_data() {
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("bytes");
    QTest::newRow("delay") << qint64(0) << 150 << 1000;
    QTest::newRow("rate") << qint64(500000) << 0 << 300000;
    QTest::newRow("rate and delay") << qint64(1000000) << 80 << 200000;
}

// The bounds are checked from the first write. The far end's clock starts just before it, so the
// delay of connecting is not counted.
void tst_linkrelay::delayandrate() {
    QFETCH(qint64, rate);
    QFETCH(int, delay);
    QFETCH(int, bytes);
    // Down is unlimited: only the direction under test is shaped.
    Setup s({rate, delay, 0}, {});
    QVERIFY(s.connect());
    const QByteArray data = randombytes(bytes, 3);
    s.far.sincestart.start();
    s.client.write(data);
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received.size(), data.size(), 60000);
    QVERIFY(s.far.received == data);
    QVERIFY2(s.far.firstbyte >= delay, qPrintable(QString::number(s.far.firstbyte)));
    // The least time the rate allows. Row "rate": 300000 * 1000 / 500000 = 600 ms. Row "rate and
    // delay": 200000 * 1000 / 1000000 = 200 ms, so lastbyte must be at least 80 + 200 = 280 ms.
    const qint64 carrying = rate > 0 ? qint64(bytes) * 1000 / rate : 0;
    QVERIFY2(s.far.lastbyte >= delay + carrying, qPrintable(QString::number(s.far.lastbyte)));
}

// A slow link takes no more from the sender than its queue: the rest waits with the sender.
void tst_linkrelay::fastsenderheldback() {
    // At 1000000 bytes per second, 2 MB takes about two seconds. That leaves time to sample how
    // much the relay holds while it carries.
    Setup s({1000000, 0, 0}, {});
    QVERIFY(s.connect());
    qint64 most = 0;
    // Samples holding() each time bytes reach the far end. The relay is the context object, so the
    // connection ends with it.
    QObject::connect(s.far.sockets.front(), &QTcpSocket::readyRead, &s.relay,
                     [&] { most = std::max(most, s.relay.holding()); });
    const QByteArray data = randombytes(2 * 1024 * 1024, 6);
    s.client.write(data);
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received.size(), data.size(), 60000);
    QVERIFY(s.far.received == data);
    QVERIFY(most > 0);
    // The relay may hold at most two queues' worth; the rest must stay unread at the client's
    // side.
    QVERIFY2(most <= 2 * LinkRelay::queuebytes, qPrintable(QString::number(most)));
}

void tst_linkrelay::stallholdsback() {
    // No shaping at all, so only the stall can hold bytes back.
    Setup s({}, {});
    QVERIFY(s.connect());
    s.relay.stall(true);
    const QByteArray up = randombytes(100 * 1024, 4), down = randombytes(50 * 1024, 5);
    s.client.write(up);
    s.far.sockets.front()->write(down);
    // Everything has reached the relay, which forwards none of it.
    QTRY_COMPARE_WITH_TIMEOUT(s.relay.holding(), up.size() + down.size(), 20000);
    QCOMPARE(s.far.received.size(), 0);
    QCOMPARE(s.back.size(), 0);
    // A stall keeps connections open; it does not refuse them.
    QCOMPARE(s.client.state(), QAbstractSocket::ConnectedState);
    s.relay.stall(false);
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received.size(), up.size(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(s.back.size(), down.size(), 20000);
    QVERIFY(s.far.received == up);
    QVERIFY(s.back == down);
}

void tst_linkrelay::cutclosesboth() {
    // A 30 ms delay both ways, so the link carries bytes through its shaping before the cut.
    Setup s({0, 30, 0}, {0, 30, 0});
    QVERIFY(s.connect());
    s.client.write("hello");
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received, QByteArray("hello"), 20000);
    QCOMPARE(s.relay.connections(), 1);
    s.relay.cut();
    // cut() drops the connection at once; the sockets at both ends close later, through the event
    // loop.
    QCOMPARE(s.relay.connections(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(s.client.state(), QAbstractSocket::UnconnectedState, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(s.far.sockets.front()->state(), QAbstractSocket::UnconnectedState,
                              20000);
    // The relay goes on accepting: a new connection carries bytes again.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, s.relay.port());
    // A second far-end socket shows that the relay has opened a new onward link after the cut.
    QTRY_COMPARE_WITH_TIMEOUT(s.far.sockets.size(), size_t(2), 20000);
    again.write("again");
    QTRY_COMPARE_WITH_TIMEOUT(s.far.received, QByteArray("helloagain"), 20000);
}

void tst_linkrelay::refusedtargetclosesclient() {
    // The probe frees its port when it leaves the block, so the relay's target has no listener.
    quint16 closedport = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedport = probe.serverPort();
    }
    LinkRelay relay;
    // listen returns false for this documentation-range address off the machine; only the loopback
    // target below is accepted.
    QVERIFY(!relay.listen(0, QHostAddress(QStringLiteral("192.0.2.1")), 80));
    QVERIFY(relay.listen(0, QHostAddress::LocalHost, closedport));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, relay.port());
    // With the target refusing, the relay closes the client and keeps no connection.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(relay.connections(), 0, 20000);
}

void tst_linkrelay::rates() {
    // Bits per second, with k, M or G as powers of 1000, become bytes per second. "10M" is
    // 10000000 / 8 = 1250000. "8000" is 1000. "1.5G" is 1500000000 / 8 = 187500000.
    QCOMPARE(linkrate("10M"), std::optional<qint64>(1250000));
    QCOMPARE(linkrate("512k"), std::optional<qint64>(64000));
    QCOMPARE(linkrate("0"), std::optional<qint64>(0));
    QCOMPARE(linkrate("8000"), std::optional<qint64>(1000));
    QCOMPARE(linkrate("1.5G"), std::optional<qint64>(187500000));
    // "0" is accepted above, but "4", negative, "1000G", unknown suffixes, words and the empty
    // string all give no value.
    for (const char* wrong : {"", "fast", "-1M", "4", "1000G", "10X"})
        QVERIFY2(!linkrate(QString::fromLatin1(wrong)), wrong);
}

QTEST_GUILESS_MAIN(tst_linkrelay)
#include "tst_linkrelay.moc"
