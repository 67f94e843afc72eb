/*
 * Runs the lobby's account screens against a test database that an admin connection resets before
 * each test. Tests fill the lobby's text boxes and call its click handlers directly. They then
 * check the recorded dialogs, the widget states, the lobby's login fields, and the rows in the
 * user, login and message tables. Covered are registering and logging in with names holding quotes
 * and backslashes, refused logins and registrations, the version status shown at login, the
 * country stored on registration, the user number ceiling, and an unreachable database.
 */
#include "core/inifile.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>

namespace {
// Texts of the message boxes that the login and registration handlers show; the tests compare them
// exactly.
const QString loginok = QStringLiteral("OK, logged into the system");
const QString loginfailed = QStringLiteral("Error, user doesn't exist or password is incorrect");
const QString registered = QStringLiteral(
    "You are registered, now you have access to the klinkor servers or you can create your own "
    "server");
} // namespace

class TestAccounts : public QObject {
    Q_OBJECT

    DbConnection admin;

    // Runs one query on the admin connection and returns its single value as text.
    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    // Opens the registration form through Label17_Click, fills name, password, email and country
    // row, then submits; it checks nothing itself.
    static void registeruser(TestApp& t, const QString& name, const QString& password,
                             const QString& email, int countryrow) {
        frmmulti* lobby = t.app->lobby();
        lobby->Label17_Click();
        control<QLineEdit>(*lobby, "txtnewusrlogin")->setText(name);
        control<QLineEdit>(*lobby, "txtnewusrpassword")->setText(password);
        control<QLineEdit>(*lobby, "txtnewusremail")->setText(email);
        control<QListWidget>(*lobby, "List1")->setCurrentRow(countryrow);
        lobby->cmdcreateuser_Click();
    }
    // Fills the two login boxes and calls the login button's handler.
    static void login(TestApp& t, const QString& name, const QString& password) {
        control<QLineEdit>(*t.app->lobby(), "txtusrlogin")->setText(name);
        control<QLineEdit>(*t.app->lobby(), "txtusrpassword")->setText(password);
        t.app->lobby()->Command5_Click();
    }
    // A complete controls section is written before the lobby starts, so no key window or device
    // question interrupts the tests.
    static std::unique_ptr<TestApp> started() {
        auto t = std::make_unique<TestApp>();
        writefile(t->path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                           "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        // QVERIFY returns from the enclosing function on failure, which only compiles in a
        // function returning void, so it is wrapped in a lambda here.
        [&] { QVERIFY(startlobby(*t->app)); }();
        return t;
    }

  private slots:
    // One admin connection serves all tests; init resets the database before each test function
    // and each data row.
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() { TestDatabase::reset(admin); }

    // The whole road of a new player whose name and password hold ' and \.
    void registerandlogin() {
        // Each doubled backslash in these C++ literals is one backslash in the text the player
        // types.
        const QString name = QStringLiteral("O'Re\\il'ly");
        const QString password = QStringLiteral("p'a\\ss\\");
        auto t = started();
        frmmulti* lobby = t->app->lobby();
        registeruser(*t, name, password, "o'r@example.org", 20);
        QCOMPARE(t->dialogs->texts(), QStringList{registered});
        QCOMPARE(t->dialogs->shown[0].title, QStringLiteral("Thank you for registering"));
        QVERIFY(t->dialogs->shown[0].icon == Dialogs::Icon::information);
        // The first registration on an empty table gets user_id 1.
        QCOMPARE(scalar("select username from phpbb_users where user_id = 1"), name);
        // The password is stored as its MD5 hash. The SQL literal escapes each quote and backslash
        // once more, so it spells the same password the player typed.
        QCOMPARE(scalar("select user_password = md5('p\\'a\\\\ss\\\\') from phpbb_users"), "1");
        // Brackets around the country make its trailing blank visible; row 20 of the list stores
        // that text.
        QCOMPARE(scalar("select concat('[', user_from, ']') from phpbb_users"), "[Belgium ]");
        QCOMPARE(scalar("select user_email from phpbb_users"), "o'r@example.org");
        QCOMPARE(lobby->loggedinuser, QString()); // registering does not log in
        // The registration group box stays open after a successful registration.
        QVERIFY(!control<QGroupBox>(*lobby, "frmnewusr")->isHidden());

        t->dialogs->clear();
        login(*t, name, password);
        QCOMPARE(t->dialogs->texts(), QStringList{loginok});
        QCOMPARE(lobby->loggedinuser, name);
        QCOMPARE(lobby->usercountry, QStringLiteral("Belgium "));
        QCOMPARE(int(lobby->usercountrynumber), 20);
        QCOMPARE(control<QLabel>(*lobby, "lblstatuslogin")->text(),
                 name + " is connected with Klinkor server");
        // After login, all nine tabs are enabled and the lobby tab is current.
        for (int i = 0; i < 9; ++i)
            QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(i));
        QCOMPARE(control<QTabWidget>(*lobby, "SSTab1")->currentIndex(), int(frmmulti::tablobby));
        QVERIFY(lobby->inlobby);
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");
        // chatsince holds a timestamp in this format, and no stored chat message is newer than it.
        QVERIFY(QDateTime::fromString(lobby->chatsince, "yyyy-MM-dd HH:mm:ss").isValid());
        QCOMPARE(scalar("select count(*) from klmp_messages where servertime >= '" +
                        lobby->chatsince + "'"),
                 "0");
        // One login row is written, with the date and time of the test clock in the locale's short
        // formats.
        QCOMPARE(scalar("select concat(username, '|', date, '|', time) from klmp_logins"),
                 name + "|" + QLocale().toString(QDate(2026, 12, 12), QLocale::ShortFormat) + "|" +
                     QLocale().toString(QTime(13, 45, 10), QLocale::ShortFormat));
        // The logged-in name is saved under [user] in settings.ini, which the next start reads
        // back below.
        QCOMPARE(INIread(t->path("settings.ini"), "user", "username"), name);

        // Leaving the lobby tab, and Exit from the lobby, mark the player elsewhere.
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        // The location column follows the current tab: elders away from the lobby tab, lobby on
        // it.
        QCOMPARE(scalar("select locatie from phpbb_users"), "elders");
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");
        lobby->Command10_Click();
        // QTRY_COMPARE keeps running the event loop and retrying until the value matches or a
        // timeout passes, so the update may land after Command10_Click returns.
        QTRY_COMPARE(scalar("select locatie from phpbb_users"), "elders");
        QVERIFY(t->ended);

        // The next start offers the remembered name.
        TestApp again(OsVersion{}, t->app->config().programfolder);
        QVERIFY(startlobby(*again.app));
        QCOMPARE(control<QLineEdit>(*again.app->lobby(), "txtusrlogin")->text(), name);
    }

