/*
 * Builds and runs the multiplayer front window: a tab widget where a player logs in or registers
 * against the community database, then hosts a game server, sets input controls or moves between
 * tabs. The login tab and a few others start usable; the rest are enabled only after a login query
 * finds exactly one matching account. Hosting checks the form and the playlist, then registers the
 * server in the klmp_servers directory for Internet games and opens a listening GameServer and a
 * fresh game window. The callbacks given to the server in the constructor keep the directory row's
 * player count current while hosting. Settings are read from and written to the INI settings file;
 * a failure in either becomes a warning dialog.
 */
#include "frmmulti.h"

#include "app/app.h"
#include "extras/oscheck.h"
#include "extras/startuphelpers.h"
#include "game/form1.h"
#include "game/m3u.h"
#include "game/songdraw.h"
#include "input/form6.h"
#include "input/inifile.h"
#include "lobby/clicklabel.h"
#include "lobby/countries.h"
#include "lobby/lobbystatements.h"
#include "lobby/sqlquote.h"
#include "net/gameserver.h"
#include "platform/clock.h"
#include "platform/cursor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// The directory and report tables as the administration commands recreate them; the
// same definitions as db/schema.sql.
const char* const createservers = "CREATE TABLE klmp_servers ("
                                  "serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY, "
                                  "IPaddress CHAR(20) NOT NULL,"
                                  "IPport CHAR(20) NOT NULL,"
                                  "IPping CHAR(20) NOT NULL,"
                                  "user CHAR(25) NOT NULL,"
                                  "description CHAR(40) NOT NULL,"
                                  "curPlayers CHAR(2) NOT NULL,"
                                  "maxPlayers CHAR(2) NOT NULL,"
                                  "version CHAR(20) NOT NULL,"
                                  "starttime CHAR(20) ,"
                                  "serverpassword CHAR(20) ,"
                                  "active CHAR(1) ,"
                                  "startdate CHAR(20),"
                                  "country VARCHAR(100),"
                                  "gtype VARCHAR(10),"
                                  "password VARCHAR(3),"
                                  "quizlength VARCHAR(10),"
                                  "KEY serveraddress (IPaddress, IPport))";

// Recreates the problem-report table; used only by the administration button Command4, which first
// drops the existing table.
const char* const createreports = "CREATE TABLE klmp_reports ("
                                  "serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY, "
                                  "username CHAR(25) NOT NULL,"
                                  "emailaddress CHAR(35) NOT NULL,"
                                  "message CHAR(250) NOT NULL,"
                                  "date CHAR(20) NOT NULL,"
                                  "version VARCHAR(20))";

// Builds a plain label for a form row; the layout it is added to takes ownership.
QLabel* caption(const QString& text) {
    return new QLabel(text);
}

} // namespace

