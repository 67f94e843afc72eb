// The lobby window's "Host game" tab: the form, hosting a game and stopping it.
#include "frmmulti.h"

#include "app/app.h"
#include "core/inifile.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "core/m3u.h"
#include "core/mixed.h"
#include "core/songdraw.h"
#include "core/trivia.h"
#include "engine/gameserver.h"
#include "platform/clock.h"
#include "platform/desktop/cursor.h"
#include "ui/extras/controlname.h"
#include "ui/extras/oscheck.h"
#include "ui/extras/startuphelpers.h"
#include "ui/lobby/clicklabel.h"
#include "ui/lobby/countries.h"

#include <QCheckBox>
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

// Builds the host tab's widgets and layouts and wires each input to its handler. The fields
// created here are the ones hostform reads, showhostsettings writes and sethostformenabled
// toggles, so an input added here is only read, restored and locked if those three methods change
// too.
QWidget* frmmulti::buildhosttab() {
    auto* page = new QWidget;

    auto* kind = new QGroupBox(QStringLiteral("Server type"));
    optmusic = named(new QRadioButton(QStringLiteral("Music server")), "optmusic");
    opttrivia = named(new QRadioButton(QStringLiteral("Trivia server")), "opttrivia");
    optmixed = named(new QRadioButton(QStringLiteral("Mixed server")), "optmixed");
    // Music starts checked, which is why the share row below starts hidden.
    optmusic->setChecked(true);
    // A mixed game plays music and trivia questions in turn, in the chosen share.
    cmbmusicshare = named(new QComboBox, "cmbmusicshare");
    cmbmusicshare->addItem(QStringLiteral("every second question"), QStringLiteral("1/2"));
    cmbmusicshare->addItem(QStringLiteral("one in three"), QStringLiteral("1/3"));
    cmbmusicshare->addItem(QStringLiteral("two in three"), QStringLiteral("2/3"));
    auto* share = new QWidget;
    auto* sharelayout = new QHBoxLayout(share);
    sharelayout->setContentsMargins(0, 0, 0, 0);
    sharelayout->addWidget(new QLabel(QStringLiteral("Music questions:")));
    sharelayout->addWidget(cmbmusicshare, 1);
    share->setVisible(false);
    // toggled fires both on checking and on unchecking, so the share row is visible only while
    // mixed is chosen and hides again when music or trivia is picked.
    connect(optmixed, &QRadioButton::toggled, share, &QWidget::setVisible);
    auto* kindlayout = new QVBoxLayout(kind);
    kindlayout->addWidget(optmusic);
    kindlayout->addWidget(opttrivia);
    kindlayout->addWidget(optmixed);
    kindlayout->addWidget(share);

    auto* network = new QGroupBox(QStringLiteral("Network"));
    optinternet = named(new QRadioButton(QStringLiteral("Internet game")), "optinternet");
    optlan = named(new QRadioButton(QStringLiteral("LAN game")), "optlan");
    optinternet->setChecked(true);
    auto* networklayout = new QVBoxLayout(network);
    networklayout->addWidget(optinternet);
    networklayout->addWidget(optlan);
    auto* lanhint =
        new QLabel(QStringLiteral(" (no registration to Klinkor server, provide clients your IP)"));
    lanhint->setWordWrap(true);
    networklayout->addWidget(lanhint);

    txtserverinfo = named(new QLineEdit, "txtserverinfo");
    txtserverinfo->setMaxLength(40);
    auto* infohint = new QLabel(QStringLiteral("What other users see before they connect to your "
                                               "server.  Playlist information is recommended.\n"
                                               "Use only plain text, no punctiation"));
    infohint->setWordWrap(true);

    frmhostmusic = named(new QGroupBox(QStringLiteral("Music settings")), "frmhostmusic");
    // The path may be typed as well as chosen.
    txtpad = named(new QLineEdit, "txtpad");
    Command9 = named(new QPushButton(QStringLiteral("Browse...")), "Command9");
    auto* musiclayout = new QGridLayout(frmhostmusic);
    musiclayout->addWidget(new QLabel(QStringLiteral("Select your M3U file")), 0, 0, 1, 2);
    musiclayout->addWidget(txtpad, 1, 0);
    musiclayout->addWidget(Command9, 1, 1);
    musiclayout->addWidget(new QLabel(QStringLiteral("(only use MP3 files, not wma, avi, ...)")), 2,
                           0, 1, 2);
    musiclayout->addWidget(new QLabel(QStringLiteral("Make sure there are no dead links in your "
                                                     "m3u and that all mp3s are playable.")),
                           3, 0, 1, 2);

    txtserverip = named(new QLineEdit(QStringLiteral("0.0.0.0")), "txtserverip");
    txtserverip->setMaxLength(20);
    // Letters and most punctuation cannot be typed into the address.
    txtserverip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\x{3A}-\\x{5A}\\x{61}-\\x{7D}]*")), txtserverip));
    txtserverport = named(new QLineEdit(QStringLiteral("6060")), "txtserverport");
    // Five characters hold any port up to 65535; nothing here checks that the text is a number.
    txtserverport->setMaxLength(5);
    txtserverpassword = named(new QLineEdit, "txtserverpassword");
    txtserverpassword->setMaxLength(20);
    cmdservermaxplayers = named(new QComboBox, "cmdservermaxplayers");
    cmdservermaxplayers->addItems({"2", "3", "4", "5"});
    cmdservermaxplayers->setCurrentText(QStringLiteral("4"));
    cmbtijd = named(new QComboBox, "cmbtijd");
    cmbtijd->addItems({"10", "15", "20"});
    cmbtijd->setCurrentText(QStringLiteral("10"));
    cmbaantalvragen = named(new QComboBox, "cmbaantalvragen");
    // "unlimited" is not a number, so hostform turns it into 0 questions, which host then leaves
    // as no limit.
    cmbaantalvragen->addItems({"50", "100", "150", "200", "250", "300", "400", "500", "unlimited"});
    cmbaantalvragen->setCurrentText(QStringLiteral("100"));
    chkhostonly = named(new QCheckBox(QStringLiteral("Host only, do not play")), "chkhostonly");

    // Names a screen reader reads: the captions beside the inputs.
    cmbmusicshare->setAccessibleName(QStringLiteral("Music questions"));
    txtserverinfo->setAccessibleName(QStringLiteral("Description"));
    txtpad->setAccessibleName(QStringLiteral("M3U file"));
    Command9->setAccessibleName(QStringLiteral("Browse for the M3U file"));
    txtserverip->setAccessibleName(QStringLiteral("Server address"));
    txtserverport->setAccessibleName(QStringLiteral("Port"));
    txtserverpassword->setAccessibleName(QStringLiteral("Password (optional)"));
    cmdservermaxplayers->setAccessibleName(QStringLiteral("Max. players"));
    cmbtijd->setAccessibleName(QStringLiteral("Answer time"));
    cmbaantalvragen->setAccessibleName(QStringLiteral("Number of questions"));

    auto* settings = new QGroupBox(QStringLiteral("Server settings"));
    auto* form = new QGridLayout(settings);
    form->addWidget(new QLabel(QStringLiteral("Description:")), 0, 0);
    form->addWidget(txtserverinfo, 0, 1, 1, 3);
    form->addWidget(infohint, 1, 1, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("Server address")), 2, 0);
    form->addWidget(txtserverip, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("Port")), 2, 2);
    form->addWidget(txtserverport, 2, 3);
    form->addWidget(new QLabel(QStringLiteral("Password (optional)")), 3, 0);
    form->addWidget(txtserverpassword, 3, 1);
    form->addWidget(new QLabel(QStringLiteral("Max. players")), 3, 2);
    form->addWidget(cmdservermaxplayers, 3, 3);
    form->addWidget(new QLabel(QStringLiteral("Answer time")), 4, 0);
    form->addWidget(cmbtijd, 4, 1);
    form->addWidget(new QLabel(QStringLiteral("Number of questions")), 4, 2);
    form->addWidget(cmbaantalvragen, 4, 3);
    form->addWidget(chkhostonly, 5, 0, 1, 4);
    chkphones = named(new QCheckBox(QStringLiteral("Phones may join")), "chkphones");
    form->addWidget(chkphones, 6, 0, 1, 4);

    cmdHost = named(new QPushButton(QStringLiteral("Start server")), "cmdHost");
    cmdStophost = named(new QPushButton(QStringLiteral("Stop server")), "cmdStophost");
    // Stop starts disabled; sethostformenabled always sets it to the opposite of the rest of the
    // form.
    cmdStophost->setEnabled(false);
    lblstatushost = named(new QLabel(QStringLiteral("No server started")), "lblstatushost");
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

    // clicked is emitted for user clicks but not for setChecked, so loadhostsettings calls these
    // handlers itself after checking an option.
    connect(optmusic, &QRadioButton::clicked, this, &frmmulti::optmusic_Click);
    connect(opttrivia, &QRadioButton::clicked, this, &frmmulti::opttrivia_Click);
    connect(optmixed, &QRadioButton::clicked, this, &frmmulti::optmixed_Click);
    connect(Command9, &QPushButton::clicked, this, &frmmulti::Command9_Click);
    // textEdited is not emitted by setText, so a path chosen through Browse is stored by
    // Command9_Click itself. Both paths reset songcount to 0 whenever the playlist changes.
    connect(txtpad, &QLineEdit::textEdited, this, [this](const QString& path) {
        app_.game().playlistfile = path;
        app_.game().songcount = 0;
    });
    connect(cmdHost, &QPushButton::clicked, this, &frmmulti::cmdHost_Click);
    connect(cmdStophost, &QPushButton::clicked, this, &frmmulti::cmdStophost_Click);
    return page;
}