    void wronglogins_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // Only the exact name and password of the row inserted below succeed, and every row here
        // must fail; the other-case row shows the password is compared with case.
        QTest::newRow("wrong password") << "ann"
                                        << "nope";
        QTest::newRow("other case") << "ann"
                                    << "Secret";
        QTest::newRow("unknown user") << "zed"
                                      << "secret";
        QTest::newRow("empty fields") << ""
                                      << "";
        // Names and passwords holding quotes and SQL syntax are matched as plain text and fail
        // like any wrong login.
        QTest::newRow("injection") << "ann' -- "
                                   << "x";
        QTest::newRow("injection in password") << "ann"
                                               << "') or ('1'='1";
    }
    void wronglogins() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (1, 'ann', md5('secret'))");
        auto t = started();
        login(*t, name, password);
        QCOMPARE(t->dialogs->texts(), QStringList{loginfailed});
        QCOMPARE(control<QLabel>(*t->app->lobby(), "lblstatuslogin")->text(),
                 QStringLiteral("This username and password was not found"));
        QVERIFY(!control<QTabWidget>(*t->app->lobby(), "SSTab1")->isTabEnabled(frmmulti::tablobby));
        QCOMPARE(t->app->lobby()->loggedinuser, QString());
        // A failed login writes no login row.
        QCOMPARE(scalar("select count(*) from klmp_logins"), "0");
    }

    void twinrowsfail() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (1, 'ann', md5('secret')), (2, 'ann', md5('secret'))");
        auto t = started();
        login(*t, "ann", "secret");
        QCOMPARE(t->dialogs->texts(), QStringList{loginfailed});
    }

    void enterkeys() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (1, 'ann', md5('secret'))");
        auto t = started();
        frmmulti* lobby = t->app->lobby();
        control<QLineEdit>(*lobby, "txtusrlogin")->setText("ann");
        control<QLineEdit>(*lobby, "txtusrpassword")->setText("secret");
        // Return in the name box does nothing; Return in the password box logs in, and the
        // password text is kept.
        QTest::keyClick(control<QLineEdit>(*lobby, "txtusrlogin"), Qt::Key_Return);
        QVERIFY(t->dialogs->shown.empty());
        QTest::keyClick(control<QLineEdit>(*lobby, "txtusrpassword"), Qt::Key_Return);
        QCOMPARE(t->dialogs->texts(), QStringList{loginok});
        QCOMPARE(control<QLineEdit>(*lobby, "txtusrpassword")->text(), QStringLiteral("secret"));
    }

    // The status column of the version table decides what login shows. ok adds an update advice,
    // nok adds an update demand and hides the tabs, and no row at all behaves like current.
    void versionstatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("tabsvisible");
        QTest::newRow("current") << "current" << QStringList{loginok} << true;
        QTest::newRow("ok") << "ok"
                            << QStringList{loginok,
                                           "There is a new update for Klinkor available, this "
                                           "version stays playable for the moment\r\nBut we "
                                           "recommend you to update (www.klinkor.test)"}
                            << true;
        QTest::newRow("nok") << "nok"
                             << QStringList{loginok,
                                            "There is an essential update for Klinkor, this "
                                            "version is not longer playable\r\nPlease download a "
                                            "new version (www.klinkor.test)"}
                             << false;
        QTest::newRow("no row") << "" << QStringList{loginok} << true;
    }
    void versionstatus() {
        QFETCH(QString, status);
        QFETCH(QStringList, messages);
        QFETCH(bool, tabsvisible);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (1, 'ann', md5('secret'))");
        // An empty status means the version table is emptied instead of updated.
        if (status.isEmpty())
            admin.execute("DELETE FROM klmp_versions");
        else
            admin.execute("UPDATE klmp_versions SET status = '" + status + "'");
        auto t = started();
        login(*t, "ann", "secret");
        QCOMPARE(t->dialogs->texts(), messages);
        QCOMPARE(!control<QTabWidget>(*t->app->lobby(), "SSTab1")->isHidden(), tabsvisible);
        QCOMPARE(t->app->lobby()->inlobby, tabsvisible);
        // Even with nok, the chat timestamp is set and one login row is written.
        QVERIFY(QDateTime::fromString(t->app->lobby()->chatsince, "yyyy-MM-dd HH:mm:ss").isValid());
        QCOMPARE(scalar("select count(*) from klmp_logins"), "1");
    }

    void registrationrefusals() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (1, 'ann', md5('secret'))");
        auto t = started();
        // Each of the first three calls leaves one field empty. The fourth name differs from ann
        // only in case, which shows that the name lookup ignores case.
        registeruser(*t, "bob", "pw", "", 3);
        registeruser(*t, "", "pw", "b@x", 3);
        registeruser(*t, "bob", "", "b@x", 3);
        registeruser(*t, "Ann", "pw", "a@x", 3);
        QCOMPARE(t->dialogs->texts(),
                 QStringList({"fill in all fields to register", "fill in all fields to register",
                              "fill in all fields to register",
                              "This username allready exists, please select another one"}));
        // No refused registration adds a row.
        QCOMPARE(scalar("select count(*) from phpbb_users"), "1");
        // A name with control characters is refused as an empty one is.
        for (const QString& name :
             {QStringLiteral("bo\nb"), QStringLiteral("bob\t"),
              QStringLiteral("\x01"
                             "bob"),
              QStringLiteral("b\x7fob"), QStringLiteral("bo\u2028b"), QStringLiteral("\r")}) {
            t->dialogs->clear();
            registeruser(*t, name, "pw", "b@x", 3);
            QCOMPARE(t->dialogs->texts(), QStringList{"fill in all fields to register"});
        }
        QCOMPARE(scalar("select count(*) from phpbb_users"), "1");
    }

    // The country is the one chosen in the list, or none: a row that is only current
    // (the list makes its first row current when it gets the focus) is no choice.
    void registrationcountry_data() {
        // chosen is a row selected by click, current is a row made current without being selected,
        // and stored is the country expected in the table.
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing") << -1 << -1 << "";
        QTest::newRow("list focused") << -1 << 0 << "";
        QTest::newRow("choice undone") << 5 << 5 << "";
        QTest::newRow("chosen") << 20 << 20 << "Belgium ";
    }
    void registrationcountry() {
        QFETCH(int, chosen);
        QFETCH(int, current);
        QFETCH(QString, stored);
        auto t = started();
        QListWidget* list = control<QListWidget>(*t->app->lobby(), "List1");
        t->app->lobby()->Label17_Click();
        // setCurrentRow both selects a row and makes it current. clearSelection then undoes the
        // choice for rows that expect no country. NoUpdate moves the current row without selecting
        // it. For the choice-undone row: row 5 is selected, the selection is cleared, row 5 stays
        // current, and nothing is stored.
        if (chosen >= 0)
            list->setCurrentRow(chosen);
        if (stored.isEmpty())
            list->clearSelection();
        if (current >= 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(current, 0),
                                                    QItemSelectionModel::NoUpdate);
        control<QLineEdit>(*t->app->lobby(), "txtnewusrlogin")->setText("cas");
        control<QLineEdit>(*t->app->lobby(), "txtnewusrpassword")->setText("pw");
        control<QLineEdit>(*t->app->lobby(), "txtnewusremail")->setText("c@x");
        t->app->lobby()->cmdcreateuser_Click();
        QCOMPARE(t->dialogs->texts(), QStringList{registered});
        QCOMPARE(scalar("select concat('[', user_from, ']') from phpbb_users"), "[" + stored + "]");
    }

    void highestuserid() {
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password) "
                      "VALUES (32766, 'ann', md5('secret'))");
        auto t = started();
        // The next user number after the highest, 32766, is 32767, the largest value of a signed
        // 16-bit integer.
        registeruser(*t, "bob", "pw", "b@x", 0);
        QCOMPARE(t->dialogs->texts(), QStringList{registered});
        QCOMPARE(scalar("select user_id from phpbb_users where username = 'bob'"), "32767");

        t->dialogs->clear();
        // A further registration finds no number left and is refused with its own message, and the
        // table keeps two rows.
        registeruser(*t, "cas", "pw", "c@x", 0);
        QCOMPARE(t->dialogs->texts(),
                 QStringList{"Registration is closed: every user number has been given out. "
                             "Please mail help@klinkor.test to get an account."});
        QCOMPARE(scalar("select count(*) from phpbb_users"), "2");
    }

    // No server: every failure is shown and the lobby stays usable.
    void databaseunreachable() {
        // Listening and then closing gives a local port that nothing listens on, so the database
        // connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        TestApp t;
        // A second App is built from a copy of t's config with that port and its own
        // RecordingDialogs, so its messages are recorded apart from t's.
        AppConfig config = t.app->config();
        config.dbport = port;
        App::Services services;
        auto dialogs = std::make_unique<RecordingDialogs>();
        RecordingDialogs* shown = dialogs.get();
        services.dialogs = std::move(dialogs);
        App app(config, std::move(services));
        QVERIFY(startlobby(app));
        shown->clear();
        control<QLineEdit>(*app.lobby(), "txtusrlogin")->setText("ann");
        control<QLineEdit>(*app.lobby(), "txtusrpassword")->setText("secret");
        app.lobby()->Command5_Click();
        // One box that says which database could not be reached and why; not the name or
        // password.
        QCOMPARE(shown->texts().size(), 1);
        const QString unreachable = "Cannot reach the community database at " +
                                    TestDatabase::host() + ":" + QString::number(port) + "\r\n";
        // The message names the host and port, then a line break, then the client error 2002 with
        // its text.
        QVERIFY2(shown->texts()[0].startsWith(unreachable + "Error 2002: "),
                 qPrintable(shown->texts()[0]));
        QCOMPARE(control<QLabel>(*app.lobby(), "lblstatuslogin")->text(),
                 QStringLiteral("No connection with the community database"));
        // After the failure the connection is closed and no user is logged in.
        QCOMPARE(app.db().state(), DbConnection::stateclosed);
        QVERIFY(app.lobby()->loggedinuser.isEmpty());
    }
};

QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
