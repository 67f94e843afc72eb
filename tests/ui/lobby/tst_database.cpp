/*
 * Runs the database layer against a live server: DbConnection and its recordsets, the statement
 * builders the lobby uses, the limits on the shared program account, the stored routines that
 * check an account's name and password hash, the communitydb start script's upgrades of older
 * databases, and DbWorker's background execution. Two connections are shared by all tests: admin,
 * with full rights, seeds and inspects tables, while program, the shared account the game uses,
 * runs the statements under test. init resets the data before each test and reopens program if a
 * test left it closed. CuttingProxy and RelayThread sit between a connection and the server to
 * break or stall it on cue. Tests that need the start script skip when KLINKOR_DB_DIR is unset.
 */
#include "core/sqlquote.h"
#include "core/trivia.h"
#include "linkrelay.h"
#include "platform/dbworker.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QProcess>
#include <QPushButton>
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
    // Binds to port 0 on loopback so the system picks a free port, read back with getsockname; on
    // any failure port_ stays 0 and no thread starts, which the test detects with port() > 0.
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
        // The relay thread starts only after port_ is set, so port() is final once the constructor
        // returns.
        thread_ = std::thread([this] { run(); });
    }
    // Setting stop_ ends run's 50 ms poll loops; the listener is closed only after the thread that
    // polls it has been joined.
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
    // Waits at most ms milliseconds for fd to become readable; false on timeout or error.
    static bool wait(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // Serves exactly one client: it polls in 50 ms steps so stop_ can end the wait, then opens its
    // own connection to the upstream port and relays in both directions.
    void run() {
        int client = -1;
        while (!stop_ && client < 0)
            if (wait(listener_, 50))
                client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<quint16>(upstreamport_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        // armed and budget belong to the relay thread alone; the test's request reaches them only
        // through the atomic cutafter_.
        bool armed = false;
        long budget = 0;
        char buffer[16384];
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // The 50 ms timeout lets the loop notice stop_ even when no data flows.
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                // A closed client, or a write to the server that does not take all bytes, ends the
                // relay.
                if (n <= 0 || ::write(server, buffer, static_cast<size_t>(n)) != n)
                    break;
                // The cut is armed by the first client data read after cutnextanswer was called;
                // exchange(-1) takes the count once, so the answer to that statement is the one
                // cut.
                if (!armed && cutafter_ >= 0) {
                    armed = true;
                    budget = cutafter_.exchange(-1);
                }
            }
            if (fds[1].revents) {
                ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // Once armed, a read is clipped to the remaining budget: with
                // cutnextanswer(200000) and a reply of a million bytes, only the first 200000
                // reach the client.
                if (armed)
                    n = std::min<ssize_t>(n, budget);
                if (n > 0 && ::write(client, buffer, static_cast<size_t>(n)) != n)
                    break;
                // When the budget is spent the loop ends and both sockets are closed, which the
                // client sees as a connection lost in mid-result.
                if (armed && (budget -= n) <= 0)
                    break;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    int upstreamport_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread sets it in the destructor while the relay thread reads it.
    std::atomic<bool> stop_{false};
    // -1 means no cut is pending; cutnextanswer sets it from the test thread and the relay thread
    // takes it with exchange.
    std::atomic<int> cutafter_{-1};
    std::thread thread_;
};

} // namespace

class TestDatabase_ : public QObject {
    Q_OBJECT

    DbConnection admin;
    // program is the shared account the game connects with and whose rights are under test; admin,
    // above, has full rights and is only used to seed and check.
    DbConnection program;

  private slots:
    // Both connections are opened once for the whole run; a failure here stops every test.
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        QVERIFY(TestDatabase::connectprogram(program));
    }
    // The data is reset through admin before each test; program is reopened because
    // droppedconnection and others leave it closed.
    void init() {
        TestDatabase::reset(admin);
        if (program.state() == DbConnection::stateclosed)
            QVERIFY(TestDatabase::connectprogram(program));
    }

    // A game in the directory as hosting publishes it, by the account ann (password "pw"),
    // which the first call adds.
    bool publish(const QString& country = "Belgium") {
        // The account is added only when it is absent, so a test may publish more than once after
        // init's reset.
        if (TestDatabase::scalar(admin, "select count(*) from phpbb_users where username = "
                                        "'ann'") == "0")
            admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) VALUES "
                          "(1, 'ann', md5('pw'))");
        PublishedServer row{"10.0.0.1", "6060",  "4",       "d",   "4",
                            country,    "music", QString(), "100", {"ann", passwordhash("pw")}};
        // Published through program, so the routine's account check and the shared account's
        // rights both apply; the sixth field of the row is the country.
        program.execute(publishserverstatement(row));
        return program.error().number == 0;
    }
    // The answers to the administration commands' questions: the administrator's account.
    static void administrator(TestApp& t) {
        // The dialogs consume these in order: the account's name, then its password.
        t.dialogs->inputanswers = {TestDatabase::administrator,
                                   TestDatabase::administratorpassword()};
    }

    void recordset() {
        // ann's user_from keeps its trailing blank so the read below can show it survives the
        // round trip.
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_email, "
                      "user_from) VALUES (7, 'ann', md5('x'), 'ann@x', 'Belgium '), "
                      "(9, 'bob', md5('y'), 'bob@x', '')");
        QCOMPARE(admin.error().number, 0);
        long long affected = -1;
        // The affected count is passed so execute reports rows changed; here the aliases naam and
        // niets test field naming and NULL.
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
        // Fields can be reached by alias name as well as by index; the lookup by "USER_FROM"
        // further down shows names are matched without regard to case.
        QCOMPARE(rs->field("naam").text(), QStringLiteral("ann"));
        QCOMPARE(rs->field(1).name, QStringLiteral("naam"));
        QVERIFY(rs->field("niets").isnull());
        QCOMPARE(rs->field("USER_FROM").text(), QStringLiteral("Belgium ")); // blank kept
        rs->movenext();
        QVERIFY(!rs->eof());
        QCOMPARE(rs->field(1).text(), QStringLiteral("bob"));
        // Moving past the last row sets eof, and reading a field there gives a null value rather
        // than failing.
        rs->movenext();
        QVERIFY(rs->eof());
        QVERIFY(rs->field(1).isnull());
        // movefirst rewinds a recordset that has reached eof.
        rs->movefirst();
        QCOMPARE(rs->field(1).text(), QStringLiteral("ann"));
        // After close the recordset reports eof.
        rs->close();
        QVERIFY(rs->eof());

        // Both seeded users differ from 'nobody', so exactly two rows change.
        admin.execute("update phpbb_users set locatie = 'lobby' where username <> 'nobody'",
                      affected);
        QCOMPARE(admin.error().number, 0);
        QCOMPARE(affected, 2LL);
        // A routine's rows affected are those of its last statement.
        program.execute(lobbyleavestatement({"ann", passwordhash("x")}), affected);
        QCOMPARE(program.error().number, 0);
        // The routine's last statement moves only ann, so the count is 1 whatever its earlier
        // statements touched.
        QCOMPARE(affected, 1LL);

        // A query that finds nothing still returns a recordset, empty and at eof, unlike a failed
        // statement, which returns none.
        auto none = program.execute("select username from phpbb_users where username = 'zed'");
        QVERIFY(none);
        QCOMPARE(none->recordcount(), 0);
        QVERIFY(none->eof());
    }

    void errors() {
        // A statement the server cannot parse yields no recordset and MySQL's syntax error 1064.
        auto rs = program.execute("selec 1");
        QVERIFY(!rs);
        QCOMPARE(program.error().number, 1064);
        QVERIFY(program.error().description.contains("SQL syntax"));

        // CheckError shows "Error <number>: <description>" and nothing when all went well.
        TestApp t;
        frmmulti lobby(*t.app);
        // The lobby reports on the application's own connection, opened here with the game's
        // credentials.
        t.app->db().open(TestDatabase::host(), frmmulti::dbuser, frmmulti::dbpassword,
                         frmmulti::dbname, TestDatabase::port(), 0);
        t.app->db().execute("select 1");
        lobby.CheckError();
        // After a statement that succeeded, CheckError shows no dialog.
        QVERIFY2(t.dialogs->shown.empty(), qPrintable(t.dialogs->texts().join('\n')));
        t.app->db().execute("select nosuchcolumn from klmp_messages");
        lobby.CheckError();
        QVERIFY(t.app->db().error().description.startsWith("Unknown column 'nosuchcolumn'"));
        // The dialog text is "Error " plus the number, here 1054 for an unknown column, and the
        // server's description.
        QCOMPARE(t.dialogs->texts(), QStringList{"Error 1054: " + t.app->db().error().description});
        // program still held error 1064 from above; a statement that succeeds resets its error to
        // 0.
        program.execute("select 1");
        QCOMPARE(program.error().number, 0);
    }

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
        // sqlescape puts a backslash before each backslash and apostrophe: a\b'c becomes a\\b\'c.
        QCOMPARE(sqlescape("a\\b'c"), QStringLiteral("a\\\\b\\'c"));
        // A user named exactly text is added, so the chat routine's account check passes with that
        // name and password "pw".
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) VALUES (1, " +
                      sqltext(text) + ", md5('pw'))");
        QCOMPARE(admin.error().number, 0);
        // The same text goes in as both the sender's name and the message.
        program.execute(chatsendstatement({text, passwordhash("pw")}, text));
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
        // The text sent as a literal in a select comes back unchanged.
        QCOMPARE(TestDatabase::scalar(program, "select " + sqltext(text)), text);
    }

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
        QTest::newRow("read password hashes") << "select user_password from phpbb_users";
        QTest::newRow("read e-mail addresses") << "select username, user_email from phpbb_users";
        QTest::newRow("read whole users") << "select * from phpbb_users";
        QTest::newRow("drop servers") << "DROP TABLE klmp_servers";
        QTest::newRow("drop reports") << "DROP TABLE klmp_reports";
        QTest::newRow("create servers") << "CREATE TABLE klmp_servers2 (a int)";
        QTest::newRow("alter servers") << "ALTER TABLE klmp_servers ADD COLUMN x INT";
        QTest::newRow("retire every server") << "update klmp_servers set active = '0'";
        QTest::newRow("write a server row") << "insert into klmp_servers (IPaddress) values ('x')";
        QTest::newRow("read join passwords") << "select serverpassword from klmp_servers";
        QTest::newRow("chat under any name")
            << "insert into klmp_messages (van, naar, bericht, servertime) values ('bob', 'all', "
               "'hi', now())";
        QTest::newRow("mark messages read") << "update klmp_systemmessages set gelezen = 'ja'";
        QTest::newRow("read system messages") << "select * from klmp_systemmessages";
        QTest::newRow("set a record")
            << "update klmp_trivia set fastest = 'eve', fastesttime = '0.1'";
        QTest::newRow("post a question as another")
            << "insert into klmp_triviaposts (question, aantal, poster) values ('q', 1, 'bob')";
        QTest::newRow("write a report") << "insert into klmp_reports (username) values ('x')";
        QTest::newRow("register directly")
            << "insert into phpbb_users (user_id, username, user_password) values (5, 'x', '')";
        QTest::newRow("move another user") << "update phpbb_users set locatie = 'lobby'";
        QTest::newRow("call the owner's helpers") << "select klinkor_account('ann', md5('pw'))";
    }
    // Each statement must fail with a "denied" error; afterwards admin confirms both named tables
    // still exist in the schema.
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

    // The routines write only in the name of the account whose name and password hash they
    // are given, and only what fits the columns. Each row: a call with the shared account,
    // the start of its refusal (empty: taken), and a check that nothing else changed.
    void routinesbindtoaccount_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // ann's real name and password hash, which match her account.
        const DbAccount ann{"ann", passwordhash("pw")};
        // bob's name with ann's password hash: bob's password is "bobs", so this matches no
        // account.
        const DbAccount annasbob{"bob", passwordhash("pw")};
        // 1644 is the number MySQL gives an error raised with SIGNAL in a routine.
        const QString nomatch = "Error 1644: The user name and password do not match an account";
        // bob's server row reads "11" as long as nothing changed it.
        const QString bobsrow = "select concat(active, curPlayers) from klmp_servers where "
                                "publisher = 'bob'";
        // ann's valid account may make the call, but the routine touches only ann's rows, so bob's
        // row stays the same.
        QTest::newRow("retire another's server")
            << retireserverstatement(ann, "10.0.0.2", "6060") << "" << bobsrow << "11";
        QTest::newRow("count another's players")
            << playercountstatement(ann, 4, "10.0.0.2", "6060") << "" << bobsrow << "11";
        QTest::newRow("retire as another")
            << retireserverstatement(annasbob, "10.0.0.2", "6060") << nomatch << bobsrow << "11";
        // The count stays 1: the only server is bob's, published in the test's setup.
        QTest::newRow("publish as another")
            << publishserverstatement(
                   {"10.0.0.3", "6060", "4", "d", "4", "", "music", "", "100", annasbob})
            << nomatch << "select count(*) from klmp_servers"
            << "1";
        QTest::newRow("chat as another")
            << chatsendstatement(annasbob, "hi") << nomatch << "select count(*) from klmp_messages"
            << "0";
        QTest::newRow("chat naming another")
            << chatsendstatement(ann, "<bob> hi") << ""
            << "select concat(van, ':', bericht) from klmp_messages"
            << "ann:<bob> hi";
        // A key of 32 characters, the same length as the key chatlinestoredonce uses.
        const QString key(32, 'a');
        QTest::newRow("keyed chat as another") << chatsendstatement(annasbob, "hi", key) << nomatch
                                               << "select count(*) from klmp_messages"
                                               << "0";
        QTest::newRow("keyed chat without a key")
            << chatsendstatement(ann, "hi", "x' or 1") << "Error 1644: A chat line needs its key"
            << "select count(*) from klmp_messages"
            << "0";
        QTest::newRow("keyed chat")
            << chatsendstatement(ann, "hi", key) << ""
            << "select concat(van, ':', bericht, ':', clientkey) from klmp_messages"
            << "ann:hi:" + key;
        QTest::newRow("mark another's messages read")
            << systemmessagesreadstatement(ann) << ""
            << "select group_concat(naar, gelezen order by naar) from klmp_systemmessages"
            << "annja,bobnee";
        QTest::newRow("read another's messages")
            << systemmessagesstatement(annasbob) << nomatch
            << "select count(*) from klmp_systemmessages where gelezen = 'ja'"
            << "0";
        QTest::newRow("record with a wrong password")
            << triviarecordstatement({"ann", passwordhash("guess")}, "eve", 1.5, 1) << nomatch
            << "select fastest from klmp_trivia"
            << "nobody";
        // An empty account matches no user and is refused like a wrong password.
        QTest::newRow("record with no host") << triviarecordstatement({}, "eve", 1.5, 1) << nomatch
                                             << "select fastest from klmp_trivia"
                                             << "nobody";
        QTest::newRow("record of a host")
            << triviarecordstatement(ann, "eve", 1.5, 1) << ""
            << "select concat(fastest, ' ', fastesttime, ' ', fastesthost) from klmp_trivia"
            << "eve 1.5 ann";
        QTest::newRow("record time out of range")
            << "CALL klinkor_triviarecord('ann', md5('pw'), 'eve', '-1', 1)"
            << "Error 1644: A record time is a number of seconds below 100"
            << "select fastest from klmp_trivia"
            << "nobody";
        QTest::newRow("question as another") << triviapostcallstatement(annasbob, "q?", {"a"})
                                             << nomatch << "select count(*) from klmp_triviaposts"
                                             << "0";
        QTest::newRow("question")
            << triviapostcallstatement(ann, "q?", {"a", "b"}) << ""
            << "select concat_ws(',', poster, aantal, answ1, answ2, answ3) from klmp_triviaposts"
            << "ann,2,a,b";
        QTest::newRow("report without an account")
            << reportstatement({}, "ann", "a@b", "help", "1-1-26", "4") << nomatch
            << "select count(*) from klmp_reports"
            << "0";
        QTest::newRow("lobby as another") << lobbyenterstatement(annasbob) << nomatch
                                          << "select group_concat(locatie) from phpbb_users"
                                          << "elders,elders";

        // Texts longer than their columns and input boxes.
        const QString toolong = "Error 1644: %1 is too long: at most %2 characters, please "
                                "shorten it";
        QTest::newRow("chat line")
            << chatsendstatement(ann, QString(256, 'x')) << toolong.arg("A chat line").arg(255)
            << "select count(*) from klmp_messages"
            << "0";
        QTest::newRow("chat line in smileys")
            << chatsendstatement(ann, QString(256, QChar(0x263a)))
            << toolong.arg("A chat line").arg(255) << "select count(*) from klmp_messages"
            << "0";
        QTest::newRow("description")
            << publishserverstatement(
                   {"10.0.0.3", "6060", "4", QString(41, 'd'), "4", "", "music", "", "100", ann})
            << toolong.arg("The description").arg(40) << "select count(*) from klmp_servers"
            << "1";
        QTest::newRow("report message")
            << reportstatement(ann, "ann", "a@b", QString(251, 'm'), "1-1-26", "4")
            << toolong.arg("The message").arg(250) << "select count(*) from klmp_reports"
            << "0";
        QTest::newRow("report name")
            << reportstatement(ann, QString(26, 'n'), "a@b", "m", "1-1-26", "4")
            << toolong.arg("The user name").arg(25) << "select count(*) from klmp_reports"
            << "0";
        QTest::newRow("question text")
            << triviapostcallstatement(ann, QString(1001, 'q'), {"a"})
            << toolong.arg("The question").arg(1000) << "select count(*) from klmp_triviaposts"
            << "0";
        QTest::newRow("answer") << triviapostcallstatement(ann, "q?", {"a", QString(256, 'a')})
                                << toolong.arg("Answer 2").arg(255)
                                << "select count(*) from klmp_triviaposts"
                                << "0";
        QTest::newRow("registered name")
            << registerstatement({QString(256, 'n'), passwordhash("pw")}, "a@b", "")
            << toolong.arg("The user name").arg(255) << "select count(*) from phpbb_users"
            << "2";
        // 255 smileys, 765 bytes in UTF-8, fit exactly and are stored whole.
        QTest::newRow("fits exactly") << chatsendstatement(ann, QString(255, QChar(0x263a))) << ""
                                      << "select char_length(bericht) from klmp_messages"
                                      << "255";
    }
    // A chat line sent again with its key, as after a connection lost on the way, is stored
    // once; the same key of another account is another line.
    void chatlinestoredonce() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) VALUES "
                      "(1, 'ann', md5('pw')), (2, 'bob', md5('bobs'))");
        // The same key is used by both accounts so the check below can tell a resend from another
        // account's line.
        const QString key = "0123456789abcdef0123456789abcdef";
        for (int i = 0; i < 2; ++i) {
            // The second send by ann succeeds without error but adds no row.
            program.execute(chatsendstatement({"ann", passwordhash("pw")}, "once", key));
            QVERIFY2(program.error().number == 0, qPrintable(program.error().text()));
        }
        program.execute(chatsendstatement({"bob", passwordhash("bobs")}, "mine", key));
        QCOMPARE(program.error().number, 0);
        // Ordered by id: one line of ann's, then bob's line with the same key.
        QCOMPARE(TestDatabase::scalar(admin, "select group_concat(van, bericht order by id) from "
                                             "klmp_messages"),
                 QStringLiteral("annonce,bobmine"));
    }

    // Seeds two accounts, a system message for each, one trivia question with record holder
    // 'nobody' and bob's published server, then runs the row's call.
    void routinesbindtoaccount() {
        QFETCH(QString, call);
        QFETCH(QString, refusal);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) VALUES "
                      "(1, 'ann', md5('pw')), (2, 'bob', md5('bobs'))");
        admin.execute("INSERT INTO klmp_systemmessages (van, naar, bericht) VALUES "
                      "('admin', 'ann', 'for ann'), ('admin', 'bob', 'for bob')");
        admin.execute(
            "INSERT INTO klmp_trivia (questionnr, question, answ1) VALUES (1, 'q?', 'a')");
        QCOMPARE(admin.error().number, 0);
        program.execute(publishserverstatement({"10.0.0.2",
                                                "6060",
                                                "4",
                                                "bob's",
                                                "4",
                                                "",
                                                "music",
                                                "",
                                                "100",
                                                {"bob", passwordhash("bobs")}}));
        QCOMPARE(program.error().number, 0);

        program.execute(call);
        // An empty refusal means the call must succeed; otherwise the error text must start with
        // the refusal.
        if (refusal.isEmpty())
            QVERIFY2(program.error().number == 0, qPrintable(program.error().text()));
        else
            QVERIFY2(program.error().text().startsWith(refusal),
                     qPrintable(program.error().text()));
        // The check runs through admin so it sees every row, whatever the program account may
        // read.
        QCOMPARE(TestDatabase::scalar(admin, check), expected);
    }

    // Two players registering the same name at the same moment: one gets it, the other is
    // told it is taken. Both calls are held at the registration's lock until both wait.
    void registrationrace() {
        // admin takes the routine's lock first, with a 20 s timeout, so both registrations block
        // on it; GET_LOCK answers "1" when the lock was taken.
        auto rs = admin.execute("SELECT GET_LOCK('yipavmz_jcdgSPN.register', 20)");
        QVERIFY(rs && rs->field(0).text() == "1");
        QString outcomes[2];
        std::thread registrations[2];
        for (int i = 0; i < 2; ++i)
            registrations[i] = std::thread([&outcomes, i] {
                DbConnection db;
                if (!TestDatabase::connectprogram(db))
                    return;
                auto row = db.execute(registerstatement({"twin", passwordhash(QString::number(i))},
                                                        "t@x", "Belgium "));
                // The routine's row carries an outcome column; when there is none the error text
                // is kept instead, so the final comparison shows it.
                outcomes[i] = row && !row->eof() ? row->field("outcome").text() : db.error().text();
            });
        // Waits up to 15 s until the server lists two sessions in the state 'User lock', so both
        // calls are waiting before the lock is released.
        const bool bothwait = QTest::qWaitFor(
            [&] {
                return TestDatabase::scalar(admin, "select count(*) from "
                                                   "information_schema.processlist where state = "
                                                   "'User lock'") == "2";
            },
            15000);
        // The lock is released and the threads joined before bothwait is checked, so a failure
        // never leaves a thread blocked.
        admin.execute("DO RELEASE_LOCK('yipavmz_jcdgSPN.register')");
        for (std::thread& registration : registrations)
            registration.join();
        QVERIFY(bothwait);
        QStringList both{outcomes[0], outcomes[1]};
        both.sort();
        // Sorted so either thread may win: one outcome is "registered", the other "taken", and
        // only one row exists.
        QCOMPARE(both, (QStringList{"registered", "taken"}));
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from phpbb_users"),
                 QStringLiteral("1"));
    }

    // The old rights come back for a community of older copies and go again, also from a
    // database that had them before this version, at its next start.
    void legacygrants() {
        // The script keeps a file in this folder, which the test later removes.
        const QString dbdir = qEnvironmentVariable("KLINKOR_DB_DIR");
        if (dbdir.isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) VALUES "
                      "(1, 'ann', md5('pw'))");
        const QString hash = "select user_password from phpbb_users";
        QByteArray output;
        // Whatever fails, the tests after this one find the rights of this version.
        const auto restore = qScopeGuard([&] { startscript(output, {"legacy-grants", "off"}); });
        // The legacy-grants argument gives back the old rights: program can then read password
        // hashes.
        QVERIFY2(startscript(output, {"legacy-grants"}), output.constData());
        QCOMPARE(TestDatabase::scalar(program, hash), passwordhash("pw"));
        // Kept across a restart of the script.
        QVERIFY2(startscript(output), output.constData());
        QCOMPARE(TestDatabase::scalar(program, hash), passwordhash("pw"));
        // The "off" argument takes them away again, and the same read is denied.
        QVERIFY2(startscript(output, {"legacy-grants", "off"}), output.constData());
        QVERIFY(TestDatabase::scalar(program, hash).contains("denied"));

        // A database of an older version: its wider rights are taken at the next start.
        QVERIFY2(startscript(output, {"legacy-grants"}), output.constData());
        // With the rights still granted but the legacy-grants file gone from KLINKOR_DB_DIR, the
        // next plain start takes them away.
        QVERIFY(QFile::remove(dbdir + "/legacy-grants"));
        QVERIFY2(startscript(output), output.constData());
        QVERIFY(TestDatabase::scalar(program, hash).contains("denied"));
        program.execute("DROP TABLE klmp_reports");
        QVERIFY(program.error().description.contains("denied"));
    }

    // The administration commands rebuild the directory and report tables exactly as the
    // shipped schema has them, on the administrator's account asked for once; the shared
    // account cannot, and its rights survive the rebuild.
    // The administration buttons show only with --admin.
    void administrationbuttons_data() {
        // Each row gives command-line options and whether the two administration buttons are
        // visible.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("shown");
        QTest::newRow("without --admin") << QStringList{} << false;
        QTest::newRow("with --admin") << QStringList{"--admin"} << true;
    }
    void administrationbuttons() {
        QFETCH(QStringList, options);
        QFETCH(bool, shown);
        QTemporaryDir folder;
        AppConfig config;
        // parse returns an empty text when the options are accepted.
        QVERIFY(
            AppConfig::parse(options, QProcessEnvironment::systemEnvironment(), config).isEmpty());
        // The application's folder is a temporary directory, which QTemporaryDir removes at the
        // end of the test.
        config.setfolder(folder.path());
        TestApp t(std::move(config));
        frmmulti lobby(*t.app);
        QCOMPARE(!control<QPushButton>(lobby, "Command2")->isHidden(), shown);
        QCOMPARE(!control<QPushButton>(lobby, "Command4")->isHidden(), shown);
    }

    void administrationcommands() {
        // Without the administrator's password the administration commands cannot be tested.
        if (TestDatabase::administratorpassword().isEmpty())
            QSKIP("No administrator's password (KLINKOR_DB_DIR/admin-password) to test with");
        // The definitions are saved before the rebuild so they can be compared with the rebuilt
        // tables.
        const QString servers = showcreate("klmp_servers");
        const QString reports = showcreate("klmp_reports");
        // One server row exists, so the rebuild's emptying of the table can be seen.
        QVERIFY(publish());

        TestApp t;
        frmmulti lobby(*t.app);
        lobby.opendatabase();
        // No account given: nothing happens.
        lobby.Command2_Click();
        QCOMPARE(t.dialogs->texts(), QStringList{"Administrator's database account:"});
        // The shared account is no administrator.
        t.dialogs->clear();
        // With the shared account's name and password the command runs but the server refuses it.
        t.dialogs->inputanswers = {frmmulti::dbuser, frmmulti::dbpassword};
        lobby.Command2_Click();
        // Four dialogs: the two prompts, then error 1142 for DROP and for CREATE; the server row
        // survives.
        QCOMPARE(t.dialogs->texts().size(), 4);
        QVERIFY2(t.dialogs->texts()[2].startsWith("Error 1142: DROP command denied"),
                 qPrintable(t.dialogs->texts()[2]));
        QVERIFY2(t.dialogs->texts()[3].startsWith("Error 1142: CREATE command denied"),
                 qPrintable(t.dialogs->texts()[3]));
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"),
                 QStringLiteral("1"));

        // Refused, it is asked for again; the administrator's account is asked for once.
        t.dialogs->clear();
        administrator(t);
        // Two rounds of both commands show only two prompts in all: the administrator's account is
        // kept by the lobby after the first answer.
        for (int round = 0; round < 2; ++round) {
            lobby.Command2_Click();
            lobby.Command4_Click();
        }
        QCOMPARE(t.dialogs->texts(),
                 (QStringList{"Administrator's database account:", "Password of klinkor_admin:"}));
        // The rebuilt tables match the saved definitions, AUTO_INCREMENT values stripped by
        // showcreate, and the directory is empty.
        QCOMPARE(showcreate("klmp_servers"), servers);
        QCOMPARE(showcreate("klmp_reports"), reports);
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"),
                 QStringLiteral("0"));
        // The directory has an index on address and port.
        QVERIFY(servers.contains("KEY `serveraddress` (`IPaddress`,`IPport`)"));
        // program can still publish after the rebuild, so its rights on the new tables are in
        // place.
        QVERIFY2(publish(), qPrintable(program.error().description));
        QCOMPARE(TestDatabase::scalar(program, "select count(*) from klmp_servers where "
                                               "publisher = 'ann' and active = '1'"),
                 QStringLiteral("1"));
    }

    void droppedconnection() {
        // admin kills program's session on the server.
        const QString id = TestDatabase::scalar(program, "select connection_id()");
        admin.execute("KILL " + id);
        QCOMPARE(admin.error().number, 0);
        auto rs = program.execute("select 1");
        QVERIFY(!rs);
        // 2006 (server has gone away) and 2013 (lost connection during query) are the two client
        // errors a killed session gives.
        QVERIFY2(program.error().number == 2006 || program.error().number == 2013,
                 qPrintable(QString::number(program.error().number)));
        // A lost statement leaves the connection closed.
        QCOMPARE(program.state(), DbConnection::stateclosed);
        // The next statement opens the connection again.
        QCOMPARE(TestDatabase::scalar(program, "select 6 * 7"), QStringLiteral("42"));
        QCOMPARE(program.state(), DbConnection::stateopen);
        const QString second = TestDatabase::scalar(program, "select connection_id()");
        // The reopened connection is a new session with a new id.
        QVERIFY(second != id);
        // Asked to, a connection the server closed while it was idle is found before the
        // next statement, which then goes (a write as safely as a read) on a new one.
        admin.execute("KILL " + second);
        QCOMPARE(admin.error().number, 0);
        // Waits until the server has really removed the session, so reopenifclosed has a closed
        // connection to find.
        QTRY_COMPARE(TestDatabase::scalar(admin, "select count(*) from "
                                                 "information_schema.processlist where id = " +
                                                     second),
                     QStringLiteral("0"));
        program.reopenifclosed();
        // The SET runs on the new session, and @written, a session variable, is read back on the
        // same one, so no reconnect happened in between.
        program.execute("SET @written = 42");
        QCOMPARE(program.error().number, 0);
        QCOMPARE(TestDatabase::scalar(program, "select @written"), QStringLiteral("42"));
        // A connection closed on purpose stays closed.
        program.close();
        program.execute("select 1");
        // A connection closed by the program is not reopened; execute fails with this description.
        QCOMPARE(program.error().description,
                 QStringLiteral("Not connected to the database server"));
    }

    // The connection breaks after the columns of a result arrived, while its rows are
    // read: the connection is closed as after any other lost statement (and opened again
    // by the next one, as droppedconnection shows).
    void lostwhilefetching() {
        // The proxy sits between this connection and the real server port.
        CuttingProxy proxy(TestDatabase::port());
        QVERIFY(proxy.port() > 0);
        DbConnection db;
        db.open("127.0.0.1", frmmulti::dbuser, frmmulti::dbpassword, frmmulti::dbname, proxy.port(),
                0);
        QCOMPARE(db.state(), DbConnection::stateopen);
        // A small answer passes untouched while no cut is pending.
        QCOMPARE(TestDatabase::scalar(db, "select 6 * 7"), QStringLiteral("42"));
        // Only 200000 bytes of the next answer reach the client, so the million-character result
        // can never arrive whole.
        proxy.cutnextanswer(200000);
        auto rs = db.execute("select repeat('x', 1000000) as big");
        QVERIFY(!rs);
        QVERIFY2(db.error().number == 2006 || db.error().number == 2013,
                 qPrintable(QString::number(db.error().number) + " " + db.error().description));
        QCOMPARE(db.state(), DbConnection::stateclosed);
    }

    // The port varies so a relay can be put in front of the server.
    static DbWorker::Parameters workerparameters(quint16 port) {
        return {TestDatabase::host(), frmmulti::dbuser, frmmulti::dbpassword, frmmulti::dbname,
                port};
    }

    // The worker runs statements in the order they were given, on a connection of its
    // own, and hands their results back in that order on the thread that asked.
    void workerorder() {
        DbWorker worker(workerparameters(TestDatabase::port()));
        QObject context;
        std::vector<int> delivered;
        QFuture<DbResult> last;
        // With concat_ws a NULL @order is skipped, so in order the 30 statements build
        // "0,1,...,29".
        for (int i = 0; i < 30; ++i) {
            // Each appends its number to a variable of the connection.
            last = worker.execute(QStringLiteral("SET @order = concat_ws(',', @order, %1)").arg(i));
            // A continuation with a context object runs on that object's thread, which is checked
            // to be the thread that asked.
            last.then(&context,
                      [&delivered, i, thread = QThread::currentThread()](const DbResult& result) {
                          QCOMPARE(QThread::currentThread(), thread);
                          QCOMPARE(result.error.number, 0);
                          delivered.push_back(i);
                      });
        }
        // Queued after the 30 statements, so with order kept it sees all of them.
        QFuture<DbResult> all = worker.read("select @order");
        QTRY_VERIFY(all.isFinished());
        QStringList numbers;
        for (int i = 0; i < 30; ++i)
            numbers << QString::number(i);
        QVERIFY(all.result().recordset);
        QCOMPARE(all.result().recordset->field(0).text(), numbers.join(','));
        // Continuations are delivered through the event loop, so QTRY waits for all 30, and they
        // must come in the order they were queued.
        QTRY_COMPARE(delivered.size(), std::size_t(30));
        QVERIFY(std::is_sorted(delivered.begin(), delivered.end()));
        // Not the program's connection.
        QVERIFY(TestDatabase::scalar(program, "select connection_id()") !=
                worker.read("select connection_id()").result().recordset->field(0).text());
        // A statement's error comes back with its result, as the connection reports it.
        const DbResult refused = worker.read("select nosuchcolumn").result();
        // The same error on program gives the text the worker's result must match.
        program.execute("select nosuchcolumn");
        QCOMPARE(refused.error.number, 1054);
        QCOMPARE(refused.error.text(), program.error().text());
        // A failed statement carries no recordset.
        QVERIFY(!refused.recordset);
    }

    // A result whose receiver is gone is not delivered; the others are.
    void workercontextgone() {
        DbWorker worker(workerparameters(TestDatabase::port()));
        auto gone = std::make_unique<QObject>();
        QObject kept;
        bool togone = false, tokept = false;
        // The first read sleeps 0.2 s, so its receiver is destroyed before its result is ready.
        worker.read("select sleep(0.2)").then(gone.get(), [&](const DbResult&) { togone = true; });
        worker.read("select 1").then(&kept, [&](const DbResult&) { tokept = true; });
        gone.reset();
        // Results arrive in order, so once tokept is set the first result has already been
        // handled; togone still false shows it was dropped.
        QTRY_VERIFY(tokept);
        QVERIFY(!togone);
    }

    // A read that finds its connection lost opens it again and runs once more.
    void workerreadretried() {
        DbWorker worker(workerparameters(TestDatabase::port()));
        const QString id =
            worker.read("select connection_id()").result().recordset->field(0).text();
        // The worker's own session is killed between two reads.
        admin.execute("KILL " + id);
        QCOMPARE(admin.error().number, 0);
        // The second read succeeds without an error, on a new session.
        const DbResult again = worker.read("select connection_id()").result();
        QCOMPARE(again.error.number, 0);
        QVERIFY(again.recordset);
        QVERIFY(again.recordset->field(0).text() != id);
    }

    // Stopping the worker while its statement waits on a database that does not answer
    // cuts the statement: it ends as on a lost connection, and the thread with it.
    void workerstopcuts() {
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        auto worker = std::make_unique<DbWorker>(workerparameters(relay.port()));
        QCOMPARE(worker->read("select 1").result().error.number, 0);
        // From here the relay holds the traffic, so the next statement gets no answer.
        relay.stall(true);
        QFuture<DbResult> waiting = worker->read("select 2");
        QTRY_VERIFY(relay.holding() > 0); // the statement is on its way
        // stop returns with the waiting future finished, not canceled, carrying a lost-connection
        // error.
        worker->stop(0);
        QVERIFY(waiting.isFinished());
        QVERIFY(!waiting.isCanceled());
        const int number = waiting.result().error.number;
        QVERIFY2(number == 2006 || number == 2013, qPrintable(QString::number(number)));
        // Nothing runs after the stop.
        QVERIFY(worker->read("select 3").isCanceled());
        // The worker is destroyed while the relay still holds, and only then is the relay
        // released.
        worker.reset();
        relay.stall(false);
    }

    // The server's country holds what the forum's user_from holds, in a new database, in
    // the table the "create" command makes, and in an older database at its next start.
    void servercountrywidth() {
        const QString country(100, QChar(0x00e9)); // also 100 characters of two bytes
        // Publishes with the long country and checks it is stored whole, without being cut short.
        const auto publish = [&] {
            return this->publish(country) &&
                   TestDatabase::scalar(admin, "select country from klmp_servers") == country;
        };
        QVERIFY2(publish(), qPrintable(program.error().description));
        // A new database makes the column 100 characters wide.
        QVERIFY(showcreate("klmp_servers").contains("`country` varchar(100)"));
        TestApp t;
        frmmulti lobby(*t.app);
        lobby.opendatabase();
        administrator(t);
        lobby.Command2_Click();
        // Two dialogs, the account's name and its password, and no error: the create command ran
        // as administrator.
        QCOMPARE(t.dialogs->texts().size(), 2); // the account's name and password, no error
        QVERIFY2(publish(), qPrintable(program.error().description));

        const QString dbdir = qEnvironmentVariable("KLINKOR_DB_DIR");
        if (dbdir.isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        // An older database is simulated by narrowing the column to 40; the long country then no
        // longer fits and publishing fails.
        admin.execute("DELETE FROM klmp_servers");
        admin.execute("ALTER TABLE klmp_servers MODIFY country VARCHAR(40)");
        QCOMPARE(admin.error().number, 0);
        QVERIFY(!publish());
        QByteArray output;
        const bool started = startscript(output);
        // If the script fails, the column is widened by hand so later tests find the current
        // width.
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
        // An empty bank shows the start script loads the questions.
        admin.execute("DELETE FROM klmp_trivia");
        QCOMPARE(admin.error().number, 0);
        QByteArray output;
        QVERIFY2(startscript(output), output.constData());
        const int questions =
            TestDatabase::scalar(program, "select count(*) from klmp_trivia").toInt();
        QVERIFY(questions >= 300);

        // Question 1 gets a record and question 2 goes missing before the next start.
        admin.execute("UPDATE klmp_trivia SET fastest = 'ann', fastesttime = '1.5' "
                      "WHERE questionnr = 1");
        admin.execute("DELETE FROM klmp_trivia WHERE questionnr = 2");
        QCOMPARE(admin.error().number, 0);
        QVERIFY2(startscript(output), output.constData());
        // After the start, question 1 keeps its record, the count is as before, and question 2 is
        // back, active, with 'nobody' as record holder.
        QCOMPARE(TestDatabase::scalar(program, "select concat(fastest, ' ', fastesttime) from "
                                               "klmp_trivia where questionnr = 1"),
                 QStringLiteral("ann 1.5"));
        QCOMPARE(TestDatabase::scalar(program, "select count(*) from klmp_trivia"),
                 QString::number(questions));
        QCOMPARE(TestDatabase::scalar(program, "select concat(active, ' ', fastest) from "
                                               "klmp_trivia where questionnr = 2"),
                 QStringLiteral("1 nobody"));
        admin.execute("UPDATE klmp_trivia SET fastest = 'nobody', fastesttime = '' "
                      "WHERE questionnr = 1");

        // aantal names exactly the answers that are filled in, they are lower case, and no
        // text holds the wire's field separator.
        const QString filled = "(answ1 <> '') + (answ2 <> '') + (answ3 <> '') + (answ4 <> '') "
                               "+ (answ5 <> '') + (answ6 <> '') + (answ7 <> '') + (answ8 <> '') "
                               "+ (answ9 <> '') + (answ10 <> '') + (answ11 <> '') + "
                               "(answ12 <> '') + (answ13 <> '') + (answ14 <> '') + (answ15 <> '')";
        // All fifteen answers joined with spaces, to test case and the field separator on all of
        // them at once.
        const QString answers = "concat_ws(' ', answ1, answ2, answ3, answ4, answ5, answ6, answ7, "
                                "answ8, answ9, answ10, answ11, answ12, answ13, answ14, answ15)";
        // A row counts as unplayable when its number of filled answers differs from aantal, aantal
        // is outside 1 to 15, an answer holds an upper-case letter (the binary collation compares
        // case), or the question or an answer contains '|'.
        const QString unplayable = "select count(*) from klmp_trivia where " + filled +
                                   " <> aantal or aantal not between 1 and 15 or " + answers +
                                   " collate utf8mb4_bin <> lower(" + answers +
                                   ") or instr(concat(question, " + answers + "), '|') > 0";
        QCOMPARE(TestDatabase::scalar(program, unplayable), QStringLiteral("0"));
    }

    // The users in the lobby come from one index on (locatie, username), in a new database
    // and in an older one at its next start.
    void lobbyindex() {
        const QString columns = "select group_concat(column_name order by seq_in_index) from "
                                "information_schema.statistics where table_schema = "
                                "'yipavmz_jcdgSPN' and table_name = 'phpbb_users' and "
                                "index_name = 'lobby'";
        // The index named lobby covers locatie, then username.
        QCOMPARE(TestDatabase::scalar(admin, columns), QStringLiteral("locatie,username"));
        // EXPLAIN's key column names the index the lobby query uses.
        auto plan = admin.execute("EXPLAIN SELECT username from phpbb_users WHERE locatie = "
                                  "'lobby' order by username");
        QVERIFY(plan && !plan->eof());
        QCOMPARE(plan->field("key").text(), QStringLiteral("lobby"));

        if (qEnvironmentVariable("KLINKOR_DB_DIR").isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        // Dropping the index simulates an older database; the next start must recreate it.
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
        // The current definition is saved to compare with the upgraded table later.
        const QString servers = showcreate("klmp_servers");
        QVERIFY(servers.contains("`lastseen` datetime NOT NULL DEFAULT current_timestamp()"));
        // Publishing must set lastseen within the last 10 s, from the database's clock.
        const auto publish = [&] {
            return this->publish() &&
                   TestDatabase::scalar(admin, "select count(*) from klmp_servers where "
                                               "lastseen >= now() - interval 10 second") == "1";
        };
        QVERIFY2(publish(), qPrintable(program.error().description));

        if (qEnvironmentVariable("KLINKOR_DB_DIR").isEmpty())
            QSKIP("KLINKOR_DB_DIR is not set: the start script cannot be run");
        admin.execute("DELETE FROM klmp_servers");
        // An older database is simulated: the column is dropped and a row is inserted without it.
        admin.execute("ALTER TABLE klmp_servers DROP COLUMN lastseen");
        QCOMPARE(admin.error().number, 0);
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version, active) VALUES ('1.2.3.4','6060','6060',"
                      "'20','d','1','4','4','1')");
        QCOMPARE(admin.error().number, 0);
        QByteArray output;
        QVERIFY2(startscript(output), output.constData());
        // After the start the table's definition matches the new one exactly.
        QCOMPARE(showcreate("klmp_servers"), servers);
        // The row that was already there counts as seen at the time of the start.
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers where lastseen "
                                             ">= now() - interval 1 minute"),
                 QStringLiteral("1"));
        // The directory is emptied so the publish check finds exactly one row.
        admin.execute("DELETE FROM klmp_servers");
        QVERIFY2(publish(), qPrintable(program.error().description));
    }

    void unreachableserver() {
        // A free port is taken and released again, so nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        DbConnection db;
        QElapsedTimer timer;
        timer.start();
        // A refused connection gives client error 2002, and the timer shows open does not wait
        // long for it.
        db.open("127.0.0.1", frmmulti::dbuser, frmmulti::dbpassword, frmmulti::dbname, port, 0);
        QCOMPARE(db.state(), DbConnection::stateclosed);
        QCOMPARE(db.error().number, 2002);
        QVERIFY(timer.elapsed() < 5000);
    }

  private:
    // Runs the database's start script, as a user does; false when it failed.
    static bool startscript(QByteArray& output, const QStringList& arguments = {"start"}) {
        QProcess start;
        // KLINKOR_SOURCE_DIR is a compile-time path to the source tree.
        start.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/communitydb"), arguments);
        const bool finished = start.waitForFinished(120000);
        // Both streams are kept for the failure message; false also when the script runs past 120
        // s.
        output = start.readAllStandardOutput() + start.readAllStandardError();
        return finished && start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0;
    }
    // AUTO_INCREMENT=n is removed so two definitions compare equal however many rows were ever
    // inserted; on failure the error description is returned instead, so a comparison shows it.
    QString showcreate(const char* table) {
        auto rs = admin.execute(QStringLiteral("SHOW CREATE TABLE ") + table);
        if (!rs || rs->eof())
            return admin.error().description;
        return rs->field(1).text().replace(QRegularExpression(" AUTO_INCREMENT=\\d+"), QString());
    }
};

QTEST_MAIN(TestDatabase_)
#include "tst_database.moc"
