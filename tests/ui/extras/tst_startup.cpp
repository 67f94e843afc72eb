/*
 * Tests the program's start: the OS check and its advice text, how command-line options and
 * environment variables fill an AppConfig (including the options of a program that plays by
 * itself), what a first run and a run with stored settings put into the lobby and the game state,
 * where the settings file is read from and when it moves, and that the program's windows close
 * only through their own buttons. Most tests build a TestApp, call startlobby, then find widgets
 * by object name with control<T> and compare the message texts recorded by t.dialogs.
 * ScopedEnvironment points the XDG folders and KLINKOR_HOME into a temporary folder for the
 * placement test and puts them back when it ends. settingswith builds the ini text that the
 * placement test writes and then compares byte for byte.
 */
#include "core/inifile.h"
#include "platform/desktop/widgetdialogs.h"
#include "testsupport.h"
#include "ui/extras/oscheck.h"
#include "ui/extras/startuphelpers.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/input/form6.h"
#include "ui/lobby/frmmulti.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

using P = OsVersion::Platform;
// Lets OsVersion be a column type for QTest::addColumn and QFETCH; the OS data tables below need
// it.
Q_DECLARE_METATYPE(OsVersion)

namespace {
// Passed to osadvicetext in every call here; advice expects it word for word at the end of the
// text.
const QString vista = QStringLiteral("http://www.klinkor.test/vista.html");
// Texts are compared whole, so this must match exactly what a run without stored buttons shows
// first, before any OS advice.
const QString contols = QStringLiteral("Go to tab 'contols' to change buttons");

// Environment variables set for as long as it lives (an empty value unsets one), then
// put back: QStandardPaths reads XDG_CONFIG_HOME and XDG_DATA_HOME at every call.
class ScopedEnvironment {
  public:
    // Each variable's earlier state is saved before it changes, including whether it was set at
    // all, so the destructor can tell an empty value from an unset one.
    explicit ScopedEnvironment(const QList<std::pair<const char*, QString>>& values) {
        for (const auto& [name, value] : values) {
            // Only the name pointer is kept, so it must outlive this object; the string literals
            // passed here do.
            saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            // An empty value unsets the variable rather than setting it to empty; settingsplace
            // relies on this to leave KLINKOR_HOME unset when home is false.
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        }
    }
    // Each saved variable gets its old value back, or is unset again if it was not set before.
    ~ScopedEnvironment() {
        for (const Saved& s : std::as_const(saved_)) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // Copying is deleted so two objects can never each restore the same variables.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Saved> saved_;
};

// A settings file with the four answer keys given as one text ("asdf") and a user name.
QByteArray settingswith(const QString& keys) {
    // Written with CRLF line ends and [controls] first; settingsplace compares files read back
    // against this exact text, so any change here changes every expected byte.
    QByteArray text = "[controls]\r\ndevice=keyboard\r\n";
    // keys needs at least four characters, since at(i) runs up to 3. For example, "asdf" gives
    // button1=a, button2=s, button3=d, button4=f.
    for (int i = 0; i < 4; ++i)
        text += "button" + QByteArray::number(i + 1) + "=" + keys.at(i).toLatin1() + "\r\n";
    // The username is always ann, so settingsplace expects ann in txtusrlogin whenever a settings
    // file was read.
    return text + "\r\n[user]\r\nusername=ann\r\n";
}

} // namespace

// Each private slot is a test; a slot named X_data fills rows that X reads by column name with
// QFETCH.
class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    // OScheck's codes as these rows fix them: 1 to 3 for the three known 9x minors, 4 to 8 for NT
    // 3.51 through 5.2, 9 for 6.0 and 6.1, and 0 for anything else, such as an unknown 9x minor,
    // NT 10, or a non-Windows platform even when it reports 6.1.
    void oscheck_data() {
        QTest::addColumn<OsVersion>("version");
        QTest::addColumn<int>("expected");
        QTest::newRow("95") << OsVersion{P::win9x, 4, 0} << 1;
        QTest::newRow("98") << OsVersion{P::win9x, 4, 10} << 2;
        QTest::newRow("Me") << OsVersion{P::win9x, 4, 90} << 3;
        QTest::newRow("9x other") << OsVersion{P::win9x, 4, 5} << 0;
        QTest::newRow("NT 3.51") << OsVersion{P::winnt, 3, 51} << 4;
        QTest::newRow("NT 4") << OsVersion{P::winnt, 4, 0} << 5;
        QTest::newRow("2000") << OsVersion{P::winnt, 5, 0} << 6;
        QTest::newRow("XP") << OsVersion{P::winnt, 5, 1} << 7;
        QTest::newRow("2003") << OsVersion{P::winnt, 5, 2} << 8;
        QTest::newRow("Vista") << OsVersion{P::winnt, 6, 0} << 9;
        QTest::newRow("7") << OsVersion{P::winnt, 6, 1} << 9;
        QTest::newRow("10") << OsVersion{P::winnt, 10, 0} << 0;
        QTest::newRow("Linux") << OsVersion{P::other, 6, 1} << 0;
    }
    void oscheck() {
        QFETCH(OsVersion, version);
        QFETCH(int, expected);
        QCOMPARE(int(OScheck(version)), expected);
    }

