// The program as a whole: how it ends when asked from outside.
#include "lobby/frmmulti.h"
#include "platform/signalwatcher.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>

class TestProgram : public QObject {
    Q_OBJECT

    DbConnection admin;

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }

    // SIGTERM ends the program as the lobby's Exit does: a player in the lobby is
    // written as elsewhere.
    void signalendslikeexit() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        TestApp t;
        writefile(t.path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                          "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        QVERIFY(t.app->start());
        frmmulti* lobby = t.app->lobby();
        lobby->txtusrlogin->setText("ann");
        lobby->txtusrpassword->setText("pw");
        lobby->Command5_Click();
        QCOMPARE(lobby->SSTab1->currentIndex(), int(frmmulti::tablobby));
        QCOMPARE(TestDatabase::scalar(admin, "select locatie from phpbb_users"), "lobby");

        SignalWatcher watcher;
        QVERIFY(watcher.active());
        connect(&watcher, &SignalWatcher::received, [&] { t.app->terminate(); });
        ::raise(SIGTERM);
        QTRY_VERIFY(t.ended);
        QCOMPARE(TestDatabase::scalar(admin, "select locatie from phpbb_users"), "elders");
        QVERIFY(!lobby->isVisible());
    }

    // The real program ends on SIGTERM and on Ctrl+C, with exit code 0.
    void programendsonsignal_data() {
        QTest::addColumn<int>("signalnumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void programendsonsignal() {
        QFETCH(int, signalnumber);
        QTemporaryDir folder;
        writefile(folder.filePath("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                                   "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(KLINKORBIN, {"--folder", folder.path(), "--dbhost", TestDatabase::host(),
                                   "--dbport", QString::number(TestDatabase::port())});
        QVERIFY(program.waitForStarted(10000));
        // The sound effects are copied once the program is up and watching for signals.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath("start.wav")), 20000);
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(program.processId()), signalnumber);
        QVERIFY2(program.waitForFinished(10000), "the program did not end");
        qInfo("ended %lld ms after the signal", static_cast<long long>(ending.elapsed()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A copy told to join a game that it cannot join ends by itself with exit code 1:
    // nobody listens at the address, or the server closes the connection before it
    // welcomes the player (a full game).
    void joinfails_data() {
        QTest::addColumn<bool>("listening");
        QTest::newRow("nobody listens") << false;
        QTest::newRow("closed before the welcome") << true;
    }
    void joinfails() {
        QFETCH(bool, listening);
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        QTcpServer full;
        quint16 port = freeport();
        if (listening) {
            QVERIFY(full.listen(QHostAddress::LocalHost));
            port = full.serverPort();
            connect(&full, &QTcpServer::newConnection, &full, [&full] {
                while (QTcpSocket* socket = full.nextPendingConnection())
                    socket->abort();
            });
        }
        QTemporaryDir folder;
        writefile(folder.filePath("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                                   "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        auto program = startcopy(KLINKORBIN,
                                 {"--folder", folder.path(), "--login", "ann", "--join",
                                  "127.0.0.1:" + QString::number(port)},
                                 copyenvironment());
        QVERIFY(program->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(program->state() == QProcess::NotRunning, 30000);
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 1);
        QVERIFY2(program->readAllStandardError().contains("Joining 127.0.0.1:"),
                 "no word of the failed join");
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