// ---- Hosting --------------------------------------------------------------------------

void frmmulti::optmusic_Click() {
    frmhostmusic->setVisible(true);
    // The chained assignment sets both the game type and the round type to music.
    app_.game().gametype = app_.game().roundtype = QStringLiteral("music");
    // The answer time defaults to 10 for music; trivia sets 15.
    cmbtijd->setCurrentText(QStringLiteral("10"));
}

void frmmulti::opttrivia_Click() {
    frmhostmusic->setVisible(false);
    app_.game().gametype = app_.game().roundtype = QStringLiteral("trivia");
    cmbtijd->setCurrentText(QStringLiteral("15"));
}

void frmmulti::optmixed_Click() {
    frmhostmusic->setVisible(true);
    // Only the game type changes here: roundtype, the answer time and the music frame's other
    // settings keep what the previous choice left.
    app_.game().gametype = QStringLiteral("mixed");
}

void frmmulti::Command9_Click() {
    const QString file =
        app_.dialogs().openfile(QStringLiteral("Select your M3U file"),
                                QStringLiteral("M3U playlists (*.m3u *.M3U);;All files (*)"),
                                app_.programfile(QStringLiteral("demo")));
    // An empty name, as from a cancelled dialog, leaves the playlist and songcount untouched.
    if (file.isEmpty())
        return;
    app_.game().playlistfile = file;
    txtpad->setText(file);
    app_.game().songcount = 0;
}

