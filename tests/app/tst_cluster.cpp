// The community database as a cluster of three MariaDB servers (Galera) on loopback, which
// the test starts with scripts/communitydb in a folder of its own and stops at the end.
// Players' copies sit at different servers; the server of one is killed while they chat and
// while a trivia game runs, and the copies carry on at another one.
#include "app/app.h"
#include "core/lobbystatements.h"
#include "core/sqlquote.h"
#include "core/wire.h"
#include "engine/lobbypoll.h"
#include "enginehost.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int nodes = 3;
// A copy that lost its server is at another one within this time.
constexpr int moveonms = 5000;
constexpr int waitms = 60000;

QStringList linesof(const QPlainTextEdit* box) {
    const QString text = box->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool portfree(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Three nodes of four ports each (see scripts/communitydb), all free, below the range the
// system gives outgoing connections.
quint16 freeclusterbase() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 base = static_cast<quint16>(20000 + ((getpid() + attempt * 7) % 300) * 40);
        bool free = true;
        for (int node = 0; node < nodes && free; ++node)
            for (int p = 0; p < 4 && free; ++p)
                free = portfree(static_cast<quint16>(base + 10 * node + p));
        if (free)
            return base;
    }
    return 0;
}

QString galeraprovider() {
    return qEnvironmentVariable("KLINKOR_GALERA_PROVIDER",
                                QStringLiteral("/usr/lib/galera/libgalera_smm.so"));
}

} // namespace

