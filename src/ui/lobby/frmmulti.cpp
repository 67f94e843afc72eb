/*
 * Builds and drives the lobby window's tabs. The constructor binds the App's user and
 * advertisement data by reference, forwards the hosting's signals to the host controls and makes
 * the chat-poll and database-silence timers. It also adds the login page plus empty pages, which
 * buildpages fills when Form_Load runs. Form_Load reads the input device, the answer keys and the
 * user name from the settings file, leaves only the always-usable tabs enabled until login, and
 * sets the music game type. Tab changes go through SSTab1_Click, which prepares the chosen tab and
 * enters or leaves the lobby.
 */
#include "frmmulti.h"

#include "app/app.h"
#include "core/inifile.h"
#include "core/lobbystatements.h"
#include "core/m3u.h"
#include "core/songdraw.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "platform/clock.h"
#include "platform/desktop/cursor.h"
#include "ui/extras/controlname.h"
#include "ui/extras/oscheck.h"
#include "ui/extras/startuphelpers.h"
#include "ui/lobby/clicklabel.h"
#include "ui/lobby/countries.h"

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

// These members are references into the App's user and advertisements, so values written through
// them are the App's own.
frmmulti::frmmulti(App& app)
    : loggedinuser(app.user().account.name), loggedinhash(app.user().account.passwordhash),
      usercountry(app.user().country), usercountrynumber(app.user().countrynumber),
      adcount(app.advertisements().count), adlocations(app.advertisements().locations),
      adurls(app.advertisements().urls), app_(app) {
    setWindowTitle(QStringLiteral("Klinkor Online v4"));
    // The hosting keeps the game's line in the directory; the window shows how it goes.
    tmrserverseen = &app_.hosting().seentimer();
    connect(&app_.hosting(), &Hosting::statuschanged, this,
            [this](const QString& text) { lblstatushost->setText(text); });
    // After accepted or settled the join tab is disabled; settled also locks the host form, which
    // retired opens again.
    connect(&app_.hosting(), &Hosting::accepted, this,
            [this] { SSTab1->setTabEnabled(tabjoin, false); });
    connect(&app_.hosting(), &Hosting::local, this, [this] { optlan->setChecked(true); });
    // The form opens again once the database took the game's retiring.
    connect(&app_.hosting(), &Hosting::retired, this, [this] { sethostformenabled(true); });
    connect(&app_.hosting(), &Hosting::settled, this, [this] {
        sethostformenabled(false);
        SSTab1->setTabEnabled(tabjoin, false);
    });
    tmrlobbychat = named(new ClockTimer(app.clock(), lobbypollms, this), "tmrlobbychat");
    connect(tmrlobbychat, &ClockTimer::tick, this, &frmmulti::tmrlobbychat_Timer);
    tmrdbsilence = named(new ClockTimer(app.clock(), dbsilencems, this), "tmrdbsilence");
    connect(tmrdbsilence, &ClockTimer::tick, this, &frmmulti::databasesilence);

    SSTab1 = named(new QTabWidget(this), "SSTab1");
    const QStringList captions = {
        QStringLiteral("Host game"),  QStringLiteral("Join game"), QStringLiteral("Problems"),
        QStringLiteral("Info"),       QStringLiteral("Controls"),  QStringLiteral("Expand db"),
        QStringLiteral("High score"), QStringLiteral("Lobby"),     QStringLiteral("Login")};
    // Pages are added in caption order, so each page's index matches the Tab enum; captions[8] is
    // Login, which is tablogin.
    for (int i = 0; i < captions.size(); ++i) {
        QWidget* page = nullptr;
        // Only the login page is built now. The others get an empty page with a margin-free
        // layout, which buildpages adds into.
        if (i == tablogin) {
            page = buildlogintab();
        } else {
            // Filled by buildpages.
            page = new QWidget;
            (new QVBoxLayout(page))->setContentsMargins(0, 0, 0, 0);
        }
        SSTab1->addTab(page, captions.at(i));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    // Wide enough for every column of the server list on a 1280 x 1024 screen.
    resize(1040, 600);

    // Nothing but the login is usable until a player has logged in, even while the
    // start-up boxes are still open.
    SSTab1->setCurrentIndex(tablogin);
    settabsenabled(false);
    // Connected only after the login tab is made current, so SSTab1_Click does not run during
    // construction; it reads controls such as cmdHost that buildpages has not made yet.
    connect(SSTab1, &QTabWidget::currentChanged, this, &frmmulti::SSTab1_Click);
}

frmmulti::~frmmulti() = default;

void frmmulti::buildpages() {
    // A second call does nothing, so pages are never added twice.
    if (pagesbuilt_)
        return;
    pagesbuilt_ = true;
    for (int i = 0; i < SSTab1->count(); ++i) {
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
        case tabhost:
            page = buildhosttab();
            break;
        case tabjoin:
            page = buildjointab();
            break;
        case tabexpanddb:
            page = buildexpanddbtab();
            break;
        case tabhighscore:
            page = buildhighscoretab();
            break;
        // The login tab, built by the constructor, is skipped.
        default:
            continue;
        }
        // Each page goes into the layout the constructor gave its placeholder.
        SSTab1->widget(i)->layout()->addWidget(page);
    }
}

