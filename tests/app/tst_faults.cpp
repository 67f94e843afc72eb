// Faults in the middle of a game: players and hosts that die, players that stall or flood
// the host, a community database that goes away. Nobody crashes, nobody hangs, and what the
// others scored stays. The copies play in this process on the test's clock; one player is
// a program of its own, killed as a process is.
#include "core/hostsettings.h"
#include "core/wire.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int answertime = 5;
constexpr int waitms = 10000;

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

// The final results a copy shows, a line "name<TAB>total" per player; empty until they show.
QStringList resultsof(TestApp& t) {
    QStringList rows;
    Form7* r = t.app->results();
    if (!r || !r->isVisible())
        return rows;
    for (int i = 0; i < 5; ++i) {
        const QString name = control<QLabel>(*r, QStringLiteral("naam%1").arg(i))->text();
        if (!name.isEmpty())
            rows << name + QLatin1Char('\t') +
                        control<QLabel>(*r, QStringLiteral("score%1").arg(i))->text();
    }
    return rows;
}

// The question the window shows in its heading.
QString heading(Form1* w) {
    return control<QLineEdit>(*w, "txthoofd")->text();
}

QStringList chatlines(TestApp& t) {
    Form1* w = t.app->gamewindow();
    return w ? control<QPlainTextEdit>(*w, "txtchat2")->toPlainText().split(QLatin1Char('\n'))
             : QStringList();
}

