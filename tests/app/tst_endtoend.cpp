// One host and four players as separate processes of the real program, on loopback, with
// the real community database: a whole music game, played by the programs themselves.
#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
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
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(folder).filePath("start.wav")), 20000);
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
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
