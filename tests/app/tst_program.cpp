// The program as a whole: how it ends when asked from outside, and what it writes to
// standard error.
#include "app/appconfig.h"
#include "platform/signalwatcher.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QCommandLineOption>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>

namespace {

const QByteArray keys = "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\nbutton2=s\r\n"
                        "button3=d\r\nbutton4=f\r\n";

// The sanitizers make the program several times slower: bounds on its ends grow with them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int slowdown = 5;
#else
constexpr int slowdown = 1;
#endif

// A machine without a screen: no display and no platform chosen.
QProcessEnvironment withoutdisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Lines of the media layer below the program (Qt Multimedia, GStreamer, the sound servers'
// probes) in what a copy wrote to standard error.
QStringList medialines(const QByteArray& err) {
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(err).split('\n'))
        for (const char* source : {"qt.multimedia", "pulseaudio", "gstreamer", "gst_", "alsa"})
            if (line.contains(QLatin1String(source), Qt::CaseInsensitive))
                found << line;
    return found;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

    DbConnection admin;
    // The songs of the short games, made once for all of them: encoding them takes seconds.
    QTemporaryDir songs;
    QString demoplaylist;

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }

    // SIGTERM ends the program as the lobby's Exit does: a player in the lobby is
    // written as elsewhere.
    void signalendslikeexit() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        TestApp t;
        writefile(t.path("settings.ini"), keys);
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        control<QLineEdit>(*lobby, "txtusrlogin")->setText("ann");
        control<QLineEdit>(*lobby, "txtusrpassword")->setText("pw");
        lobby->Command5_Click();
        QCOMPARE(control<QTabWidget>(*lobby, "SSTab1")->currentIndex(), int(frmmulti::tablobby));
        QCOMPARE(TestDatabase::scalar(admin, "select locatie from phpbb_users"), "lobby");

