/*
 * Drives the engine tests outside any window: a ManualClock that moves game time only on request,
 * firing due timers in order with Qt events processed between ticks, plus helpers that run
 * coroutines to their end. ManualClock keeps its time in ms and current, and learns of timers
 * through timerstarted, timerstopped and waitstarted, which fill the active and waits lists that
 * advance and the destructor read. The remaining helpers reach the test database through
 * environment variables with defaults, write files and playlists, pick ports, and let a Peer read
 * a host's traffic through the client framer.
 */
#include "enginesupport.h"

#include "core/lobbytext.h"
#include "core/sqlquote.h"
#include "engine/account.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void ManualClock::pass(int delta) {
    // usleep takes microseconds, so delta * 100 µs is a tenth of delta in real time: pass(2)
    // sleeps 0.2 ms, then moves game time 2 ms; a negative delta moves nothing.
    if (delta > 0)
        QThread::usleep(static_cast<unsigned long>(delta) * 100);
    advance(static_cast<std::uint32_t>(std::max(0, delta)));
}

namespace {
// The shared flag outlives finished's return, so the caller can still read it after the task ends
// in a later event.
coro::Job runto(coro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}
} // namespace

std::shared_ptr<bool> finished(coro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    runto(std::move(task), done);
    return done;
}

bool ManualClock::run(coro::Task<> task, std::uint32_t limit) {
    const auto done = finished(std::move(task));
    const std::uint32_t start = ms;
    // The unsigned difference ms - start stays right across wraparound; each step costs 0.2 ms of
    // real time, so the default limit allows up to 30000 steps.
    while (!*done && ms - start < limit)
        pass(2);
    return *done;
}

ManualClock::~ManualClock() {
    // Iterates over a copy, so the loop stays valid if deleting a timer leads to timerstopped
    // erasing it from waits.
    for (ClockTimer* timer : std::vector(waits))
        delete timer;
}

void ManualClock::waitstarted(ClockTimer* timer) {
    waits.push_back(timer);
    // A long wait takes a little real time more, so that what the peers in this process do
    // meanwhile (their reads) comes before its end however loaded the machine is.
    const int interval = timer->interval();
    // Real delay for the wait: under 20 ms it is half the interval (10 → 5); otherwise a tenth,
    // but at least 20 (100 → 20, 500 → 50).
    const int real = interval < 20 ? interval / 2 : std::max(interval / 10, 20);
    QTimer::singleShot(real, Qt::PreciseTimer, timer, [this, timer] {
        // The timer is the callback's context, so a deleted timer never runs it; if the due time
        // is still ahead the clock jumps there, and if it has already passed, advance(0) still
        // fires it.
        if (timer->enabled() && static_cast<std::int32_t>(timer->due - ms) > 0)
            advance(timer->due - ms);
        else if (timer->enabled())
            advance(0);
    });
}

void ManualClock::advance(std::uint32_t delta) {
    // Fires due timers one at a time, earliest first. Example: ms 1000, advance(250), a 100 ms
    // timer due at 1100 ticks at 1100 and 1200, stops with due 1300 beyond 1250, and ms ends at
    // 1250.
    const std::uint32_t target = ms + delta;
    for (;;) {
        // Events run before each pick, so whatever the previous tick started or stopped is
        // reflected in active.
        QCoreApplication::processEvents();
        ClockTimer* next = nullptr;
        for (ClockTimer* t : active)
            if (static_cast<std::int32_t>(t->due - target) <= 0 &&
                (!next || static_cast<std::int32_t>(t->due - next->due) < 0))
                next = t;
        if (!next)
            break;
        const std::uint32_t step =
            static_cast<std::int32_t>(next->due - ms) > 0 ? next->due - ms : 0;
        ms += step;
        current = current.addMSecs(step);
        // At least 1 ms, so a zero interval cannot tick forever at the same instant.
        next->due += static_cast<std::uint32_t>(std::max(1, next->interval()));
        emit next->tick();
    }
    // A wait inside a tick may have moved time past the target already: never back.
    if (static_cast<std::int32_t>(target - ms) > 0) {
        current = current.addMSecs(target - ms);
        ms = target;
    }
    QCoreApplication::processEvents();
}

QString TestDatabase::host() {
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("KLINKOR_DB_HOST"),
                                                          QStringLiteral("127.0.0.1"));
}

int TestDatabase::port() {
    return QProcessEnvironment::systemEnvironment()
        .value(QStringLiteral("KLINKOR_DB_PORT"), QStringLiteral("3307"))
        .toInt();
}