// Builds every tab, wires the game server to this window, and leaves only the always-open tabs
// usable until login; the GameServer is owned here through server_ and lives as long as the
// window.
frmmulti::frmmulti(App& app)
    : app_(app), imglandenlijst(flagimagelist(app.config().flagfolder)),
      server_(std::make_unique<GameServer>(app.game(), app.clock())) {
    // Everything from here on assumes app_ outlives this window, because the lambdas below capture
    // this and reach the game, clock and database through it.
    setWindowTitle(QStringLiteral("Klinkor Online v4"));
    // ---- Game server: its window and its line in the directory ----
    server_->setview([this]() -> ServerView* {
        Form1* window = app_.gamewindow();
        return window && app_.game().isserver == 1 ? window : nullptr;
    });
    // Each player count change rewrites the directory row found by the address and port boxes as
    // they read now. The host form is disabled while serving, so these boxes still hold the values
    // the server was started with.
    server_->setdirectory([this](const PlayerCount& update) {
        const QString address = txtserverip->text();
        const QString port = txtserverport->text();
        switch (update.change) {
        case PlayerCount::Change::joined:
            execute(playerjoinedstatement(address, port));
            break;
        case PlayerCount::Change::left:
            execute(playerleftstatement(address, port));
            break;
        case PlayerCount::Change::counted:
            execute(playercountstatement(update.count, address, port));
            break;
        }
        // Any database error from the update is reported once, after whichever statement ran.
        CheckError();
    });
    // The lobby poll timer runs on the application's clock with period lobbypollms and drives
    // tmrlobbychat_Timer.
    tmrlobbychat = new ClockTimer(app.clock(), lobbypollms, this);
    connect(tmrlobbychat, &ClockTimer::tick, this, &frmmulti::tmrlobbychat_Timer);

    SSTab1 = new QTabWidget(this);
    // The caption order must match the tab constants, because the loop below picks each page by
    // comparing its index with those constants.
    const QStringList captions = {
        QStringLiteral("Host game"),  QStringLiteral("Join game"), QStringLiteral("Problems"),
        QStringLiteral("Info"),       QStringLiteral("Controls"),  QStringLiteral("Expand db"),
        QStringLiteral("High score"), QStringLiteral("Lobby"),     QStringLiteral("Login")};
    for (int i = 0; i < captions.size(); ++i) {
        QWidget* page = nullptr;
        switch (i) {
        case tabinfo:
            page = buildinfotab();
            break;
        case tabcontrols:
            page = buildcontrolstab();
            break;
        case tablobby:
            page = buildlobbytab();
            break;
        case tabproblems:
            page = buildproblemstab();
            break;
        case tablogin:
            page = buildlogintab();
            break;
        case tabhost:
            page = buildhosttab();
            break;
        case tabjoin:
            page = buildjointab();
            break;
        // Tabs without a builder of their own (such as Expand db and High score) get an empty
        // page, so the indexes of later tabs stay in step with the constants.
        default:
            page = new QWidget;
            break;
        }
        SSTab1->addTab(page, captions.at(i));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    // Starting size of the window; the layouts place the tab widget inside it.
    resize(820, 560);

    // Nothing but the login is usable until a player has logged in, even while the
    // start-up boxes are still open.
    SSTab1->setCurrentIndex(tablogin);
    settabsenabled(false);
    // The tab-change handler is connected last, so the initial setCurrentIndex above does not run
    // SSTab1_Click, which would enter or leave the lobby during construction.
    connect(SSTab1, &QTabWidget::currentChanged, this, &frmmulti::SSTab1_Click);
}

frmmulti::~frmmulti() = default;

// Builds the login tab: a login form, the status line, links to registration and password help,
// the Exit button, admin-only table buttons, and a registration panel that stays hidden until
// asked for.
QWidget* frmmulti::buildlogintab() {
    auto* page = new QWidget;

    frmusrlogin =
        new QGroupBox(QStringLiteral("Log in with your account before you can join/host a game"));
    txtusrlogin = new QLineEdit;
    txtusrpassword = new QLineEdit;
    // Both password boxes echo as dots; their text still goes verbatim into the md5() call of the
    // query.
    txtusrpassword->setEchoMode(QLineEdit::Password);
    Command5 = new QPushButton(QStringLiteral("Login"));
    auto* loginform = new QGridLayout(frmusrlogin);
    loginform->addWidget(caption(QStringLiteral("Username:")), 0, 0);
    loginform->addWidget(txtusrlogin, 0, 1);
    loginform->addWidget(caption(QStringLiteral("Password:")), 1, 0);
    loginform->addWidget(txtusrpassword, 1, 1);
    loginform->addWidget(Command5, 2, 1, Qt::AlignRight);

    lblstatuslogin = new QLabel(QStringLiteral("No user logged into the system"));
    lblstatuslogin->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* hint =
        new QLabel(QStringLiteral("Did you know?\nYour username and password automatically "
                                  "apply to Klinkor but also to our forum (bulletin "
                                  "board)"));
    hint->setWordWrap(true);
    // The two ClickLabels act as links: Label17 shows the registration panel and Label16 shows how
    // to request a new password.
    Label17 = new ClickLabel(QStringLiteral("-- I am a new user, create username and password --"));
    Label16 = new ClickLabel(QStringLiteral("-- I forgot my password --"));
    Command8 = new QPushButton(QStringLiteral("Exit"));

    frmnewusr = new QGroupBox(QStringLiteral("New user"));
    txtnewusrlogin = new QLineEdit;
    txtnewusrpassword = new QLineEdit;
    txtnewusrpassword->setEchoMode(QLineEdit::Password);
    txtnewusremail = new QLineEdit;
    // List1 is filled with the country names by vullanden in Form_Load; a selected row becomes the
    // new account's country.
    List1 = new QListWidget;
    cmdcreateuser = new QPushButton(QStringLiteral("Create user"));
    Command7 = new QPushButton(QStringLiteral("Hide window"));
    auto* newform = new QGridLayout(frmnewusr);
    newform->addWidget(caption(QStringLiteral("Username:*")), 0, 0);
    newform->addWidget(txtnewusrlogin, 0, 1);
    newform->addWidget(caption(QStringLiteral("Password:*")), 1, 0);
    newform->addWidget(txtnewusrpassword, 1, 1);
    newform->addWidget(caption(QStringLiteral("Email:*")), 2, 0);
    newform->addWidget(txtnewusremail, 2, 1);
    newform->addWidget(caption(QStringLiteral("Country:*")), 3, 0, Qt::AlignTop);
    newform->addWidget(List1, 3, 1);
    newform->addWidget(caption(QStringLiteral("* = required")), 4, 0, 1, 2);
    auto* newbuttons = new QHBoxLayout;
    newbuttons->addStretch();
    newbuttons->addWidget(cmdcreateuser);
    newbuttons->addWidget(Command7);
    newform->addLayout(newbuttons, 5, 0, 1, 2);
    // The registration panel starts hidden; Label17 shows it and Command7 hides it again.
    frmnewusr->setVisible(false);

    Command2 = new QPushButton(QStringLiteral("create"));
    Command4 = new QPushButton(QStringLiteral("create report"));
    // The table-rebuilding buttons exist for every user but are shown only when the configuration
    // has admin set.
    Command2->setVisible(app_.config().admin);
    Command4->setVisible(app_.config().admin);

    auto* left = new QVBoxLayout;
    left->addWidget(frmusrlogin);
    left->addWidget(lblstatuslogin);
    left->addSpacing(8);
    left->addWidget(hint);
    left->addSpacing(8);
    left->addWidget(Label17);
    left->addWidget(Label16);
    left->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Command2);
    bottom->addWidget(Command4);
    bottom->addStretch();
    bottom->addWidget(Command8);
    left->addLayout(bottom);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left, 1);
    layout->addWidget(frmnewusr, 1);

    connect(Command5, &QPushButton::clicked, this, &frmmulti::Command5_Click);
    // Pressing Enter in the password box logs in just as the Login button does.
    connect(txtusrpassword, &QLineEdit::returnPressed, this, &frmmulti::Command5_Click);
    connect(cmdcreateuser, &QPushButton::clicked, this, &frmmulti::cmdcreateuser_Click);
    connect(Label17, &ClickLabel::clicked, this, &frmmulti::Label17_Click);
    connect(Label16, &ClickLabel::clicked, this, &frmmulti::Label16_Click);
    connect(Command7, &QPushButton::clicked, this, &frmmulti::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &frmmulti::Command8_Click);
    connect(Command2, &QPushButton::clicked, this, &frmmulti::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &frmmulti::Command4_Click);
    return page;
}

