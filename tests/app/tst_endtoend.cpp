// One host and four players as separate processes of the real program, on loopback, with
// the real community database: a whole music game, played by the programs themselves.
#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace {

constexpr int answertime = 5;
constexpr int clipbytes = (answertime + 2) * 25000;

// Songs whose bytes look like messages everywhere: a clip that is not taken by its length
// falls apart.
QString makesongs(const QString& folder, int songs, QList<QByteArray>& clips) {
    QDir().mkpath(folder);
    QByteArray m3u = "#EXTM3U\r\n";
    for (int i = 0; i < songs; ++i) {
        QByteArray pattern = "klse|" + QByteArray::number(i) + "|klseclos|klsecloseinde|klseantw";
        QByteArray song;
        while (song.size() < clipbytes + 5000)
            song += pattern;
        writefile(folder + QStringLiteral("/song%1.mp3").arg(i), song);
        clips << song.left(clipbytes);
        m3u += "#EXTINF:30,Artist - Song " + QByteArray::number(i) + "\r\nsong" +
               QByteArray::number(i) + ".mp3\r\n";
    }
    writefile(folder + "/list.m3u", m3u);
    return folder + "/list.m3u";
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    DbConnection admin;

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }

    void musicgame() {
        TestDatabase::reset(admin);
        const QStringList names = {"host", "anna_b", "bo", "chloé", "dirk"};
        for (int i = 0; i < names.size(); ++i)
            admin.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, "
                                  "user_from) VALUES (%1, '%2', md5('pw'), 'Belgium ')")
                              .arg(i + 1)
                              .arg(names[i]));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        const QStringList common = {"--dbhost", TestDatabase::host(), "--dbport",
                                    QString::number(TestDatabase::port()), "--quit-after-results"};
        std::vector<std::unique_ptr<QProcess>> programs;
        QStringList clipfiles;
        for (int i = 0; i < names.size(); ++i) {
            const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
            QStringList arguments = {"--folder", folder,  "--login",
                                     names[i],   "--bot", QString::number(i + 1)};
            if (i == 0)
                arguments << QStringList{
                    "--host",      "music", "--playlist",    playlist,
                    "--port",      port,    "--answer-time", QString::number(answertime),
                    "--questions", "3",     "--start-when",  "4"};
            else
                arguments << QStringList{"--join", "127.0.0.1:" + port};
            clipfiles << QDir(folder).filePath(i == 0 ? "server.mp3" : "temp.mp3");
            auto program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            program->start(KLINKORBIN, arguments + common);
            QVERIFY(program->waitForStarted(10000));
            programs.push_back(std::move(program));
            if (i == 0) // the host listens before anybody joins
                QTRY_VERIFY_WITH_TIMEOUT(listening(port.toUShort()), 30000);
        }

        // Every clip each copy holds during the game, read whenever it is whole.
        std::vector<QSet<int>> seen(names.size());
        QElapsedTimer limit;
        limit.start();
        const auto running = [&] {
            for (const auto& p : programs)
                if (p->state() != QProcess::NotRunning)
                    return true;
            return false;
        };
        while (running() && limit.elapsed() < 120000) {
            for (int i = 0; i < names.size(); ++i) {
                const int clip = clips.indexOf(readfile(clipfiles[i]));
                if (clip >= 0)
                    seen[i].insert(clip);
            }
            QTest::qWait(20);
        }
        QStringList results;
        for (int i = 0; i < names.size(); ++i) {
            QProcess& p = *programs[i];
            if (p.state() != QProcess::NotRunning)
                QVERIFY2(p.waitForFinished(5000), qPrintable(names[i] + " did not end"));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            results << QString::fromUtf8(p.readAllStandardOutput());
        }
        // Five players, and the same table everywhere.
        const QStringList hostlines = results[0].split('\n', Qt::SkipEmptyParts);
        QCOMPARE(hostlines.size(), 5);
        for (const QString& name : names)
            QVERIFY2(results[0].contains(name + "\t"), qPrintable(results[0]));
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(results[i], results[0]);
        // Every player held every clip the host cut, byte for byte.
        QVERIFY(!seen[0].isEmpty());
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(seen[i], seen[0]);
        qInfo("%s", qPrintable(results[0]));
    }

    // A music game with three players, one of whom is killed at question 2 and started
    // again with the same account and --join: it is back in its slot with the total it
    // had, and plays to the end. A fourth account that joins meanwhile gets another slot.
    // Every copy's final results agree.
    void rejoin() {
        TestDatabase::reset(admin);
        const QStringList names = {"host", "anna_b", "bo", "chloé", "dirk"};
        for (int i = 0; i < names.size(); ++i)
            admin.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, "
                                  "user_from) VALUES (%1, '%2', md5('pw'), 'Belgium ')")
                              .arg(i + 1)
                              .arg(names[i]));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        env.insert("QT_LOGGING_RULES", "klinkor.timing=true;klinkor.players=true");
        const QStringList common = {"--dbhost", TestDatabase::host(), "--dbport",
                                    QString::number(TestDatabase::port()), "--quit-after-results"};
        QString hostlog;
        const auto start = [&](int i) {
            const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
            QStringList arguments = {"--folder", folder,  "--login",
                                     names[i],   "--bot", QString::number(i + 1)};
            if (i == 0)
                arguments << QStringList{
                    "--host",      "music", "--playlist",    playlist,
                    "--port",      port,    "--answer-time", QString::number(answertime),
                    "--questions", "5",     "--start-when",  "3"};
            else
                arguments << QStringList{"--join", "127.0.0.1:" + port};
            auto program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            if (i == 0)
                connect(program.get(), &QProcess::readyReadStandardError, this,
                        [&hostlog, p = program.get()] {
                            hostlog += QString::fromUtf8(p->readAllStandardError());
                        });
            program->start(KLINKORBIN, arguments + common);
            return program;
        };
        // What the host's log says about a player: the slot, and the total where it says one.
        const auto said = [&](const QString& what, const QString& name) {
            const QRegularExpression line("(?:^|: )" + what + " (\\d) " +
                                              QRegularExpression::escape(name) + "(?: (-?\\d+))?$",
                                          QRegularExpression::MultilineOption);
            return line.match(hostlog);
        };

        std::vector<std::unique_ptr<QProcess>> programs;
        programs.push_back(start(0));
        QVERIFY(programs[0]->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(listening(port.toUShort()), 30000);
        for (int i = 1; i <= 3; ++i) {
            programs.push_back(start(i));
            QVERIFY(programs.back()->waitForStarted(10000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(hostlog.contains("restart 2 "), 30000);
        const QRegularExpressionMatch joined = said("joined", "bo");
        QVERIFY2(joined.hasMatch(), qPrintable(hostlog));
        const QString slot = joined.captured(1);

        // Bo's program dies; the host keeps the slot and the total.
        programs[2]->kill();
        QVERIFY(programs[2]->waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(said("away", "bo").hasMatch(), 10000);
        const QRegularExpressionMatch away = said("away", "bo");
        QCOMPARE(away.captured(1), slot);
        const int total = away.captured(2).toInt();

        // Dirk joins meanwhile: another slot.
        programs.push_back(start(4));
        QVERIFY(programs.back()->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(said("joined", "dirk").hasMatch(), 20000);
        QVERIFY(said("joined", "dirk").captured(1) != slot);

        // Bo again: back in the slot with the total.
        programs[2] = start(2);
        QVERIFY(programs[2]->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(said("back", "bo").hasMatch(), 20000);
        const QRegularExpressionMatch back = said("back", "bo");
        QCOMPARE(back.captured(1), slot);
        QCOMPARE(back.captured(2).toInt(), total);

        QStringList results;
        for (int i = 0; i < names.size(); ++i) {
            QProcess& p = *programs[i];
            QVERIFY2(p.waitForFinished(60000), qPrintable(names[i] + " did not end"));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            results << QString::fromUtf8(p.readAllStandardOutput());
        }
        const QStringList table = results[0].split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 5);
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(results[i], results[0]);
        // The results are in slot order: bo's line is in its slot, its total no less than
        // what it had.
        int bototal = -1;
        for (const QString& line : table)
            if (line.startsWith("bo\t"))
                bototal = line.section('\t', 1).toInt();
        QVERIFY2(bototal >= total, qPrintable(results[0]));
        QCOMPARE(table.indexOf(QRegularExpression("^bo\t.*")), slot.toInt());
        qInfo("%s", qPrintable(results[0]));
    }

    // A host that does not play, from the command line, with two bot players: the game
    // starts and ends as any other, and the host is in nobody's results.
    void spectate() {
        TestDatabase::reset(admin);
        const QStringList names = {"host", "anna_b", "bo"};
        for (int i = 0; i < names.size(); ++i)
            admin.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, "
                                  "user_from) VALUES (%1, '%2', md5('pw'), 'Belgium ')")
                              .arg(i + 1)
                              .arg(names[i]));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < names.size(); ++i) {
            const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
            QStringList arguments = {"--folder",
                                     folder,
                                     "--login",
                                     names[i],
                                     "--bot",
                                     QString::number(i + 1),
                                     "--dbhost",
                                     TestDatabase::host(),
                                     "--dbport",
                                     QString::number(TestDatabase::port()),
                                     "--quit-after-results"};
            if (i == 0)
                arguments << QStringList{"--host", "music",       "--spectate", "--playlist",
                                         playlist, "--port",      port,         "--answer-time",
                                         "5",      "--questions", "2",          "--start-when",
                                         "2"};
            else
                arguments << QStringList{"--join", "127.0.0.1:" + port};
            auto program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            program->start(KLINKORBIN, arguments);
            QVERIFY(program->waitForStarted(10000));
            programs.push_back(std::move(program));
            if (i == 0)
                QTRY_VERIFY_WITH_TIMEOUT(listening(port.toUShort()), 30000);
        }
        QStringList results;
        for (int i = 0; i < names.size(); ++i) {
            QProcess& p = *programs[i];
            QVERIFY2(p.waitForFinished(60000), qPrintable(names[i] + " did not end"));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            results << QString::fromUtf8(p.readAllStandardOutput());
        }
        const QStringList table = results[0].split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 2);
        QVERIFY2(table[0].startsWith("anna_b\t") || table[0].startsWith("bo\t"),
                 qPrintable(results[0]));
        QVERIFY2(!results[0].contains("host"), qPrintable(results[0]));
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(results[i], results[0]);
    }

    // A trivia game of three questions: a host and two players type right and wrong
    // answers from their cribs; every copy shows the same found answers, records and
    // reveals, the bank keeps the records the host measured, and a slower time on a
    // question with a record changes nothing.
    void triviagame() {
        TestDatabase::reset(admin);
        const QStringList names = {"quizhost", "anna_b", "chloé"};
        for (int i = 0; i < names.size(); ++i)
            admin.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, "
                                  "user_from) VALUES (%1, '%2', md5('pw'), 'Belgium ')")
                              .arg(i + 1)
                              .arg(names[i]));
        admin.execute("INSERT INTO klmp_trivia (questionnr, question, aantal, answ1, answ2, "
                      "poster, fastest, fastesttime) VALUES "
                      "(1, 'What colour is the sky on a clear day?', 1, 'blue', '', 'ann', "
                      "'nobody', ''), "
                      "(2, 'Name the two largest planets', 2, 'jupiter', 'saturn', 'ann', "
                      "'nobody', ''), "
                      "(3, 'How many legs does a spider have?', 1, '8', '', 'ann', 'zed', '0.1')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
        QTemporaryDir root;
        const QByteArray cribs[] = {"what colour is the sky on a clear day?\tgreen\n",
                                    "what colour is the sky on a clear day?\tblue\n"
                                    "name the two largest planets\tjupiter\tsaturn\n"
                                    "how many legs does a spider have?\t8\n",
                                    "what colour is the sky on a clear day?\tred\tblue\n"
                                    "name the two largest planets\tSaturn\n"
                                    "how many legs does a spider have?\teight\n"};
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        env.insert("QT_LOGGING_RULES", "klinkor.timing=true");
        const QStringList common = {"--dbhost",
                                    TestDatabase::host(),
                                    "--dbport",
                                    QString::number(TestDatabase::port()),
                                    "--quit-after-results",
                                    "--print-chat"};
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < names.size(); ++i) {
            const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
            const QString crib = root.filePath(QStringLiteral("crib%1.txt").arg(i));
            writefile(crib, cribs[i]);
            QStringList arguments = {"--folder", folder, "--login", names[i],
                                     "--crib",   crib,   "--bot",   QString::number(i + 1)};
            if (i == 0)
                arguments << QStringList{"--host",        "trivia", "--port",      port,
                                         "--answer-time", "5",      "--questions", "3",
                                         "--start-when",  "2"};
            else
                arguments << QStringList{"--join", "127.0.0.1:" + port};
            auto program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            program->start(KLINKORBIN, arguments + common);
            QVERIFY(program->waitForStarted(10000));
            programs.push_back(std::move(program));
            if (i == 0)
                QTRY_VERIFY_WITH_TIMEOUT(listening(port.toUShort()), 30000);
        }
        QStringList outputs, logs;
        for (int i = 0; i < names.size(); ++i) {
            QProcess& p = *programs[i];
            QVERIFY2(p.waitForFinished(120000), qPrintable(names[i] + " did not end"));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            logs << QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitCode() == 0, qPrintable(logs.last()));
            outputs << QString::fromUtf8(p.readAllStandardOutput());
        }
        // The results are the same table everywhere; the lines the host sends in colour
        // come in the same order on every copy.
        QList<QStringList> results, announced;
        for (const QString& out : outputs) {
            QStringList table, lines;
            for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
                if (!line.startsWith("chat\t")) {
                    table << line;
                    continue;
                }
                const QString text = line.mid(5);
                if (text.contains(" found ") || text.startsWith("A new record!") ||
                    text.startsWith("The answer"))
                    lines << text;
            }
            results << table;
            announced << lines;
        }
        QCOMPARE(results[0].size(), 3);
        QCOMPARE(results[1], results[0]);
        QCOMPARE(results[2], results[0]);
        QCOMPARE(announced[1], announced[0]);
        QCOMPARE(announced[2], announced[0]);
        const QString all = announced[0].join('\n');
        for (const char* reveal : {"The answer was: 'blue'", "The answers were: 'jupiter','saturn'",
                                   "The answer was: '8'"})
            QVERIFY2(announced[0].contains(reveal), qPrintable(all));
        QCOMPARE(all.count("anna_b found the answer (+"), 3);
        QCOMPARE(all.count("anna_b found an answer (+"), 1);
        QCOMPARE(all.count("chloé found the answer (+"), 2);
        QCOMPARE(all.count("chloé found an answer (+"), 1);
        QVERIFY2(!all.contains("quizhost found"), qPrintable(all));
        // Wrong answers are chat on the other copies.
        QVERIFY(outputs[1].contains("chat\t<chloé> red"));
        QVERIFY(outputs[2].contains("chat\t<server> green"));
        // Every total is the sum of the found answers' points.
        for (const QString& name : {QStringLiteral("anna_b"), QStringLiteral("chloé")}) {
            int sum = 0;
            const QRegularExpression found(QRegularExpression::escape(name) +
                                           " found (?:the|an) answer \\(\\+(\\d+)\\)");
            for (auto m = found.globalMatch(all); m.hasNext();)
                sum += m.next().captured(1).toInt();
            QVERIFY2(results[0].contains(name + "\t" + QString::number(sum)),
                     qPrintable(results[0].join(',')));
        }

        // The records: as the host measured them, less at most the allowance; the
        // spider's record of 0.1 s stays.
        QCOMPARE(
            TestDatabase::scalar(admin, "SELECT fastest FROM klmp_trivia WHERE questionnr = 3"),
            QStringLiteral("zed"));
        QCOMPARE(
            TestDatabase::scalar(admin, "SELECT fastesttime FROM klmp_trivia WHERE questionnr = 3"),
            QStringLiteral("0.1"));
        QVERIFY2(!all.contains("for question 3 by"), qPrintable(all));
        for (int q = 1; q <= 2; ++q) {
            const QString holder = TestDatabase::scalar(
                admin, QString("SELECT fastest FROM klmp_trivia WHERE questionnr = %1").arg(q));
            const double stored =
                TestDatabase::scalar(
                    admin,
                    QString("SELECT fastesttime FROM klmp_trivia WHERE questionnr = %1").arg(q))
                    .toDouble();
            QVERIFY2(holder == "anna_b" || holder == "chloé", qPrintable(holder));
            QVERIFY2(
                all.contains(QString("A new record! for question %1 by %2 in ").arg(q).arg(holder)),
                qPrintable(all));
            // The moment the holder's last answer of the question was found.
            double measured = 0;
            const QRegularExpression line(QString("found %1 %2 ([0-9.]+) ([0-9.]+)")
                                              .arg(q)
                                              .arg(QRegularExpression::escape(holder)));
            for (auto m = line.globalMatch(logs[0]); m.hasNext();)
                measured = std::max(measured, m.next().captured(1).toDouble());
            QVERIFY2(measured > 0, qPrintable(logs[0]));
            QVERIFY2(
                stored >= measured - 0.3 - 0.005 && stored <= measured + 0.005,
                qPrintable(
                    QString("%1 stored %2, measured %3").arg(holder).arg(stored).arg(measured)));
        }
        qInfo("%s\n%s", qPrintable(results[0].join(", ")), qPrintable(all));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
