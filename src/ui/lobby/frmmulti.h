#pragma once

#include "core/coro.h"
#include "core/floodlimit.h"
#include "core/hostsettings.h"
#include "core/joinsettings.h"
#include "core/lobbystatements.h"
#include "engine/account.h"
#include "engine/gameclient.h"
#include "engine/hosting.h"
#include "engine/lobbypoll.h"

#include <QPixmap>
#include <QWidget>
#include <map>
#include <memory>
#include <set>

class App;
class ClickLabel;
class ClockTimer;
class Form6;
class GameServer;
class QComboBox;
class QCheckBox;
class DbConnection;
class DbRecordset;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// The lobby window: the first window of the program, alive for the whole run.
class frmmulti : public QWidget {
    Q_OBJECT
  public:
    enum Tab {
        tabhost = 0,
        tabjoin = 1,
        tabproblems = 2,
        tabinfo = 3,
        tabcontrols = 4,
        tabexpanddb = 5,
        tabhighscore = 6,
        tablobby = 7,
        tablogin = 8
    };

    static constexpr const char* programversion = community::programversion;
    static constexpr const char* dbuser = community::dbuser;
    static constexpr const char* dbpassword = community::dbpassword;
    static constexpr const char* dbname = community::dbname;

    explicit frmmulti(App& app);
    ~frmmulti() override;

    void Form_Load();

    // Community database access.
    void opendatabase();
    void CheckError();
    void closeloginrecordset();

    // Accounts.
    // Logs in with this name and password, as the Login button does with the boxes.
    void login(const QString& user, const QString& password);
    void Command5_Click();      // Login
    void cmdcreateuser_Click(); // Create user
    void Label17_Click();       // I am a new user
    void Command7_Click();      // Hide window
    void Label16_Click();       // I forgot my password
    void Command10_Click();     // Exit (lobby)
    void Command8_Click();      // Exit

    // Administration.
    void Command2_Click(); // create
    void Command4_Click(); // create report

    // Hosting.
    void optmusic_Click();
    void opttrivia_Click();
    void optmixed_Click();
    void Command9_Click(); // choose the M3U file
    void cmdHost_Click();
    // Hosts the game these settings describe, as "Start server" does with the form (which
    // shows them): checks them, publishes an Internet game, listens and opens the game
    // window. False, with the reason told through the dialogs, when no game runs.
    coro::Task<bool> host(HostSettings settings);
    // The game the "Host game" form describes as it is filled in.
    HostSettings hostform() const;
    void cmdStophost_Click();
    // The host left its game by the game window's Exit, which stopped the server.
    void hostleftgame();
    // "Stop server": the players told, the row retired, the listener closed. A program that
    // is ending only retires the row and closes the listener, and shows no box.
    void stophosting(bool ending);
    void loadadvertisements();

    // Controls tab.
    void optkeyboard_Click();
    void optjoystick_Click();
    void cmdchangebuttons_Click();
    // The App's key window, once opened.
    Form6* controllerwindow() const;
    // The answer inputs the key window chose, in txtbutton1..4.
    void showkeys(const QStringList& keys);

    void SSTab1_Click(int tab);

    // Lobby tab. Leaving the lobby marks the user elsewhere in the database (when the
    // user was in it) and stops the poll; ending the program leaves the lobby too, so no
    // one stays listed in it.
    void enterlobby();
    // A program that is ending writes its leave beside the window, so that a database
    // that does not answer cannot hold the end up.
    void leavelobby(bool ending = false);
    void cmdlobbysend_Click(); // Send (and Enter in the chat line)
    // Starts a poll of the chat and the users in the lobby beside the window, unless one
    // runs; the boxes are brought up to date when it ends (pollended).
    void tmrlobbychat_Timer();
    bool polling() const { return polling_; }
    void controleeropsysteemberichten();
    void Command12_Click(); // Clear all
    // Lines sent to the lobby: a burst of this many, then one a second. A line beyond
    // that stays in the input with a note.
    static constexpr int chatburst = 5;
    static constexpr int chatintervalms = 1000;

    // The ignore list of this copy: the chat lines of these users are not shown here.
    // Kept in settings.ini; a user is ignored or no longer by a right click on the name in
    // "Users in lobby section".
    bool isignored(const QString& username) const;
    void ignoreuser(const QString& username);
    void stopignoring(const QString& username);
    // The menu of a right click at pos (viewport coordinates) in txtlobbyonline: "Ignore"
    // or "Stop ignoring" for the user on that line; null where no user is.
    std::unique_ptr<QMenu> onlineusermenu(const QPoint& pos);