// Builds the host tab: server type and network choices, the directory description, address, port,
// password and game limits, the playlist picker, and the start and stop buttons.
QWidget* frmmulti::buildhosttab() {
    auto* page = new QWidget;

    auto* kind = new QGroupBox(QStringLiteral("Server type"));
    optmusic = new QRadioButton(QStringLiteral("Music server"));
    opttrivia = new QRadioButton(QStringLiteral("Trivia server"));
    optmixed = new QRadioButton(QStringLiteral("Mixed server"));
    // Music is the default type, matching gametype and roundtype "music" as set in Form_Load.
    optmusic->setChecked(true);
    // Trivia games come with the trivia bank; until then only music is hosted.
    opttrivia->setEnabled(false);
    auto* kindlayout = new QVBoxLayout(kind);
    kindlayout->addWidget(optmusic);
    kindlayout->addWidget(opttrivia);
    kindlayout->addWidget(optmixed);

    auto* network = new QGroupBox(QStringLiteral("Network"));
    optinternet = new QRadioButton(QStringLiteral("Internet game"));
    optlan = new QRadioButton(QStringLiteral("LAN game"));
    // Internet is the default; cmdHost_Click switches to LAN on its own for addresses starting
    // with 192.
    optinternet->setChecked(true);
    auto* networklayout = new QVBoxLayout(network);
    networklayout->addWidget(optinternet);
    networklayout->addWidget(optlan);
    auto* lanhint =
        new QLabel(QStringLiteral(" (no registration to Klinkor server, provide clients your IP)"));
    lanhint->setWordWrap(true);
    networklayout->addWidget(lanhint);

    txtserverinfo = new QLineEdit;
    // 40 characters is the width of the description column in klmp_servers, so a full entry still
    // fits the directory row.
    txtserverinfo->setMaxLength(40);
    auto* infohint = new QLabel(QStringLiteral("What other users see before they connect to your "
                                               "server.  Playlist information is recommended.\n"
                                               "Use only plain text, no punctiation"));
    infohint->setWordWrap(true);

    frmhostmusic = new QGroupBox(QStringLiteral("Music settings"));
    txtpad = new QLineEdit;
    // The playlist path can only be set through the Browse button, which also stores it in the
    // game state.
    txtpad->setReadOnly(true);
    Command9 = new QPushButton(QStringLiteral("Browse..."));
    auto* musiclayout = new QGridLayout(frmhostmusic);
    musiclayout->addWidget(new QLabel(QStringLiteral("Select your M3U file")), 0, 0, 1, 2);
    musiclayout->addWidget(txtpad, 1, 0);
    musiclayout->addWidget(Command9, 1, 1);
    musiclayout->addWidget(new QLabel(QStringLiteral("(only use MP3 files, not wma, avi, ...)")), 2,
                           0, 1, 2);
    musiclayout->addWidget(new QLabel(QStringLiteral("Make sure there are no dead links in your "
                                                     "m3u and that all mp3s are playable.")),
                           3, 0, 1, 2);

    txtserverip = new QLineEdit(QStringLiteral("0.0.0.0"));
    // 20 characters matches the IPaddress column width in klmp_servers.
    txtserverip->setMaxLength(20);
    // Letters and most punctuation cannot be typed into the address.
    txtserverip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x{3A}-\\x{5A}\\x{61}-\\x{7D}]*")), txtserverip));
    txtserverport = new QLineEdit(QStringLiteral("6060"));
    // Five digits are enough for the largest port, 65535; cmdHost_Click still checks the range.
    txtserverport->setMaxLength(5);
    txtserverpassword = new QLineEdit;
    // Matches the 20-character serverpassword column in the directory table.
    txtserverpassword->setMaxLength(20);
    cmdservermaxplayers = new QComboBox;
    cmdservermaxplayers->addItems({"2", "3", "4", "5"});
    // The default of 4 is also the value used when the chosen text cannot be parsed in
    // cmdHost_Click.
    cmdservermaxplayers->setCurrentText(QStringLiteral("4"));
    cmbtijd = new QComboBox;
    cmbtijd->addItems({"10", "15", "20"});
    // Answer time in seconds; optmusic_Click and opttrivia_Click reset it to 10 and 15, and
    // cmdHost_Click derives the clip size from it.
    cmbtijd->setCurrentText(QStringLiteral("10"));
    cmbaantalvragen = new QComboBox;
    cmbaantalvragen->addItems({"50", "100", "150", "200", "250", "300", "400", "500", "unlimited"});
    // Any choice other than "unlimited" sets game.questioncount in cmdHost_Click; "unlimited"
    // leaves it as it was.
    cmbaantalvragen->setCurrentText(QStringLiteral("100"));

    auto* settings = new QGroupBox(QStringLiteral("Server settings"));
    auto* form = new QGridLayout(settings);
    form->addWidget(caption(QStringLiteral("Description:")), 0, 0);
    form->addWidget(txtserverinfo, 0, 1, 1, 3);
    form->addWidget(infohint, 1, 1, 1, 3);
    form->addWidget(caption(QStringLiteral("Server address")), 2, 0);
    form->addWidget(txtserverip, 2, 1);
    form->addWidget(caption(QStringLiteral("Port")), 2, 2);
    form->addWidget(txtserverport, 2, 3);
    form->addWidget(caption(QStringLiteral("Password (optional)")), 3, 0);
    form->addWidget(txtserverpassword, 3, 1);
    form->addWidget(caption(QStringLiteral("Max. players")), 3, 2);
    form->addWidget(cmdservermaxplayers, 3, 3);
    form->addWidget(caption(QStringLiteral("Answer time")), 4, 0);
    form->addWidget(cmbtijd, 4, 1);
    form->addWidget(caption(QStringLiteral("Number of questions")), 4, 2);
    form->addWidget(cmbaantalvragen, 4, 3);

    cmdHost = new QPushButton(QStringLiteral("Start server"));
    cmdStophost = new QPushButton(QStringLiteral("Stop server"));
    // Stop is usable only while a server runs; sethostformenabled keeps it the opposite of the
    // rest of the form.
    cmdStophost->setEnabled(false);
    lblstatushost = new QLabel(QStringLiteral("No server started"));
    lblstatushost->setStyleSheet(QStringLiteral("font-weight: bold;"));

    auto* left = new QVBoxLayout;
    left->addWidget(kind);
    left->addWidget(network);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(settings);
    right->addWidget(frmhostmusic);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblstatushost, 1);
    buttons->addWidget(cmdHost);
    buttons->addWidget(cmdStophost);
    right->addLayout(buttons);
    right->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(optmusic, &QRadioButton::clicked, this, &frmmulti::optmusic_Click);
    connect(opttrivia, &QRadioButton::clicked, this, &frmmulti::opttrivia_Click);
    connect(optmixed, &QRadioButton::clicked, this, &frmmulti::optmixed_Click);
    connect(Command9, &QPushButton::clicked, this, &frmmulti::Command9_Click);
    connect(cmdHost, &QPushButton::clicked, this, &frmmulti::cmdHost_Click);
    connect(cmdStophost, &QPushButton::clicked, this, &frmmulti::cmdStophost_Click);
    return page;
}

