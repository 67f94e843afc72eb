/*
 * Runs the database layer against a live server: result-set navigation, error numbers and the
 * lobby's error dialog, quoting, what the program account is refused, the lobby's table rebuild
 * commands, reconnecting after a lost connection, and the start script bringing an older schema up
 * to date. Two connections stay open for the whole run. admin prepares and inspects data; program
 * runs statements with the game's account. init() resets the data through admin before every test.
 * A CuttingProxy on its own thread can sit between a connection and the server to break an answer
 * midway. Tests that need the start script skip when KLINKOR_DB_DIR is unset.
 */
#include "core/sqlquote.h"
#include "lobby/frmmulti.h"
#include "testsupport.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Relays one client connection to the database server on loopback. Told to, it lets
// through only the first bytes of the next answer and then drops both sides: a
// connection lost while the rows of a result are on their way.
class CuttingProxy {
  public:
    // The address is zeroed, so port 0 lets the kernel pick a free loopback port, and getsockname
    // reads it back. If any step fails, the constructor returns early with port_ still 0 and no
    // thread, which the test checks through port() > 0.
    explicit CuttingProxy(int upstreamport) : upstreamport_(upstreamport) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // The thread starts last, so run() sees a listening socket. It captures this, so the
        // destructor must join it before the members go away.
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set first. Every poll in run() times out after 50 ms, so the thread notices the
    // flag soon after. The listener is closed only after the join, so run() never polls a closed
    // descriptor.
    ~CuttingProxy() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    int port() const { return port_; }
    // The answer to the next statement stops after this many bytes.
    void cutnextanswer(int bytes) { cutafter_ = bytes; }

  private:
    // poll also counts an error or hangup on the descriptor as an event, so true means "readable
    // or broken", and the following accept or read reports which.
    static bool wait(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // Serves a single client: once one is accepted, the listener is no longer polled. Waiting in
    // 50 ms steps keeps stop_ checked while no client has come.
    void run() {
        int client = -1;
        while (!stop_ && client < 0)
            if (wait(listener_, 50))
                client = ::accept(listener_, nullptr, nullptr);
        // Stopped before any client arrived: there is nothing to relay or close.
        if (client < 0)
            return;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<quint16>(upstreamport_));
        // If the server cannot be reached, both sockets are closed, so the client sees its
        // connection end at once.
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        // armed and budget are touched only on this thread. budget counts the bytes still allowed
        // toward the client once a cut is taken.
        bool armed = false;
        long budget = 0;
        char buffer[16384];
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // A timeout or an interrupted poll just loops back to look at stop_ again.
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                // A closed client, a read error or a short write to the server ends the relay, and
                // both sides are closed below.
                if (n <= 0 || ::write(server, buffer, static_cast<size_t>(n)) != n)
                    break;
                // The cut is taken at the first client write after cutnextanswer, which is the
                // next statement. exchange(-1) consumes the request, so it is taken once. For
                // example, cutnextanswer(200000) followed by a query arms the proxy with a budget
                // of 200000.
                if (!armed && cutafter_ >= 0) {
                    armed = true;
                    budget = cutafter_.exchange(-1);
                }
            }
            if (fds[1].revents) {
                ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (armed)
                    n = std::min<ssize_t>(n, budget);
                if (n > 0 && ::write(client, buffer, static_cast<size_t>(n)) != n)
                    break;
                // When the budget is used up, the loop leaves and both connections are dropped, so
                // the client sees a lost connection in the middle of an answer.
                if (armed && (budget -= n) <= 0)
                    break;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    // Port of the real database server that every accepted client is relayed to.
    int upstreamport_;
    // -1 until the socket exists; the destructor closes it only when it is valid.
    int listener_ = -1;
    // Stays 0 when setup failed; otherwise it is the port that clients must connect to.
    int port_ = 0;
    // Written by the test thread and read by the relay thread, hence atomic.
    std::atomic<bool> stop_{false};
    // -1 means no cut is pending. The test thread sets it, and the relay thread takes it with
    // exchange.
    std::atomic<int> cutafter_{-1};
    std::thread thread_;
};

} // namespace