    // Problems tab.
    void Command3_Click(); // Send the report
    void Label8_Click();   // prepared e-mail

    static constexpr int lobbypollms = 1200;
    // A poll the database has not answered for this long (or that failed to reach it)
    // puts the line databasesilent under the chat until a poll is answered again.
    static constexpr int dbsilencems = 5000;
    static const QString databasesilent;
    // A line in the chat, once, when the lobby's connection moved to another server of
    // the community database (a cluster's node that went away).
    static const QString servermoved;
    // How often the host of an Internet game refreshes its row in the directory.
    static constexpr int serverseenms = Hosting::serverseenms;
    // Chat lines kept on the screen; older ones scroll out.
    static constexpr int chatlineskept = 500;
    // The longest chat line that is sent.
    static constexpr int chatlinemax = 255;
    // What the account columns hold (the database refuses longer names and addresses).
    static constexpr int usernamemax = 255;
    static constexpr int emailmax = 255;
    // What the report columns hold.
    static constexpr int reportusernamemax = 25;
    static constexpr int reportemailmax = 35;
    static constexpr int reportmessagemax = 250;
    // What a submitted question may hold: the question column is TEXT, far more than a
    // question needs, and each answer column VARCHAR(255).
    static constexpr int triviaquestionmax = 1000;
    static constexpr int triviaanswermax = 255;
    static constexpr int triviaanswerboxes = 12;
    // Grid widths are reckoned in twips, as the lists have always been laid out.
    static constexpr int twipsperpixel = 15;

    // The flag picture of a country position (242: unknown country).
    QPixmap flag(int position) const;
    // The App's game objects, as the lobby has always named them.
    GameServer& gameserver() const;
    Hosting& hosting() const;

    void vullanden();
    short zoeklandop(const QString& land);

    // Values set by login, in the App's user. The password is kept only as its md5 hash:
    // the database's routines check it with every write this player makes.
    QString& loggedinuser;
    QString& loggedinhash;
    DbAccount loggedinaccount() const { return {loggedinuser, loggedinhash}; }
    LoggedIn loggedin() const { return {loggedinaccount(), usercountry, usercountrynumber}; }
    QString& usercountry;
    short& usercountrynumber;
    QString chatsince;
    bool inlobby = false;

    // Advertisements for the banner of the game window (the App's, which the window
    // reads): entries 1..21 at indexes 1..21.
    int& adcount;
    QStringList& adlocations;
    QStringList& adurls;

    std::unique_ptr<DbRecordset> myrslogin;

    // ---- Join game tab (frmmulti_join.cpp) ----
    void txthostnaam_KeyPress(); // the address is being typed by hand
    void Command1_Click();       // Connect
    // The game the "Join game" tab describes as it is filled in.
    JoinSettings joinform() const;
    GameClient& gameclient() const;
    // The connection to a game broke: asks "Connection lost. Rejoin?"; Yes joins the same
    // game again at once, No goes back to the lobby.
    void offerrejoin();
    // Joins the game of the lost connection again: the same address and port, and no
    // password asked again (the game's private password was checked when it was joined).
    void rejoin();
    // The player left its game by the game window's Exit.
    void playerleftgame();
    QString manualaddress = QStringLiteral("no");
    // The server list.
    void chkPublic_Click();     // Music servers
    void chkprivate_Click();    // Trivia servers
    void chkpingtime_Click();   // Show ping time
    void cmdVernieuwen_Click(); // Refresh list
    void toonlijstmuziek();
    void toonlijsttrivia();
    void loadserverlist();
    // Runs the current list query into fgData (row 0 and column 0 are the fixed header
    // row and column).
    void runquerytogrid();
    void fgData_Click(); // a server picked in the list
    QString listquery;   // the list chosen last, reused by "Refresh list"

    // ---- Expand db and High score tabs (frmmulti_trivia.cpp) ----
    void Combo1_Click(); // the number of answers chosen
    void cmdPostQuestion_Click();
    void cmdrefreshlist2_Click();
    void toonlijsttriviascores();
    void toonlijsttriviaposters();
    void breedteshighscoreinstellen();
    // The record tables: the query run into fgdata2 and fgdata3 as runquerytogrid runs
    // the server list, without its progress and result texts and its ping column.
    void runquerytogrid2(const QString& query);
    void runquerytogrid3(const QString& query);