// Builds the controls tab: keyboard or joystick as the input device, and the four answer keys
// shown in read-only boxes.
QWidget* frmmulti::buildcontrolstab() {
    auto* page = new QWidget;
    auto* device = new QGroupBox(QStringLiteral("Your current input device"));
    optkeyboard = new QRadioButton(QStringLiteral("Keyboard"));
    optjoystick = new QRadioButton(QStringLiteral("Joystick"));
    // lbljoystick holds the joystick number that cmdchangebuttons_Click passes to the key window.
    lbljoystick = new QLabel(QStringLiteral("1"));
    optkeyboard->setChecked(true);
    auto* devicelayout = new QVBoxLayout(device);
    devicelayout->addWidget(optkeyboard);
    auto* joystickrow = new QHBoxLayout;
    joystickrow->addWidget(optjoystick);
    joystickrow->addWidget(lbljoystick);
    joystickrow->addStretch();
    devicelayout->addLayout(joystickrow);
    devicelayout->addStretch();

    auto* keys = new QGroupBox(QStringLiteral("Controls to play"));
    txtbutton1 = new QLineEdit(QStringLiteral("h"));
    txtbutton2 = new QLineEdit(QStringLiteral("j"));
    txtbutton3 = new QLineEdit(QStringLiteral("k"));
    txtbutton4 = new QLineEdit(QStringLiteral("l"));
    // The key boxes are read-only; keys are changed only through the window this button opens.
    cmdchangebuttons = new QPushButton(QStringLiteral("Change controls"));
    auto* keylayout = new QGridLayout(keys);
    QLineEdit* boxes[] = {txtbutton1, txtbutton2, txtbutton3, txtbutton4};
    // Rows 0 to 3 hold the four answer keys, labelled Answer 1 to Answer 4; the button sits in row
    // 4 and row 5 takes the spare height.
    for (int i = 0; i < 4; ++i) {
        boxes[i]->setReadOnly(true);
        boxes[i]->setMaximumWidth(60);
        keylayout->addWidget(caption(QStringLiteral("Answer %1:").arg(i + 1)), i, 0);
        keylayout->addWidget(boxes[i], i, 1);
    }
    keylayout->addWidget(cmdchangebuttons, 4, 0, 1, 2);
    keylayout->setRowStretch(5, 1);

    auto* layout = new QHBoxLayout(page);
    layout->addWidget(device);
    layout->addWidget(keys);
    connect(optkeyboard, &QRadioButton::clicked, this, &frmmulti::optkeyboard_Click);
    connect(optjoystick, &QRadioButton::clicked, this, &frmmulti::optjoystick_Click);
    connect(cmdchangebuttons, &QPushButton::clicked, this, &frmmulti::cmdchangebuttons_Click);
    return page;
}

// Builds the info tab as one rich-text label describing the game, with the web host and mail
// address from the configuration.
QWidget* frmmulti::buildinfotab() {
    auto* page = new QWidget;
    auto* text = new QLabel(
        QStringLiteral("<h2>Klinkor</h2>"
                       "<p>A quiz game for up to five players over the network.</p>"
                       "<p><b>Music quiz:</b> recognise the song from a short clip and buzz one of "
                       "four answers. A right answer earns as many points as there were whole "
                       "seconds left on the clock.</p>"
                       "<p><b>Trivia quiz:</b> type the answer into the chat line before the clock "
                       "runs out; the fastest time per question is kept as a record.</p>"
                       "<p>Log in with your community account, meet other players in the lobby, "
                       "then host a game on this PC or join one from the server list.</p>"
                       "<p>Web: %1 &nbsp; Mail: %2</p>")
            .arg(app_.config().webhost.toHtmlEscaped(), app_.config().mailaddress.toHtmlEscaped()));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(text);
    return page;
}

// ---- Start-up -------------------------------------------------------------------------

void frmmulti::Form_Load() {
    // Fills the country list first, so a later login can find the user's country in it.
    vullanden();
    RemoveCloseMenuItem(this);

    GameState& game = app_.game();
    // Formats one half in the current locale and keeps the character after the leading zero: "0.5"
    // gives "." and "0,5" gives ",".
    game.decimalseparator = QLocale().toString(0.5).mid(1, 1);

    const QString device = readsetting(QStringLiteral("controls"), QStringLiteral("device"));
    QStringList buttons;
    for (int i = 1; i <= 4; ++i)
        buttons << readsetting(QStringLiteral("controls"), QStringLiteral("button%1").arg(i));
    const QString username = readsetting(QStringLiteral("user"), QStringLiteral("username"));
    if (!username.isEmpty())
        txtusrlogin->setText(username);

    // An empty key means the setting is missing or could not be read (readsetting returns an empty
    // string on failure); then the player is sent to the controls tab and the saved device is
    // ignored.
    if (buttons.contains(QString())) {
        app_.dialogs().message(QStringLiteral("Go to tab 'contols' to change buttons"));
        osadvice(app_.dialogs(), app_.os(), app_.config().vistahelpaddress());
    } else {
        if (device == QLatin1String("joystick"))
            optjoystick->setChecked(true);
        else
            optkeyboard->setChecked(true);
        // Player 0 is the local player; the saved keys become its answer keys and are shown in the
        // controls tab.
        Player& host = game.players[0];
        host.key1 = buttons[0];
        host.key2 = buttons[1];
        host.key3 = buttons[2];
        host.key4 = buttons[3];
        txtbutton1->setText(buttons[0]);
        txtbutton2->setText(buttons[1]);
        txtbutton3->setText(buttons[2]);
        txtbutton4->setText(buttons[3]);
    }

    // Select the login tab before disabling the others, so no disabled tab is ever current.
    SSTab1->setCurrentIndex(tablogin);
    // Login, problems and info are not in settabsenabled's list, so they stay usable.
    settabsenabled(false);

    game.gametype = QStringLiteral("music");
    game.roundtype = QStringLiteral("music");
    // The two flags are always opposite, following whichever device radio button is checked now.
    game.keyboardon = optkeyboard->isChecked() ? 1 : 0;
    game.joystickon = optkeyboard->isChecked() ? 0 : 1;
}

