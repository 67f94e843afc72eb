// The lobby window's "Login" tab: logging in, registering, the version check, the
// Exit buttons and the administration commands.
#include "frmmulti.h"

#include "app/app.h"
#include "core/inifile.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "core/m3u.h"
#include "core/songdraw.h"
#include "engine/gameserver.h"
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
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

// Builds the Login tab. The login form and the hint links sit in the left column, and the new-user
// form sits in the right column, hidden until Label17 is clicked. Every button is wired at the
// end, once all member widgets exist.
QWidget* frmmulti::buildlogintab() {
    auto* page = new QWidget;

    frmusrlogin = named(
        new QGroupBox(QStringLiteral("Log in with your account before you can join/host a game")),
        "frmusrlogin");
    txtusrlogin = named(new QLineEdit, "txtusrlogin");
    txtusrpassword = named(new QLineEdit, "txtusrpassword");
    txtusrpassword->setEchoMode(QLineEdit::Password);
    // Command5 is reached two ways: by its click and by Enter in the password box, connected
    // below.
    Command5 = named(new QPushButton(QStringLiteral("Login")), "Command5");
    // Names a screen reader reads: the captions beside the inputs.
    txtusrlogin->setAccessibleName(QStringLiteral("Username"));
    txtusrpassword->setAccessibleName(QStringLiteral("Password"));
    auto* loginform = new QGridLayout(frmusrlogin);
    loginform->addWidget(new QLabel(QStringLiteral("Username:")), 0, 0);
    loginform->addWidget(txtusrlogin, 0, 1);
    loginform->addWidget(new QLabel(QStringLiteral("Password:")), 1, 0);
    loginform->addWidget(txtusrpassword, 1, 1);
    loginform->addWidget(Command5, 2, 1, Qt::AlignRight);

    lblstatuslogin =
        named(new QLabel(QStringLiteral("No user logged into the system")), "lblstatuslogin");
    lblstatuslogin->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* hint =
        new QLabel(QStringLiteral("Did you know?\nYour username and password automatically "
                                  "apply to Klinkor but also to our forum (bulletin "
                                  "board)"));
    hint->setWordWrap(true);
    Label17 =
        named(new ClickLabel(QStringLiteral("-- I am a new user, create username and password --")),
              "Label17");
    Label16 = named(new ClickLabel(QStringLiteral("-- I forgot my password --")), "Label16");
    Command8 = named(new QPushButton(QStringLiteral("Exit")), "Command8");

    frmnewusr = named(new QGroupBox(QStringLiteral("New user")), "frmnewusr");
    txtnewusrlogin = named(new QLineEdit, "txtnewusrlogin");
    txtnewusrpassword = named(new QLineEdit, "txtnewusrpassword");
    txtnewusrpassword->setEchoMode(QLineEdit::Password);
    txtnewusremail = named(new QLineEdit, "txtnewusremail");
    // The login box gets the same usernamemax as the registration box, so any name that could be
    // registered can also be typed in to log in.
    txtusrlogin->setMaxLength(usernamemax);
    txtnewusrlogin->setMaxLength(usernamemax);
    txtnewusremail->setMaxLength(emailmax);
    // List1 is filled elsewhere. cmdcreateuser_Click reads only its selected items, never its
    // current row.
    List1 = named(new QListWidget, "List1");
    cmdcreateuser = named(new QPushButton(QStringLiteral("Create user")), "cmdcreateuser");
    Command7 = named(new QPushButton(QStringLiteral("Hide window")), "Command7");
    Command8->setAccessibleName(QStringLiteral("Exit Klinkor"));
    txtnewusrlogin->setAccessibleName(QStringLiteral("New username"));
    txtnewusrpassword->setAccessibleName(QStringLiteral("New password"));
    txtnewusremail->setAccessibleName(QStringLiteral("Email"));
    List1->setAccessibleName(QStringLiteral("Country"));
    auto* newform = new QGridLayout(frmnewusr);
    newform->addWidget(new QLabel(QStringLiteral("Username:*")), 0, 0);
    newform->addWidget(txtnewusrlogin, 0, 1);
    newform->addWidget(new QLabel(QStringLiteral("Password:*")), 1, 0);
    newform->addWidget(txtnewusrpassword, 1, 1);
    newform->addWidget(new QLabel(QStringLiteral("Email:*")), 2, 0);
    newform->addWidget(txtnewusremail, 2, 1);
    newform->addWidget(new QLabel(QStringLiteral("Country:*")), 3, 0, Qt::AlignTop);
    newform->addWidget(List1, 3, 1);
    newform->addWidget(new QLabel(QStringLiteral("* = required")), 4, 0, 1, 2);
    auto* newbuttons = new QHBoxLayout;
    newbuttons->addStretch();
    newbuttons->addWidget(cmdcreateuser);
    newbuttons->addWidget(Command7);
    newform->addLayout(newbuttons, 5, 0, 1, 2);
    // The registration form starts hidden. Label17_Click shows it and Command7_Click hides it
    // again.
    frmnewusr->setVisible(false);

    Command2 = named(new QPushButton(QStringLiteral("create")), "Command2");
    Command4 = named(new QPushButton(QStringLiteral("create report")), "Command4");
    // The two administration buttons are built and connected for every user, but only shown when
    // the configuration's admin flag is set.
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

    // Both halves get stretch 1, so the login column and the registration form share the width
    // equally.
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left, 1);
    layout->addWidget(frmnewusr, 1);

    connect(Command5, &QPushButton::clicked, this, &frmmulti::Command5_Click);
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