        SignalWatcher watcher;
        QVERIFY(watcher.active());
        connect(&watcher, &SignalWatcher::received, [&] { t.app->terminate(); });
        ::raise(SIGTERM);
        QTRY_VERIFY(t.ended);
        // Written beside the window, after the poll that may run.
        QTRY_COMPARE(TestDatabase::scalar(admin, "select locatie from phpbb_users"), "elders");
        QVERIFY(!lobby->isVisible());
    }

    // The real program ends on SIGTERM, Ctrl+C and a closed terminal within two seconds
    // (more under the sanitizers), with exit code 0, having written that its player left
    // the lobby.
    void programendsonsignal_data() {
        QTest::addColumn<int>("signalnumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void programendsonsignal() {
        QFETCH(int, signalnumber);
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        QTemporaryDir folder;
        writefile(folder.filePath("settings.ini"), keys);
        const auto program =
            startcopy(KLINKORBIN, {"--folder", folder.path(), "--login", "ann"}, copyenvironment());
        QVERIFY(program->waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(TestDatabase::scalar(admin, "select locatie from phpbb_users"),
                                  QStringLiteral("lobby"), 20000);
        ::kill(static_cast<pid_t>(program->processId()), signalnumber);
        QVERIFY2(program->waitForFinished(2000 * slowdown), "the program did not end in time");
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        QCOMPARE(TestDatabase::scalar(admin, "select locatie from phpbb_users"), "elders");
    }

    // The options that only print something, and a wrong one, need no screen. Exit codes:
    // 0 done, 2 a bad option or value (one line on standard error), 1 a failure. --help
    // and --version win over bad values and a bad environment, not over a bad option.
    void optionswithoutdisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE added
        QTest::addColumn<int>("exitcode");
        QTest::addColumn<QString>("out"); // how standard output begins
        QTest::addColumn<QString>("err");
        const QString usage = "Usage: klinkor [options]\n";
        const QString version = "Klinkor 4\n";
        const auto bad = [](const QString& what) {
            return "klinkor: " + what + " (see klinkor --help)\n";
        };
        const QStringList none;
        QTest::newRow("--help") << QStringList{"--help"} << none << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{"-h"} << none << 0 << usage << QString();
        QTest::newRow("--version") << QStringList{"--version"} << none << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << none << 0 << version << QString();
        QTest::newRow("help after a bad value")
            << QStringList{"--dbport", "x", "--help"} << none << 0 << usage << QString();
        QTest::newRow("version with a bad environment")
            << QStringList{"-v"} << QStringList{"KLINKOR_DB_PORT=x"} << 0 << version << QString();
        QTest::newRow("Qt's own options")
            << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse", "--version"}
            << none << 0 << version << QString();
        QTest::newRow("bad option")
            << QStringList{"--bogus"} << none << 2 << QString() << bad("Unknown option '--bogus'");
        QTest::newRow("bad option before help") << QStringList{"--bogus", "--help"} << none << 2
                                                << QString() << bad("Unknown option '--bogus'");
        QTest::newRow("bad short option")
            << QStringList{"-x"} << none << 2 << QString() << bad("Unknown option '-x'");
        QTest::newRow("bad value") << QStringList{"--dbport", "x"} << none << 2 << QString()
                                   << bad("Not a port number: x");
        QTest::newRow("bad environment") << QStringList() << QStringList{"KLINKOR_DB_PORT=70000"}
                                         << 2 << QString() << bad("Not a port number: 70000");
        QTest::newRow("missing value") << QStringList{"--folder", "/tmp/x", "--login"} << none << 2
                                       << QString() << bad("Missing value after '--login'");
        QTest::newRow("value for a flag") << QStringList{"--admin=yes"} << none << 2 << QString()
                                          << bad("Unexpected value after '--admin'");
        QTest::newRow("argument") << QStringList{"games"} << none << 2 << QString()
                                  << bad("Unexpected argument 'games'");
        QTest::newRow("script option")
            << QStringList{"--login", "ann", "--host", "quiz"} << QStringList{"KLINKOR_PASSWORD=pw"}
            << 2 << QString() << bad("--host takes music, trivia or mixed, not: quiz");
        QTest::newRow("no password") << QStringList{"--login", "ann"} << none << 2 << QString()
                                     << bad("--login needs the password in KLINKOR_PASSWORD");
    }
    void optionswithoutdisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, exitcode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment env = withoutdisplay();
        env.remove("KLINKOR_PASSWORD");
        for (const QString& setting : std::as_const(environment))
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        program.setProcessEnvironment(env);
        program.start(KLINKORBIN, arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitcode);
        const QString printed = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
        if (!printed.startsWith(QLatin1String("Usage")))
            return;
        // The help describes every option the program takes, the playing by itself apart.
        for (const QCommandLineOption& option : AppConfig::options()) {
            if (option.flags() & QCommandLineOption::HiddenFromHelp)
                continue;
            for (const QString& name : option.names()) {
                const QString dashed = (name.size() == 1 ? "-" : "--") + name;
                QVERIFY2(printed.contains(QRegularExpression(
                             "\\n +(-h, )?(-v, )?" + QRegularExpression::escape(dashed) + "[ ,]")),
                         qPrintable(dashed + " is not described"));
            }
        }
        QVERIFY(printed.contains("\nPlaying by itself"));
    }

    // A failure ends the program with exit code 1: here a program folder it cannot make.
    void failureexitcode() {
        QProcess program;
        program.setProcessEnvironment(copyenvironment());
        program.start(KLINKORBIN, {"--folder", "/proc/klinkor", "--login", "ann"});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAllStandardError().contains(
            "Cannot create the program folder /proc/klinkor"));
    }

    // ./run --help lists the options, ./run --version shows the version, and neither starts
    // anything: no database, no demo, no window.
    void runhelp_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("shows");
        QTest::newRow("--help") << "--help" << QByteArray("  --folder DIR ");
        QTest::newRow("-h") << "-h" << QByteArray("  --folder DIR ");
        QTest::newRow("--version") << "--version" << QByteArray("Klinkor 4\n");
        QTest::newRow("-v") << "-v" << QByteArray("Klinkor 4\n");
    }
    void runhelp() {
        QFETCH(QString, option);
        QFETCH(QByteArray, shows);
        QTemporaryDir caller;
        QProcess run;
        QProcessEnvironment env = withoutdisplay();
        env.insert("KLINKOR_BUILD_DIR", KLINKOR_BUILD_DIR);
        env.insert("KLINKOR_HOME", caller.filePath("home"));
        env.insert("KLINKOR_DB_DIR", caller.filePath("db"));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(caller.path());
        run.start(KLINKOR_SOURCE_DIR "/run", {option});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.readAllStandardOutput().contains(shows));
        QCOMPARE(QDir(caller.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // ./run --folder DIR, DIR named from where ./run is called: the demo playlist is made
    // there and the program keeps its files there.
    void runfolder() {
        QTemporaryDir caller;
        QDir(caller.path()).mkdir("games");
        writefile(caller.filePath("games/settings.ini"), keys);
        QProcess run;
        QProcessEnvironment env = copyenvironment();
        env.insert("KLINKOR_BUILD_DIR", KLINKOR_BUILD_DIR);
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(caller.path());
        run.start(KLINKOR_SOURCE_DIR "/run", {"--folder", "games"});
        QVERIFY(run.waitForStarted(10000));
        // The program runs in place of the script once it copied its sound effects.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(caller.filePath("games/start.wav")), 120000);
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray demo = readfile(caller.filePath("games/demo/demo.m3u"));
        QCOMPARE(demo.count("#EXTINF"), 13);
        QVERIFY(!QFile::exists(QString(KLINKOR_SOURCE_DIR "/games")));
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

    // A host and a player on a machine without a sound output play a short game: each
    // says once that it plays without sound and the media layer below says nothing, unless
    // QT_LOGGING_RULES asks for its warnings. QT_LOGGING_RULES turns the program's own log
    // lines on.
    void quietmedia_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("ownlogs");
        QTest::addColumn<bool>("medialogs");
        QTest::newRow("default") << QString() << false << false;
        QTest::newRow("own logs on") << "klinkor.*=true" << true << false;
        QTest::newRow("media warnings on") << "qt.multimedia.*.warning=true" << false << true;
    }
    void quietmedia() {
        QFETCH(QString, rules);
        QFETCH(bool, ownlogs);
        QFETCH(bool, medialogs);
        TestDatabase::reset(admin);
        QVERIFY(addusers(admin, 1, {"ann", "bo"}, "pw", "tst_program"));
        QTemporaryDir root;
        if (demoplaylist.isEmpty())
            demoplaylist = makedemoplaylist(songs.filePath("music"), 5, "tst_program");
        const QString playlist = demoplaylist;
        QVERIFY(!playlist.isEmpty());
        const quint16 port = freeport();
        std::vector<std::unique_ptr<QProcess>> copies;
        const QList<QStringList> arguments = {
            {"--login", "ann", "--host", "music", "--playlist", playlist, "--port",
             QString::number(port), "--answer-time", "5", "--questions", "1", "--start-when", "1"},
            {"--login", "bo", "--join", "127.0.0.1:" + QString::number(port)}};
        for (int i = 0; i < arguments.size(); ++i) {
            const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
            QVERIFY(QDir().mkpath(folder));
            writefile(folder + "/settings.ini", keys);
            copies.push_back(startcopy(KLINKORBIN,
                                       arguments[i] + QStringList{"--folder", folder, "--bot",
                                                                  QString::number(i + 1),
                                                                  "--quit-after-results"},
                                       copyenvironment(rules)));
            QVERIFY(copies.back()->waitForStarted(10000));
            if (i == 0)
                QTRY_VERIFY_WITH_TIMEOUT(listening(port), 30000);
        }
        QList<QByteArray> errs;
        for (const auto& copy : copies) {
            const QByteArray why = endedbadly(*copy, 120000 * slowdown);
            QVERIFY2(why.isEmpty(), why.constData());
            errs << copy->readAllStandardError();
        }
        for (const QByteArray& err : errs) {
            const int nosound = int(err.count("No sound output found"));
            QVERIFY2(nosound <= 1, err.constData());
            // Only a machine without a sound output has warnings to hold back.
            QVERIFY2(medialines(err).isEmpty() != (medialogs && nosound == 1), err.constData());
        }
        QCOMPARE(errs[0].contains("klinkor.players: joined 1 bo"), ownlogs);
        QCOMPARE(errs[0].contains("klinkor.timing: "), ownlogs);
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