    // Only codes 9 and 0 give advice, and the two texts differ only in their opening words; codes
    // 1 to 8 give an empty string, which is why XP shows no advice in firstrunadvice.
    void advice() {
        QCOMPARE(osadvicetext(9, vista),
                 QStringLiteral("IMPORTANT for Windows Vista users: \r\n\r\nIf you get an error "
                                "saying a file or one of it's dependencies is missing, please go "
                                "to http://www.klinkor.test/vista.html"));
        QCOMPARE(osadvicetext(0, vista),
                 QStringLiteral("UNKNOWN OS: for Windows Vista users: \r\n\r\nIf you get an error "
                                "saying a file or one of it's dependencies is missing, please go "
                                "to http://www.klinkor.test/vista.html"));
        for (short c = 1; c <= 8; ++c)
            QCOMPARE(osadvicetext(c, vista), QString());
    }

    // The program's own windows, shown as the program shows them: the title bar offers
    // no close button and a close request from outside changes nothing.
    void closeonlythroughownbuttons() {
        // Stored buttons keep the first-run messages away (see storedsettings), so no box stands
        // between the start and the windows checked below.
        TestApp t;
        writefile(t.path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                          "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        QVERIFY(startlobby(*t.app));
        t.app->game().isserver = 1;
        Form1& game = t.app->opengamewindow();
        game.show();
        // Opens the controller window, which controllerwindow() returns in the list below.
        t.app->lobby()->cmdchangebuttons_Click();
        // A results window of the test's own, so closing it at the end leaves the app's results
        // window alone.
        Form7 results(*t.app);
        results.show();
        const QList<QWidget*> windows = {t.app->lobby(), &game, t.app->lobby()->controllerwindow(),
                                         &results};
        for (QWidget* window : windows) {
            // Flags and close() are checked only once the window is exposed, so the window system
            // has already applied them.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY2(!(window->windowFlags() & Qt::WindowCloseButtonHint),
                     qPrintable(window->windowTitle()));
            // close() returns false when the window ignores its close event; here it stands for a
            // close request from outside, such as the title bar.
            QVERIFY(!window->close()); // the window manager's request
            QVERIFY2(window->isVisible(), qPrintable(window->windowTitle()));
        }
        // Unlike close() above, closewindow does hide the window.
        closewindow(&results);
        QVERIFY(!results.isVisible());

        // A message box too.
        WidgetDialogs dialogs(QStringLiteral("Klinkor"));
        bool checked = false;
        // message() blocks in the modal box's own event loop, so the checks run from a zero timer
        // that fires inside that loop; clicking Ok lets message() return, and checked stays false
        // if no box was found.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            checked = !(box->windowFlags() & Qt::WindowCloseButtonHint) && !box->close() &&
                      box->isVisible();
            box->button(QMessageBox::Ok)->click();
        });
        dialogs.message(QStringLiteral("hello"), QString(), Dialogs::Icon::none);
        QVERIFY(checked);
    }

    void config() {
        // With no options at all, the environment supplies the port and the folder, and the host
        // falls back to 127.0.0.1.
        QProcessEnvironment env;
        env.insert(QStringLiteral("KLINKOR_DB_PORT"), QStringLiteral("4406"));
        env.insert(QStringLiteral("KLINKOR_HOME"), QStringLiteral("/tmp/fromenv"));
        AppConfig c;
        QCOMPARE(AppConfig::parse({}, env, c), QString());
        QCOMPARE(c.dbport, 4406);
        QCOMPARE(c.dbhost, QStringLiteral("127.0.0.1"));
        QCOMPARE(c.programfolder, QStringLiteral("/tmp/fromenv"));

        AppConfig d;
        // The options win over the same environment: both name a folder and a port, and the option
        // values are the ones kept; --admin takes no value.
        QCOMPARE(AppConfig::parse({"--folder", "/tmp/x", "--dbhost", "db.example", "--dbport",
                                   "3310", "--admin"},
                                  env, d),
                 QString());
        QCOMPARE(d.programfolder, QStringLiteral("/tmp/x"));
        QCOMPARE(d.dbhost, QStringLiteral("db.example"));
        QCOMPARE(d.dbport, 3310);
        QVERIFY(d.admin);

        // parse returns the first problem as one line of text, or an empty string when the options
        // are valid; e is reused because only the text is checked.
        AppConfig e;
        QCOMPARE(AppConfig::parse({"--dbport", "70000"}, {}, e),
                 QStringLiteral("Not a port number: 70000"));
        QCOMPARE(AppConfig::parse({"--dbhost"}, {}, e),
                 QStringLiteral("Missing value after '--dbhost'"));
        QCOMPARE(AppConfig::parse({"--fast"}, {}, e), QStringLiteral("Unknown option '--fast'"));
        // The options of Qt's own application object are its business.
        AppConfig g;
        // Qt's own options, whether in the form -platform offscreen, --style=fusion or -reverse,
        // are skipped rather than rejected, yet an unknown option after them is still reported.
        QCOMPARE(AppConfig::parse(
                     {"-platform", "offscreen", "--folder", "/tmp/x", "--style=fusion", "-reverse"},
                     {}, g),
                 QString());
        QCOMPARE(g.programfolder, QStringLiteral("/tmp/x"));
        QCOMPARE(AppConfig::parse({"-platform", "offscreen", "--folder", "/tmp/x", "--style=fusion",
                                   "-reverse", "--fast"},
                                  {}, g),
                 QStringLiteral("Unknown option '--fast'"));
        // With nothing given at all, the folder ends in /klinkor and the port is 3307.
        AppConfig f;
        QCOMPARE(AppConfig::parse({}, {}, f), QString());
        QVERIFY(f.programfolder.endsWith(QStringLiteral("/klinkor")));
        QCOMPARE(f.dbport, 3307);
    }

    // The options of a program that plays by itself: a bad one is one line that names it.
    void scriptoptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        // The playlist must exist, because parse reports a missing one; a header line is enough,
        // and the file is written once for all the rows.
        const QString list = QDir::temp().filePath("klinkor-options.m3u");
        writefile(list, "#EXTM3U\r\n");
        // A valid host command; most rows add one option to it so that only that option's rule
        // decides the result, and host.mid(2) drops the --login pair.
        const QStringList host = {"--login", "ann", "--host", "music", "--playlist", list};
        QTest::newRow("host") << host + QStringList{"--port",       "6071", "--questions", "3",
                                                    "--start-when", "2",    "--internet"}
                              << QString();
        QTest::newRow("join and bot") << QStringList{"--login",
                                                     "bo",
                                                     "--join",
                                                     "127.0.0.1:6071",
                                                     "--bot",
                                                     "7",
                                                     "--quit-after-results"}
                                      << QString();
        QTest::newRow("trivia host")
            << QStringList{"--login", "ann", "--host", "trivia"} << QString();
        QTest::newRow("mixed host")
            << QStringList{"--login", "ann",           "--host", "mixed",     "--playlist",
                           list,      "--music-share", "2/3",    "--spectate"}
            << QString();
        QTest::newRow("mixed host without playlist")
            << QStringList{"--login", "ann", "--host", "mixed"} << "--host mixed needs --playlist";
        QTest::newRow("another game") << QStringList{"--login", "ann", "--host", "quiz"}
                                      << "--host takes music, trivia or mixed, not: quiz";
        QTest::newRow("share") << host + QStringList{"--music-share", "3/4"}
                               << "--music-share takes 1/2, 1/3 or 2/3, not: 3/4";
        QTest::newRow("share of a music game")
            << host + QStringList{"--music-share", "1/3"} << "--music-share needs --host mixed";
        QTest::newRow("phones") << host + QStringList{"--phones"} << QString();
        QTest::newRow("phones alone")
            << QStringList{"--login", "ann", "--phones"} << "--phones needs --host";
        QTest::newRow("phones in a trivia game")
            << QStringList{"--login", "ann", "--host", "trivia", "--phones"} << QString();
        QTest::newRow("spectate alone")
            << QStringList{"--login", "ann", "--spectate"} << "--spectate needs --host";
        QTest::newRow("no playlist")
            << QStringList{"--login", "ann", "--host", "music"} << "--host music needs --playlist";
        // The playlist check fires even without --login or --host.
        QTest::newRow("missing playlist") << QStringList{"--playlist", "/nonexistent/x.m3u"}
                                          << "No such playlist: /nonexistent/x.m3u";
        QTest::newRow("host without login") << host.mid(2) << "--host and --join need --login";
        QTest::newRow("port") << host + QStringList{"--port", "0"}
                              << "--port takes a number from 1 to 65535, not: 0";
        QTest::newRow("answer time") << host + QStringList{"--answer-time", "x"}
                                     << "--answer-time takes a number from 5 to 60, not: x";
        QTest::newRow("players") << host + QStringList{"--max-players", "6"}
                                 << "--max-players takes a number from 2 to 5, not: 6";
        QTest::newRow("join without port") << QStringList{"--login", "bo", "--join", "somehost"}
                                           << "--join takes HOST:PORT, not: somehost";
        QTest::newRow("both") << host + QStringList{"--join", "h:1"}
                              << "--host and --join cannot go together";
        QTest::newRow("start alone")
            << QStringList{"--start-when", "1"} << "--start-when needs --host";
        QTest::newRow("seed") << QStringList{"--bot", "-1"}
                              << "--bot takes a whole number as its seed, not: -1";
        QTest::newRow("chatter") << QStringList{"--login",        "bo",        "--join",
                                                "127.0.0.1:6071", "--chatter", "3"}
                                 << QString();
        QTest::newRow("chatter too often")
            << QStringList{"--login", "bo", "--join", "127.0.0.1:6071", "--chatter", "0"}
            << "--chatter takes a number from 1 to 3600, not: 0";
        QTest::newRow("chatter outside a game")
            << QStringList{"--login", "bo", "--chatter", "3"} << "--chatter needs --host or --join";
    }
    // Every row runs with KLINKOR_PASSWORD set. A valid row must leave the script active, carry
    // phones exactly when --phones is given, and take the password from the environment. Every
    // valid row has --login, so the same options without that variable must fail with the password
    // message.
    void scriptoptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QProcessEnvironment env;
        env.insert("KLINKOR_PASSWORD", "pw");
        AppConfig c;
        QCOMPARE(AppConfig::parse(arguments, env, c), error);
        if (!error.isEmpty())
            return;
        QVERIFY(c.script.active());
        QCOMPARE(c.script.hostsettings({}).phones, arguments.contains("--phones"));
        QCOMPARE(c.script.password, QStringLiteral("pw"));
        // The password never comes from the command line.
        AppConfig d;
        QCOMPARE(AppConfig::parse(arguments, {}, d),
                 QStringLiteral("--login needs the password in KLINKOR_PASSWORD"));
    }

    // A first run: no buttons stored yet.
    void firstrun() {
        // NT 6.1 gives code 9, so a first run shows the controls message and then the advice, in
        // that order.
        TestApp t(OsVersion{P::winnt, 6, 1});
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        QCOMPARE(t.dialogs->texts(), QStringList({contols, osadvicetext(9, vista)}));
        QCOMPARE(lobby->windowTitle(), QStringLiteral("Klinkor Online v4"));
        // Only the problems, info and login tabs are enabled before login; the loop checks all
        // nine captions by index, so the tab order is fixed too.
        QCOMPARE(control<QTabWidget>(*lobby, "SSTab1")->currentIndex(), int(frmmulti::tablogin));
        const QList<int> open = {frmmulti::tabproblems, frmmulti::tabinfo, frmmulti::tablogin};
        const QStringList captions = {"Host game", "Join game",  "Problems", "Info", "Controls",
                                      "Expand db", "High score", "Lobby",    "Login"};
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(control<QTabWidget>(*lobby, "SSTab1")->tabText(i), captions.at(i));
            QCOMPARE(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(i), open.contains(i));
        }
        // The design keys stay; nothing is copied to the player.
        QCOMPARE(control<QLineEdit>(*lobby, "txtbutton1")->text(), QStringLiteral("h"));
        QCOMPARE(control<QLineEdit>(*lobby, "txtbutton4")->text(), QStringLiteral("l"));
        QCOMPARE(t.app->game().players[0].key1, QString());
        QCOMPARE(t.app->game().gametype, QStringLiteral("music"));
        QCOMPARE(t.app->game().roundtype, QStringLiteral("music"));
        QCOMPARE(int(t.app->game().keyboardon), 1);
        QCOMPARE(int(t.app->game().joystickon), 0);
        QCOMPARE(control<QListWidget>(*lobby, "List1")->count(), 242);
        QVERIFY(control<QLineEdit>(*lobby, "txtusrlogin")->text().isEmpty());
        QVERIFY(control<QGroupBox>(*lobby, "frmnewusr")->isHidden());
    }

    // The player sees the lobby first: its first frame is painted before the boxes of a
    // first run open, and they come all the same, in their order, before the start ends.
    void paintedbeforeboxes() {
        // LobbyFirstPaint runs its callback at the lobby's first paint, and boxesbefore records
        // how many boxes had been shown by then. QTRY_VERIFY waits because the paint may come
        // after startlobby returns; zero means no box came before the paint, while both boxes
        // still appear by the time startlobby has returned.
        TestApp t(OsVersion{P::winnt, 6, 1});
        size_t boxesbefore = 0;
        LobbyFirstPaint paint([&] { boxesbefore = t.dialogs->shown.size(); });
        QVERIFY(startlobby(*t.app));
        QCOMPARE(t.dialogs->texts(), QStringList({contols, osadvicetext(9, vista)}));
        QTRY_VERIFY(paint.seen);
        QCOMPARE(boxesbefore, size_t(0));
    }

    // A first run shows the advice on Windows only: Vista and the versions the check does
    // not know, never Linux or another system.
    void firstrunadvice_data() {
        QTest::addColumn<OsVersion>("version");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("XP") << OsVersion{P::winnt, 5, 1} << QStringList{contols};
        QTest::newRow("Vista") << OsVersion{P::winnt, 6, 0}
                               << QStringList{contols, osadvicetext(9, vista)};
        QTest::newRow("Windows 10")
            << OsVersion{P::winnt, 10, 0} << QStringList{contols, osadvicetext(0, vista)};
        QTest::newRow("Linux") << OsVersion{P::other, 6, 1} << QStringList{contols};
#ifndef Q_OS_WIN
        // Off Windows, the version this machine reports must give no advice.
        QTest::newRow("this system") << currentosversion() << QStringList{contols};
#endif
    }
    void firstrunadvice() {
        QFETCH(OsVersion, version);
        QFETCH(QStringList, texts);
        TestApp t(version);
        QVERIFY(startlobby(*t.app));
        QCOMPARE(t.dialogs->texts(), texts);
    }

    void storedsettings() {
        TestApp t;
        // The values are kept exactly as written, including a two-digit button and a name with an
        // apostrophe and a backslash; the C++ "\\x" is a single backslash in the file.
        writefile(t.path("settings.ini"), "[controls]\r\ndevice=joystick\r\nbutton1=1\r\n"
                                          "button2=2\r\nbutton3=a\r\nbutton4=15\r\n\r\n[user]\r\n"
                                          "username=O'Brien\\x\r\n");
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        // With stored settings, no first-run box opens.
        QVERIFY(t.dialogs->shown.empty());
        QVERIFY(control<QRadioButton>(*lobby, "optjoystick")->isChecked());
        QCOMPARE(control<QLineEdit>(*lobby, "txtusrlogin")->text(), QStringLiteral("O'Brien\\x"));
        const Player& host = t.app->game().players[0];
        QCOMPARE(QStringList({host.key1, host.key2, host.key3, host.key4}),
                 QStringList({"1", "2", "a", "15"}));
        QCOMPARE(control<QLineEdit>(*lobby, "txtbutton3")->text(), QStringLiteral("a"));
        QCOMPARE(int(t.app->game().keyboardon), 0);
        QCOMPARE(int(t.app->game().joystickon), 1);
    }

    // Settings live where Linux keeps settings ($XDG_CONFIG_HOME/klinkor) and the game's
    // files where it keeps data ($XDG_DATA_HOME/klinkor). A settings.ini that an older
    // version left with the game's files moves once, values and all; one already in the new
    // place wins and the older one stays untouched. A folder named on the command line or in
    // KLINKOR_HOME keeps everything. A file that cannot move is used where it is, and the
    // program says so.
    void settingsplace_data() {
        QTest::addColumn<QStringList>("arguments"); // FOLDER: a folder of the test's own
        QTest::addColumn<bool>("home");             // that folder named in KLINKOR_HOME
        QTest::addColumn<QString>("older");   // keys in data/klinkor/settings.ini, or in FOLDER
        QTest::addColumn<QString>("current"); // keys in config/klinkor/settings.ini; FILE: a
                                              // file where that folder should be
        QTest::addColumn<QString>("used");    // the file read: config, data or folder
        QTest::addColumn<QString>("keys");    // what the lobby then shows
        const QStringList none;
        // "moved": only the older file exists, so it moves to the config folder and is read there.
        QTest::newRow("moved") << none << false << "asdf" << QString() << "config"
                               << "asdf";
        QTest::newRow("moved before") << none << false << QString() << "asdf"
                                      << "config"
                                      << "asdf";
        // "both": the config file wins, and the older qwer file is left as it was.
        QTest::newRow("both") << none << false << "qwer"
                              << "asdf"
                              << "config"
                              << "asdf";
        // "first run": there is no file anywhere, the lobby shows the design keys hjkl, and
        // nothing is read, so expected is empty.
        QTest::newRow("first run") << none << false << QString() << QString() << "config"
                                   << "hjkl";
        QTest::newRow("--folder") << QStringList{"--folder", "FOLDER"} << false << "asdf"
                                  << "qwer"
                                  << "folder"
                                  << "asdf";
        QTest::newRow("KLINKOR_HOME") << none << true << "asdf"
                                      << "qwer"
                                      << "folder"
                                      << "asdf";
        // "cannot move": a plain file stands where the config folder should be, so the older file
        // is read where it is and a warning names both places.
        QTest::newRow("cannot move") << none << false << "asdf"
                                     << "FILE"
                                     << "data"
                                     << "asdf";
    }
    void settingsplace() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, home);
        QFETCH(QString, older);
        QFETCH(QString, current);
        QFETCH(QString, used);
        QFETCH(QString, keys);
        QTemporaryDir root;
        const QDir dir(root.path());
        const QString folder = dir.filePath("games");
        const QString data = dir.filePath("data/klinkor");
        const QString config = dir.filePath("config/klinkor");
        // When a folder is named, by option or by KLINKOR_HOME, the older file sits in that folder
        // rather than in the data folder.
        const bool named = home || !arguments.isEmpty();
        const QString olderplace = named ? folder : data;
        QVERIFY(QDir().mkpath(olderplace));
        if (!older.isEmpty())
            writefile(olderplace + "/settings.ini", settingswith(older));
        if (current == QLatin1String("FILE")) {
            QVERIFY(QDir().mkpath(dir.filePath("config")));
            // A file at the config path makes it impossible to create that folder.
            writefile(config, "not a folder");
        } else if (!current.isEmpty()) {
            QVERIFY(QDir().mkpath(config));
            writefile(config + "/settings.ini", settingswith(current));
        }
        const QMap<QString, QString> places = {
            {"config", config}, {"data", data}, {"folder", folder}};
        const QString usedfile = places.value(used) + "/settings.ini";
        // hjkl means no settings were read, so the used file must read back empty and no user name
        // is shown.
        const QByteArray expected =
            keys == QLatin1String("hjkl") ? QByteArray() : settingswith(keys);

        // QStandardPaths reads these at every call, so both config and data resolve inside the
        // temporary root until the test ends; parse below already runs under them.
        ScopedEnvironment environment({{"XDG_CONFIG_HOME", dir.filePath("config")},
                                       {"XDG_DATA_HOME", dir.filePath("data")},
                                       {"KLINKOR_HOME", home ? folder : QString()}});
        AppConfig c;
        // replaceInStrings changes arguments in place and turns FOLDER into the real path; only
        // the --folder row uses it.
        QCOMPARE(AppConfig::parse(arguments.replaceInStrings("FOLDER", folder),
                                  QProcessEnvironment::systemEnvironment(), c),
                 QString());
        // Registered before the app starts, so the warning it prints while starting is matched;
        // QTest fails the test if an expected message never comes.
        if (used == QLatin1String("data"))
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable("Cannot make the folder " + config +
                                            "; the settings stay in " + data + "/settings.ini"));
        TestApp t(c);
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        QCOMPARE(t.app->settingsfile(), usedfile);
        QCOMPARE(control<QLineEdit>(*lobby, "txtbutton1")->text() +
                     control<QLineEdit>(*lobby, "txtbutton2")->text() +
                     control<QLineEdit>(*lobby, "txtbutton3")->text() +
                     control<QLineEdit>(*lobby, "txtbutton4")->text(),
                 keys);
        QCOMPARE(control<QLineEdit>(*lobby, "txtusrlogin")->text(),
                 expected.isEmpty() ? QString() : "ann");
        // The file is read back byte for byte, so a move must carry the values and their layout
        // unchanged.
        QCOMPARE(readfile(usedfile), expected);
        // The game's files stay in the program folder.
        QVERIFY(QFile::exists(olderplace + "/start.wav"));
        // A moved file is gone from its old place; what was not read is left as it was.
        const bool moved = used == QLatin1String("config") && current.isEmpty() && !older.isEmpty();
        QCOMPARE(QFile::exists(olderplace + "/settings.ini"), !older.isEmpty() && !moved);
        if (!older.isEmpty() && !moved)
            QCOMPARE(readfile(olderplace + "/settings.ini"), settingswith(older));
        // Whenever the config file was not read and no blocking file stands in its way, it keeps
        // what the test wrote, as in the --folder row, where it keeps qwer.
        if (used != QLatin1String("config") && current != QLatin1String("FILE"))
            QCOMPARE(readfile(config + "/settings.ini"), settingswith(current));
    }

    // Only exactly "joystick" selects the joystick.
    void devicecase() {
        TestApp t;
        // The capital J makes this fail the exact match, so the keyboard is selected.
        writefile(t.path("settings.ini"), "[controls]\r\ndevice=Joystick\r\nbutton1=q\r\n"
                                          "button2=w\r\nbutton3=e\r\nbutton4=r\r\n");
        QVERIFY(startlobby(*t.app));
        QVERIFY(control<QRadioButton>(*t.app->lobby(), "optkeyboard")->isChecked());
        QCOMPARE(int(t.app->game().keyboardon), 1);
    }

    void decimalseparator() {
        // With the default locale set to Dutch, the game's separator becomes a comma; the C locale
        // is set again afterwards so that later tests see it.
        QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
        TestApp t;
        QVERIFY(startlobby(*t.app));
        QCOMPARE(t.app->game().decimalseparator, QStringLiteral(","));
        QLocale::setDefault(QLocale::c());
    }

    void newuserframeandhint() {
        TestApp t;
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        // Label17 opens the new-user frame and Command7 hides it again; the dialogs are cleared
        // first so that only the hint from Label16 is compared.
        lobby->Label17_Click();
        QVERIFY(!control<QGroupBox>(*lobby, "frmnewusr")->isHidden());
        lobby->Command7_Click();
        QVERIFY(control<QGroupBox>(*lobby, "frmnewusr")->isHidden());
        t.dialogs->clear();
        lobby->Label16_Click();
        QCOMPARE(t.dialogs->texts(),
                 QStringList{"mail to: help@klinkor.test topic: 'lost password' + userID  to "
                             "request a new password"});
    }

    void exitbeforelogin() {
        TestApp t;
        QVERIFY(startlobby(*t.app));
        t.app->lobby()->show();
        // Leaving before login ends the program: t.ended is set and the lobby is hidden.
        t.app->lobby()->Command8_Click();
        QVERIFY(t.ended);
        QVERIFY(!t.app->lobby()->isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