// ---- Accounts -------------------------------------------------------------------------

void frmmulti::Command5_Click() {
    // Logs in with whatever the two boxes hold. An empty name or password is passed on unchecked.
    login(txtusrlogin->text(), txtusrpassword->text());
}

// Runs the whole login sequence. It calls the shared ::login routine against the configured host
// and port and handles unreachable and refused outcomes separately. On success it stores the
// account, enables the tabs, checks the version, records the login, saves the username and
// switches to the lobby tab.
void frmmulti::login(const QString& user, const QString& password) {
    // The box shows who logs in, however the login was asked for.
    if (txtusrlogin->text() != user)
        txtusrlogin->setText(user);
    // Any recordset left in the shared myrslogin from an earlier query is closed first, because
    // versioncheck refills it.
    closeloginrecordset();
    showbusycursor();
    const LoginResult result = ::login(app_.db(), app_.dialogs(), app_.config().dbhost,
                                       app_.config().dbport, user, password);
    // The cursor is restored before any message box appears, whichever outcome follows.
    showdefaultcursor();
    // An unreachable database leaves the tabs and the stored account exactly as they were.
    if (result.outcome == LoginResult::Outcome::unreachable) {
        databaseunreachable();
        return;
    }
    // A wrong password and an unknown user get the same message; the result does not tell them
    // apart.
    if (result.outcome == LoginResult::Outcome::refused) {
        app_.dialogs().message(
            QStringLiteral("Error, user doesn't exist or password is incorrect"));
        lblstatuslogin->setText(QStringLiteral("This username and password was not found"));
        return;
    }

    // The name and hash come from the database result, not from the boxes.
    loggedinuser = result.user.account.name;
    loggedinhash = result.user.account.passwordhash;
    usercountry = result.user.country;
    zoeklandop(usercountry);
    lblstatuslogin->setText(loggedinuser + QStringLiteral(" is connected with Klinkor server"));
    // Tabs are enabled before versioncheck, because a "nok" release status hides SSTab1 entirely
    // right after.
    settabsenabled(true);
    app_.dialogs().message(QStringLiteral("OK, logged into the system"));

    versioncheck();

    // Recording the login and saving the username happen even when versioncheck has just hidden
    // the tabs.
    recordlogin(app_.db(), app_.clock(), loggedinaccount());
    writesetting(QStringLiteral("user"), QStringLiteral("username"), loggedinuser);
    CheckError();

    // SSTab1 is hidden only when versioncheck met a "nok" status; then the lobby tab is not
    // opened.
    if (!SSTab1->isHidden()) {
        SSTab1->setTabEnabled(tablobby, true);
        SSTab1->setCurrentIndex(tablobby);
    }
}