  signals:
    // Every text the list shows in lblstatusjoin, as it shows it.
    void joinstatuschanged(const QString& text);
    // A poll of the lobby ended and its results are shown.
    void pollended();
    // A grid shows the rows of its latest fill, the server list its status.
    void gridfilled(QTableWidget* grid);
    // "Host game" has ended: the game window is open and the server listens, or not.
    void hostended(bool listening);

  private:
    // The window's controls, each named after its member (see named()), by which tests
    // find them.

    QTabWidget* SSTab1 = nullptr;

    // Login tab, with the administrator's buttons.
    QGroupBox* frmusrlogin = nullptr;
    QLineEdit* txtusrlogin = nullptr;
    QLineEdit* txtusrpassword = nullptr;
    QPushButton* Command5 = nullptr;
    QLabel* lblstatuslogin = nullptr;
    ClickLabel* Label17 = nullptr;
    ClickLabel* Label16 = nullptr;
    QGroupBox* frmnewusr = nullptr;
    QLineEdit* txtnewusrlogin = nullptr;
    QLineEdit* txtnewusrpassword = nullptr;
    QLineEdit* txtnewusremail = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* cmdcreateuser = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* Command8 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command4 = nullptr;

    // Controls tab.
    QRadioButton* optkeyboard = nullptr;
    QRadioButton* optjoystick = nullptr;
    QLabel* lbljoystick = nullptr;
    QLineEdit* txtbutton1 = nullptr;
    QLineEdit* txtbutton2 = nullptr;
    QLineEdit* txtbutton3 = nullptr;
    QLineEdit* txtbutton4 = nullptr;
    QPushButton* cmdchangebuttons = nullptr;

    // Lobby tab.
    QPlainTextEdit* txtlobbychat = nullptr;
    QPlainTextEdit* txtlobbyonline = nullptr;
    QLineEdit* txtlobbysturen = nullptr;
    QPushButton* cmdlobbysend = nullptr;
    QPlainTextEdit* txtsystemmessages = nullptr;
    QPushButton* Command12 = nullptr;
    QPushButton* Command10 = nullptr; // Exit
    QLabel* lbllobbynote = nullptr;
    ClockTimer* tmrlobbychat = nullptr;
    ClockTimer* tmrdbsilence = nullptr;

    // Problems tab.
    QLineEdit* txtrepusername = nullptr;
    QLineEdit* txtrepemail = nullptr;
    QPlainTextEdit* txtrepdescription = nullptr;
    QPushButton* Command3 = nullptr;
    ClickLabel* Label8 = nullptr;

    // Host game tab.
    QRadioButton* optmusic = nullptr;
    QRadioButton* opttrivia = nullptr;
    QRadioButton* optmixed = nullptr;
    QLineEdit* txtserverinfo = nullptr;
    QGroupBox* frmhostmusic = nullptr;
    QLineEdit* txtpad = nullptr;
    QPushButton* Command9 = nullptr;
    QRadioButton* optinternet = nullptr;
    QRadioButton* optlan = nullptr;
    QLineEdit* txtserverip = nullptr;
    QLineEdit* txtserverport = nullptr;
    QLineEdit* txtserverpassword = nullptr;
    QComboBox* cmdservermaxplayers = nullptr;
    QComboBox* cmbtijd = nullptr;
    QComboBox* cmbaantalvragen = nullptr;
    QPushButton* cmdHost = nullptr;
    QPushButton* cmdStophost = nullptr;
    QLabel* lblstatushost = nullptr;
    // On while this copy's game is published: refreshes the row's lastseen (the hosting's).
    ClockTimer* tmrserverseen = nullptr;
    // A mixed game: the share of music questions ("1/2", "1/3", "2/3" as item data).
    QComboBox* cmbmusicshare = nullptr;
    // "Host only, do not play": the host runs the game without a player of its own.
    QCheckBox* chkhostonly = nullptr;
    QCheckBox* chkphones = nullptr;

    // Join game tab.
    QLineEdit* txthostnaam = nullptr;
    QLineEdit* txthostport = nullptr;
    QLineEdit* txtmetpaswoord = nullptr; // hidden: "yes" for a private server
    QPushButton* Command1 = nullptr;     // Connect
    QLabel* lblstatusjoin = nullptr;
    QCheckBox* chkPublic = nullptr;
    QCheckBox* chkprivate = nullptr;
    QCheckBox* chkpingtime = nullptr;
    QTableWidget* fgData = nullptr;
    QPushButton* cmdVernieuwen = nullptr;
    QLabel* lblstatus = nullptr;