bool TestDatabase::connectadmin(DbConnection& db) {
    const auto env = QProcessEnvironment::systemEnvironment();
    // Admin user and password default to klinkortest when the environment does not set them.
    db.open(host(),
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_USER"), QStringLiteral("klinkortest")),
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_PASSWORD"), QStringLiteral("klinkortest")),
            QString::fromLatin1(community::dbname), port(), 0);
    // Only warns; the caller sees the failure in the return value.
    if (db.state() == DbConnection::stateclosed)
        qWarning("No test database at %s:%d (%s); run the tests through ./test", qPrintable(host()),
                 port(), qPrintable(db.error().description));
    return db.state() != DbConnection::stateclosed;
}

bool TestDatabase::connectprogram(DbConnection& db) {
    db.open(host(), QString::fromLatin1(community::dbuser),
            QString::fromLatin1(community::dbpassword), QString::fromLatin1(community::dbname),
            port(), 0);
    return db.state() != DbConnection::stateclosed;
}

// The port parameter lets a worker connect through a relay instead of the database's own port.
DbWorker::Parameters TestDatabase::programworker(int port) {
    return {host(), QString::fromLatin1(community::dbuser),
            QString::fromLatin1(community::dbpassword), QString::fromLatin1(community::dbname),
            port};
}

QString TestDatabase::administratorpassword() {
    // The environment variable wins; otherwise the trimmed admin-password file in KLINKOR_DB_DIR,
    // which gives an empty text when the folder is unset or the file cannot be read.
    const QString set = qEnvironmentVariable("KLINKOR_DB_ADMIN_PASSWORD");
    if (!set.isEmpty())
        return set;
    const QString dbdir = qEnvironmentVariable("KLINKOR_DB_DIR");
    return dbdir.isEmpty()
               ? QString()
               : QString::fromUtf8(readfile(dbdir + QStringLiteral("/admin-password"))).trimmed();
}

void TestDatabase::reset(DbConnection& admin) {
    for (const char* table : {"phpbb_users", "klmp_logins", "klmp_versions", "klmp_servers",
                              "klmp_reports", "klmp_messages", "klmp_systemmessages",
                              "klmp_reclame", "klmp_trivia", "klmp_triviaposts"}) {
        admin.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        // QVERIFY2 returns from reset at the first failing table, marking the test failed and
        // leaving later tables untouched.
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    admin.execute(QStringLiteral(
        "INSERT INTO klmp_versions (version, status, info) VALUES ('4', 'current', 'Klinkor 4')"));
    QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
}

QString TestDatabase::scalar(DbConnection& db, const QString& query) {
    auto rs = db.execute(query);
    // With no result or no row, returns a marker text carrying the database error, so a comparison
    // with an expected value fails and shows why.
    if (!rs || rs->eof())
        return QStringLiteral("<no row: %1>").arg(db.error().description);
    return rs->field(0).text();
}

QByteArray readfile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writefile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // On failure QVERIFY returns, so nothing is written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

quint16 freeport() {
    // Port 0 on loopback lets the system choose; the probe closes on return, leaving the port free
    // but unreserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

quint16 freeportpair() {
    for (int tries = 0; tries < 1000; ++tries) {
        // Tries ports 20000–29999 on all addresses; both servers close at the end of each try.
        const auto port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(10000));
        QTcpServer first, second;
        if (first.listen(QHostAddress::Any, port) &&
            second.listen(QHostAddress::Any, static_cast<quint16>(port + 1)))
            return port;
    }
    // After 1000 failed tries, falls back to freeport, which does not check the next port.
    return freeport();
}

void joinrefusalrows() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown");
    const QString noaddress = "Fill in the address of the server";
    const QString badport = "The port must be a number from 1 to 65535";
    // Every port row expects the same message, whether the value is out of range, empty,
    // non-numeric or negative.
    QTest::newRow("no address") << ""
                                << "6060" << noaddress;
    QTest::newRow("blank address") << "   "
                                   << "6060" << noaddress;
    QTest::newRow("port 0") << "127.0.0.1"
                            << "0" << badport;
    QTest::newRow("port 65536") << "127.0.0.1"
                                << "65536" << badport;
    QTest::newRow("no port") << "127.0.0.1"
                             << "" << badport;
    QTest::newRow("letters") << "127.0.0.1"
                             << "60a" << badport;
    QTest::newRow("negative") << "127.0.0.1"
                              << "-1" << badport;
}