// Shows host:port with the driver's error text under it, as a warning, and marks the status label
// as disconnected.
void frmmulti::databaseunreachable() {
    app_.dialogs().message(QStringLiteral("Cannot reach the community database at ") +
                               app_.config().dbhost + QLatin1Char(':') +
                               QString::number(app_.config().dbport) + QStringLiteral("\r\n") +
                               app_.db().error().text(),
                           QString(), Dialogs::Icon::warning);
    lblstatuslogin->setText(QStringLiteral("No connection with the community database"));
}

// Looks up this build's release row by programversion. Field 3 of that row sets chatsince, and the
// "status" field decides the message. With no row, chatsince comes from the server's clock
// instead. If both queries fail, chatsince keeps its earlier value.
void frmmulti::versioncheck() {
    DbConnection& db = app_.db();
    myrslogin = db.execute(versionstatement(QString::fromLatin1(programversion)));
    if (!myrslogin || myrslogin->recordcount() == 0) {
        // No release row for this version: say nothing, but still take the server's clock
        // for the chat.
        if (auto clock = db.execute(serverclockstatement()); clock && !clock->eof())
            chatsince = clock->field(0).text();
        return;
    }
    // The cursor is put on the first row before any field is read.
    myrslogin->movefirst();
    chatsince = myrslogin->field(3).text();
    const QString status = myrslogin->field(QStringLiteral("status")).text();
    const QString host = app_.config().webhost;
    // "ok" means the build is outdated but still playable. "nok" means it is no longer playable.
    // Any other status shows nothing.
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
        // Hiding the whole tab widget is what stops play. login checks for this before selecting
        // the lobby tab.
        SSTab1->setVisible(false);
    }
}

// Checks the form, then registers with one statement that returns a single row whose "outcome"
// field is "taken", "full" or "registered".
void frmmulti::cmdcreateuser_Click() {
    const QString email = txtnewusremail->text();
    const QString username = txtnewusrlogin->text();
    const QString password = txtnewusrpassword->text();
    // A name with a line break or another control character is no name: it could pass
    // for two lines or for nothing in every list that shows it.
    if (email.isEmpty() || username.isEmpty() || password.isEmpty() ||
        hascontrolcharacters(username)) {
        // A name refused for a control character gets the same message as an empty field.
        app_.dialogs().message(QStringLiteral("fill in all fields to register"));
        return;
    }
    // The form can be used before anyone has logged in, so the database is opened here.
    opendatabase();
    DbConnection& db = app_.db();
    // The chosen country, if any: the current row alone is no choice (the list makes its
    // first row current as soon as it gets the focus).
    const QList<QListWidgetItem*> chosen = List1->selectedItems();
    // With nothing selected, an empty country text is sent.
    const QListWidgetItem* country = chosen.isEmpty() ? nullptr : chosen.first();
    // The database checks the name and gives the number in one step, so two players
    // registering the same name at once cannot both get it.
    closeloginrecordset();
    // Only passwordhash(password) goes into the statement together with the name, email and
    // country text.
    myrslogin = db.execute(registerstatement({username, passwordhash(password)}, email,
                                             country ? country->text() : QString()));
    CheckError();
    // A database error has already been reported by CheckError. A missing row ends the call
    // silently.
    if (db.error().number != 0 || !myrslogin || myrslogin->eof())
        return;
    myrslogin->movefirst();
    const QString outcome = myrslogin->field(QStringLiteral("outcome")).text();
    // None of the outcomes clears the form, so a taken name can be changed and sent again.
    if (outcome == QLatin1String("taken")) {
        app_.dialogs().message(
            QStringLiteral("This username allready exists, please select another one"));
    } else if (outcome == QLatin1String("full")) {
        // User ids are 16-bit: past 32767 there is no id left to give.
        app_.dialogs().message(
            QStringLiteral("Registration is closed: every user number has been given out. "
                           "Please mail ") +
                app_.config().mailaddress + QStringLiteral(" to get an account."),
            QString(), Dialogs::Icon::warning);
    } else if (outcome == QLatin1String("registered")) {
        app_.dialogs().message(QStringLiteral("You are registered, now you have access to the "
                                              "klinkor servers or you can create your own server"),
                               QStringLiteral("Thank you for registering"),
                               Dialogs::Icon::information);
    }
}

// Only shows the form; hiding it is Command7's job.
void frmmulti::Label17_Click() {
    if (frmnewusr->isHidden())
        frmnewusr->setVisible(true);
}

