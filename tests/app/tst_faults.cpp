// Faults in the middle of a game, with the real program: players and hosts that die, a
// community database that goes away. Nobody crashes, nobody hangs, and what the others
// scored stays.
#include "game/form1.h"
#include "game/form7.h"
#include "lobby/frmmulti.h"
#include "net/gameclient.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

constexpr int answertime = 5;

quint16 freeport() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
    DbConnection admin;
    QTemporaryDir root;
    QString playlist;

    void adduser(int id, const QString& name) {
        admin.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, "
                              "user_from) VALUES (%1, '%2', md5('pw'), 'Belgium ')")
                          .arg(id)
                          .arg(name));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    std::unique_ptr<QProcess> program(const QString& name, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        env.insert("QT_LOGGING_RULES", "klinkor.timing=true");
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(KLINKORBIN,
                 QStringList{"--folder", root.filePath(name), "--dbhost", TestDatabase::host(),
                             "--dbport", QString::number(TestDatabase::port()), "--login", name} +
                     arguments);
        return p;
    }

    std::unique_ptr<QProcess> host(const QString& name, quint16 port, int questions, int players) {
        auto p = program(name, {"--host", "music", "--playlist", playlist, "--port",
                                QString::number(port), "--answer-time", QString::number(answertime),
                                "--questions", QString::number(questions), "--start-when",
                                QString::number(players), "--bot", "1", "--quit-after-results"});
        // The program folder is made first; the host listens once it has logged in and
        // hosted.
        if (!QTest::qWaitFor([&] { return QFile::exists(root.filePath(name + "/start.wav")); },
                             20000) ||
            !QTest::qWaitFor([&] { return listening(port); }, 20000))
            return nullptr;
        return p;
    }

  private slots:
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        playlist = makeplaylist(root.filePath("music"), 8, (answertime + 2) * 25000 + 1000);
    }
    void init() {
        TestDatabase::reset(admin);
        int id = 0;
        for (const char* name : {"host", "ann", "bob", "cas", "dirk"})
            adduser(++id, name);
    }

    // A player killed during a question: the host plays on with the others, whose
    // results agree with the host's to the end.
    void playerkilled() {
        const quint16 port = freeport();
        auto h = host("host", port, 4, 3);
        QVERIFY(h);
        std::vector<std::unique_ptr<QProcess>> players;
        for (const char* name : {"ann", "bob", "cas"}) {
            players.push_back(
                program(name, {"--join", "127.0.0.1:" + QString::number(port), "--bot",
                               QString::number(players.size() + 2), "--quit-after-results"}));
            QVERIFY(players.back()->waitForStarted(10000));
        }
        // Question 2 has started on the host: bob goes, without a word.
        QVERIFY(QTest::qWaitFor([&] { return h->readAllStandardError().contains("restart 2"); },
                                60000));
        QTest::qWait(1500);
        ::kill(static_cast<pid_t>(players[1]->processId()), SIGKILL);
        QVERIFY(players[1]->waitForFinished(5000));
        QStringList results;
        for (QProcess* p : {h.get(), players[0].get(), players[2].get()}) {
            QVERIFY2(p->waitForFinished(90000), "a copy did not end");
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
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
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