// Enables or disables the six tabs that need a logged-in user; the login, problems and info tabs
// are never touched here.
void frmmulti::settabsenabled(bool enabled) {
    for (int tab : {tabhost, tabjoin, tabcontrols, tabexpanddb, tabhighscore, tablobby})
        SSTab1->setTabEnabled(tab, enabled);
}

// Reads one key from the settings file; a thrown std::exception becomes a warning dialog and an
// empty result, so callers treat a failure like a missing key.
QString frmmulti::readsetting(const QString& section, const QString& key) {
    try {
        return INIread(app_.settingsfile(), section, key);
    } catch (const std::exception& e) {
        app_.dialogs().message(QString::fromStdString(e.what()), QString(), Dialogs::Icon::warning);
        return QString();
    }
}

// Writes one key to the settings file; a failure is shown as a warning and the caller goes on.
void frmmulti::writesetting(const QString& section, const QString& key, const QString& value) {
    try {
        INIwrite(app_.settingsfile(), section, key, value);
    } catch (const std::exception& e) {
        app_.dialogs().message(QString::fromStdString(e.what()), QString(), Dialogs::Icon::warning);
    }
}

// ---- Countries ------------------------------------------------------------------------

void frmmulti::vullanden() {
    List1->addItems(countrylist());
}

// Returns the flag for a country position; a position outside the image list falls back to the
// image stored at countrycount.
QPixmap frmmulti::flag(int position) const {
    return imglandenlijst.value(position, imglandenlijst.value(countrycount));
}

// Finds a country's position among the list's texts, selects that row (clamped to the last row)
// and stores the unclamped position in usercountrynumber, which cmdHost_Click passes to the server
// settings.
short frmmulti::zoeklandop(const QString& land) {
    QStringList texts;
    for (int i = 0; i < List1->count(); ++i)
        texts << List1->item(i)->text();
    const short position = countryposition(texts, land);
    if (List1->count() > 0)
        List1->setCurrentRow(std::min<int>(position, List1->count() - 1));
    usercountrynumber = position;
    return position;
}

// ---- Community database ---------------------------------------------------------------

void frmmulti::opendatabase() {
    DbConnection& db = app_.db();
    if (db.state() != DbConnection::stateclosed)
        return;
    showbusycursor();
    db.open(app_.config().dbhost, QString::fromLatin1(dbuser), QString::fromLatin1(dbpassword),
            QString::fromLatin1(dbname), app_.config().dbport, 0);
    showdefaultcursor();
}

// Shows the connection's current error number and text when the number is non-zero; it reads the
// error state and does not clear it.
void frmmulti::CheckError() {
    const DbError& error = app_.db().error();
    if (error.number != 0)
        app_.dialogs().message(QStringLiteral("Error ") + QString::number(error.number) +
                               QStringLiteral(": ") + error.description);
}

// Closes the shared recordset before dropping it, so the next query starts without an open result.
void frmmulti::closeloginrecordset() {
    if (myrslogin)
        myrslogin->close();
    myrslogin.reset();
}

// Runs a statement whose result is not needed; errors stay on the connection for CheckError to
// report.
void frmmulti::execute(const QString& statement) {
    app_.db().execute(statement);
}

// ---- Accounts -------------------------------------------------------------------------

void frmmulti::Command5_Click() {
    closeloginrecordset();
    opendatabase();
    DbConnection& db = app_.db();
    myrslogin =
        db.execute(QStringLiteral("select * from phpbb_users where username = ") +
                   sqltext(txtusrlogin->text()) + QStringLiteral(" and user_password = md5(") +
                   sqltext(txtusrpassword->text()) + QStringLiteral(")"));
    CheckError();
    // Zero rows and duplicate rows are both refused, so an ambiguous name never logs in.
    if (!myrslogin || myrslogin->recordcount() != 1) {
        app_.dialogs().message(
            QStringLiteral("Error, user doesn't exist or password is incorrect"));
        lblstatuslogin->setText(QStringLiteral("This username and password was not found"));
        return;
    }

    myrslogin->movefirst();
    loggedinuser = txtusrlogin->text();
    // user_from holds the country text; zoeklandop turns it into a list row and usercountrynumber,
    // and usercountry is later used in the directory row and the advertisement query.
    usercountry = myrslogin->field(QStringLiteral("user_from")).text();
    zoeklandop(usercountry);
    lblstatuslogin->setText(loggedinuser + QStringLiteral(" is connected with Klinkor server"));
    settabsenabled(true);
    app_.dialogs().message(QStringLiteral("OK, logged into the system"));

    // versioncheck replaces myrslogin with its own query result and may hide the whole tab widget
    // when this version is no longer playable.
    versioncheck();

    const QDateTime now = app_.clock().now();
    const QLocale locale;
    // The date and time are written in the local short format of this PC, not the database's
    // format.
    execute(QStringLiteral("INSERT INTO klmp_logins (username,date, time) VALUES(") +
            sqltext(loggedinuser) + QStringLiteral(",") +
            sqltext(locale.toString(now.date(), QLocale::ShortFormat)) + QStringLiteral(",") +
            sqltext(locale.toString(now.time(), QLocale::ShortFormat)) + QStringLiteral(");"));
    writesetting(QStringLiteral("user"), QStringLiteral("username"), loggedinuser);
    CheckError();

    // The tab widget is hidden only when versioncheck found an essential update, so in that case
    // the lobby is not opened.
    if (!SSTab1->isHidden()) {
        SSTab1->setTabEnabled(tablobby, true);
        SSTab1->setCurrentIndex(tablobby);
    }
}