void frmmulti::Command7_Click() {
    frmnewusr->setVisible(false);
}

// No reset is done here: the user is only told where to mail.
void frmmulti::Label16_Click() {
    app_.dialogs().message(QStringLiteral("mail to: ") + app_.config().mailaddress +
                           QStringLiteral(" topic: 'lost password' + userID  to request a new "
                                          "password"));
}

// Leaves the lobby, then takes the same exit path as the Exit button.
void frmmulti::Command10_Click() {
    leavelobby(true);
    Command8_Click();
}

// Ends the program. The lobby and any hosted game are taken down while the connections still
// exist, then the key window, the game window and this window are closed, and endprogram runs
// last.
void frmmulti::Command8_Click() {
    // Whichever way the program ends, nobody stays behind in the lobby's user list, and
    // no game of this copy stays in the server lists.
    leavelobby(true);
    // Either sign of hosting is enough: the isserver flag equal to 1, or a game server that is
    // still listening.
    if (app_.game().isserver == 1 || app_.gameserver().listening())
        stophosting(true);
    app_.closekeywindow();
    app_.closegamewindow();
    closewindow(this);
    app_.endprogram();
}

// ---- Administration -------------------------------------------------------------------

// The administration commands run on an administrator's own database account, asked
// for the first time one is used and kept only while the program runs: the game's shared
// account may not drop or create tables.
DbConnection* frmmulti::adminconnection() {
    // An open admin connection is reused. A closed one is replaced by asking again.
    if (admindb_ && admindb_->state() != DbConnection::stateclosed)
        return admindb_.get();
    // The dialogs let other events run, so the window may be gone when they return. self becomes
    // null then, and the method stops without touching members.
    const QPointer<frmmulti> self(this);
    const QString user = app_.dialogs().input(QStringLiteral("Administration"),
                                              QStringLiteral("Administrator's database account:"));
    // A cancelled or empty answer gives no connection, and nothing is stored.
    if (!self || user.isEmpty())
        return nullptr;
    const QString password =
        app_.dialogs().password(QStringLiteral("Administration"),
                                QStringLiteral("Password of ") + user + QStringLiteral(":"));
    if (!self || password.isEmpty())
        return nullptr;
    // A separate connection from app_.db(). It is stored in admindb_ only after it opened, so a
    // failed attempt keeps no half-open connection.
    auto db = std::make_unique<DbConnection>();
    showbusycursor();
    db->open(app_.config().dbhost, user, password, QString::fromLatin1(dbname),
             app_.config().dbport, 0);
    showdefaultcursor();
    if (db->state() == DbConnection::stateclosed) {
        app_.dialogs().message(db->error().text());
        return nullptr;
    }
    admindb_ = std::move(db);
    return admindb_.get();
}

// Runs each statement in order on the admin connection, then makes extrachecks more passes that
// run nothing and only read the error again. For example, Command4 passes two statements and 1,
// giving three passes. An error is shown but does not stop the loop, so a failed drop is still
// followed by the create.
void frmmulti::administer(const QStringList& statements, int extrachecks) {
    DbConnection* db = adminconnection();
    if (!db)
        return;
    const QPointer<frmmulti> self(this);
    bool denied = false;
    for (int i = 0; i < statements.size() + extrachecks; ++i) {
        if (i < statements.size())
            db->execute(statements.at(i));
        // denied stays true once any pass saw a denial, even if later statements succeed.
        denied = denied || db->error().denied();
        // The error box lets other events run; the connection stays with the window.
        if (db->error().number != 0)
            app_.dialogs().message(db->error().text());
        if (!self)
            return;
    }
    // An account without the rights is no administrator's: the next command asks again.
    if (denied)
        admindb_.reset();
}

void frmmulti::Command2_Click() {
    // Drops and recreates the klmp_servers table, with no extra check pass.
    administer({droptablestatement(QStringLiteral("klmp_servers")), createserversstatement()});
}

void frmmulti::Command4_Click() {
    // Drops and recreates the klmp_reports table, with one extra pass that reads the error again
    // after the create.
    administer({droptablestatement(QStringLiteral("klmp_reports")), createreportsstatement()}, 1);
}