    // Expand db and High score tabs.
    QLineEdit* txtpostquestion = nullptr;
    QComboBox* Combo1 = nullptr;
    QLineEdit* txtpostanswers[triviaanswerboxes] = {};
    QPushButton* cmdPostQuestion = nullptr;
    QLabel* lblscoreaantalindatabase = nullptr;   // questions in the bank
    QLabel* lblscoreaantalzonderrecord = nullptr; // questions with a record
    QLabel* lblscoreaantalmetrecord = nullptr;    // questions without a record
    QTableWidget* fgdata2 = nullptr;
    QTableWidget* fgdata3 = nullptr;
    QPushButton* cmdrefreshlist2 = nullptr;

    // The window is made with the login tab alone, all its first frame shows; the other
    // tabs' pages are made when it loads, once that frame is on the screen.
    void buildpages();
    bool pagesbuilt_ = false;
    QWidget* buildlogintab();
    QWidget* buildcontrolstab();
    QWidget* buildinfotab();
    QWidget* buildlobbytab();
    QWidget* buildproblemstab();
    QWidget* buildhosttab();
    void sethostformenabled(bool enabled);
    // The description, playlist, server type and network of the last server started, kept
    // in settings.ini ("host").
    void loadhostsettings();
    void savehostsettings(const HostSettings& settings);
    void showhostsettings(const HostSettings& settings);
    void showkind(const QString& kind);
    void settabsenabled(bool enabled);
    void versioncheck();
    // Login found the community database out of reach: says where and why.
    void databaseunreachable();
    QString readsetting(const QString& section, const QString& key);
    void writesetting(const QString& section, const QString& key, const QString& value);
    void execute(const QString& statement);

    // The chat as far as it is shown: the highest message id, and the ids near it that
    // are on the screen, so that a message committed after a higher one is still shown
    // once and only once.
    qint64 lastchatid_ = 0;
    std::set<qint64> recentchatids_;
    bool polling_ = false;
    int servermoves_ = 0; // of the lobby's connection, as last said
    void startpoll(bool online);
    void pollresult(const LobbyPollResult& result);
    void controleeropberichten(const LobbyPollResult& result);
    void controleeroponlinegebruikers(const QStringList& users);
    void databasesilence();
    // A chat line's send has ended: the input is emptied when it went, and the line comes
    // back into an empty input when it was refused.
    void chatsent(const QString& line, const ChatSendResult& result);
    // Says once that the lobby's connection moved, when `moves` has grown.
    void notemoves(int moves);
    void showlines(QPlainTextEdit* box, const QStringList& lines);
    FloodLimit sendlimit_{chatburst, chatintervalms};
    QStringList ignored_;
    QStringList onlineusers_; // the names in txtlobbyonline, line by line
    void loadignored();
    void saveignored();

    App& app_;
    // The administrator's connection for "create" and "create report"; its account is
    // asked for when first needed and never stored.
    std::unique_ptr<DbConnection> admindb_;
    DbConnection* adminconnection();
    // Runs the statements on it, each error shown (and the last one again `extrachecks`
    // times, as "create report" checks once more at the end).
    void administer(const QStringList& statements, int extrachecks = 0);

    // ---- Join game tab (frmmulti_join.cpp) ----
    QWidget* buildjointab();
    void clientended(GameClient::End reason);
    void joingametab();
    void setjoinstatus(const QString& text);
    // Runs query into grid; with serverlist, as the server list: with the progress and
    // result texts in lblstatusjoin and the ping column.
    // Fills the grid with the rows of the query's statements once they come (gridfilled
    // follows); sayerror shows a failure's error in a box too.
    coro::Job fillgrid(QTableWidget* grid, QString query, bool serverlist, bool sayerror = false);
    QFuture<DbResult> readgrid(const QStringList& statements);
    // What a fill found, for its end.
    struct GridFill {
        int generation = 0;
        bool serverlist = false, failed = false, pinging = false;
        int count = 0;
        long long affected = 0;
        double seconds = 0;
        QStringList pingaddresses;
    };
    // The ping times of a server list when asked for (awaited beside the window), then the
    // columns fitted and the status; a newer fill meanwhile ends it.
    coro::Task<> finishgrid(QTableWidget* grid, GridFill fill);
    void putcell(QTableWidget* grid, int row, int column, const QString& text);
    // Each fill of a grid gets a number; a fill that finds a newer one of its grid begun
    // while it let events run leaves that grid to the newer one.
    std::map<const QTableWidget*, int> fillgenerations_;

    // ---- Expand db and High score tabs (frmmulti_trivia.cpp) ----
    QWidget* buildexpanddbtab();
    QWidget* buildhighscoretab();
};