// Looks up this program version in klmp_versions; status "ok" means an update is advised and "nok"
// means this version may not play, which hides all tabs. Either way chatsince is set from the
// server's clock for the chat.
void frmmulti::versioncheck() {
    DbConnection& db = app_.db();
    myrslogin = db.execute(QStringLiteral("SELECT * , now() FROM klmp_versions Where version = ") +
                           sqltext(QString::fromLatin1(programversion)));
    if (!myrslogin || myrslogin->recordcount() == 0) {
        // No release row for this version: say nothing, but still take the server's clock
        // for the chat.
        if (auto clock = db.execute(QStringLiteral("SELECT now()")); clock && !clock->eof())
            chatsince = clock->field(0).text();
        return;
    }
    myrslogin->movefirst();
    // The query selects every version column and then now(); chatsince comes from the result's
    // column at index 3.
    chatsince = myrslogin->field(3).text();
    const QString status = myrslogin->field(QStringLiteral("status")).text();
    const QString host = app_.config().webhost;
    if (status == QLatin1String("ok")) {
        app_.dialogs().message(QStringLiteral("There is a new update for Klinkor available, this "
                                              "version stays playable for the moment") +
                               QStringLiteral("\r\n") +
                               QStringLiteral("But we recommend you to update (") + host +
                               QStringLiteral(")"));
    } else if (status == QLatin1String("nok")) {
        app_.dialogs().message(QStringLiteral("There is an essential update for Klinkor, this "
                                              "version is not longer playable") +
                               QStringLiteral("\r\n") +
                               QStringLiteral("Please download a new version (") + host +
                               QStringLiteral(")"));
        SSTab1->setVisible(false);
    }
}

// Registers a forum account: all three text fields are required, the name must be unused, and the
// new id is one above the current highest user_id.
void frmmulti::cmdcreateuser_Click() {
    const QString email = txtnewusremail->text();
    const QString username = txtnewusrlogin->text();
    const QString password = txtnewusrpassword->text();
    if (email.isEmpty() || username.isEmpty() || password.isEmpty()) {
        app_.dialogs().message(QStringLiteral("fill in all fields to register"));
        return;
    }
    opendatabase();
    DbConnection& db = app_.db();
    myrslogin = db.execute(QStringLiteral("select * from phpbb_users where username = ") +
                           sqltext(username));
    CheckError();
    // Any error while checking the name stops registration, because inserting without the check
    // could create a second account with the same name.
    if (db.error().number != 0)
        return; // the name could not be checked: registering now might make a twin
    if (myrslogin && myrslogin->recordcount() != 0) {
        app_.dialogs().message(
            QStringLiteral("This username allready exists, please select another one"));
        return;
    }

    closeloginrecordset();
    myrslogin = db.execute(QStringLiteral("select max(user_id) from phpbb_users;"));
    CheckError();
    // With no result row the registration stops without a message.
    if (!myrslogin || myrslogin->eof())
        return;
    myrslogin->movefirst();
    const long long highest = myrslogin->field(0).value.toLongLong();
    // User ids are 16-bit: past 32767 there is no id left to give.
    if (highest >= 32767) {
        app_.dialogs().message(
            QStringLiteral("Registration is closed: every user number has been given out. "
                           "Please mail ") +
                app_.config().mailaddress + QStringLiteral(" to get an account."),
            QString(), Dialogs::Icon::warning);
        return;
    }
    const short newid = static_cast<short>(highest + 1);

    // The chosen country, if any: the current row alone is no choice (the list makes its
    // first row current as soon as it gets the focus).
    const QList<QListWidgetItem*> chosen = List1->selectedItems();
    // With no selected country the account's country is stored as an empty text.
    const QListWidgetItem* country = chosen.isEmpty() ? nullptr : chosen.first();
    execute(QStringLiteral("INSERT INTO phpbb_users (user_id,username,user_password, user_email, "
                           "user_from) VALUES(") +
            QString::number(newid) + QStringLiteral(",") + sqltext(username) +
            QStringLiteral(",md5(") + sqltext(password) + QStringLiteral("),") + sqltext(email) +
            QStringLiteral(",") + sqltext(country ? country->text() : QString()) +
            QStringLiteral(");"));
    CheckError();
    // The thank-you message appears only when the insert left no error on the connection.
    if (db.error().number == 0)
        app_.dialogs().message(QStringLiteral("You are registered, now you have access to the "
                                              "klinkor servers or you can create your own server"),
                               QStringLiteral("Thank you for registering"),
                               Dialogs::Icon::information);
}

void frmmulti::Label17_Click() {
    if (frmnewusr->isHidden())
        frmnewusr->setVisible(true);
}

// Hides the registration panel; the text typed into it is kept.
void frmmulti::Command7_Click() {
    frmnewusr->setVisible(false);
}

void frmmulti::Label16_Click() {
    app_.dialogs().message(QStringLiteral("mail to: ") + app_.config().mailaddress +
                           QStringLiteral(" topic: 'lost password' + userID  to request a new "
                                          "password"));
}

// Leaves the lobby and then runs the same shutdown as the Exit button.
void frmmulti::Command10_Click() {
    leavelobby();
    Command8_Click();
}

// Ends the program: leaves the lobby, closes the key window if one was made, the game window and
// this window, then asks the application to end.
void frmmulti::Command8_Click() {
    // Whichever way the program ends, nobody stays behind in the lobby's user list.
    leavelobby();
    if (form6_)
        closewindow(form6_.get());
    app_.closegamewindow();
    closewindow(this);
    app_.endprogram();
}

// ---- Administration -------------------------------------------------------------------

void frmmulti::Command2_Click() {
    execute(QStringLiteral("DROP TABLE IF EXISTS klmp_servers"));
    CheckError();
    execute(QString::fromLatin1(createservers));
    CheckError();
}

// Empties the report table the same way, through the admin-only create report button.
void frmmulti::Command4_Click() {
    execute(QStringLiteral("DROP TABLE IF EXISTS klmp_reports"));
    CheckError();
    execute(QString::fromLatin1(createreports));
    CheckError();
    CheckError();
}

// ---- Hosting --------------------------------------------------------------------------

void frmmulti::optmusic_Click() {
    frmhostmusic->setVisible(true);
    app_.game().gametype = app_.game().roundtype = QStringLiteral("music");
    cmbtijd->setCurrentText(QStringLiteral("10"));
}