QWidget* frmmulti::buildcontrolstab() {
    auto* page = new QWidget;
    auto* device = new QGroupBox(QStringLiteral("Your current input device"));
    optkeyboard = named(new QRadioButton(QStringLiteral("Keyboard")), "optkeyboard");
    optjoystick = named(new QRadioButton(QStringLiteral("Joystick")), "optjoystick");
    lbljoystick = named(new QLabel(QStringLiteral("1")), "lbljoystick");
    // Keyboard is checked by default; Form_Load may switch to joystick from the settings.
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
    // h, j, k and l are shown until Form_Load finds all four keys in the settings.
    txtbutton1 = named(new QLineEdit(QStringLiteral("h")), "txtbutton1");
    txtbutton2 = named(new QLineEdit(QStringLiteral("j")), "txtbutton2");
    txtbutton3 = named(new QLineEdit(QStringLiteral("k")), "txtbutton3");
    txtbutton4 = named(new QLineEdit(QStringLiteral("l")), "txtbutton4");
    cmdchangebuttons =
        named(new QPushButton(QStringLiteral("Change controls")), "cmdchangebuttons");
    auto* keylayout = new QGridLayout(keys);
    QLineEdit* boxes[] = {txtbutton1, txtbutton2, txtbutton3, txtbutton4};
    for (int i = 0; i < 4; ++i) {
        // The boxes are read-only, so keys change only through the key window.
        boxes[i]->setReadOnly(true);
        boxes[i]->setMaximumWidth(60);
        keylayout->addWidget(new QLabel(QStringLiteral("Answer %1:").arg(i + 1)), i, 0);
        keylayout->addWidget(boxes[i], i, 1);
    }
    // Names a screen reader reads for inputs without a caption of their own.
    for (int i = 0; i < 4; ++i)
        boxes[i]->setAccessibleName(QStringLiteral("Key for answer %1").arg(i + 1));
    // Row 4 holds the button across both columns; stretching row 5 keeps the rows at the top.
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

QWidget* frmmulti::buildinfotab() {
    auto* page = new QWidget;
    // The web host and mail address are HTML-escaped before going into the rich text, so
    // characters such as < or & show as written.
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
    // buildpages comes first because the code below fills controls of the controls tab.
    buildpages();
    vullanden();
    RemoveCloseMenuItem(this);

    GameState& game = app_.game();
    // Takes the second character of 0.5 in the current locale: "0.5" gives "." and "0,5" gives
    // ",".
    game.decimalseparator = QLocale().toString(0.5).mid(1, 1);

    const QString device = readsetting(QStringLiteral("controls"), QStringLiteral("device"));
    QStringList buttons;
    for (int i = 1; i <= 4; ++i)
        buttons << readsetting(QStringLiteral("controls"), QStringLiteral("button%1").arg(i));
    const QString username = readsetting(QStringLiteral("user"), QStringLiteral("username"));
    if (!username.isEmpty())
        txtusrlogin->setText(username);

    // A missing key, or one readsetting could not read (it returns empty), counts as no keys at
    // all. The player is told to set them, and the stored device is not applied.
    if (buttons.contains(QString())) {
        app_.dialogs().message(QStringLiteral("Go to tab 'contols' to change buttons"));
        osadvice(app_.dialogs(), app_.os(), app_.config().vistahelpaddress());
    } else {
        if (device == QLatin1String("joystick"))
            optjoystick->setChecked(true);
        else
            optkeyboard->setChecked(true);
        // The four keys go to the host player at index 0 and into the boxes.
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
    settabsenabled(false);

    game.gametype = QStringLiteral("music");
    game.roundtype = QStringLiteral("music");
    // The two flags are always opposite, and both follow the keyboard radio button.
    game.keyboardon = optkeyboard->isChecked() ? 1 : 0;
    game.joystickon = optkeyboard->isChecked() ? 0 : 1;
    loadhostsettings();
    loadignored();
}

void frmmulti::settabsenabled(bool enabled) {
    // Problems, Info and Login are never disabled.
    for (int tab : {tabhost, tabjoin, tabcontrols, tabexpanddb, tabhighscore, tablobby})
        SSTab1->setTabEnabled(tab, enabled);
}

QString frmmulti::readsetting(const QString& section, const QString& key) {
    // A failing read is shown as a warning and gives an empty string, which callers treat as an
    // absent setting.
    try {
        return INIread(app_.settingsfile(), section, key);
    } catch (const std::exception& e) {
        app_.dialogs().message(QString::fromStdString(e.what()), QString(), Dialogs::Icon::warning);
        return QString();
    }
}

void frmmulti::writesetting(const QString& section, const QString& key, const QString& value) {
    // A failing write is shown and otherwise ignored.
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

QPixmap frmmulti::flag(int position) const {
    return app_.flag(position);
}

GameServer& frmmulti::gameserver() const {
    return app_.gameserver();
}

Hosting& frmmulti::hosting() const {
    return app_.hosting();
}

GameClient& frmmulti::gameclient() const {
    return app_.gameclient();
}

// Finds land among the list's texts. The selected row is clamped to the last row (position 10 in a
// list of 5 selects row 4), while usercountrynumber keeps the unclamped position.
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
    // Only a closed connection is opened; any other state returns at once. The busy cursor covers
    // the open.
    if (db.state() != DbConnection::stateclosed)
        return;
    showbusycursor();
    opencommunitydatabase(db, app_.config().dbhost, app_.config().dbport);
    showdefaultcursor();
}

void frmmulti::CheckError() {
    const DbError& error = app_.db().error();
    // Error number 0 means no error and shows nothing.
    if (error.number != 0)
        app_.dialogs().message(error.text());
}

void frmmulti::closeloginrecordset() {
    // The recordset is closed before it is released, and the pointer ends up null either way.
    if (myrslogin)
        myrslogin->close();
    myrslogin.reset();
}

void frmmulti::execute(const QString& statement) {
    app_.db().execute(statement);
}

// ---- Controls tab ---------------------------------------------------------------------

void frmmulti::optkeyboard_Click() {
    app_.keyboardchosen();
    app_.game().keyboardon = 1;
    app_.game().joystickon = 0;
}

void frmmulti::optjoystick_Click() {
    // Without joystick 0 the radio goes back to keyboard. setChecked emits no clicked signal, so
    // optkeyboard_Click does not run and the game flags stay as they were.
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

void frmmulti::cmdchangebuttons_Click() {
    const bool keyboard = optkeyboard->isChecked();
    app_.game().keyboardon = keyboard ? 1 : 0;
    app_.game().joystickon = keyboard ? 0 : 1;
    // The device is stored before the key window opens, so the file names it whatever
    // becomes of the window.
    writesetting(QStringLiteral("controls"), QStringLiteral("device"),
                 keyboard ? QStringLiteral("keyboard") : QStringLiteral("joystick"));
    // lbljoystick shows "1", so toInt gives joystick number 1; text that is not a number would
    // give 0.
    app_.openkeywindow(keyboard, lbljoystick->text().toInt());
}

Form6* frmmulti::controllerwindow() const {
    return app_.keywindow();
}

void frmmulti::showkeys(const QStringList& keys) {
    QLineEdit* const boxes[] = {txtbutton1, txtbutton2, txtbutton3, txtbutton4};
    // keys.value gives an empty string past the list's end, so a shorter list clears the remaining
    // boxes.
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(keys.value(i));
}

// ---- Tabs -----------------------------------------------------------------------------

void frmmulti::SSTab1_Click(int tab) {
    // While cmdHost is enabled, the address box gets this PC's first non-loopback IPv4 address in
    // the order Qt lists them. With none, the box keeps its text.
    if (tab == tabhost && cmdHost->isEnabled()) {
        // The address players reach this PC at, as far as this PC knows it.
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                txtserverip->setText(a.toString());
                break;
            }
    }
    if (tab == tabjoin)
        joingametab();
    if (tab == tabproblems)
        txtrepusername->setText(loggedinuser);
    if (tab == tabhighscore)
        cmdrefreshlist2_Click();
    // Every change to a tab other than the lobby calls leavelobby, including a move between two
    // tabs that are not the lobby.
    if (tab == tablobby)
        enterlobby();
    else
        leavelobby();
}