void frmmulti::sethostformenabled(bool enabled) {
    // cmdHost is in this list, so the Start and Stop buttons are always in opposite states.
    for (QWidget* w : std::initializer_list<QWidget*>{
             cmdservermaxplayers, cmbtijd, cmbaantalvragen, txtserverinfo, txtserverip,
             txtserverpassword, txtserverport, cmdHost, Command9, cmbmusicshare, chkhostonly,
             chkphones, optmusic, opttrivia, optmixed, optinternet, optlan})
        w->setEnabled(enabled);
    cmdStophost->setEnabled(!enabled);
}

void frmmulti::cmdHost_Click() {
    // The lambda captures nothing and takes the lobby as a parameter. A coroutine's parameters are
    // stored in its frame, while the captures of a temporary lambda would be gone before the
    // coroutine resumes.
    coro::start([](frmmulti& lobby) -> coro::Task<> {
        // hostform is read at click time, before host first suspends. hostended carries host's
        // result, which is false when the server did not start.
        emit lobby.hostended(co_await lobby.host(lobby.hostform()));
    }(*this));
}

HostSettings frmmulti::hostform() const {
    HostSettings settings;
    // The kind follows the radio buttons; when neither music nor trivia is checked, the kind is
    // mixed.
    settings.kind = optmusic->isChecked()    ? QStringLiteral("music")
                    : opttrivia->isChecked() ? QStringLiteral("trivia")
                                             : QStringLiteral("mixed");
    settings.playlist = txtpad->text();
    settings.description = txtserverinfo->text();
    settings.address = txtserverip->text();
    settings.port = txtserverport->text();
    // Each combo text falls back when parsewhole yields nothing: the answer time to 10, the
    // questions to 0 and max players to 4. For example, "unlimited" gives 0 questions.
    settings.answertime = parsewhole(cmbtijd->currentText(), 1, 3600).value_or(10);
    settings.questions = parsewhole(cmbaantalvragen->currentText(), 1, 32000).value_or(0);
    settings.maxplayers = parsewhole(cmdservermaxplayers->currentText(), 0, 5).value_or(4);
    settings.internet = optinternet->isChecked();
    settings.password = txtserverpassword->text();
    settings.spectate = chkhostonly->isChecked();
    settings.phones = chkphones->isChecked();
    // The share combo's item data, such as "1/2", is parsed; a default MusicShare is used if it
    // does not parse.
    settings.musicshare =
        parsemusicshare(cmbmusicshare->currentData().toString()).value_or(MusicShare{});
    return settings;
}

