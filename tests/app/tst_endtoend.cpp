// One host and four players as separate processes of the real program, on loopback, with
// the real community database: a whole music game, played by the programs themselves.
#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

// The arguments of bot copy i of a game in root: its own folder, its account, the seed
// of its answers, and its results on standard output once the game is over.
QStringList botcopy(const QTemporaryDir& root, const QString& name, int i) {
    return {"--folder",
            root.filePath(QStringLiteral("copy%1").arg(i)),
            "--login",
            name,
            "--bot",
            QString::number(i + 1),
            "--quit-after-results"};
}

// Starts copy 0, the host, and once it listens on port the players after it.
bool startgame(std::vector<std::unique_ptr<QProcess>>& programs,
               const QList<QStringList>& arguments, quint16 port, const QProcessEnvironment& env) {
    for (int i = 0; i < arguments.size(); ++i) {
        programs.push_back(startcopy(KLINKORBIN, arguments[i], env));
        if (!programs.back()->waitForStarted(10000))
            return false;
        if (i == 0 && !QTest::qWaitFor([port] { return listening(port); }, 30000))
            return false;
    }
    return true;
}

// Waits up to ms for every copy to end well and gives what each printed; nothing, and in
// why the reason, at the first that did not.
QStringList outputsof(const std::vector<std::unique_ptr<QProcess>>& programs, int ms,
                      QByteArray& why) {
    QStringList outputs;
    for (const auto& p : programs) {
        why = endedbadly(*p, ms);
        if (!why.isEmpty())
            return {};
        outputs << QString::fromUtf8(p->readAllStandardOutput());
    }
    return outputs;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    DbConnection admin;

  private slots:
    void initTestCase() {
#ifdef KLINKOR_ENDTOEND_OWN_DATABASE
        // The database of these games alone; the programs they start inherit it.
        const QByteArray port = qgetenv("KLINKOR_ENDTOEND_DB_PORT");
        QVERIFY2(!port.isEmpty(), "built for a database of its own: KLINKOR_ENDTOEND_DB_PORT "
                                  "and KLINKOR_ENDTOEND_DB_DIR name it (./test sets them)");
        qputenv("KLINKOR_DB_PORT", port);
        qputenv("KLINKOR_DB_DIR", qgetenv("KLINKOR_ENDTOEND_DB_DIR"));
#endif
        QVERIFY(TestDatabase::connectadmin(admin));
    }

    void musicgame() {
        TestDatabase::reset(admin);
        const QStringList names = {"host", "anna_b", "bo", "chloé", "dirk"};
        QVERIFY(addusers(admin, 1, names, "pw", "tst_endtoend"));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        const quint16 port = freeport();
        QList<QStringList> arguments;
        QStringList clipfiles;
        for (int i = 0; i < names.size(); ++i) {
            arguments << botcopy(root, names[i], i);
            if (i == 0)
                arguments[i] << QStringList{"--host",        "music",
                                            "--playlist",    playlist,
                                            "--port",        QString::number(port),
                                            "--answer-time", QString::number(answertime),
                                            "--questions",   "2",
                                            "--start-when",  "4"};
            else
                arguments[i] << QStringList{"--join", "127.0.0.1:" + QString::number(port)};
            clipfiles << root.filePath(QStringLiteral("copy%1/").arg(i) +
                                       (i == 0 ? "server.mp3" : "temp.mp3"));
        }
        std::vector<std::unique_ptr<QProcess>> programs;
        QVERIFY(startgame(programs, arguments, port, copyenvironment()));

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
        QByteArray why;
        const QStringList results = outputsof(programs, 5000, why);
        QVERIFY2(why.isEmpty(), why.constData());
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
        QVERIFY(addusers(admin, 1, names, "pw", "tst_endtoend"));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        const quint16 port = freeport();
        const QProcessEnvironment env = copyenvironment("klinkor.timing=true;klinkor.players=true");
        QString hostlog;
        const auto start = [&](int i) {
            QStringList arguments = botcopy(root, names[i], i);
            if (i == 0)
                arguments << QStringList{"--host",        "music",
                                         "--playlist",    playlist,
                                         "--port",        QString::number(port),
                                         "--answer-time", QString::number(answertime),
                                         "--questions",   "5",
                                         "--start-when",  "3"};
            else
                arguments << QStringList{"--join", "127.0.0.1:" + QString::number(port)};
            auto program = startcopy(KLINKORBIN, arguments, env);
            if (i == 0)
                connect(program.get(), &QProcess::readyReadStandardError, this,
                        [&hostlog, p = program.get()] {
                            hostlog += QString::fromUtf8(p->readAllStandardError());
                        });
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
        QTRY_VERIFY_WITH_TIMEOUT(listening(port), 30000);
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

        QByteArray why;
        const QStringList results = outputsof(programs, 60000, why);
        QVERIFY2(why.isEmpty(), why.constData());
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
        QVERIFY(addusers(admin, 1, names, "pw", "tst_endtoend"));
        QTemporaryDir root;
        QList<QByteArray> clips;
        const QString playlist = makesongs(root.filePath("music"), 8, clips);
        const quint16 port = freeport();
        QList<QStringList> arguments;
        for (int i = 0; i < names.size(); ++i) {
            arguments << botcopy(root, names[i], i);
            if (i == 0)
                arguments[i] << "--spectate" << QStringList{"--host",        "music",
                                                            "--playlist",    playlist,
                                                            "--port",        QString::number(port),
                                                            "--answer-time", "5",
                                                            "--questions",   "1",
                                                            "--start-when",  "2"};
            else
                arguments[i] << QStringList{"--join", "127.0.0.1:" + QString::number(port)};
        }
        std::vector<std::unique_ptr<QProcess>> programs;
        QVERIFY(startgame(programs, arguments, port, copyenvironment()));
        QByteArray why;
        const QStringList results = outputsof(programs, 60000, why);
        QVERIFY2(why.isEmpty(), why.constData());
        const QStringList table = results[0].split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 2);
        QVERIFY2(table[0].startsWith("anna_b\t") || table[0].startsWith("bo\t"),
                 qPrintable(results[0]));
        QVERIFY2(!results[0].contains("host"), qPrintable(results[0]));
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(results[i], results[0]);
    }

    // A trivia game of two questions, one of two answers: a host and two players type right
    // and wrong answers from their cribs; every copy shows the same found answers, records
    // and reveals, and the bank keeps the records the host measured.
    void triviagame() {
        TestDatabase::reset(admin);
        const QStringList names = {"quizhost", "anna_b", "chloé"};
        QVERIFY(addusers(admin, 1, names, "pw", "tst_endtoend"));
        admin.execute("INSERT INTO klmp_trivia (questionnr, question, aantal, answ1, answ2, "
                      "poster, fastest, fastesttime) VALUES "
                      "(1, 'What colour is the sky on a clear day?', 1, 'blue', '', 'ann', "
                      "'nobody', ''), "
                      "(2, 'Name the two largest planets', 2, 'jupiter', 'saturn', 'ann', "
                      "'nobody', '')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
        QTemporaryDir root;
        const QByteArray cribs[] = {"what colour is the sky on a clear day?\tgreen\n",
                                    "what colour is the sky on a clear day?\tblue\n"
                                    "name the two largest planets\tjupiter\tsaturn\n",
                                    "what colour is the sky on a clear day?\tred\tblue\n"
                                    "name the two largest planets\tSaturn\n"};
        const quint16 port = freeport();

        QList<QStringList> arguments;
        for (int i = 0; i < names.size(); ++i) {
            const QString crib = root.filePath(QStringLiteral("crib%1.txt").arg(i));
            writefile(crib, cribs[i]);
            arguments << botcopy(root, names[i], i) + QStringList{"--crib", crib, "--print-chat"};
            if (i == 0)
                arguments[i] << QStringList{
                    "--host", "trivia",      "--port", QString::number(port), "--answer-time",
                    "5",      "--questions", "2",      "--start-when",        "2"};
            else
                arguments[i] << QStringList{"--join", "127.0.0.1:" + QString::number(port)};
        }
        std::vector<std::unique_ptr<QProcess>> programs;
        QVERIFY(startgame(programs, arguments, port, copyenvironment("klinkor.timing=true")));
        QByteArray why;
        const QStringList outputs = outputsof(programs, 120000, why);
        QVERIFY2(why.isEmpty(), why.constData());
        // The host's log, with the moments it measured.
        const QString hostlog = QString::fromUtf8(programs[0]->readAllStandardError());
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
        for (const char* reveal :
             {"The answer was: 'blue'", "The answers were: 'jupiter','saturn'"})
            QVERIFY2(announced[0].contains(reveal), qPrintable(all));
        QCOMPARE(all.count("anna_b found the answer (+"), 2);
        QCOMPARE(all.count("anna_b found an answer (+"), 1);
        QCOMPARE(all.count("chloé found the answer (+"), 1);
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

        // The records: the time the host took for the holder's last answer of the question,
        // which is never less than it measured, less the allowance. (It may be a little
        // more: a player's clock starts when the question arrives, the host's once it has
        // gone to every player.)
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
            // Each answer the holder found, as the host measured it and as it took it; the
            // record is the last one.
            double taken = -1;
            const QRegularExpression line(QString("found %1 %2 ([0-9.]+) ([0-9.]+)")
                                              .arg(q)
                                              .arg(QRegularExpression::escape(holder)));
            for (auto m = line.globalMatch(hostlog); m.hasNext();) {
                const QRegularExpressionMatch found = m.next();
                const double measured = found.captured(1).toDouble();
                const double time = found.captured(2).toDouble();
                QVERIFY2(
                    time >= measured - 0.3 - 0.0005,
                    qPrintable(
                        QString("%1 taken %2, measured %3").arg(holder).arg(time).arg(measured)));
                taken = std::max(taken, time);
            }
            QVERIFY2(taken >= 0, qPrintable(hostlog));
            QVERIFY2(
                std::abs(stored - taken) <= 0.005,
                qPrintable(QString("%1 stored %2, taken %3").arg(holder).arg(stored).arg(taken)));
        }
        qInfo("%s\n%s", qPrintable(results[0].join(", ")), qPrintable(all));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
