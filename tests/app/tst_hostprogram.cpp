// The dedicated host, klinkor-host: a program without windows, sound or joystick that hosts
// a game for copies of the desktop program, as the desktop program's host does when it
// only hosts.
#include "testsupport.h"

#include <QProcess>
#include <QtTest>
#include <array>
#include <memory>

namespace {

constexpr int answertime = 5;

// The shared libraries a program asks the loader for.
QStringList neededlibraries(const QString& program) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList needed;
    const QRegularExpression library(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n'))
        if (const QRegularExpressionMatch m = library.match(line); m.hasMatch())
            needed << m.captured(1);
    return needed;
}

} // namespace

class TestHostProgram : public QObject {
    Q_OBJECT
    DbConnection admin;

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }

    // Nothing of a display, sound or joystick is loaded; the network is.
    void libraries() {
        const QStringList needed = neededlibraries(QStringLiteral(KLINKORHOSTBIN));
        QVERIFY2(needed.contains("libQt6Network.so.6"), qPrintable(needed.join(' ')));
        for (const QString& library : needed)
            for (const char* unwanted : {"Widgets", "Gui", "Multimedia", "PrintSupport", "SDL"})
                QVERIFY2(!library.contains(QLatin1String(unwanted)), qPrintable(library));
    }

    // Its options: what a dedicated host cannot do is refused before anything starts.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitcode");
        QTest::addColumn<QString>("output");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: klinkor-host";
        QTest::newRow("version") << QStringList{"-v"} << 0 << "Klinkor 4";
        QTest::newRow("no game") << QStringList{"--login", "ann"} << 2
                                 << "klinkor-host needs --login USER and --host KIND";
        QTest::newRow("a player's option")
            << QStringList{"--login", "ann", "--join", "127.0.0.1:6060"} << 2 << "--join is for";
        QTest::newRow("playing") << QStringList{"--login", "ann", "--host", "trivia", "--bot", "1"}
                                 << 2 << "the host does not play";
        QTest::newRow("bad value") << QStringList{"--host", "karaoke"} << 2 << "--host takes";
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitcode);
        QFETCH(QString, output);
        QProcessEnvironment env = copyenvironment();
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        auto p = startcopy(KLINKORHOSTBIN, arguments, env);
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), exitcode);
        const QString printed =
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        QVERIFY2(printed.contains(output), qPrintable(printed));
    }

    // A whole music game with two players of the desktop program, hosted by klinkor-host
    // on a machine without a display and by the desktop program that only hosts: every
    // copy prints the same results, without a line for the host, and the players got the
    // host's clip.
    void game_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("klinkor-host") << QStringLiteral(KLINKORHOSTBIN) << QStringList{};
        QTest::newRow("klinkor --spectate")
            << QStringLiteral(KLINKORBIN) << QStringList{"--spectate"};
    }
    void game() {
        QFETCH(QString, program);
        QFETCH(QStringList, options);
        TestDatabase::reset(admin);
        QVERIFY(addusers(admin, 1, {"host", "ann", "bob"}, "pw", "tst_hostprogram"));
        QTemporaryDir root;
        const QString playlist =
            makeplaylist(root.filePath("music"), 6, (answertime + 2) * 25000 + 1000);
        const quint16 port = freeport();
        QProcessEnvironment hostenv = copyenvironment();
        if (program == QLatin1String(KLINKORHOSTBIN)) {
            hostenv.remove("DISPLAY");
            hostenv.remove("QT_QPA_PLATFORM");
        }
        auto host =
            startcopy(program,
                      QStringList{"--folder", root.filePath("host"), "--login", "host", "--host",
                                  "music", "--playlist", playlist, "--port", QString::number(port),
                                  "--answer-time", QString::number(answertime), "--questions", "2",
                                  "--start-when", "2", "--quit-after-results"} +
                          options,
                      hostenv);
        QVERIFY(QTest::qWaitFor([port] { return listening(port); }, 30000));
        std::vector<std::unique_ptr<QProcess>> players;
        for (const QString name : {"ann", "bob"})
            players.push_back(
                startcopy(KLINKORBIN,
                          {"--folder", root.filePath(name), "--login", name, "--join",
                           "127.0.0.1:" + QString::number(port), "--bot",
                           QString::number(players.size() + 1), "--quit-after-results"},
                          copyenvironment()));
        QStringList results;
        for (QProcess* p : {host.get(), players[0].get(), players[1].get()}) {
            const QByteArray why = endedbadly(*p, 90000);
            QVERIFY2(why.isEmpty(), why.constData());
            results << QString::fromUtf8(p->readAllStandardOutput());
        }
        QCOMPARE(results[1], results[0]);
        QCOMPARE(results[2], results[0]);
        // The players in the order they joined.
        QStringList names = results[0].split('\n', Qt::SkipEmptyParts);
        for (QString& line : names)
            line = line.section('\t', 0, 0);
        names.sort();
        QCOMPARE(names, (QStringList{"ann", "bob"}));
        const QByteArray clip = readfile(root.filePath("host/server.mp3"));
        QCOMPARE(clip.size(), (answertime + 2) * 25000);
        for (const QString name : {"ann", "bob"})
            QCOMPARE(readfile(root.filePath(name + "/temp.mp3")), clip);
    }

    // A game of the desktop program that only hosts, with phones: a desktop player and two
    // pages in headless Chromiums play it, the pages answering every question (a music
    // question by its first choice, a trivia question by its answer, which the host checks),
    // and the host, the player and both pages show the same final results.
    void phonegame_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("questions");
        QTest::newRow("music") << "music" << 3;
        QTest::newRow("trivia") << "trivia" << 2;
    }
    void phonegame() {
        QFETCH(QString, kind);
        QFETCH(int, questions);
        TestDatabase::reset(admin);
        QVERIFY(addusers(admin, 1, {"host", "ann"}, "pw", "tst_hostprogram"));
        QVERIFY(addtriviaquestions(admin, questions));
        QTemporaryDir root;
        const QString playlist =
            makeplaylist(root.filePath("music"), 6, (answertime + 2) * 25000 + 1000);
        // The page is served on the next port.
        const quint16 port = freeportpair();
        QStringList arguments = {"--folder",
                                 root.filePath("host"),
                                 "--login",
                                 "host",
                                 "--host",
                                 kind,
                                 "--port",
                                 QString::number(port),
                                 "--answer-time",
                                 QString::number(answertime),
                                 "--questions",
                                 QString::number(questions),
                                 "--start-when",
                                 "3",
                                 "--spectate",
                                 "--phones",
                                 "--quit-after-results"};
        if (kind == "music")
            arguments << "--playlist" << playlist;
        auto host = startcopy(KLINKORBIN, arguments, copyenvironment());
        QVERIFY(QTest::qWaitFor([port] { return listening(port + 1); }, 30000));
        auto player =
            startcopy(KLINKORBIN,
                      {"--folder", root.filePath("ann"), "--login", "ann", "--join",
                       "127.0.0.1:" + QString::number(port), "--bot", "1", "--quit-after-results"},
                      copyenvironment());
        std::array<QProcess, 2> pages;
        const char* const names[] = {"pia", "pim"};
        for (int i = 0; i < 2; ++i) {
            pages[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            pages[i].start(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral(KLINKOR_SOURCE_DIR "/tests/engine/phonepage.py"),
                            QStringLiteral("http://127.0.0.1:%1/").arg(port + 1),
                            QString::fromLatin1(names[i])});
        }
        QStringList results;
        for (QProcess* p : {host.get(), player.get(), &pages[0], &pages[1]}) {
            const QByteArray why = endedbadly(*p, 120000);
            QVERIFY2(why.isEmpty(), why.constData());
            results << QString::fromUtf8(p->readAllStandardOutput());
        }
        QCOMPARE(results[1], results[0]);
        QStringList printed = results[0].split('\n', Qt::SkipEmptyParts);
        printed.sort();
        QCOMPARE(printed.size(), 3);
        // Each page's lines: its steps, then each player's total and kind, best first.
        for (const QString& page : {results[2], results[3]}) {
            QStringList shown;
            for (const QString& line : page.split('\n', Qt::SkipEmptyParts))
                if (line.startsWith("final\t"))
                    shown << line.section('\t', 1, 2);
            shown.sort();
            QCOMPARE(shown, printed);
            QVERIFY2(page.count(kind == "music" ? "clicked 1\n" : "typed answer") == questions,
                     qPrintable(page));
        }
        // The host checked the pages' typed answers as a desktop player's.
        if (kind == "trivia")
            for (const QString& line : printed)
                if (line.startsWith("pi"))
                    QVERIFY2(line.section('\t', 1, 1).toInt() > 0, qPrintable(line));
    }
};

QTEST_MAIN(TestHostProgram)
#include "tst_hostprogram.moc"
