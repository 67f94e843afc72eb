// Faults in the middle of a game, with the real program: players and hosts that die, a
// community database that goes away. Nobody crashes, nobody hangs, and what the others
// scored stays.
#include "core/wire.h"
#include "engine/gameclient.h"
#include "game/form1.h"
#include "game/form7.h"
#include "lobby/frmmulti.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int answertime = 5;

// A player's end that registers and then misbehaves: a plain socket, so nothing of the
// game's own client smooths it over.
struct RawPlayer {
    int fd = -1;
    RawPlayer(quint16 port, int receivebuffer) : fd(loopbacksocket(port, receivebuffer)) {}
    ~RawPlayer() {
        if (fd >= 0)
            ::close(fd);
    }
    RawPlayer(const RawPlayer&) = delete;
    RawPlayer& operator=(const RawPlayer&) = delete;
    // Sends all of bytes, waiting in the event loop while the host's side is full; false
    // once the host has closed the connection.
    bool send(const QByteArray& bytes) const {
        qsizetype sent = 0;
        QElapsedTimer clock;
        clock.start();
        while (sent < bytes.size() && clock.elapsed() < 30000) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            else
                QTest::qWait(5);
        }
        return sent == bytes.size();
    }
    // Everything the host sent so far, read without waiting.
    QByteArray drain() const {
        QByteArray all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all.append(buffer, n);
        return all;
    }
    // The host closed the connection: the end of the stream, or a reset.
    bool closedbyhost() const {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
            if (n < 0)
                return false;
        }
    }
};

// Collects a copy's standard error, where its timing lines go.
struct ErrorLog {
    QProcess* process;
    QByteArray seen;
    bool has(const QByteArray& line) {
        seen += process->readAllStandardError();
        return seen.contains(line);
    }
    // The first capture of pattern in what came so far; empty until it has come.
    QString find(const QRegularExpression& pattern) {
        seen += process->readAllStandardError();
        return pattern.match(QString::fromUtf8(seen)).captured(1);
    }
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
    DbConnection admin;
    QTemporaryDir root;
    QString playlist;

    std::unique_ptr<QProcess> program(const QString& name, const QStringList& arguments) {
        return startcopy(KLINKORBIN,
                         QStringList{"--folder", root.filePath(name), "--login", name} + arguments,
                         copyenvironment("klinkor.timing=true\nklinkor.players=true"));
    }

    std::unique_ptr<QProcess> host(const QString& name, quint16 port, int questions, int players,
                                   const QStringList& more = {}) {
        auto p = program(
            name, QStringList{"--host", "music", "--playlist", playlist, "--port",
                              QString::number(port), "--answer-time", QString::number(answertime),
                              "--questions", QString::number(questions), "--start-when",
                              QString::number(players), "--bot", "1", "--quit-after-results"} +
                      more);
        // The program folder is made first; the host listens once it has logged in and
        // hosted.
        if (!QTest::qWaitFor([&] { return QFile::exists(root.filePath(name + "/start.wav")); },
                             20000) ||
            !QTest::qWaitFor([&] { return listening(port); }, 20000))
            return nullptr;
        return p;
    }