// From the "Join game" tab, as a player does.
Form1* join(TestApp& t, quint16 port) {
    control<QTabWidget>(*t.app->lobby(), "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
    return joinbylobby(t, port);
}

// A game on the test's clock: the host's clock moves on in steps of 10 ms, and every copy
// at the table answers each music question as soon as its clock runs, each with a key of
// its own.
class Table {
  public:
    explicit Table(TestApp& host) : host_(host) { seat(host); }
    void seat(TestApp& t) { seats_.push_back({&t, QString()}); }
    // A player about to die answers no more.
    void leave(TestApp& t) {
        std::erase_if(seats_, [&](const Seat& s) { return s.copy == &t; });
    }
    // Plays until done, two minutes of game time at most.
    bool until(const std::function<bool()>& done) {
        for (int t = 0; t < 120000 && !done(); t += 10) {
            answer();
            host_.clock->advance(10);
        }
        return done();
    }
    bool toquestion(int q) {
        Form1* w = host_.app->gamewindow();
        return until(
            [&] { return heading(w).startsWith(QString::number(q) + QStringLiteral(" ~ ")); });
    }
    bool toend() {
        return until([&] { return !resultsof(host_).isEmpty(); });
    }

  private:
    struct Seat {
        TestApp* copy;
        QString answered; // the heading of the question it answered last
    };
    void answer() {
        for (size_t i = 0; i < seats_.size(); ++i) {
            Seat& s = seats_[i];
            Form1* w = s.copy->app->gamewindow();
            if (!w || !w->clientround().tmrKlok->enabled() || heading(w) == s.answered)
                continue;
            s.answered = heading(w);
            QTest::keyClick(control<QLineEdit>(*w, "Text1"), "asdf"[i % 4]);
        }
    }

    TestApp& host_;
    std::vector<Seat> seats_;
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
    DbConnection admin;
    QTemporaryDir root;
    QString playlist;

    // A copy logged in as name that hosts a game of kind on port, its window waiting for
    // "Start!"; null when any of that failed.
    std::unique_ptr<TestApp> host(const QString& name, quint16 port, int questions,
                                  const QString& kind = QStringLiteral("music")) {
        auto t = loggedinapp(name);
        frmmulti* lobby = t->app->lobby();
        if (!lobby || lobby->loggedinuser.isEmpty())
            return nullptr;
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        HostSettings settings;
        settings.kind = kind;
        if (settings.songs())
            settings.playlist = playlist;
        settings.description = QStringLiteral("faults");
        settings.address = QStringLiteral("127.0.0.1");
        settings.port = QString::number(port);
        settings.answertime = answertime;
        settings.questions = questions;
        if (!outcome(lobby->host(settings)).value_or(false) || !t->app->gamewindow()) {
            qWarning("hosting failed: %s", qPrintable(t->dialogs->texts().join('\n')));
            return nullptr;
        }
        return t;
    }

    // A copy logged in as name that has joined the game of host at port; null when any of
    // that failed.
    static std::unique_ptr<TestApp> player(TestApp& host, const QString& name, quint16 port) {
        const int before = host.app->game().clientcount;
        auto t = loggedinapp(name);
        if (!join(*t, port) ||
            !QTest::qWaitFor([&] { return host.app->game().clientcount > before; }, waitms))
            return nullptr;
        return t;
    }

    // Runs scripts/communitydb with the test's own database folder and port.
    static bool communitydb(const QString& command) {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/communitydb"), {command});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

    // The host plays the game out with the players at the table: each ends with the host's
    // final results, in which each of them has a line.
    static void playout(Table& table, TestApp& host, std::initializer_list<TestApp*> players) {
        QVERIFY(table.toend());
        const QStringList results = resultsof(host);
        for (TestApp* t : players) {
            QTRY_COMPARE_WITH_TIMEOUT(resultsof(*t), results, waitms);
            QVERIFY2(results.filter(QRegularExpression("^" + t->app->lobby()->loggedinuser + "\t"))
                             .size() == 1,
                     qPrintable(results.join('\n')));
        }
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

    // A player that dies while a clip is on its way to it, during a question, or while the
    // host hands out the final results: the host plays on with the others, whose results
    // agree with the host's to the end. The player dies as a killed program does: its
    // connection simply breaks, with no word to the host.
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
        auto h = host("host", port, questions);
        QVERIFY(h);
        GameState& hg = h->app->game();
        // bob's line to the host, which holds back the end in the results case.
        LoopbackRelay line;
        QVERIFY(line.listen(port));
        auto ann = player(*h, "ann", port);
        auto bob = player(*h, "bob", line.port());
        auto cas = player(*h, "cas", port);
        QVERIFY(ann && bob && cas);
        Form1* bw = bob->app->gamewindow();
        const auto bobplays = [&] {
            for (int k = 1; k <= 4; ++k)
                if (hg.players[k].name == "bob")
                    return true;
            return false;
        };
        Table table(*h);
        for (TestApp* t : {ann.get(), bob.get(), cas.get()})
            table.seat(*t);
        h->app->gamewindow()->Command8_Click();
        if (moment == "clip") {
            // A part of the second clip has reached bob, the rest has not: there his
            // connection breaks.
            int partly = 0;
            QObject::connect(control<QProgressBar>(*bw, "pgmuziekclient"),
                             &QProgressBar::valueChanged, bw, [&](int received) {
                                 if (partly > 0 || heading(bw) != "Question 2" || received <= 0 ||
                                     received >=
                                         control<QProgressBar>(*bw, "pgmuziekclient")->maximum())
                                     return;
                                 partly = received;
                                 bob->app->lobby()->gameclient().close();
                             });
            QVERIFY(table.until([&] { return partly > 0; }));
        } else if (moment == "question") {
            QVERIFY(table.until([&] {
                return heading(bw) == "Question 2" && bw->clientround().tmrKlok->enabled();
            }));
            QVERIFY(bobplays());
        } else {
            // bob hears nothing after the last clip; the host hands out the results.
            QVERIFY(table.toquestion(questions));
            line.pausehost = true;
            QVERIFY(table.toend());
            QVERIFY(bobplays());
        }
        table.leave(*bob);
        bob.reset();
        playout(table, *h, {ann.get(), cas.get()});
    }

    // The program of a player killed (SIGKILL) during a question: the host plays on with
    // the other player, whose results agree with the host's.
    void playerprogramkilled() {
        constexpr int questions = 3;
        const quint16 port = freeport();
        auto h = host("host", port, questions);
        QVERIFY(h);
        auto ann = player(*h, "ann", port);
        QVERIFY(ann);
        // The program's line to the host takes each clip off the host at once, however
        // soon the program reads it.
        LoopbackRelay line;
        QVERIFY(line.listen(port));
        GameState& hg = h->app->game();
        auto bob = startcopy(KLINKORBIN,
                             {"--folder", root.filePath("bob"), "--login", "bob", "--join",
                              "127.0.0.1:" + QString::number(line.port()), "--bot", "3"},
                             copyenvironment());
        QVERIFY(bob->waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return hg.clientcount == 2; }, 60000));
        h->app->gamewindow()->Command8_Click();
        // bob's program answers the first question by itself; it dies before the others
        // have answered.
        QVERIFY(QTest::qWaitFor([&] { return hg.remoteanswered == 1; }, 30000));
        QCOMPARE(bob->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(bob->processId()), SIGKILL);
        QVERIFY(bob->waitForFinished(5000));
        Table table(*h);
        table.seat(*ann);
        playout(table, *h, {ann.get()});
    }

    // The host killed mid-game: a player is told, is back in the lobby, and joins the
    // next game.
    void hostkilled() {
        const quint16 port = freeport();
        auto h = host("host", port, 50);
        QVERIFY(h);
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        QVERIFY(join(*ann, port));
        QVERIFY(QTest::qWaitFor([&] { return h->app->game().clientcount == 1; }, waitms));
        h->app->gamewindow()->Command8_Click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return ann->app->gamewindow() &&
                       ann->app->gamewindow()->clientround().tmrKlok->enabled();
            },
            waitms));
        // The player tries to join again at once: nobody is there any more.
        ann->dialogs->questionanswers.push_back(true);
        h.reset();
        QVERIFY(QTest::qWaitFor([&] { return !ann->app->gamewindow(); }, 15000));
        QCOMPARE(ann->dialogs->texts(),
                 (QStringList{"Connection lost. Rejoin?", "No connection with server"}));
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(!lobby->gameclient().active());

        auto h2 = host("bob", port, 1);
        QVERIFY(h2);
        ann->dialogs->clear();
        lobby->Command1_Click();
        QVERIFY(QTest::qWaitFor([&] { return h2->app->game().clientcount == 1; }, waitms));
        Table table(*h2);
        table.seat(*ann);
        h2->app->gamewindow()->Command8_Click();
        playout(table, *h2, {ann.get()});
    }

    // The community database drops every connection while one player sits in the lobby
    // and another hosts a game: the game goes on, the lobby's next action reconnects.
    void databasegone() {
        const quint16 port = freeport();
        auto h = host("host", port, 2);
        QVERIFY(h);
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        QPlainTextEdit* chat = control<QPlainTextEdit>(*lobby, "txtlobbychat");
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
        control<QLineEdit>(*lobby, "txtlobbysturen")->setText("still here");
        lobby->cmdlobbysend_Click();
        // The line goes beside the window and shows with a poll after it.
        QVERIFY(playuntil(*ann->clock, [&] { return chat->toPlainText().contains("still here"); }));

        // The host's game went on without its database: a player joins and plays to the end.
        auto bob = player(*h, "bob", port);
        QVERIFY(bob);
        Table table(*h);
        table.seat(*bob);
        h->app->gamewindow()->Command8_Click();
        playout(table, *h, {bob.get()});
    }

    // A player whose connection stalls (it takes no data) and one that sends a megabyte
    // without an end tag: the host drops both and plays on; the others' results agree with
    // the host's.
    void badplayers() {
        constexpr int questions = 4;
        const quint16 port = freeport();
        auto h = host("host", port, questions);
        QVERIFY(h);
        GameState& hg = h->app->game();
        // Takes a kilobyte at most, and never reads it.
        RawPlayer deaf(port, 1024);
        QVERIFY(deaf.fd >= 0);
        QVERIFY(deaf.send(usermessage("deaf", 1)));
        QVERIFY(QTest::qWaitFor([&] { return hg.players[1].name == "deaf"; }, waitms));
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        QVERIFY(join(*ann, port));
        QVERIFY(QTest::qWaitFor([&] { return hg.players[2].name == "ann"; }, waitms));
        QVERIFY(join(*bob, port));
        QVERIFY(QTest::qWaitFor([&] { return hg.players[3].name == "bob"; }, waitms));
        Table table(*h);
        table.seat(*ann);
        table.seat(*bob);
        h->app->gamewindow()->Command8_Click();
        QVERIFY(table.toquestion(2));
        RawPlayer flood(port, 0);
        QVERIFY(flood.fd >= 0);
        QVERIFY(flood.send(usermessage("flood", 2)));
        // The stalled player held up the first clip until the host gave up on it: its slot is
        // free again.
        int floodslot = 0;
        QVERIFY(table.until([&] {
            for (int k = 1; k <= 4; ++k)
                if (hg.players[k].name == "flood")
                    floodslot = k;
            return floodslot > 0;
        }));
        flood.send("klclchat|" + QByteArray(1 << 20, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return flood.closedbyhost(); }, waitms));

        playout(table, *h, {ann.get(), bob.get()});
        // What the host had sent it before still comes first.
        QVERIFY(QTest::qWaitFor([&] { return deaf.closedbyhost(); }, waitms));
        const QStringList hostlines = chatlines(*h);
        QVERIFY2(hostlines.contains("[system] player1 disconnected") &&
                     hostlines.contains("[system] player" + QString::number(floodslot) +
                                        " disconnected"),
                 qPrintable(hostlines.join('\n')));
        QCOMPARE(hostlines.filter(QRegularExpression("disconnected$")).size(), 2);
    }

    // The community database stopped and started again while one player sits in the lobby
    // and another plays a hosted game: the lobby says why a line cannot go and keeps it,
    // nothing waits on the database, the first actions after the start work again, and the
    // game goes on throughout.
    void databaserestarted() {
        if (qEnvironmentVariableIsEmpty("KLINKOR_DB_DIR"))
            QSKIP("needs the community database of scripts/communitydb (KLINKOR_DB_DIR)");
        const quint16 port = freeport();
        auto h = host("host", port, 4);
        QVERIFY(h);
        auto bob = player(*h, "bob", port);
        QVERIFY(bob);
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        QVERIFY2(lobby && !lobby->loggedinuser.isEmpty(),
                 qPrintable(ann->dialogs->texts().join('\n')));
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        QPlainTextEdit* chat = control<QPlainTextEdit>(*lobby, "txtlobbychat");
        Table table(*h);
        table.seat(*bob);
        h->app->gamewindow()->Command8_Click();
        QVERIFY(table.toquestion(2));

        QVERIFY(communitydb("stop"));
        QElapsedTimer clock;
        clock.start();
        for (int poll = 0; poll < 3; ++poll)
            ann->clock->advance(1300);
        control<QLineEdit>(*lobby, "txtlobbysturen")->setText("while it is away");
        ann->dialogs->clear();
        lobby->cmdlobbysend_Click();
        QVERIFY2(clock.elapsed() < 5000, "the lobby waited on a stopped database");
        QTRY_COMPARE(ann->dialogs->texts().size(), 1);
        QVERIFY2(ann->dialogs->texts()[0].startsWith("Error 2002: Can't connect to server"),
                 qPrintable(ann->dialogs->texts()[0]));
        QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), QString("while it is away"));
        // The game goes on meanwhile.
        QVERIFY(table.toquestion(3));

        QVERIFY(communitydb("start"));
        // The line kept in the box goes with the next click, and comes back in the chat.
        ann->dialogs->clear();
        lobby->cmdlobbysend_Click();
        QVERIFY2(ann->dialogs->texts().isEmpty(), qPrintable(ann->dialogs->texts().join('\n')));
        QVERIFY(control<QLineEdit>(*lobby, "txtlobbysturen")->text().isEmpty());
        ann->clock->advance(1300);
        QVERIFY(QTest::qWaitFor([&] { return chat->toPlainText().contains("while it is away"); },
                                waitms));
        // The test's own connection went too: its next statement opens it again.
        admin.execute("SELECT 1");
        QVERIFY(TestDatabase::scalar(admin, "SELECT 1") == "1");

        playout(table, *h, {bob.get()});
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
        auto h = host("host", port, 6, "trivia");
        QVERIFY(h);
        auto bob = player(*h, "bob", port);
        QVERIFY(bob);
        Table table(*h);
        table.seat(*bob);
        h->app->gamewindow()->Command8_Click();
        QVERIFY(table.toquestion(1));
        QVERIFY(communitydb("stop"));
        const bool ended = table.toend();
        QVERIFY(communitydb("start"));
        admin.execute("SELECT 1");
        QVERIFY(ended);
        const QStringList hostlines = chatlines(*h);
        const QStringList why = hostlines.filter("[system] no trivia question could be drawn "
                                                 "from the question bank (Error ");
        QVERIFY2(why.size() == 1, qPrintable(hostlines.join('\n')));
        playout(table, *h, {bob.get()});
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