void frmmulti::showkind(const QString& kind) {
    // Any kind other than music or trivia checks the mixed button. The music settings frame shows
    // for music and for mixed.
    const bool songs = kind != QLatin1String("trivia");
    (kind == QLatin1String("music")    ? optmusic
     : kind == QLatin1String("trivia") ? opttrivia
                                       : optmixed)
        ->setChecked(true);
    frmhostmusic->setVisible(songs);
}

void frmmulti::showhostsettings(const HostSettings& settings) {
    showkind(settings.kind);
    txtpad->setText(settings.playlist);
    txtserverinfo->setText(settings.description);
    txtserverip->setText(settings.address);
    txtserverport->setText(settings.port);
    // The form offers a few choices; another value becomes a choice of its own.
    const auto choose = [](QComboBox* box, const QString& text) {
        if (box->findText(text) < 0)
            box->addItem(text);
        box->setCurrentText(text);
    };
    choose(cmbtijd, QString::number(settings.answertime));
    // 0 questions shows as "unlimited", the reverse of the mapping in hostform.
    choose(cmbaantalvragen, settings.questions > 0 ? QString::number(settings.questions)
                                                   : QStringLiteral("unlimited"));
    choose(cmdservermaxplayers, QString::number(settings.maxplayers));
    (settings.internet ? optinternet : optlan)->setChecked(true);
    txtserverpassword->setText(settings.password);
    chkhostonly->setChecked(settings.spectate);
    chkphones->setChecked(settings.phones);
    // findData yields -1 for an unknown share; std::max turns that into item 0, "every second
    // question".
    cmbmusicshare->setCurrentIndex(
        std::max(0, cmbmusicshare->findData(musicsharetext(settings.musicshare))));
}

// Starts a server with the given settings and returns whether the game server is listening at the
// end. The form is filled in first, so a failed start still shows the values that were asked for.
coro::Task<bool> frmmulti::host(HostSettings settings) {
    GameState& game = app_.game();
    // The form shows the game hosted, however it was asked for.
    SSTab1->setCurrentIndex(tabhost);
    showhostsettings(settings);
    const Hosting::Start start = app_.hosting().host(settings, loggedin());
    // When hosting reports notlistening, the stop path runs. Any result other than started then
    // returns false here, before anything is saved.
    if (start == Hosting::Start::notlistening)
        cmdStophost_Click();
    if (start != Hosting::Start::started)
        co_return false;
    // Settings are saved only for a server that started, so loadhostsettings restores the last
    // form that worked.
    savehostsettings(settings);
    // Player slot 0 takes its four key texts from the txtbutton fields, as the join path does when
    // connecting.
    Player& host = game.players[0];
    host.key1 = txtbutton1->text();
    host.key2 = txtbutton2->text();
    host.key3 = txtbutton3->text();
    host.key4 = txtbutton4->text();

    // This pause on the app clock comes before the game window opens; the lobby keeps running
    // while the coroutine waits.
    co_await app_.clock().after(200);
    // Every hosted game starts in a fresh game window.
    app_.newhostwindow();
    app_.servephones(settings.phones);

    loadadvertisements();
    // The new window starts from an unlimited game.
    if (settings.questions > 0)
        game.questioncount = static_cast<std::int16_t>(settings.questions);
    // The result reflects the game server's state after the window, phones and advertisements are
    // set up, not only the earlier start result.
    co_return app_.gameserver().listening();
}