// Trivia hides the playlist settings and resets the answer time to 15 seconds.
void frmmulti::opttrivia_Click() {
    frmhostmusic->setVisible(false);
    app_.game().gametype = app_.game().roundtype = QStringLiteral("trivia");
    cmbtijd->setCurrentText(QStringLiteral("15"));
}

// Mixed changes only the game type and keeps the current round type; cmdHost_Click refuses to
// start a mixed server.
void frmmulti::optmixed_Click() {
    frmhostmusic->setVisible(true);
    app_.game().gametype = QStringLiteral("mixed");
}

// Picks a playlist starting in the program's demo folder; a cancelled dialog leaves the current
// playlist unchanged.
void frmmulti::Command9_Click() {
    const QString file =
        app_.dialogs().openfile(QStringLiteral("Select your M3U file"),
                                QStringLiteral("M3U playlists (*.m3u *.M3U);;All files (*)"),
                                app_.programfile(QStringLiteral("demo")));
    if (file.isEmpty())
        return;
    app_.game().playlistfile = file;
    txtpad->setText(file);
    // The song count is cleared so it is worked out again from the new file when hosting starts.
    app_.game().songcount = 0;
}

// Locks or unlocks every host setting and the Start and Browse buttons together, with Stop always
// in the opposite state.
void frmmulti::sethostformenabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdservermaxplayers, cmbtijd, cmbaantalvragen,
                                                      txtserverinfo, txtserverip, txtserverpassword,
                                                      txtserverport, cmdHost, Command9})
        w->setEnabled(enabled);
    cmdStophost->setEnabled(!enabled);
}

// A music game needs a playlist that loads and offers four different songs.
bool frmmulti::checkplaylist() {
    GameState& game = app_.game();
    QStringList paths, names;
    if (!LoadM3U(game.playlistfile, paths, names, app_.dialogs())) {
        app_.dialogs().message(QStringLiteral("The M3U file could not be read as a playlist: ") +
                                   game.playlistfile,
                               QStringLiteral("Required fields"), Dialogs::Icon::warning);
        return false;
    }
    if (!enoughsongs(songcountof(paths))) {
        app_.dialogs().message(toofewsongs(), QStringLiteral("Required fields"),
                               Dialogs::Icon::warning);
        return false;
    }
    return true;
}

// Starts hosting after checking the form: marks any old directory row for this address and port
// inactive, inserts a new row for Internet games, locks the form, opens the listener and a fresh
// game window, and loads the playlist.
void frmmulti::cmdHost_Click() {
    GameState& game = app_.game();
    const bool music = optmusic->isChecked();
    // A mixed server is never started; the click does nothing.
    if (optmixed->isChecked())
        return;
    server_->resetslots();
    if (music)
        game.kickrequest = -1;

    const QString address = txtserverip->text();
    const QString port = txtserverport->text();
    if (txtserverinfo->text().isEmpty() || address.isEmpty() || port.isEmpty() ||
        (music && txtpad->text().isEmpty())) {
        app_.dialogs().message(QStringLiteral("fill in serverinfo, Ip and port to start a server"),
                               QStringLiteral("Required fields"));
        return;
    }
    bool portok = false;
    const int portnumber = port.toInt(&portok);
    // toInt fails on empty or non-numeric text, so "abc", "0" and "70000" all stop here.
    if (!portok || portnumber < 1 || portnumber > 65535) {
        app_.dialogs().message(QStringLiteral("The port must be a number from 1 to 65535"),
                               QStringLiteral("Required fields"));
        return;
    }
    if (music && !checkplaylist())
        return;

    game.isserver = 1;
    if (Form1* window = app_.gamewindow())
        window->txtaantalclients->setText(QString::number(game.clientcount));
    SSTab1->setTabEnabled(tabjoin, false);

    DbConnection& db = app_.db();
    execute(QStringLiteral("update klmp_servers set active = '0' where ipaddress = ") +
            sqltext(address) + QStringLiteral(" and ipport = ") + sqltext(port));
    CheckError();

    // An address starting with 192 is treated as local, so the game switches to LAN and gets no
    // directory row.
    if (address.startsWith(QLatin1String("192")) && optinternet->isChecked())
        optlan->setChecked(true);

    if (optinternet->isChecked()) {
        const QString password = txtserverpassword->text();
        const QString gtype = music ? QStringLiteral("music") : QStringLiteral("trivia");
        const QString head =
            QStringLiteral("INSERT INTO klmp_servers (IPaddress,IPport, IPping, user, version, "
                           "description, curplayers, maxPlayers, country, active, gtype,password,");
        // The values follow the column list in order; curplayers starts at '1' for the host and
        // active at '1'. The password column gets 'yes' or 'no' depending on whether a server
        // password was typed.
        const QString values =
            QStringLiteral(" VALUES(") + sqltext(address) + "," + sqltext(port) + "," +
            sqltext(port) + ",'20'," + sqltext(QString::fromLatin1(programversion)) + "," +
            sqltext(txtserverinfo->text()) + ",'1'," + sqltext(cmdservermaxplayers->currentText()) +
            "," + sqltext(usercountry) + ",'1'," + sqltext(gtype) + ",";
        if (!password.isEmpty())
            execute(head + QStringLiteral("serverpassword,quizlength)") + values + "'yes'," +
                    sqltext(password) + "," + sqltext(cmbaantalvragen->currentText()) + ");");
        else
            execute(head + QStringLiteral("quizlength)") + values + "'no'," +
                    sqltext(cmbaantalvragen->currentText()) + ");");
        CheckError();
    }
    // The form is locked only when no database error is pending, whether the last statement was
    // the insert or only the deactivating update.
    if (db.error().number == 0) {
        sethostformenabled(false);
        SSTab1->setTabEnabled(tabjoin, false);
        if (music)
            for (QWidget* w : {optmusic, opttrivia, optinternet, optlan})
                w->setEnabled(false);
    }

    // The maximum player count falls back to 4 when parsewhole yields no value for the box's text;
    // the send bound keeps ServerSettings' default.
    server_->setsettings({parsewhole(cmdservermaxplayers->currentText(), 0, 5).value_or(4),
                          usercountrynumber, ServerSettings{}.sendboundms});
    // When the port cannot be opened, the stop handler undoes the directory row, the form lock and
    // isserver.
    if (!server_->listen(static_cast<quint16>(portnumber))) {
        app_.dialogs().message(QStringLiteral("The server cannot listen on port ") + port +
                                   QStringLiteral(": ") + server_->error(),
                               QString(), Dialogs::Icon::warning);
        cmdStophost_Click();
        return;
    }
    game.isserver = 1;
    game.answertimetext = cmbtijd->currentText();
    // Example: an answer time of 10 gives (10 + 2) * 25000 = 300000 bytes for each clip.
    game.clipbytes = (cmbtijd->currentText().toInt() + 2) * 25000;

    Player& host = game.players[0];
    host.name = loggedinuser;
    host.key1 = txtbutton1->text();
    host.key2 = txtbutton2->text();
    host.key3 = txtbutton3->text();
    host.key4 = txtbutton4->text();
    // The host's answer, timing and scores start at zero for the new game.
    host.answer = host.answerclock = host.totalscore = host.questionpoints = 0;
    server_->resetslots();

    if (music) {
        lblstatushost->setText(QStringLiteral("Server starting... loading M3U file"));
        // playlistloaded is -1 when the playlist loaded and 0 when it did not.
        game.playlistloaded =
            LoadM3U(game.playlistfile, game.playlistpaths, game.playlistnames, app_.dialogs()) ? -1
                                                                                               : 0;
        game.songcount = songcountof(game.playlistpaths);
    }
    lblstatushost->setText(QStringLiteral("Server started"));
    app_.clock().pauseevents(200);
    // Every hosted game starts in a fresh game window.
    app_.closegamewindow();
    Form1& window = app_.opengamewindow();
    // The game window's delay timer ticks every 1000 ms for music and 3300 ms for trivia.
    window.tmrdelay->setinterval(music ? 1000 : 3300);
    window.show();

    loadadvertisements();
    if (cmbaantalvragen->currentText() != QLatin1String("unlimited"))
        game.questioncount = static_cast<std::int16_t>(cmbaantalvragen->currentText().toInt());
}