bool addtriviaquestions(DbConnection& admin, int count) {
    // Stops at the first refused insert; rows inserted before it stay.
    for (int nr = 1; nr <= count; ++nr) {
        admin.execute(QString("INSERT INTO klmp_trivia (questionnr, question, aantal, active, "
                              "poster, fastest, fastesttime, answ1) VALUES (%1, %2, 1, 1, "
                              "'quizmaster', 'nobody', '', %3)")
                          .arg(nr)
                          .arg(sqltext(QString("Question number %1?").arg(nr)),
                               sqltext(QString("answer%1").arg(nr))));
        if (admin.error().number != 0) {
            qWarning("%s", qPrintable(admin.error().description));
            return false;
        }
    }
    return true;
}

QString makeplaylist(const QString& folder, int songs, int bytes) {
    QDir().mkpath(folder);
    QByteArray m3u = "#EXTM3U\r\n";
    for (int i = 0; i < songs; ++i) {
        const QString name = QStringLiteral("song%1.mp3").arg(i);
        // A 128-byte ID3v1 tag: "TAG", 30 title bytes, 30 artist bytes, then 65 spaces for album
        // (30), year (4), comment (30) and genre (1).
        QByteArray tag = "TAG" + QByteArray("Title " + QByteArray::number(i)).leftJustified(30) +
                         QByteArray("Artist").leftJustified(30) + QByteArray(30 + 4 + 30 + 1, ' ');
        // Song i is bytes copies of one letter ('a' for song 0, wrapping after 26) followed by its
        // tag.
        writefile(folder + "/" + name, QByteArray(bytes, char('a' + i % 26)) + tag);
        m3u += "#EXTINF:30,Artist - Title " + QByteArray::number(i) + "\r\n" + name.toLatin1() +
               "\r\n";
    }
    writefile(folder + "/list.m3u", m3u);
    return folder + "/list.m3u";
}

Peer::Peer(quint16 port, const QHostAddress& from) {
    // Keeps the raw bytes and the framed pieces; the framer is fed each read as it arrives.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
        const QByteArray arrived = socket.readAll();
        bytes += arrived;
        pieces += framer.feed(arrived);
    });
    // Binding before connecting fixes the source address the host sees.
    socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
}

void Peer::send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
}

bool Peer::connected() const {
    return socket.state() == QAbstractSocket::ConnectedState;
}

QList<Piece> Peer::of(MessageKind kind) const {
    QList<Piece> found;
    for (const Piece& p : pieces)
        if (p.type == Piece::Type::message && p.kind == kind)
            found << p;
    return found;
}

qsizetype Peer::indexof(MessageKind kind, int n) const {
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (pieces[i].type == Piece::Type::message && pieces[i].kind == kind && n-- == 0)
            return i;
    return -1;
}

bool Peer::waitfor(MessageKind kind, int n) const {
    // count rebuilds the list on every poll of the 10 s wait.
    return QTest::qWaitFor([&] { return count(kind) >= n; }, 10000);
}

bool Peer::chatseen(const QString& line) const {
    for (const Piece& p : of(MessageKind::klsechat))
        if (chatunescape(p.fields[0]) == line)
            return true;
    return false;
}

int Peer::join(const QString& name, int country) {
    // Reads field 1 of the first klseregi whose field 0 is this name; -1 until one arrives.
    const auto number = [&] {
        for (const Piece& p : of(MessageKind::klseregi))
            if (p.fields[0] == name)
                return p.fields[1].toInt();
        return -1;
    };
    // Sends the registration only after the welcome (klsestar) has arrived.
    if (!waitfor(MessageKind::klsestar))
        return -1;
    send(usermessage(name, country));
    return QTest::qWaitFor([&] { return number() >= 0; }, 10000) ? number() : -1;
}

int loopbacksocket(quint16 port, int receivebuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before connect, so the small buffer applies to the connection from its start.
    if (receivebuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receivebuffer, sizeof receivebuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

bool waitfor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

bool playuntil(ManualClock& clock, const std::function<bool()>& done) {
    // Each poll moves game time 100 ms; qWaitFor stops after 60 s of real time.
    return QTest::qWaitFor(
        [&] {
            clock.advance(100);
            return done();
        },
        60000);
}

bool advanceuntil(ManualClock& clock, const std::function<bool()>& done) {
    // Advances at most 60000 ms of game time in 6000 steps of 10 ms, with events running only
    // inside advance.
    for (int t = 0; t < 60000 && !done(); t += 10)
        clock.advance(10);
    return done();
}