// The form as the host filled it in last time it started a server.
void frmmulti::loadhostsettings() {
    // Each value comes from the "host" section through frominivalue, the counterpart of the
    // inivalue used when saving.
    const auto value = [this](const char* key) {
        return frominivalue(readsetting(QStringLiteral("host"), QLatin1String(key)));
    };
    const QString description = value("description");
    // An empty saved value leaves the form's default in place.
    if (!description.isEmpty())
        txtserverinfo->setText(description);
    const QString playlist = value("playlist");
    if (!playlist.isEmpty()) {
        txtpad->setText(playlist);
        app_.game().playlistfile = playlist;
    }
    const QString type = value("servertype");
    // setChecked does not emit clicked, so the matching handler is called to set the game type,
    // the answer time and the music frame. A saved "music" or an unknown type keeps the default
    // music choice.
    if (type == QLatin1String("trivia")) {
        opttrivia->setChecked(true);
        opttrivia_Click();
    } else if (type == QLatin1String("mixed")) {
        optmixed->setChecked(true);
        optmixed_Click();
    }
    // Only "lan" changes the network choice; any other value keeps internet.
    if (value("network") == QLatin1String("lan"))
        optlan->setChecked(true);
}

void frmmulti::savehostsettings(const HostSettings& settings) {
    const QString section = QStringLiteral("host");
    writesetting(section, QStringLiteral("description"), inivalue(settings.description));
    writesetting(section, QStringLiteral("playlist"), inivalue(settings.playlist));
    // The kind and network are written as plain words, the same ones loadhostsettings compares
    // against.
    writesetting(section, QStringLiteral("servertype"), settings.kind);
    writesetting(section, QStringLiteral("network"),
                 settings.internet ? QStringLiteral("internet") : QStringLiteral("lan"));
}

void frmmulti::cmdStophost_Click() {
    // Passing false means a game window hosted by this program is told to stop and is closed.
    stophosting(false);
}

void frmmulti::hostleftgame() {
    // Both tabs are enabled again so that the next game can be hosted or joined.
    SSTab1->setTabEnabled(tabhost, true);
    SSTab1->setTabEnabled(tabjoin, true);
    cmdStophost_Click();
    lblstatushost->setText(QStringLiteral("No server started"));
    cmdStophost_Click();
}

void frmmulti::stophosting(bool ending) {
    // A hosted game cannot go on without its server: its players are told and its window
    // closes, rather than staying behind with a frozen clock. A program that ends closes
    // the window itself, and its players keep what they have (the final results).
    if (app_.gamewindow() && app_.game().isserver == 1 && !ending) {
        // Players get the stop message before the window closes.
        app_.gameserver().sendstop();
        app_.closegamewindow();
    }
    // Whether or not a window was closed, the join tab is re-enabled and phones are no longer
    // served.
    SSTab1->setTabEnabled(tabjoin, true);
    app_.servephones(false);
    // The ending flag is passed on, so hosting can tell a program exit from a user stop.
    app_.hosting().stop(ending);
}

void frmmulti::loadadvertisements() {
    // The query is chosen by usercountry; a failed or empty result keeps the previous lists and
    // count.
    auto rs = app_.db().execute(advertisementsstatement(usercountry));
    if (!rs || rs->recordcount() < 1)
        return;
    adcount = rs->recordcount();
    // Both lists have 22 entries and are filled from index 1, so index 0 stays empty and at most
    // 21 rows are kept, while adcount holds the full record count.
    adlocations = QStringList(22);
    adurls = QStringList(22);
    rs->movefirst();
    for (int k = 1; k <= adcount && k <= 21 && !rs->eof(); ++k, rs->movenext()) {
        adlocations[k] = rs->field(0).text();
        adurls[k] = rs->field(1).text();
    }
}