// Both connections live for the whole run. Tests use admin for setup and checks, and program for
// what the game itself may do.
class TestDatabase_ : public QObject {
    Q_OBJECT

    DbConnection admin;
    // A test may leave this connection closed (droppedconnection ends with close()), so init()
    // opens it again.
    DbConnection program;

  private slots:
    // The connections are opened once. If either fails, no test can run, and QVERIFY ends the
    // setup here.
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        QVERIFY(TestDatabase::connectprogram(program));
    }
    // Runs before every test and every data row. The reset goes through admin, and program is
    // reopened only when a previous test closed it.
    void init() {
        TestDatabase::reset(admin);
        if (program.state() == DbConnection::stateclosed)
            QVERIFY(TestDatabase::connectprogram(program));
    }

    // Checks the navigation rules of a result set: fields by position, by alias and by name in any
    // case; eof past the last row; rewinding; close; and an empty result.
    void recordset() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_email, "
                      "user_from) VALUES (7, 'ann', md5('x'), 'ann@x', 'Belgium '), "
                      "(9, 'bob', md5('y'), 'bob@x', '')");
        QCOMPARE(admin.error().number, 0);
        long long affected = -1;
        // This overload also reports the affected rows. The aliases show that a field takes the
        // name given in the select list, not the column's.
        auto rs = program.execute("select user_id, username as naam, NULL as niets, user_from "
                                  "from phpbb_users order by user_id",
                                  affected);
        QCOMPARE(program.error().number, 0);
        QVERIFY(rs);
        QCOMPARE(rs->recordcount(), 2);
        QCOMPARE(rs->fieldcount(), 4);
        rs->movefirst();
        QCOMPARE(rs->field(0).value.toInt(), 7);
        QCOMPARE(rs->field(0).name, QStringLiteral("user_id"));
        QCOMPARE(rs->field("naam").text(), QStringLiteral("ann"));
        QCOMPARE(rs->field(1).name, QStringLiteral("naam"));
        QVERIFY(rs->field("niets").isnull());
        // Lookup by name ignores case, and trailing blanks in a value come back unchanged.
        QCOMPARE(rs->field("USER_FROM").text(), QStringLiteral("Belgium ")); // blank kept
        rs->movenext();
        QVERIFY(!rs->eof());
        QCOMPARE(rs->field(1).text(), QStringLiteral("bob"));
        rs->movenext();
        QVERIFY(rs->eof());
        // Past the last row, eof is true and fields read as null, not as the last row's values.
        QVERIFY(rs->field(1).isnull());
        // movefirst works even after eof was reached.
        rs->movefirst();
        QCOMPARE(rs->field(1).text(), QStringLiteral("ann"));
        rs->close();
        QVERIFY(rs->eof());

        program.execute("update phpbb_users set locatie = 'lobby' where username <> 'nobody'",
                        affected);
        QCOMPARE(program.error().number, 0);
        // affected counts the rows the update changed, here the two rows inserted above.
        QCOMPARE(affected, 2LL);

        // A select that matches nothing still returns a result set with zero records and eof set
        // at once. Only an error gives a null result.
        auto none = program.execute("select * from phpbb_users where username = 'zed'");
        QVERIFY(none);
        QCOMPARE(none->recordcount(), 0);
        QVERIFY(none->eof());
    }

    void errors() {
        // A statement that does not parse gives no result set, and the error carries the server's
        // number and message.
        auto rs = program.execute("selec 1");
        QVERIFY(!rs);
        QCOMPARE(program.error().number, 1064);
        QVERIFY(program.error().description.contains("SQL syntax"));

        // CheckError shows "Error <number>: <description>" and nothing when all went well.
        TestApp t;
        frmmulti lobby(*t.app);
        // The lobby checks the application's own connection, not the test's, so that connection is
        // opened with the game's credentials.
        t.app->db().open(TestDatabase::host(), frmmulti::dbuser, frmmulti::dbpassword,
                         frmmulti::dbname, TestDatabase::port(), 0);
        t.app->db().execute("select 1");
        // After a successful statement, CheckError must not show any dialog.
        lobby.CheckError();
        QVERIFY2(t.dialogs->shown.empty(), qPrintable(t.dialogs->texts().join('\n')));
        t.app->db().execute("select nosuchcolumn from phpbb_users");
        lobby.CheckError();
        QVERIFY(t.app->db().error().description.startsWith("Unknown column 'nosuchcolumn'"));
        // Exactly one dialog, with the error number and the full description in the format shown
        // in the comment above.
        QCOMPARE(t.dialogs->texts(), QStringList{"Error 1054: " + t.app->db().error().description});
        // Errors on another connection do not touch program: its next successful statement reports
        // 0.
        program.execute("select 1");
        QCOMPARE(program.error().number, 0);
    }

    // Rows cover apostrophes and backslashes; a trailing backslash that could eat the closing
    // quote; an injection attempt; characters that matter only to LIKE; and multi-byte characters.
    void quoting_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << "O'Brien";
        QTest::newRow("backslash") << "C:\\music\\new";
        QTest::newRow("escaped apostrophe") << "\\'";
        QTest::newRow("trailing backslash") << "end\\";
        QTest::newRow("injection") << "x'); DROP TABLE phpbb_users; -- ";
        QTest::newRow("double quotes") << "say \"hi\"";
        QTest::newRow("percent and underscore") << "100%_sure";
        QTest::newRow("unicode") << QString::fromUtf8("Bj\xc3\xb6rk \xe2\x99\xab");
    }
    void quoting() {
        QFETCH(QString, text);
        // Backslashes are doubled and apostrophes get a backslash: a\b'c becomes a\\b\'c.
        QCOMPARE(sqlescape("a\\b'c"), QStringLiteral("a\\\\b\\'c"));
        // No quotes are written around the values here, so sqltext must supply them along with the
        // escaping.
        program.execute("INSERT INTO klmp_messages (van,naar,bericht,servertime) VALUES(" +
                        sqltext(text) + ",'all'," + sqltext(text) + ",now());");
        QCOMPARE(program.error().number, 0);
        auto rs =
            program.execute("SELECT van, bericht From klmp_messages WHERE van = " + sqltext(text));
        QVERIFY(rs);
        QCOMPARE(rs->recordcount(), 1);
        QCOMPARE(rs->field(1).text(), text);
        // The text stayed a value: the table it names is still there.
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from information_schema.tables "
                                             "where table_name = 'phpbb_users'"),
                 QStringLiteral("1"));
        // A bare literal read back through select must equal the original text.
        QCOMPARE(TestDatabase::scalar(program, "select " + sqltext(text)), text);
    }

    // Every row is a statement that the program account must be refused.
    void programaccountrights_data() {
        QTest::addColumn<QString>("statement");
        QTest::newRow("drop users") << "DROP TABLE phpbb_users";
        QTest::newRow("read mysql schema") << "select * from mysql.user";
        QTest::newRow("read mysql db") << "select count(*) from mysql.db";
        QTest::newRow("delete users") << "delete from phpbb_users";
        QTest::newRow("change a password") << "update phpbb_users set user_password = ''";
        QTest::newRow("drop versions") << "DROP TABLE klmp_versions";
        QTest::newRow("change version") << "update klmp_versions set status = 'nok'";
        QTest::newRow("delete trivia") << "delete from klmp_trivia";
        QTest::newRow("create other table") << "create table klmp_x (a int)";
        QTest::newRow("read reports") << "select * from klmp_reports";
        QTest::newRow("grant") << "grant all on yipavmz_jcdgSPN.* to 'ppxsmuo_gkdyvrp'@'%'";
    }
    // Each statement must fail with a "denied" message. Afterwards admin counts both protected
    // tables, so a drop that got through would show here.
    void programaccountrights() {
        QFETCH(QString, statement);
        program.execute(statement);
        QVERIFY2(program.error().number != 0, qPrintable(statement));
        QVERIFY(program.error().description.contains("denied"));
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from information_schema.tables "
                                             "where table_schema = 'yipavmz_jcdgSPN' and "
                                             "table_name in ('phpbb_users', 'klmp_versions')"),
                 QStringLiteral("2"));
    }

    // The administration commands rebuild the directory and report tables exactly as the
    // shipped schema has them, with the program's own rights, which survive the rebuild.
    void administrationcommands() {
        // The definitions are captured before the commands run and compared after, with
        // AUTO_INCREMENT stripped by showcreate.
        const QString servers = showcreate("klmp_servers");
        const QString reports = showcreate("klmp_reports");
        // The row exists only so the rebuild can be seen to empty the table (count 0 below).
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version) VALUES ('1.2.3.4','6060','6060','20','d',"
                      "'1','4','4')");
        QCOMPARE(admin.error().number, 0);

        TestApp t;
        frmmulti lobby(*t.app);
        lobby.opendatabase();
        // Two rounds: each command must also work on tables it rebuilt itself, without an error
        // dialog.
        for (int round = 0; round < 2; ++round) {
            lobby.Command2_Click();
            lobby.Command4_Click();
        }
        QVERIFY2(t.dialogs->shown.empty(), qPrintable(t.dialogs->texts().join('\n')));
        QCOMPARE(showcreate("klmp_servers"), servers);
        QCOMPARE(showcreate("klmp_reports"), reports);
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"),
                 QStringLiteral("0"));
        // Guards the captured definition itself, so the comparisons above cannot pass against a
        // schema that lacks this index.
        QVERIFY(servers.contains("KEY `serveraddress` (`IPaddress`,`IPport`)"));
    }

    void droppedconnection() {
        // admin kills program's own server session, a lost connection that the client does not
        // expect.
        const QString id = TestDatabase::scalar(program, "select connection_id()");
        admin.execute("KILL " + id);
        QCOMPARE(admin.error().number, 0);
        auto rs = program.execute("select 1");
        QVERIFY(!rs);
        // MySQL clients report a dropped connection as either 2006 or 2013, so both are accepted.
        // The number is printed if neither appears.
        QVERIFY2(program.error().number == 2006 || program.error().number == 2013,
                 qPrintable(QString::number(program.error().number)));
        QCOMPARE(program.state(), DbConnection::stateclosed);
        // The next statement opens the connection again.
        QCOMPARE(TestDatabase::scalar(program, "select 6 * 7"), QStringLiteral("42"));
        QCOMPARE(program.state(), DbConnection::stateopen);
        // A different connection_id proves a new session was opened, not the old one kept.
        QVERIFY(TestDatabase::scalar(program, "select connection_id()") != id);
        // A connection closed on purpose stays closed.
        program.close();
        program.execute("select 1");
        // After an explicit close, execute does not reconnect and reports this fixed description.
        QCOMPARE(program.error().description,
                 QStringLiteral("Not connected to the database server"));
    }

    // The connection breaks after the columns of a result arrived, while its rows are
    // read: the connection is closed as after any other lost statement (and opened again
    // by the next one, as droppedconnection shows).
    void lostwhilefetching() {
        // The proxy relays to the real server, so only the cut differs from a normal connection.
        CuttingProxy proxy(TestDatabase::port());
        QVERIFY(proxy.port() > 0);
        DbConnection db;
        db.open("127.0.0.1", frmmulti::dbuser, frmmulti::dbpassword, frmmulti::dbname, proxy.port(),
                0);
        QCOMPARE(db.state(), DbConnection::stateopen);
        // One full round trip happens before arming, so the handshake and a whole answer are known
        // to pass the proxy uncut.
        QCOMPARE(TestDatabase::scalar(db, "select 6 * 7"), QStringLiteral("42"));
        // 200000 bytes is far less than the million-byte row that follows, so the cut falls inside
        // the row data and not in the column definitions.
        proxy.cutnextanswer(200000);
        auto rs = db.execute("select repeat('x', 1000000) as big");
        QVERIFY(!rs);
        QVERIFY2(db.error().number == 2006 || db.error().number == 2013,
                 qPrintable(QString::number(db.error().number) + " " + db.error().description));
        // A lost fetch leaves the connection closed, the same as a lost statement.
        QCOMPARE(db.state(), DbConnection::stateclosed);
    }

    // The server's country holds what the forum's user_from holds, in a new database, in
    // the table the "create" command makes, and in an older database at its next start.
    void servercountrywidth() {
        // 100 copies of é take 200 bytes in UTF-8, so the column must count characters for the
        // value to fit.
        const QString country(100, QChar(0x00e9)); // also 100 characters of two bytes
        // True only when program's insert succeeds and admin reads back the very same text.
        const auto publish = [&] {
            program.execute("INSERT INTO klmp_servers (IPaddress,IPport, IPping, user, version, "
                            "description, curplayers, maxPlayers, country, active, gtype,"
                            "password,quizlength) VALUES('10.0.0.1','6060','6060','20','4','d',"
                            "'1','4'," +
                            sqltext(country) + ",'1','music','no','100');");
            return program.error().number == 0 &&
                   TestDatabase::scalar(admin, "select country from klmp_servers") == country;
        };
        QVERIFY2(publish(), qPrintable(program.error().description));
        QVERIFY(showcreate("klmp_servers").contains("`country` varchar(100)"));
        TestApp t;
        frmmulti lobby(*t.app);
        lobby.opendatabase();
        // The rebuilt table must keep the width.
        lobby.Command2_Click();
        QVERIFY(t.dialogs->shown.empty());
        QVERIFY2(publish(), qPrintable(program.error().description));

        const QString dbdir = qEnvironmentVariable("KLINKOR_DB_DIR");
        if (dbdir.isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        // Emptying first means narrowing meets no value longer than 40, and each publish reads
        // back only its own row.
        admin.execute("DELETE FROM klmp_servers");
        admin.execute("ALTER TABLE klmp_servers MODIFY country VARCHAR(40)");
        QCOMPARE(admin.error().number, 0);
        // The narrowed column must reject the value. This shows that publish really detects the
        // width the start script has to restore.
        QVERIFY(!publish());
        QByteArray output;
        const bool started = startscript(output);
        // The width is put back before QVERIFY2 ends the test on a failed start.
        if (!started)
            admin.execute("ALTER TABLE klmp_servers MODIFY country VARCHAR(100)");
        QVERIFY2(started, output.constData());
        QVERIFY(showcreate("klmp_servers").contains("`country` varchar(100)"));
        QVERIFY2(publish(), qPrintable(program.error().description));
    }

    // Every start loads the house trivia bank: a question that went missing comes back, a
    // player's record stays, and every question reaches the game in a form it can play.
    void housebank() {
        if (qEnvironmentVariable("KLINKOR_DB_DIR").isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        // With the bank emptied, only the start script can bring the 300 or more questions back.
        admin.execute("DELETE FROM klmp_trivia");
        QCOMPARE(admin.error().number, 0);
        QByteArray output;
        QVERIFY2(startscript(output), output.constData());
        const int questions =
            TestDatabase::scalar(program, "select count(*) from klmp_trivia").toInt();
        QVERIFY(questions >= 300);

        // A best time is recorded on question 1 and question 2 is removed. After the next start,
        // the record must stay, the count must match again, and question 2 must be back as active
        // with fastest 'nobody'.
        admin.execute("UPDATE klmp_trivia SET fastest = 'ann', fastesttime = '1.5' "
                      "WHERE questionnr = 1");
        admin.execute("DELETE FROM klmp_trivia WHERE questionnr = 2");
        QCOMPARE(admin.error().number, 0);
        QVERIFY2(startscript(output), output.constData());
        QCOMPARE(TestDatabase::scalar(program, "select concat(fastest, ' ', fastesttime) from "
                                               "klmp_trivia where questionnr = 1"),
                 QStringLiteral("ann 1.5"));
        QCOMPARE(TestDatabase::scalar(program, "select count(*) from klmp_trivia"),
                 QString::number(questions));
        QCOMPARE(TestDatabase::scalar(program, "select concat(active, ' ', fastest) from "
                                               "klmp_trivia where questionnr = 2"),
                 QStringLiteral("1 nobody"));
        // The record is taken off question 1 again, so only the bank's own rows remain for the
        // check below.
        admin.execute("UPDATE klmp_trivia SET fastest = 'nobody', fastesttime = '' "
                      "WHERE questionnr = 1");

        // aantal names exactly the answers that are filled in, they are lower case, and no
        // text holds the wire's field separator.
        const QString filled = "(answ1 <> '') + (answ2 <> '') + (answ3 <> '') + (answ4 <> '') "
                               "+ (answ5 <> '') + (answ6 <> '') + (answ7 <> '') + (answ8 <> '') "
                               "+ (answ9 <> '') + (answ10 <> '') + (answ11 <> '') + "
                               "(answ12 <> '') + (answ13 <> '') + (answ14 <> '') + (answ15 <> '')";
        const QString answers = "concat_ws(' ', answ1, answ2, answ3, answ4, answ5, answ6, answ7, "
                                "answ8, answ9, answ10, answ11, answ12, answ13, answ14, answ15)";
        // Each comparison in filled yields 1 or 0. Answers in answ1 to answ3 only give 3, which
        // aantal must equal. A row also counts if aantal is outside 1..15, if any answer differs
        // from its lower case under the binary collation (so case matters), or if '|' appears in
        // the question or answers.
        const QString unplayable = "select count(*) from klmp_trivia where " + filled +
                                   " <> aantal or aantal not between 1 and 15 or " + answers +
                                   " collate utf8mb4_bin <> lower(" + answers +
                                   ") or instr(concat(question, " + answers + "), '|') > 0";
        QCOMPARE(TestDatabase::scalar(program, unplayable), QStringLiteral("0"));
    }

    // The users in the lobby come from one index on (locatie, username), in a new database
    // and in an older one at its next start.
    void lobbyindex() {
        // Lists the columns of the lobby index in index order, joined by commas.
        const QString columns = "select group_concat(column_name order by seq_in_index) from "
                                "information_schema.statistics where table_schema = "
                                "'yipavmz_jcdgSPN' and table_name = 'phpbb_users' and "
                                "index_name = 'lobby'";
        QCOMPARE(TestDatabase::scalar(admin, columns), QStringLiteral("locatie,username"));
        // EXPLAIN's key column shows that the server actually picks this index for the lobby's
        // query.
        auto plan = admin.execute("EXPLAIN SELECT username from phpbb_users WHERE locatie = "
                                  "'lobby' order by username");
        QVERIFY(plan && !plan->eof());
        QCOMPARE(plan->field("key").text(), QStringLiteral("lobby"));

        if (qEnvironmentVariable("KLINKOR_DB_DIR").isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        // Without the index, the database looks like an older one, which the start script must
        // complete.
        admin.execute("DROP INDEX lobby ON phpbb_users");
        QCOMPARE(admin.error().number, 0);
        QByteArray output;
        QVERIFY2(startscript(output), output.constData());
        QCOMPARE(TestDatabase::scalar(admin, columns), QStringLiteral("locatie,username"));
    }

    // The directory's lastseen: filled by the database's clock when a server is published,
    // in a new database, in the table the "create" command makes, and in an older database
    // at its next start, where rows already there count as seen then.
    void serverlastseen() {
        const QString servers = showcreate("klmp_servers");
        // The insert in publish names no lastseen, so a value within the last 10 seconds can only
        // come from this default.
        QVERIFY(servers.contains("`lastseen` datetime NOT NULL DEFAULT current_timestamp()"));
        const auto publish = [&] {
            program.execute("INSERT INTO klmp_servers (IPaddress,IPport, IPping, user, version, "
                            "description, curplayers, maxPlayers, country, active, gtype,"
                            "password,quizlength) VALUES('10.0.0.1','6060','6060','20','4','d',"
                            "'1','4','Belgium','1','music','no','100');");
            return program.error().number == 0 &&
                   TestDatabase::scalar(admin, "select count(*) from klmp_servers where "
                                               "lastseen >= now() - interval 10 second") == "1";
        };
        QVERIFY2(publish(), qPrintable(program.error().description));

        if (qEnvironmentVariable("KLINKOR_DB_DIR").isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        admin.execute("DELETE FROM klmp_servers");
        // Dropping the column and adding a row gives an older database with data already in it.
        admin.execute("ALTER TABLE klmp_servers DROP COLUMN lastseen");
        QCOMPARE(admin.error().number, 0);
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version, active) VALUES ('1.2.3.4','6060','6060',"
                      "'20','d','1','4','4','1')");
        QCOMPARE(admin.error().number, 0);
        QByteArray output;
        QVERIFY2(startscript(output), output.constData());
        // The upgraded table must match a new one exactly, not just have the column.
        QCOMPARE(showcreate("klmp_servers"), servers);
        // The row that existed before the upgrade is stamped with the time of the upgrade.
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers where lastseen "
                                             ">= now() - interval 1 minute"),
                 QStringLiteral("1"));
        admin.execute("DELETE FROM klmp_servers");
        QVERIFY2(publish(), qPrintable(program.error().description));
    }

    void unreachableserver() {
        // Listening and then closing leaves a loopback port on which nothing listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        DbConnection db;
        QElapsedTimer timer;
        timer.start();
        db.open("127.0.0.1", frmmulti::dbuser, frmmulti::dbpassword, frmmulti::dbname, port, 0);
        QCOMPARE(db.state(), DbConnection::stateclosed);
        QCOMPARE(db.error().number, 2002);
        // The refusal must come quickly: the open must not wait out a long connect timeout.
        QVERIFY(timer.elapsed() < 5000);
    }

  private:
    // Runs the database's start script, as a user does; false when it failed.
    static bool startscript(QByteArray& output) {
        QProcess start;
        start.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/communitydb"), {"start"});
        // Waits up to 120 seconds. A script still running after that counts as failed.
        const bool finished = start.waitForFinished(120000);
        // Standard output and error are joined, so a failing check prints everything the script
        // said.
        output = start.readAllStandardOutput() + start.readAllStandardError();
        // Fails on a timeout, a crash or a non-zero exit code.
        return finished && start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0;
    }
    // On failure, returns the error text instead of a definition, so a comparison that fails shows
    // why.
    QString showcreate(const char* table) {
        auto rs = admin.execute(QStringLiteral("SHOW CREATE TABLE ") + table);
        if (!rs || rs->eof())
            return admin.error().description;
        // The AUTO_INCREMENT counter changes with the rows inserted, so it is removed to let
        // definitions from different moments compare equal.
        return rs->field(1).text().replace(QRegularExpression(" AUTO_INCREMENT=\\d+"), QString());
    }
};

QTEST_MAIN(TestDatabase_)
#include "tst_database.moc"
