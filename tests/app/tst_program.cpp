// The program as a whole: how it ends when asked from outside.
#include "lobby/frmmulti.h"
#include "platform/signalwatcher.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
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

    // A host of an Internet game ended by a signal takes its game out of the lists.
    void hostendsonsignal() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        QCOMPARE(admin.error().number, 0);
        QTemporaryDir folder;
        const QString playlist = makeplaylist(folder.filePath("music"), 6, 1000);
        auto program = startcopy(KLINKORBIN,
                                 {"--folder", folder.path(), "--login", "ann", "--host", "music",
                                  "--playlist", playlist, "--internet", "--address", "127.0.0.1",
                                  "--port", QString::number(freeport())},
                                 copyenvironment());
        QVERIFY(program->waitForStarted(10000));
        const QString running = "select count(*) from klmp_servers where active = '1'";
        QTRY_COMPARE_WITH_TIMEOUT(TestDatabase::scalar(admin, running), QStringLiteral("1"), 20000);
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        const QByteArray why = endedbadly(*program, 10000);
        QVERIFY2(why.isEmpty(), why.constData());
        QCOMPARE(TestDatabase::scalar(admin, running), QStringLiteral("0"));
    }

    // A --login that fails ends the program with exit code 1, whether the password is
    // wrong or the database cannot be reached; the latter says so.
    void failedloginexits_data() {
        QTest::addColumn<bool>("databaseup");
        QTest::newRow("wrong password") << true;
        QTest::newRow("database down") << false;
    }
    void failedloginexits() {
        QFETCH(bool, databaseup);
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('not pw'), 'Netherlands ')");
        QCOMPARE(admin.error().number, 0);
        QTemporaryDir folder;
        writefile(folder.filePath("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                                   "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        const quint16 dbport = databaseup ? quint16(TestDatabase::port()) : freeport();
        QProcess program;
        program.setProcessEnvironment(copyenvironment());
        program.start(KLINKORBIN, {"--folder", folder.path(), "--dbhost", TestDatabase::host(),
                                   "--dbport", QString::number(dbport), "--login", "ann"});
        QVERIFY(program.waitForStarted(10000));
        QVERIFY2(program.waitForFinished(30000), "the program did not end");
        const QByteArray said = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 1, said.constData());
        QVERIFY2(said.contains("Login as ann failed"), said.constData());
        QCOMPARE(said.contains("Cannot reach the community database at " +
                               TestDatabase::host().toUtf8() + ":" + QByteArray::number(dbport)),
                 !databaseup);
        QCOMPARE(said.contains("Error, user doesn't exist or password is incorrect"), databaseup);
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