// Stops hosting: tells the players and closes the game window if this program is serving, marks
// the directory row inactive, unlocks the form when that succeeds, and closes the listener.
void frmmulti::cmdStophost_Click() {
    // A hosted game cannot go on without its server: its players are told and its window
    // closes, rather than staying behind with a frozen clock.
    if (Form1* window = app_.gamewindow(); window && app_.game().isserver == 1) {
        server_->sendstop();
        app_.closegamewindow();
    }
    SSTab1->setTabEnabled(tabjoin, true);
    execute(QStringLiteral("update klmp_servers set active = '0' where ipaddress = ") +
            sqltext(txtserverip->text()) + QStringLiteral(" and ipport = ") +
            sqltext(txtserverport->text()));
    CheckError();
    // Trivia is left out of the re-enabled buttons, so it stays disabled as buildhosttab set it.
    if (app_.db().error().number == 0) {
        sethostformenabled(true);
        for (QWidget* w : {optmusic, optmixed, optinternet, optlan})
            w->setEnabled(true);
    }
    server_->closelistener();
    app_.game().isserver = 0;
    lblstatushost->setText(QStringLiteral("No server started"));
}

// Loads advertisement locations and URLs for every country or the user's country into slots 1 to
// 21; slot 0 is never filled, and an empty result leaves the previous lists unchanged.
void frmmulti::loadadvertisements() {
    auto rs = app_.db().execute(
        QStringLiteral("select locatie,url,reclametype from klmp_reclame where country = 'ALL' "
                       "or country = ") +
        sqltext(usercountry) + QStringLiteral(";"));
    if (!rs || rs->recordcount() < 1)
        return;
    adcount = rs->recordcount();
    adlocations = QStringList(22);
    adurls = QStringList(22);
    rs->movefirst();
    // The loop stops at whichever comes first: adcount rows, slot 21 or the end of the result.
    for (int k = 1; k <= adcount && k <= 21 && !rs->eof(); ++k, rs->movenext()) {
        adlocations[k] = rs->field(0).text();
        adurls[k] = rs->field(1).text();
    }
}

// ---- Controls tab ---------------------------------------------------------------------

void frmmulti::optkeyboard_Click() {
    if (form6_)
        form6_->aantalkeyboard = 1;
    app_.game().keyboardon = 1;
    app_.game().joystickon = 0;
}

void frmmulti::optjoystick_Click() {
    // Only joystick 0 is checked; without it the choice goes back to the keyboard and the game
    // flags are not changed.
    if (!app_.joystick().present(0)) {
        app_.dialogs().message(QStringLiteral("No joystick found"));
        optkeyboard->setChecked(true);
        return;
    }
    if (optjoystick->isChecked()) {
        app_.game().joystickon = 1;
        app_.game().keyboardon = 0;
    }
}

// Stores the chosen device, then opens the key window, made once and reused, set up either for the
// keyboard or for the joystick numbered in lbljoystick.
void frmmulti::cmdchangebuttons_Click() {
    const bool keyboard = optkeyboard->isChecked();
    app_.game().keyboardon = keyboard ? 1 : 0;
    app_.game().joystickon = keyboard ? 0 : 1;
    // The device is stored before the key window opens, so the file names it whatever
    // becomes of the window.
    writesetting(QStringLiteral("controls"), QStringLiteral("device"),
                 keyboard ? QStringLiteral("keyboard") : QStringLiteral("joystick"));
    if (!form6_)
        form6_ = std::make_unique<Form6>(app_);
    form6_->show();
    if (keyboard)
        form6_->keyboards(0, 1);
    else
        form6_->controlers(0, static_cast<std::int16_t>(lbljoystick->text().toInt()));
}

// ---- Tabs -----------------------------------------------------------------------------

void frmmulti::SSTab1_Click(int tab) {
    if (tab == tabhost && cmdHost->isEnabled()) {
        // The address players reach this PC at, as far as this PC knows it.
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                txtserverip->setText(a.toString());
                break;
            }
    }
    if (tab == tabproblems)
        txtrepusername->setText(loggedinuser);
    if (tab == tablobby)
        enterlobby();
    else
        leavelobby();
}
