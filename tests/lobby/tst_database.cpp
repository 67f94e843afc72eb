#include "lobby/frmmulti.h"
#include "lobby/sqlquote.h"
#include "testsupport.h"

#include <QTcpServer>
#include <QtTest>

class TestDatabase_ : public QObject {
    Q_OBJECT

    DbConnection admin;
    DbConnection program;

  private slots:
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        QVERIFY(TestDatabase::connectprogram(program));
    }
    void init() {
        TestDatabase::reset(admin);
        if (program.state() == DbConnection::stateclosed)
            QVERIFY(TestDatabase::connectprogram(program));
    }

    void recordset() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_email, "
                      "user_from) VALUES (7, 'ann', md5('x'), 'ann@x', 'Belgium '), "
                      "(9, 'bob', md5('y'), 'bob@x', '')");
        QCOMPARE(admin.error().number, 0);
        long long affected = -1;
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
        QCOMPARE(rs->field("USER_FROM").text(), QStringLiteral("Belgium ")); // blank kept
        rs->movenext();
        QVERIFY(!rs->eof());
        QCOMPARE(rs->field(1).text(), QStringLiteral("bob"));
        rs->movenext();
        QVERIFY(rs->eof());
        QVERIFY(rs->field(1).isnull());
        rs->movefirst();
        QCOMPARE(rs->field(1).text(), QStringLiteral("ann"));
        rs->close();
        QVERIFY(rs->eof());

        program.execute("update phpbb_users set locatie = 'lobby' where username <> 'nobody'",
                        affected);
        QCOMPARE(program.error().number, 0);
        QCOMPARE(affected, 2LL);

        auto none = program.execute("select * from phpbb_users where username = 'zed'");
        QVERIFY(none);
        QCOMPARE(none->recordcount(), 0);
        QVERIFY(none->eof());
    }

    void errors() {
        auto rs = program.execute("selec 1");
        QVERIFY(!rs);
        QCOMPARE(program.error().number, 1064);
        QVERIFY(program.error().description.contains("SQL syntax"));

        // CheckError shows "Error <number>: <description>" and nothing when all went well.
        TestApp t;
        frmmulti lobby(*t.app);
        t.app->db().open(TestDatabase::host(), frmmulti::dbuser, frmmulti::dbpassword,
                         frmmulti::dbname, TestDatabase::port(), 0);
        t.app->db().execute("select 1");
        lobby.CheckError();
        QVERIFY(t.dialogs->shown.empty());
        t.app->db().execute("select nosuchcolumn from phpbb_users");
        lobby.CheckError();
        QVERIFY(t.app->db().error().description.startsWith("Unknown column 'nosuchcolumn'"));
        QCOMPARE(t.dialogs->texts(), QStringList{"Error 1054: " + t.app->db().error().description});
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
        QCOMPARE(sqlescape("a\\b'c"), QStringLiteral("a\\\\b\\'c"));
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
    }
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
        const QString servers = showcreate("klmp_servers");
        const QString reports = showcreate("klmp_reports");
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version) VALUES ('1.2.3.4','6060','6060','20','d',"
                      "'1','4','4')");
        QCOMPARE(admin.error().number, 0);

        TestApp t;
        frmmulti lobby(*t.app);
        lobby.opendatabase();
        for (int round = 0; round < 2; ++round) {
            lobby.Command2_Click();
            lobby.Command4_Click();
        }
        QVERIFY2(t.dialogs->shown.empty(), qPrintable(t.dialogs->texts().join('\n')));
        QCOMPARE(showcreate("klmp_servers"), servers);
        QCOMPARE(showcreate("klmp_reports"), reports);
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"),
                 QStringLiteral("0"));
        QVERIFY(servers.contains("KEY `serveraddress` (`IPaddress`,`IPport`)"));
    }

    void droppedconnection() {
        const QString id = TestDatabase::scalar(program, "select connection_id()");
        admin.execute("KILL " + id);
        QCOMPARE(admin.error().number, 0);
        auto rs = program.execute("select 1");
        QVERIFY(!rs);
        QVERIFY2(program.error().number == 2006 || program.error().number == 2013,
                 qPrintable(QString::number(program.error().number)));
        QCOMPARE(program.state(), DbConnection::stateclosed);
        program.execute("select 1");
        QVERIFY(program.error().number != 0);
        QCOMPARE(program.error().description,
                 QStringLiteral("Not connected to the database server"));
    }

    void unreachableserver() {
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
        QVERIFY(timer.elapsed() < 5000);
    }

  private:
    QString showcreate(const char* table) {
        auto rs = admin.execute(QStringLiteral("SHOW CREATE TABLE ") + table);
        if (!rs || rs->eof())
            return admin.error().description;
        return rs->field(1).text().replace(QRegularExpression(" AUTO_INCREMENT=\\d+"), QString());
    }
};

QTEST_MAIN(TestDatabase_)
#include "tst_database.moc"