    // Runs scripts/communitydb with the test's own database folder and port.
    static bool communitydb(const QString& command) {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/communitydb"), {command});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

  private slots:
    void initTestCase() {
        // A run that ended while the database was stopped left it so.
        if (!TestDatabase::connectadmin(admin) && !qEnvironmentVariableIsEmpty("KLINKOR_DB_DIR"))
            QVERIFY(communitydb("start"));
        QVERIFY(TestDatabase::connectadmin(admin));
        playlist = makeplaylist(root.filePath("music"), 8, (answertime + 2) * 25000 + 1000);
    }
    void init() {
        TestDatabase::reset(admin);
        QVERIFY(addusers(admin, 1, {"host", "ann", "bob", "cas", "dirk"}, "pw", "tst_faults"));
    }

    // A player killed while a clip is on its way to it, during a question, or while the
    // host hands out the final results: the host plays on with the others, whose results
    // agree with the host's to the end.
    void playerkilled_data() {
        QTest::addColumn<QString>("moment");
        QTest::newRow("during a clip transfer") << "clip";
        QTest::newRow("during a question") << "question";
        QTest::newRow("during the results") << "results";
    }
    void playerkilled() {
        QFETCH(QString, moment);
        constexpr int questions = 4;
        const quint16 port = freeport();
        auto h = host("host", port, questions, 3);
        QVERIFY(h);
        ErrorLog hostlog{h.get(), {}};
        // bob's line to the host: slow in the clip case (about 400 KB/s).
        LoopbackRelay line;
        if (moment == "clip")
            line.rate = 4096;
        QVERIFY(line.listen(port));
        std::vector<std::unique_ptr<QProcess>> players;
        for (const char* name : {"ann", "bob", "cas"}) {
            const quint16 to = QByteArray(name) == "bob" ? line.port() : port;
            players.push_back(
                program(name, {"--join", "127.0.0.1:" + QString::number(to), "--bot",
                               QString::number(players.size() + 2), "--quit-after-results"}));
            QVERIFY(players.back()->waitForStarted(10000));
        }
        QProcess* bob = players[1].get();
        QVERIFY(QTest::qWaitFor([&] { return hostlog.has("restart 2 "); }, 60000));
        if (moment == "clip") {
            // A part of the second clip has reached bob, most of it has not.
            const qint64 before = line.forwarded;
            QVERIFY(QTest::qWaitFor([&] { return line.forwarded - before >= 30000; }, 10000));
            QVERIFY(line.waiting() > 0);
        } else if (moment == "question") {
            QTest::qWait(1500);
        } else {
            // bob hears nothing of the last question; the host hands out the results.
            QVERIFY(QTest::qWaitFor(
                [&] { return hostlog.has("restart " + QByteArray::number(questions) + " "); },
                60000));
            line.pausehost = true;
            QVERIFY(QTest::qWaitFor(
                [&] { return hostlog.has("results " + QByteArray::number(questions) + " "); },
                60000));
        }
        QCOMPARE(bob->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(bob->processId()), SIGKILL);
        QVERIFY(bob->waitForFinished(5000));
        QStringList results;
        for (QProcess* p : {h.get(), players[0].get(), players[2].get()}) {
            const QByteArray why = endedbadly(*p, 90000);
            QVERIFY2(why.isEmpty(), why.constData());
            results << QString::fromUtf8(p->readAllStandardOutput());
        }
        QCOMPARE(results[1], results[0]);
        QCOMPARE(results[2], results[0]);
        QVERIFY2(results[0].contains("ann\t") && results[0].contains("cas\t"),
                 qPrintable(results[0]));
    }

    // The host killed mid-game: a player is told, is back in the lobby, and joins the
    // next game.
    void hostkilled() {
        const quint16 port = freeport();
        auto h = host("host", port, 50, 1);
        QVERIFY(h);
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        lobby->SSTab1->setCurrentIndex(frmmulti::tabjoin);
        lobby->txthostnaam->setText("127.0.0.1");
        lobby->txthostport->setText(QString::number(port));
        lobby->Command1_Click();
        QVERIFY(QTest::qWaitFor(
            [&] { return ann->app->gamewindow() && ann->app->gamewindow()->tmrKlok->enabled(); },
            30000));
        // The player tries to join again at once: nobody is there any more.
        ann->dialogs->questionanswers.push_back(true);
        ::kill(static_cast<pid_t>(h->processId()), SIGKILL);
        QVERIFY(h->waitForFinished(5000));
        QVERIFY(QTest::qWaitFor([&] { return !ann->app->gamewindow(); }, 15000));
        QCOMPARE(ann->dialogs->texts(),
                 (QStringList{"Connection lost. Rejoin?", "No connection with server"}));
        QVERIFY(lobby->Command1->isEnabled());
        QVERIFY(!lobby->gameclient().active());

        auto h2 = host("bob", port, 1, 1);
        QVERIFY(h2);
        ann->dialogs->clear();
        lobby->Command1_Click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return ann->app->gamewindow() && ann->app->gamewindow()->results() &&
                       ann->app->gamewindow()->results()->isVisible();
            },
            40000));
        QVERIFY(h2->waitForFinished(20000));
        QCOMPARE(h2->exitCode(), 0);
    }

    // The community database drops every connection while one player sits in the lobby
    // and another hosts a game: the game goes on, the lobby's next action reconnects.
    void databasegone() {
        const quint16 port = freeport();
        auto h = host("host", port, 2, 1);
        QVERIFY(h);
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        lobby->SSTab1->setCurrentIndex(frmmulti::tablobby);
        // Every connection of the program's account is cut.
        auto rs = admin.execute("SELECT id FROM information_schema.processlist WHERE user = "
                                "'ppxsmuo_gkdyvrp'");
        QVERIFY(rs && rs->recordcount() >= 2);
        for (rs->movefirst(); !rs->eof(); rs->movenext())
            admin.execute("KILL CONNECTION " + rs->field(0).text());
        // The lobby's next statement finds the loss and says so; the one after that
        // connects again.
        QElapsedTimer clock;
        clock.start();
        ann->clock->advance(1300);
        QVERIFY(clock.elapsed() < 10000);
        lobby->txtlobbysturen->setText("still here");
        lobby->cmdlobbysend_Click();
        ann->clock->advance(1300);
        QVERIFY(QTest::qWaitFor(
            [&] { return lobby->txtlobbychat->toPlainText().contains("still here"); }, 10000));

        // The host's game went on without its database: a player joins and plays to the end.
        auto bob = program("bob", {"--join", "127.0.0.1:" + QString::number(port), "--bot", "2",
                                   "--quit-after-results"});
        QVERIFY(h->waitForFinished(60000));
        QVERIFY(bob->waitForFinished(10000));
        QCOMPARE(h->exitCode(), 0);
        QCOMPARE(bob->readAllStandardOutput(), h->readAllStandardOutput());
    }

    // A player whose connection stalls (it takes no data) and one that sends a megabyte
    // without an end tag: the host drops both and plays on; the others' results agree with
    // the host's.
    void badplayers() {
        constexpr int questions = 8;
        const quint16 port = freeport();
        auto h = host("host", port, questions, 3, {"--print-chat"});
        QVERIFY(h);
        ErrorLog hostlog{h.get(), {}};
        // Takes a kilobyte at most, and never reads it.
        RawPlayer deaf(port, 1024);
        QVERIFY(deaf.fd >= 0);
        QVERIFY(deaf.send(usermessage("deaf", 1)));
        QVERIFY(QTest::qWaitFor([&] { return hostlog.has("joined 1 deaf"); }, 10000));
        std::vector<std::unique_ptr<QProcess>> players;
        for (const char* name : {"ann", "bob"}) {
            players.push_back(
                program(name, {"--join", "127.0.0.1:" + QString::number(port), "--bot",
                               QString::number(players.size() + 2), "--quit-after-results"}));
            const QByteArray joined =
                "joined " + QByteArray::number(players.size() + 1) + " " + name;
            QVERIFY(QTest::qWaitFor([&] { return hostlog.has(joined); }, 20000));
        }
        QVERIFY(QTest::qWaitFor([&] { return hostlog.has("restart 2 "); }, 60000));
        RawPlayer flood(port, 0);
        QVERIFY(flood.fd >= 0);
        QVERIFY(flood.send(usermessage("flood", 2)));
        // The stalled player held up the first clip until the host gave up on it: its slot is
        // free again.
        const QRegularExpression floodjoined("joined (\\d) flood");
        QVERIFY(QTest::qWaitFor([&] { return !hostlog.find(floodjoined).isEmpty(); }, 10000));
        const QString floodslot = hostlog.find(floodjoined);
        flood.send("klclchat|" + QByteArray(1 << 20, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return flood.closedbyhost(); }, 10000));

        QStringList results;
        for (QProcess* p : {h.get(), players[0].get(), players[1].get()}) {
            // The stalled player holds the first clip up to the host's send bound.
            const QByteArray why = endedbadly(*p, 240000);
            QVERIFY2(why.isEmpty(),
                     (why + (p == h.get() ? hostlog.seen.right(3000) : "")).constData());
            results << QString::fromUtf8(p->readAllStandardOutput());
        }
        QVERIFY(deaf.closedbyhost());
        const QStringList hostlines = results[0].split('\n');
        QVERIFY2(hostlines.contains("chat\t[system] player1 disconnected") &&
                     hostlines.contains("chat\t[system] player" + floodslot + " disconnected"),
                 qPrintable(results[0]));
        QCOMPARE(hostlines.filter(QRegularExpression("disconnected$")).size(), 2);
        const QString scores = hostlines.filter(QRegularExpression("^(?!chat\t)")).join('\n');
        QCOMPARE(results[1], scores);
        QCOMPARE(results[2], scores);
        QVERIFY2(scores.contains("ann\t") && scores.contains("bob\t"), qPrintable(scores));
    }

    // The community database stopped and started again while one player sits in the lobby
    // and another plays a hosted game: the lobby says why a line cannot go and keeps it,
    // nothing waits on the database, the first actions after the start work again, and the
    // game goes on throughout.
    void databaserestarted() {
        if (qEnvironmentVariableIsEmpty("KLINKOR_DB_DIR"))
            QSKIP("needs the community database of scripts/communitydb (KLINKOR_DB_DIR)");
        const quint16 port = freeport();
        auto h = host("host", port, 6, 1);
        QVERIFY(h);
        ErrorLog hostlog{h.get(), {}};
        auto bob = program("bob", {"--join", "127.0.0.1:" + QString::number(port), "--bot", "2",
                                   "--quit-after-results"});
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        lobby->SSTab1->setCurrentIndex(frmmulti::tablobby);
        QVERIFY(QTest::qWaitFor([&] { return hostlog.has("restart 2 "); }, 60000));

        QVERIFY(communitydb("stop"));
        QElapsedTimer clock;
        clock.start();
        for (int poll = 0; poll < 3; ++poll)
            ann->clock->advance(1300);
        lobby->txtlobbysturen->setText("while it is away");
        ann->dialogs->clear();
        lobby->cmdlobbysend_Click();
        QVERIFY2(clock.elapsed() < 5000, "the lobby waited on a stopped database");
        QCOMPARE(ann->dialogs->texts().size(), 1);
        QVERIFY2(ann->dialogs->texts()[0].startsWith("Error 2002: Can't connect to server"),
                 qPrintable(ann->dialogs->texts()[0]));
        QCOMPARE(lobby->txtlobbysturen->text(), QString("while it is away"));

        QVERIFY(communitydb("start"));
        // The line kept in the box goes with the next click, and comes back in the chat.
        ann->dialogs->clear();
        lobby->cmdlobbysend_Click();
        QVERIFY2(ann->dialogs->texts().isEmpty(), qPrintable(ann->dialogs->texts().join('\n')));
        QVERIFY(lobby->txtlobbysturen->text().isEmpty());
        ann->clock->advance(1300);
        QVERIFY(QTest::qWaitFor(
            [&] { return lobby->txtlobbychat->toPlainText().contains("while it is away"); },
            10000));
        // The test's own connection went too: its next statement opens it again.
        admin.execute("SELECT 1");
        QVERIFY(TestDatabase::scalar(admin, "SELECT 1") == "1");

        QVERIFY(h->waitForFinished(90000));
        QVERIFY(bob->waitForFinished(10000));
        QCOMPARE(h->exitCode(), 0);
        QCOMPARE(bob->exitCode(), 0);
        const QByteArray results = h->readAllStandardOutput();
        QCOMPARE(bob->readAllStandardOutput(), results);
        QVERIFY2(results.contains("bob\t"), results.constData());
    }

    // The database stopped in the middle of a hosted trivia game: the host cannot draw the
    // next question, says why, and ends the game; the player gets the same final results.
    void databasestoppedintrivia() {
        if (qEnvironmentVariableIsEmpty("KLINKOR_DB_DIR"))
            QSKIP("needs the community database of scripts/communitydb (KLINKOR_DB_DIR)");
        admin.execute("INSERT INTO klmp_trivia (questionnr, question, aantal, answ1, poster, "
                      "fastest, fastesttime) VALUES (1, 'What colour is the sky?', 1, 'blue', "
                      "'ann', 'nobody', ''), (2, 'How many legs has a spider?', 1, '8', 'ann', "
                      "'nobody', '')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
        const quint16 port = freeport();
        auto h = program("host", {"--host", "trivia", "--port", QString::number(port),
                                  "--answer-time", "5", "--questions", "6", "--start-when", "1",
                                  "--quit-after-results", "--print-chat"});
        QVERIFY(QTest::qWaitFor([&] { return listening(port); }, 20000));
        ErrorLog hostlog{h.get(), {}};
        auto bob = program(
            "bob", {"--join", "127.0.0.1:" + QString::number(port), "--quit-after-results"});
        QVERIFY(QTest::qWaitFor([&] { return hostlog.has("restart 1 "); }, 30000));
        QVERIFY(communitydb("stop"));
        QVERIFY(h->waitForFinished(60000));
        QVERIFY(bob->waitForFinished(10000));
        QVERIFY(communitydb("start"));
        admin.execute("SELECT 1");
        QCOMPARE(h->exitCode(), 0);
        QCOMPARE(bob->exitCode(), 0);
        const QStringList hostlines = QString::fromUtf8(h->readAllStandardOutput()).split('\n');
        const QStringList why = hostlines.filter("chat\t[system] no trivia question could be "
                                                 "drawn from the question bank (Error ");
        QVERIFY2(why.size() == 1, qPrintable(hostlines.join('\n')));
        const QString scores = hostlines.filter(QRegularExpression("^(?!chat\t)")).join('\n');
        QCOMPARE(QString::fromUtf8(bob->readAllStandardOutput()), scores);
        QVERIFY2(scores.contains("bob\t"), qPrintable(scores));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