class TestCluster : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    quint16 base = 0;
    bool started = false;
    DbConnection admin; // at the node no player starts at, which is never killed
    QStringList addresses;
    QStringList names; // two players who start at two other nodes

    // Runs scripts/communitydb with the cluster's folder and ports.
    bool communitydb(const QStringList& arguments) {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KLINKOR_DB_DIR", dir.path());
        env.insert("KLINKOR_CLUSTER_PORT", QString::number(base));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/communitydb"), arguments);
        const bool done = script.waitForFinished(240000);
        const QByteArray output = script.readAll();
        if (!done || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            qWarning("communitydb %s: %s", qPrintable(arguments.join(' ')), output.constData());
            return false;
        }
        return true;
    }
    int nodeport(int node) const { return base + 10 * (node - 1); }
    int nodeof(int port) const { return (port - base) / 10 + 1; }
    pid_t nodepid(int node) const {
        return readfile(dir.filePath(QStringLiteral("cluster/node%1/mariadb.pid").arg(node)))
            .trimmed()
            .toInt();
    }
    // kill -9, and gone.
    void killnode(int node) {
        const pid_t pid = nodepid(node);
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, waitms);
    }
    // The server the lobby's polls run at.
    int workernode(TestApp& t) {
        QFuture<int> f = t.app->dbworker().run([](DbConnection& db) { return db.node().port; });
        f.waitForFinished();
        return nodeof(f.result());
    }
    // Two names whose copies start at different servers.
    QStringList twonames() {
        QStringList names{"ann"};
        for (const char* other : {"bob", "cas", "dirk", "eva", "fien", "gijs", "hans"})
            if (dbnodefor(other, nodes) != dbnodefor(names[0], nodes)) {
                names << other;
                break;
            }
        return names;
    }
    void adduser(int id, const QString& name) {
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password) "
                                     "VALUES (%1, ")
                          .arg(id) +
                      sqltext(name) + ", md5('pw'))");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // Every running node has applied what the test wrote: a causal read at each waits for
    // it (replication commits at once everywhere, but applies a moment later).
    void settle() {
        for (const QString& address : addresses) {
            DbConnection node;
            node.open(address, "klinkortest", "klinkortest", "yipavmz_jcdgSPN", 0, 0);
            if (node.state() != DbConnection::stateopen)
                continue; // killed
            node.execute("SET SESSION wsrep_sync_wait = 1");
            QCOMPARE(node.error().number, 0);
            QCOMPARE(TestDatabase::scalar(node, "SELECT 1"), QStringLiteral("1"));
        }
    }
    static void type(TestApp& t, const QString& line) {
        control<QLineEdit>(*t.app->lobby(), "txtlobbysturen")->setText(line);
        QTest::keyClick(control<QLineEdit>(*t.app->lobby(), "txtlobbysturen"), Qt::Key_Return);
    }
    // One tick of each copy's poll timer, each poll run to its end.
    static void poll(std::initializer_list<TestApp*> copies) {
        for (TestApp* t : copies) {
            frmmulti* lobby = t->app->lobby();
            QTRY_VERIFY_WITH_TIMEOUT(!lobby->polling(), waitms);
            QSignalSpy ended(lobby, &frmmulti::pollended);
            t->clock->advance(frmmulti::lobbypollms);
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, waitms);
        }
    }
    // Polls until the chat box of t holds every line of `want` (in any order), within ms.
    static bool polluntil(std::initializer_list<TestApp*> copies, TestApp& t,
                          const QStringList& want, int ms) {
        QElapsedTimer clock;
        clock.start();
        QPlainTextEdit* box = control<QPlainTextEdit>(*t.app->lobby(), "txtlobbychat");
        for (;;) {
            const QStringList lines = linesof(box);
            if (std::all_of(want.begin(), want.end(),
                            [&](const QString& line) { return lines.contains(line); }))
                return true;
            if (clock.elapsed() > ms) {
                qWarning("the chat shows only: %s (boxes shown: %s)", qPrintable(lines.join(" | ")),
                         qPrintable(t.dialogs->texts().join(" | ")));
                return false;
            }
            poll(copies);
        }
    }

  public:
    // Nothing stays running, whatever ended the run.
    ~TestCluster() override {
        if (started)
            communitydb({"cluster", "stop"});
    }

  private slots:
    void initTestCase() {
        if (!QFile::exists(galeraprovider()))
            QSKIP("galera-4 is not installed (no libgalera_smm.so): the cluster tests need it");
        QVERIFY(dir.isValid());
        // Root runs the nodes as the server's own user, which must reach its folders.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther |
                                              QFile::ReadOther | QFile::ExeGroup |
                                              QFile::ReadGroup);
        base = freeclusterbase();
        QVERIFY(base != 0);
        started = true;
        QVERIFY(communitydb({"cluster", "start", QString::number(nodes)}));
        QVERIFY(communitydb({"cluster", "sql", "1", "-e",
                             "CREATE USER 'klinkortest'@'%' IDENTIFIED BY 'klinkortest'; "
                             "GRANT ALL ON yipavmz_jcdgSPN.* TO 'klinkortest'@'%'"}));
        for (int node = 1; node <= nodes; ++node)
            addresses << QStringLiteral("127.0.0.1:%1").arg(nodeport(node));
        // Every connection of this process reaches the cluster.
        qputenv("KLINKOR_DB_HOST", addresses.join(',').toUtf8());
        qputenv("KLINKOR_DB_DIR", dir.path().toUtf8());
        qputenv("KLINKOR_TEST_ADMIN_USER", "klinkortest");
        qputenv("KLINKOR_TEST_ADMIN_PASSWORD", "klinkortest");
        names = twonames();
        QCOMPARE(names.size(), 2);
        int adminnode = 0;
        while (adminnode == dbnodefor(names[0], nodes) || adminnode == dbnodefor(names[1], nodes))
            ++adminnode;
        admin.open(addresses[adminnode], "klinkortest", "klinkortest", "yipavmz_jcdgSPN", 0, 0);
        QVERIFY2(admin.state() == DbConnection::stateopen, qPrintable(admin.error().text()));
    }
    void cleanupTestCase() {
        if (started)
            QVERIFY(communitydb({"cluster", "stop"}));
        started = false;
    }
    void init() {
        // Every node up, also after a test that failed with one down.
        if (started)
            QVERIFY(communitydb({"cluster", "start", QString::number(nodes)}));
        if (admin.state() == DbConnection::stateopen)
            TestDatabase::reset(admin);
    }

    // A list of servers: each with its own port or the default one; a name picks the same
    // server on every machine.
    void nodelist_data() {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("one") << "db.example" << QStringList{"db.example:3307"};
        QTest::newRow("ports") << "a:3306, b,c:4000" << QStringList{"a:3306", "b:3307", "c:4000"};
        QTest::newRow("IPv6") << "[::1]:4000,::1" << QStringList{"::1:4000", "::1:3307"};
        QTest::newRow("bad ports left out")
            << "a:0,b:65536,c:x,d:65535,,[::1]x" << QStringList{"d:65535"};
    }
    void nodelist() {
        QFETCH(QString, hosts);
        QFETCH(QStringList, nodes);
        QStringList parsed;
        for (const DbNode& node : dbnodes(hosts, 3307))
            parsed << node.host + ':' + QString::number(node.port);
        QCOMPARE(parsed, nodes);
        QCOMPARE(dbnodefor("Ann", 3), dbnodefor("ann", 3));
        QSet<int> used;
        for (char c = 'a'; c <= 'z'; ++c)
            used.insert(dbnodefor(QString(c) + "name", 3));
        QCOMPARE(used, (QSet<int>{0, 1, 2}));
    }

    // Messages written at the three servers at once, each numbered by its own server, reach
    // a copy at each server once, every writer's in the order written.
    void threewriters() {
        const QString since = TestDatabase::scalar(admin, "SELECT now() - interval 1 second");
        std::vector<std::unique_ptr<DbConnection>> at;
        for (const QString& address : addresses) {
            at.push_back(std::make_unique<DbConnection>());
            at.back()->open(address, "klinkortest", "klinkortest", "yipavmz_jcdgSPN", 0, 0);
            QCOMPARE(at.back()->state(), int(DbConnection::stateopen));
        }
        // A line numbered before others and committed after them.
        at[1]->execute("BEGIN");
        at[1]->execute("INSERT INTO klmp_messages (van, naar, bericht, servertime) VALUES "
                       "('w1', 'all', 'late', now())");
        QCOMPARE(at[1]->error().number, 0);
        std::vector<LobbyPollRequest> requests(nodes, LobbyPollRequest{since, 0, false});
        std::vector<QStringList> shown(nodes);
        std::vector<std::set<qint64>> seen(nodes);
        auto pollall = [&] {
            for (int n = 0; n < nodes; ++n) {
                const LobbyPollResult r =
                    lobbypoll(*at[static_cast<size_t>(n)], requests[static_cast<size_t>(n)], 500);
                for (const auto& m : r.messages)
                    if (seen[static_cast<size_t>(n)].insert(m.id).second) {
                        shown[static_cast<size_t>(n)] << m.van + ':' + m.bericht;
                        requests[static_cast<size_t>(n)].lastchatid =
                            std::max(requests[static_cast<size_t>(n)].lastchatid, m.id);
                    }
            }
        };
        for (int round = 0; round < 15; ++round) {
            for (int n = 0; n < nodes; ++n)
                at[static_cast<size_t>(n)]->execute(
                    QStringLiteral("INSERT INTO klmp_messages (van, naar, bericht, servertime) "
                                   "VALUES ('w%1', 'all', 'm%2', now())")
                        .arg(n)
                        .arg(round));
            pollall();
        }
        at[1]->execute("COMMIT");
        QCOMPARE(at[1]->error().number, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            TestDatabase::scalar(*at[2], "select count(*) from klmp_messages"), "46", waitms);
        pollall();
        for (int n = 0; n < nodes; ++n) {
            const QStringList& lines = shown[static_cast<size_t>(n)];
            QCOMPARE(lines.size(), 46);
            QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), 46);
            QVERIFY(lines.contains("w1:late"));
            for (int writer = 0; writer < nodes; ++writer) {
                QStringList own;
                for (const QString& line : lines)
                    if (line.startsWith(QStringLiteral("w%1:m").arg(writer)))
                        own << line;
                QStringList want;
                for (int round = 0; round < 15; ++round)
                    want << QStringLiteral("w%1:m%2").arg(writer).arg(round);
                QCOMPARE(own, want);
            }
        }
    }

    // Two players chat at different servers; the server of one is killed while lines are on
    // their way. That copy carries on at another server at once and says so once; no line is
    // lost or shown twice on either copy. The server comes back and takes players again.
    void chatwhileaserverdies() {
        adduser(1, names[0]);
        adduser(2, names[1]);
        settle();
        auto a = loggedinapp(names[0]);
        auto b = loggedinapp(names[1]);
        QVERIFY(a->app->lobby()->inlobby);
        QVERIFY(b->app->lobby()->inlobby);
        const int anode = workernode(*a);
        QCOMPARE(anode, dbnodefor(names[0], nodes) + 1);
        QCOMPARE(workernode(*b), dbnodefor(names[1], nodes) + 1);
        type(*a, "a1");
        type(*b, "b1");
        QVERIFY(polluntil({a.get(), b.get()}, *b, {"<" + names[0] + "> a1"}, waitms));

        type(*a, "a2");
        type(*b, "b2");
        killnode(anode);
        type(*a, "a3");
        type(*b, "b3");
        QStringList all;
        for (const char* line : {"a1", "a2", "a3"})
            all << "<" + names[0] + "> " + QString::fromLatin1(line);
        for (const char* line : {"b1", "b2", "b3"})
            all << "<" + names[1] + "> " + QString::fromLatin1(line);
        QVERIFY(polluntil({a.get(), b.get()}, *a, all, moveonms));
        QVERIFY(workernode(*a) != anode);
        QVERIFY(polluntil({a.get(), b.get()}, *b, all, waitms));
        for (TestApp* t : {a.get(), b.get()}) {
            QStringList lines = linesof(control<QPlainTextEdit>(*t->app->lobby(), "txtlobbychat"));
            // Said once, by the copy that moved.
            QCOMPARE(lines.removeAll(frmmulti::servermoved), t == a.get() ? 1 : 0);
            QCOMPARE(lines.size(), all.size());
            QCOMPARE(QSet<QString>(lines.begin(), lines.end()),
                     QSet<QString>(all.begin(), all.end()));
            // Each player's lines in the order sent.
            for (const QString& name : names) {
                const QStringList own = lines.filter("<" + name + "> ");
                QStringList sorted = own;
                sorted.sort();
                QCOMPARE(own, sorted);
            }
            QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        }
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_messages"), "6");

        // Back: it catches up on what it missed, and a copy there chats again.
        QVERIFY(communitydb({"cluster", "start", QString::number(nodes)}));
        DbConnection back;
        back.open(QStringLiteral("127.0.0.1:%1").arg(nodeport(anode)),
                  QString::fromLatin1(community::dbuser),
                  QString::fromLatin1(community::dbpassword),
                  QString::fromLatin1(community::dbname), 0, 0);
        QCOMPARE(back.state(), int(DbConnection::stateopen));
        QCOMPARE(TestDatabase::scalar(back, "select count(*) from klmp_messages"), "6");
        back.execute(chatsendstatement({names[0], passwordhash("pw")}, "back", QString(32, 'b')));
        QCOMPARE(back.error().number, 0);
        QVERIFY(polluntil({a.get(), b.get()}, *b, {"<" + names[0] + "> back"}, waitms));
        QVERIFY(polluntil({a.get(), b.get()}, *a, {"<" + names[0] + "> back"}, waitms));
    }

    // A trivia game whose host's server is killed during its first question plays to its
    // results, and the records of both questions are stored, once each.
    void triviawhileaserverdies() {
        QVERIFY(addtriviaquestions(admin, 2));
        adduser(1, names[0]);
        QCOMPARE(names[0], QStringLiteral("ann")); // the account the host vouches with
        settle();
        HostOn<ManualClock> h("trivia", 2, 15, names[0]);
        QCOMPARE(h.db.state(), int(DbConnection::stateopen));
        const int hostnode = nodeof(h.db.node().port);
        QCOMPARE(hostnode, dbnodefor(names[0], nodes) + 1);
        Peer first(h.port), second(h.port);
        QCOMPARE(first.join("bob0"), 1);
        QCOMPARE(second.join("bob1"), 2);
        QVERIFY(h.host.start());
        QVERIFY(first.waitfor(MessageKind::klsetriv));
        killnode(hostnode);
        auto answer = [&](Peer& p, int n) {
            // "question number N?": answered with "answerN".
            const QString q = p.of(MessageKind::klsetriv)[n].fields.value(1);
            const QString number = q.section(' ', 2, 2).chopped(1);
            h.clock.advance(2000);
            p.send(triviaanswermessage(("answer" + number).toUtf8(), 13, '.'));
            return number;
        };
        const QString q1 = answer(first, 0);
        QVERIFY(h.rununtil([&] { return second.count(MessageKind::klsetriv) == 2; }));
        const QString q2 = answer(second, 1);
        QVERIFY(q1 != q2);
        QVERIFY(h.rununtil([&] { return !h.round.gamerunning(); }));
        QVERIFY(first.waitfor(MessageKind::klseeind));
        QVERIFY(second.waitfor(MessageKind::klseeind));
        QVERIFY(h.db.node().port != nodeport(hostnode));
        QStringList records{q1 + "bob0" + names[0], q2 + "bob1" + names[0]};
        records.sort();
        QTRY_COMPARE_WITH_TIMEOUT(
            TestDatabase::scalar(admin, "select group_concat(questionnr, fastest, fastesthost "
                                        "order by questionnr) from klmp_trivia"),
            records.join(','), waitms);
    }
};

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
