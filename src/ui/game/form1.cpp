/*
 * The game window: it builds its widgets, owns the round state that the host's and the client's
 * side share, and shows each step of a game. The constructor makes the timers, then a HostRound,
 * then a HostGame and a ClientRound that both play on that one round, then builds the window and
 * wires HostGame's signals to the display slots. Answers come from keys through Text1 and
 * keypressed or from joystick polling in Timer1_Timer, and go to host_ when game_.isserver is 1
 * and to the client side otherwise. game_, the App's game record, is read throughout for the
 * question, the players and the mode.
 */
#include "form1.h"

#include "app/app.h"
#include "core/clip.h"
#include "core/id3.h"
#include "core/lobbytext.h"
#include "core/mixed.h"
#include "core/scoring.h"
#include "core/songdraw.h"
#include "engine/clientround.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "engine/questionclock.h"
#include "platform/desktop/mediaplayer.h"
#include "platform/desktop/screenplacement.h"
#include "platform/logging.h"
#include "platform/timing.h"
#include "ui/extras/controlname.h"
#include "ui/extras/startuphelpers.h"
#include "ui/game/qrcode.h"
#include "ui/input/joystickinput.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Property holding the last colour painted on a box by paintbox or on a slot frame by paintborder.
const char* const colourproperty = "klinkorcolour";

// Property holding the base style that setbasestyle stored, which paintbox puts in front of any
// background colour.
const char* const styleproperty = "klinkorstyle";

// A box's own look (its font) stays when its colour changes.
void setbasestyle(QWidget* box, const QString& style) {
    box->setProperty(styleproperty, style);
    box->setStyleSheet(style);
}

// An invalid colour, such as a default QColor, drops the background and leaves the base style
// alone; txtklok in red becomes its font style plus " background-color: #ff0000;".
void paintbox(QWidget* box, const QColor& colour) {
    box->setProperty(colourproperty, colour);
    const QString base = box->property(styleproperty).toString();
    box->setStyleSheet(colour.isValid()
                           ? base + QStringLiteral(" background-color: %1;").arg(colour.name())
                           : base);
}

void showtext(QLineEdit* box, const QString& text) {
    box->setText(text);
    box->setCursorPosition(0); // show the start of a long text
}

// Marks that say right and wrong without colour; the program's font (DejaVu Sans) has both.
const QChar rightmark(0x2713); // ✓
const QChar wrongmark(0x2717); // ✗

// A field with no zero character comes back whole; "Song" followed by zero bytes comes back as
// "Song".
QString displaytext(const QString& field) {
    // A tag field padded with zero bytes shows up to the padding.
    const qsizetype zero = field.indexOf(QChar(0));
    return zero < 0 ? field : field.left(zero);
}

} // namespace

// The value is read with red in the lowest byte, then green, then blue: 0x0080FF gives red 0xFF,
// green 0x80, blue 0, an orange, and 0xFF0000 gives blue.
QColor bgrcolour(std::uint32_t value) {
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// Traced through bgrcolour: 1 is blue, 2 orange, 3 green, 4 yellow; 0 or any other number is
// black, the colour of a slot frame with no answer.
QColor answercolour(int answer) {
    switch (answer) {
    case 1:
        return bgrcolour(0xFF0000);
    case 2:
        return bgrcolour(0x0080FF);
    case 3:
        return bgrcolour(0x00FF00);
    case 4:
        return bgrcolour(0x00FFFF);
    default:
        return bgrcolour(0x000000);
    }
}

Form1::Form1(App& app) : app_(app), game_(app.game()) {
    setWindowTitle(QStringLiteral("Klinkor"));
    Clock& clock = app.clock();
    // Timer1 polls the joystick and tmrslider counts down after a volume change; all three timers
    // run on the App's clock.
    Timer1 = named(new ClockTimer(clock, 1, this), "Timer1");
    tmrclientstart = named(new ClockTimer(clock, 200, this), "tmrclientstart");
    connect(Timer1, &ClockTimer::tick, this, &Form1::Timer1_Timer);
    tmrslider = named(new ClockTimer(clock, 1, this), "tmrslider");
    connect(tmrslider, &ClockTimer::tick, this, &Form1::tmrslider_Timer);

    // The round comes first: host_ and client_ both take a reference to it.
    round_ = new HostRound(app.game(), this);
    round_->setclipfile(app.programfile(QStringLiteral("server.mp3")));
    host_ = new HostGame(
        {app.game(), app.clock(), app.random(), app.db(), app.dialogs(), &app.dbworker()}, *round_,
        this);
    // Players join through the lobby: a game window without one plays on its own.
    host_->setserver([&app]() -> GameServer* { return app.lobby() ? &app.gameserver() : nullptr; });
    // The host's own account vouches for the records of its game.
    host_->setaccount([&app] { return app.user().account; });
    client_ = new ClientRound(app.game(), app.clock(), *round_, app.gameclient(), this);
    // The players must exist before buildwindow, which reads the first one's volume for the
    // slider.
    WindowsMediaPlayer1 = named(new MediaPlayer(this), "WindowsMediaPlayer1");
    WindowsMediaPlayer2 = named(new MediaPlayer(this), "WindowsMediaPlayer2");
    for (MediaPlayer* player : {WindowsMediaPlayer1, WindowsMediaPlayer2})
        connect(player, &MediaPlayer::nosoundoutput, this, &Form1::tellnosound);
    // The host's clip really sounds: for measuring networked questions.
    connect(WindowsMediaPlayer1, &MediaPlayer::playing, this, [this] {
        if (game_.isserver == 1)
            logtiming("playing", game_.questionnumber, WindowsMediaPlayer1->startposition());
    });
    buildwindow();
    buildclientparts();
    buildbannerparts();
    connecthostgame();
    connectclientround();
    // The labels show what the round says.
    connect(round_, &HostRound::klokchanged, txtklok, &QLineEdit::setText);
    connect(round_, &HostRound::pausechanged, mnuPause, &QAction::setChecked);
    // Slot indices outside 0 to 4 are ignored, as each label array has five entries.
    connect(round_, &HostRound::scorechanged, this, [this](int k, std::int16_t total) {
        if (k >= 0 && k <= 4)
            score[k]->setText(QString::number(total));
    });
    connect(round_, &HostRound::pointsawarded, this, [this](int k, int points) {
        if (k < 0 || k > 4)
            return;
        // Shows e.g. "3+" for 3 points; terugverbergen hides it again before the next question.
        bonus[k]->setText(QString::number(points) + QStringLiteral("+"));
        bonus[k]->setVisible(true);
    });
    // Opens over the lobby and stays on the screen when its frames make it grow.
    keepinsidescreen(this, [&app]() -> const QWidget* { return app.lobbywidget(); });
}

Form1::~Form1() {
    // The results window is the App's: it stays for printing. The host's game goes before
    // the round it plays, which is a child of this window as well.
    delete host_;
    host_ = nullptr;
    // client_ also holds the round by reference, so it too goes while round_ is still alive.
    delete client_;
    client_ = nullptr;
}

// The frame of slot i in the colour of its answer; only the frame itself, not what it holds.
void Form1::paintborder(int i, const QColor& colour) {
    // i must be 0 to 4; no check is made here.
    QFrame* frame = border[static_cast<std::size_t>(i)];
    frame->setProperty(colourproperty, colour);
    // The object name, "border0" to "border4" from named, keeps the rule on this one frame.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 4px solid %2; border-radius: 6px; }")
                             .arg(frame->objectName(), colour.name()));
}

QWidget* Form1::buildslot(int i) {
    // The frame starts black from answercolour(0) and hidden frames show again once there is an
    // answer to show.
    border[i] = named(new QFrame, "border", i);
    paintborder(i, answercolour(0));
    Imaget[i] = named(new QLabel, "Imaget", i);
    naam[i] = named(new QLabel, "naam", i);
    // Clicks on the name, score and bonus reach eventFilter, which hands the focus back to Text1.
    naam[i]->installEventFilter(this);
    naam[i]->setAlignment(Qt::AlignCenter);
    naam[i]->setStyleSheet(QStringLiteral("font-weight: bold;"));
    score[i] = named(new QLabel(QStringLiteral("0")), "score", i);
    score[i]->installEventFilter(this);
    score[i]->setAlignment(Qt::AlignCenter);
    score[i]->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    bonus[i] = named(new QLabel, "bonus", i);
    bonus[i]->setAlignment(Qt::AlignCenter);
    bonus[i]->setStyleSheet(QStringLiteral("color: #107010; font-weight: bold;"));
    bonus[i]->setVisible(false);
    bonus[i]->installEventFilter(this);
    answermark[i] = named(new QLabel, "answermark", i);
    answermark[i]->setAlignment(Qt::AlignCenter);
    answermark[i]->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));
    answermark[i]->setVisible(false);
    awaylabel[i] = named(new QLabel(QStringLiteral("away")), "awaylabel", i);
    awaylabel[i]->setAlignment(Qt::AlignCenter);
    awaylabel[i]->setStyleSheet(QStringLiteral("color: gray; font-style: italic;"));
    awaylabel[i]->setVisible(false);

    // The border is a frame behind the slot's content, so hiding it leaves the content.
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(8, 8, 8, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(Imaget[i]);
    top->addWidget(naam[i], 1);
    top->addWidget(answermark[i]);
    inner->addLayout(top);
    inner->addWidget(score[i]);
    inner->addWidget(bonus[i]);
    inner->addWidget(awaylabel[i]);
    auto* slot = new QWidget;
    slot->setMinimumSize(140, 100);
    auto* stack = new QStackedLayout(slot);
    // StackAll keeps both layers visible: the frame is drawn behind, the content on top.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(border[i]);
    stack->addWidget(content);
    stack->setCurrentWidget(content);
    return slot;
}

void Form1::buildmenus() {
    menubar = named(new QMenuBar(this), "menubar");
    mnuFile = named(menubar->addMenu(QStringLiteral("&File")), "mnuFile");
    mnuPause = named(mnuFile->addAction(QStringLiteral("Pause")), "mnuPause");
    mnuPause->setCheckable(true);
    mnuPause->setEnabled(false);
    // The mark is the pause state: the handler sets it, not the click.
    connect(mnuPause, &QAction::triggered, this, [this] {
        // Undoes the check toggle the click made, so the mark follows round_->paused() and the
        // round's pausechanged signal sets it after the handler acts.
        mnuPause->setChecked(round_->paused());
        mnuPause_Click();
    });
    mnuInfo = named(mnuFile->addAction(QStringLiteral("&Info")), "mnuInfo");
    mnuInfo->setEnabled(false);
    mnuExit = named(mnuFile->addAction(QStringLiteral("E&xit")), "mnuExit");
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);

    mnuEdit = named(menubar->addMenu(QStringLiteral("&Options")), "mnuEdit");
    mnuIntelligence =
        named(mnuEdit->addMenu(QStringLiteral("&QUIZ Intelligence")), "mnuIntelligence");
    mnuRandom = named(mnuIntelligence->addAction(QStringLiteral("Random")), "mnuRandom");
    mnuRandom->setCheckable(true);
    mnuRandom->setChecked(true);
    mnuyear = named(mnuIntelligence->addAction(QStringLiteral("Look for same year")), "mnuyear");
    mnuGenre = named(mnuIntelligence->addAction(QStringLiteral("Look for same genre")), "mnuGenre");
    mnuyeargenre = named(mnuIntelligence->addAction(QStringLiteral("Look for same year and genre")),
                         "mnuyeargenre");
    for (QAction* hidden : {mnuyear, mnuGenre, mnuyeargenre})
        hidden->setVisible(false);
    mnuTimer = named(mnuEdit->addMenu(QStringLiteral("Timer")), "mnuTimer");
    mnuTimer->setEnabled(false);
    mnu10sec = named(mnuTimer->addAction(QStringLiteral("10 seconds")), "mnu10sec");
    mnu20sec = named(mnuTimer->addAction(QStringLiteral("20 seconds")), "mnu20sec");
    mnu30sec = named(mnuTimer->addAction(QStringLiteral("30 seconds")), "mnu30sec");
    mnu60sec = named(mnuTimer->addAction(QStringLiteral("60 seconds")), "mnu60sec");
    for (QAction* time : {mnu10sec, mnu20sec, mnu30sec, mnu60sec})
        time->setCheckable(true);
    // Twenty seconds is checked at the start, matching the "20" that txtklok first shows.
    mnu20sec->setChecked(true);
    mnuWizard = named(mnuEdit->addAction(QStringLiteral("Wizard")), "mnuWizard");
    mnuWizard->setEnabled(false);
    mnuEdit->setEnabled(false);

    mnuhostoptions = named(menubar->addMenu(QStringLiteral("Hostoptions")), "mnuhostoptions");
    mnukick = named(mnuhostoptions->addMenu(QStringLiteral("Kick")), "mnukick");
    for (int i = 0; i < 4; ++i) {
        // Items 0 to 3 read "Kick player 1" to "4"; mnukickplayer_Click adds 1, so they kick slots
        // 1 to 4, slot 0 being this window's own player.
        mnukickplayer[i] = named(mnukick->addAction(QStringLiteral("Kick player %1").arg(i + 1)),
                                 "mnukickplayer", i);
        connect(mnukickplayer[i], &QAction::triggered, this, [this, i] { mnukickplayer_Click(i); });
    }
    mnukickplayertell =
        named(mnukick->addAction(QStringLiteral("Kick player with comment")), "mnukickplayertell");
    mnukickplayertell->setEnabled(false);
    mnureset = named(mnuhostoptions->addAction(QStringLiteral("Reset current game")), "mnureset");
    connect(mnureset, &QAction::triggered, this, &Form1::mnureset_Click);

    mnusounds = named(menubar->addMenu(QStringLiteral("Sounds")), "mnusounds");
    mnusoundfx = named(mnusounds->addAction(QStringLiteral("Sound FX")), "mnusoundfx");
    mnusoundfx->setCheckable(true);
    mnusoundfx->setChecked(true);
}

void Form1::buildwindow() {
    buildmenus();

    txthoofd = named(new QLineEdit(QStringLiteral("artist/song?")), "txthoofd");
    txthoofd->setReadOnly(true);
    txthoofd->setFocusPolicy(Qt::NoFocus);
    txthoofd->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    txthoofd->installEventFilter(this);
    txtklok = named(new QLineEdit(QStringLiteral("20")), "txtklok");
    txtklok->setReadOnly(true);
    txtklok->setFocusPolicy(Qt::NoFocus);
    txtklok->setAlignment(Qt::AlignCenter);
    txtklok->setFixedWidth(90);
    setbasestyle(txtklok, QStringLiteral("font-size: 22pt; font-weight: bold;"));
    txtklok->installEventFilter(this);
    auto* heading = new QHBoxLayout;
    heading->addWidget(txthoofd, 1);
    heading->addWidget(txtklok);

    // The music part: four answer boxes, each beside the colour of its answer.
    frmmuziek = named(new QWidget, "frmmuziek");
    auto* choices = new QGridLayout(frmmuziek);
    // keuze and keuzemark use indices 1 to 4, so an index equals its answer number and answer
    // colour.
    for (int i = 1; i <= 4; ++i) {
        auto* number = new QLabel(QString::number(i));
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(34, 34);
        const QColor c = answercolour(i);
        number->setStyleSheet(QStringLiteral("background-color: %1; color: %2; font-size: 14pt; "
                                             "font-weight: bold; border-radius: 17px;")
                                  .arg(c.name(), c.lightness() > 140 ? "black" : "white"));
        keuze[i] = named(new QLineEdit, "keuze", i);
        keuze[i]->setReadOnly(true);
        keuze[i]->setFocusPolicy(Qt::NoFocus);
        keuze[i]->setMinimumHeight(40);
        setbasestyle(keuze[i], QStringLiteral("font-size: 13pt;"));
        keuze[i]->installEventFilter(this);
        keuze[i]->setAccessibleName(QStringLiteral("Answer %1").arg(i));
        keuzemark[i] = named(new QLabel, "keuzemark", i);
        keuzemark[i]->setAlignment(Qt::AlignCenter);
        keuzemark[i]->setFixedWidth(34);
        keuzemark[i]->setStyleSheet(
            QStringLiteral("color: #107010; font-size: 18pt; font-weight: bold;"));
        choices->addWidget(number, i - 1, 0);
        choices->addWidget(keuze[i], i - 1, 1);
        choices->addWidget(keuzemark[i], i - 1, 2);
    }

    // Hidden until a trivia question; showquestion and showplayingarea switch it against
    // frmmuziek.
    frmtrivia = named(new QWidget, "frmtrivia");
    frmtrivia->setVisible(false);
    auto* trivia = new QGridLayout(frmtrivia);
    const auto readonlybox = [](const QString& text) {
        auto* box = new QLineEdit(text);
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    };
    txttriviavraag =
        named(readonlybox(QStringLiteral("...Waiting for next question...")), "txttriviavraag");
    txttriviamask = named(readonlybox(QStringLiteral("****_**** ^^^^")), "txttriviamask");
    txttriviaposter = named(readonlybox(QString()), "txttriviaposter");
    txttriviafastest = named(readonlybox(QString()), "txttriviafastest");
    txttriviafastesttime = named(readonlybox(QStringLiteral("9,51 sec")), "txttriviafastesttime");
    Text3 = named(readonlybox(QString()), "Text3");
    trivia->addWidget(txttriviavraag, 0, 0, 1, 4);
    trivia->addWidget(txttriviamask, 1, 0, 1, 3);
    trivia->addWidget(Text3, 1, 3);
    trivia->addWidget(new QLabel(QStringLiteral("Question by:")), 2, 0);
    trivia->addWidget(txttriviaposter, 2, 1);
    trivia->addWidget(new QLabel(QStringLiteral("Record:")), 2, 2);
    auto* record = new QHBoxLayout;
    record->addWidget(txttriviafastest);
    record->addWidget(txttriviafastesttime);
    trivia->addLayout(record, 2, 3);

    // Frame1 holds both question parts and is hidden until play; Image5 takes its place before and
    // after a game.
    Frame1 = named(new QWidget, "Frame1");
    auto* area = new QVBoxLayout(Frame1);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(frmmuziek);
    area->addWidget(frmtrivia);
    Frame1->setVisible(false);

    Image5 = named(new QLabel, "Image5");
    Image5->setText(QStringLiteral(
        "<div align='center'><span style='font-size:40pt; font-weight:bold; color:#1a4fa0;'>"
        "&#9835; Klinkor</span><br><span style='font-size:13pt; color:#555;'>"
        "waiting for the game to start</span></div>"));
    Image5->setAlignment(Qt::AlignCenter);
    Image5->setMinimumHeight(200);

    auto* slotrow = new QHBoxLayout;
    for (int i = 0; i < 5; ++i)
        slotrow->addWidget(buildslot(i));

    // Chat lines are shown as typed, never as markup.
    txtchat2 = named(new QPlainTextEdit, "txtchat2");
    txtchat2->setReadOnly(true);
    txtchat2->setMinimumHeight(90);
    txtchat1 = named(new QLineEdit, "txtchat1");
    cmdchat = named(new QPushButton(QStringLiteral("Send")), "cmdchat");
    auto* chatline = new QHBoxLayout;
    chatline->addWidget(txtchat1, 1);
    chatline->addWidget(cmdchat);

    Text1 = named(new QLineEdit, "Text1");
    // A one-pixel, frameless box that only holds the keyboard focus: eventFilter eats its key
    // presses and passes their text to keypressed.
    Text1->setFixedSize(1, 1);
    Text1->setFrame(false);
    Text1->installEventFilter(this);

    auto* left = new QVBoxLayout;
    left->addLayout(heading);
    left->addWidget(Image5, 1);
    left->addWidget(Frame1, 1);
    left->addLayout(slotrow);
    left->addWidget(txtchat2);
    left->addLayout(chatline);
    left->addWidget(Text1);

    frmserver = named(new QGroupBox(QStringLiteral("Server info")), "frmserver");
    txtaantalclients = named(new QLineEdit(QStringLiteral("0")), "txtaantalclients");
    txtaantalclients->setReadOnly(true);
    txtaantalclients->setFocusPolicy(Qt::NoFocus);
    Command8 = named(new QPushButton(QStringLiteral("Start!")), "Command8");
    auto* serverlayout = new QGridLayout(frmserver);
    serverlayout->addWidget(new QLabel(QStringLiteral("Players joined:")), 0, 0);
    serverlayout->addWidget(txtaantalclients, 0, 1);
    serverlayout->addWidget(Command8, 1, 0, 1, 2);
    Command6 = named(new QPushButton(QStringLiteral("Focus on game")), "Command6");

    slider1 = named(new QSlider(Qt::Horizontal), "slider1");
    slider1->setRange(0, 100);
    // Needs WindowsMediaPlayer1, made before buildwindow in the constructor.
    slider1->setValue(WindowsMediaPlayer1->volume());
    slider1->setFocusPolicy(Qt::NoFocus);
    connect(slider1, &QSlider::valueChanged, this, &Form1::slider1_Change);
    // Pressing the slider gives the focus straight back to Text1; slider1_Change does the same
    // after a short delay.
    connect(slider1, &QSlider::sliderPressed, this, [this] { Text1->setFocus(); });
    auto* volume = new QGroupBox(QStringLiteral("Volume"));
    auto* volumelayout = new QHBoxLayout(volume);
    volumelayout->addWidget(slider1);

    frmtag = named(new QGroupBox(QStringLiteral("Song")), "frmtag");
    auto* tag = frmtag;
    tag->setMinimumWidth(260);
    auto* taglayout = new QGridLayout(tag);
    const QStringList captions = {"Title:", "Artist:", "Album:", "Year:", "Comment:", "Genre:"};
    // Pointers to the members let the loop below create and name each box.
    QLineEdit** boxes[] = {&txtTrack1, &txtArtist1,   &txtAlbum1,
                           &txtYear1,  &txtComments1, &txtGenre1};
    const char* const boxnames[] = {"txtTrack1", "txtArtist1",   "txtAlbum1",
                                    "txtYear1",  "txtComments1", "txtGenre1"};
    for (int i = 0; i < 6; ++i) {
        *boxes[i] = named(new QLineEdit, boxnames[i]);
        (*boxes[i])->setReadOnly(true);
        (*boxes[i])->setFocusPolicy(Qt::NoFocus);
        (*boxes[i])->setAccessibleName(captions[i].chopped(1));
        taglayout->addWidget(new QLabel(captions[i]), i, 0);
        taglayout->addWidget(*boxes[i], i, 1);
    }

    // Names a screen reader reads for the inputs that show no caption of their own.
    txthoofd->setAccessibleName(QStringLiteral("Question"));
    txtklok->setAccessibleName(QStringLiteral("Seconds left"));
    txttriviavraag->setAccessibleName(QStringLiteral("Trivia question"));
    txttriviamask->setAccessibleName(QStringLiteral("Answer hint"));
    txttriviaposter->setAccessibleName(QStringLiteral("Question by"));
    txttriviafastest->setAccessibleName(QStringLiteral("Record holder"));
    txttriviafastesttime->setAccessibleName(QStringLiteral("Record time"));
    Text3->setAccessibleName(QStringLiteral("Time left"));
    txtchat2->setAccessibleName(QStringLiteral("Chat messages"));
    txtchat1->setAccessibleName(QStringLiteral("Chat line"));
    cmdchat->setAccessibleName(QStringLiteral("Send chat line"));
    // The box that takes the buzzer keys while the game has the focus.
    Text1->setAccessibleName(QStringLiteral("Answer keys"));
    txtaantalclients->setAccessibleName(QStringLiteral("Players joined"));
    slider1->setAccessibleName(QStringLiteral("Volume"));

    frmphones = named(new QGroupBox(QStringLiteral("Phones join at")), "frmphones");
    lblphones = named(new QLabel, "lblphones");
    lblphones->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblphones->setAlignment(Qt::AlignCenter);
    imgphones = named(new QLabel, "imgphones");
    imgphones->setAlignment(Qt::AlignCenter);
    imgphones->setAccessibleName(QStringLiteral("QR code of the address phones join at"));
    auto* phoneslayout = new QVBoxLayout(frmphones);
    phoneslayout->addWidget(lblphones);
    phoneslayout->addWidget(imgphones);
    // Shown only when showphones gets a non-empty address.
    frmphones->setVisible(false);

    auto* right = new QVBoxLayout;
    right->addWidget(frmserver);
    right->addWidget(frmphones);
    right->addWidget(Command6);
    right->addWidget(volume);
    right->addWidget(tag);
    right->addStretch();

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    // The menu bar goes in the layout's menu slot, above the body.
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menubar);
    layout->addLayout(body);
    resize(960, 640);

    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
}

// ---- Window ---------------------------------------------------------------------------

void Form1::Form_Load() {
    // RemoveCloseMenuItem below means the window afterwards closes only through closewindow.
    client_->clientsongstate = 0;
    mnuPause->setEnabled(false);
    RemoveCloseMenuItem(this);
    game_.localanswered = 0;
    mnuPause->setEnabled(true);
    game_.questioncount = 32000;
    if (game_.isserver != 0) {
        // The host plays in slot 0 with its own country, flag and name.
        game_.players[0].country = app_.user().countrynumber;
        Imaget[0]->setPixmap(app_.flag(game_.players[0].country));
        naam[0]->setText(oneline(game_.players[0].name));
        // The host does not use the client's start timer.
        tmrclientstart->setenabled(false);
        host_->open();
        // A host that does not play has no slot of its own.
        for (int i = hostonly() ? 0 : 1; i <= 4; ++i)
            for (QWidget* w : {static_cast<QWidget*>(Imaget[i]), static_cast<QWidget*>(border[i]),
                               static_cast<QWidget*>(score[i]), static_cast<QWidget*>(bonus[i]),
                               static_cast<QWidget*>(naam[i])})
                w->setVisible(false);
    } else {
        tmrclientstart->setenabled(true);
    }
    // Load the media pipeline now, so the first clip starts on time. The warm-up ends on
    // its own: nothing here waits for it.
    WindowsMediaPlayer1->warmup(app_.programfile(QStringLiteral("start.wav")));
    // tellnosound reports this at most once per App.
    if (!MediaPlayer::soundoutputavailable())
        tellnosound();
}

void Form1::showEvent(QShowEvent* event) {
    // Form_Activate runs on every show, so the client count and host controls are refreshed each
    // time the window appears.
    QWidget::showEvent(event);
    Form_Activate();
}

void Form1::Form_Activate() {
    txtaantalclients->setText(QString::number(game_.clientcount));
    // Only a host (isserver 1) sees the host menu and the server box.
    const bool host = game_.isserver == 1;
    mnuhostoptions->menuAction()->setVisible(host);
    mnuhostoptions->setEnabled(host);
    frmserver->setVisible(host);
    update();
}

void Form1::opstarten() {
    // Copies the game's answer time text into the round's clock.
    round_->setklok(game_.answertimetext);
}

void Form1::Command8_Click() {
    // One game per press: the start lets events run, and a second press must not start
    // a game inside the first.
    if (host_->started())
        return;
    // host_->start() lets events run, in which the window can be deleted; the QPointer turns null
    // if it is.
    QPointer<Form1> self(this);
    Command8->setEnabled(false);
    if (!host_->start()) {
        // On failure the button comes back only if the window still exists and no game got started
        // meanwhile.
        if (self && !host_->started())
            Command8->setEnabled(true);
        return;
    }
    if (!self)
        return;
    // The keys answer a music question; a trivia question is typed into the chat line.
    Command6_Click();
    Command8->setEnabled(false);
}

void Form1::Command6_Click() {
    // roundtype "trivia" puts the focus on the chat line; any other round type puts it on Text1
    // for the answer keys.
    if (game_.roundtype == QLatin1String("trivia"))
        txtchat1->setFocus();
    else
        Text1->setFocus();
}

// The clock at its start and the playing area of the game's kind.
void Form1::showplayingarea(bool music) {
    // Image5 and Frame1 swap: the idle picture goes and the question area comes.
    Image5->setVisible(false);
    Frame1->setVisible(true);
    frmmuziek->setVisible(music);
    frmtrivia->setVisible(!music);
}

void Form1::showgamestart(QuestionKind first) {
    // Scores in slots 0 to 3 go back to "0" at the start of a game.
    for (int i = 0; i <= 3; ++i)
        score[i]->setText(QStringLiteral("0"));
    showplayingarea(first == QuestionKind::music);
    // The buzzer answers the music questions; trivia is typed, with any input device.
    if (game_.joystickon && !hostonly() && game_.gametype != QLatin1String("trivia"))
        Timer1->setenabled(true);
}

bool Form1::hostonly() const {
    // True only for a host whose game record says it does not play; such a host has no slot and no
    // answer input.
    return game_.isserver == 1 && game_.hostonly;
}

// The window follows the host's game: every step it signals shows here.
void Form1::connecthostgame() {
    HostGame* h = host_;
    connect(h, &HostGame::gamestarted, this, &Form1::showgamestart);
    connect(h, &HostGame::questionrestarting, this, &Form1::restarting);
    connect(h, &HostGame::questioncleared, this, &Form1::clearquestion);
    // The round's freshly cut clip is loaded straight into the first player ahead of liedspelen.
    connect(h, &HostGame::clipcut, WindowsMediaPlayer1, &MediaPlayer::prepare);
    connect(h, &HostGame::questionshown, this, &Form1::showquestion);
    connect(h, &HostGame::headingchanged, this, [this](const QString& heading) {
        txthoofd->setText(heading);
        txthoofd->setCursorPosition(0);
    });
    connect(h, &HostGame::klokred, this, &Form1::setklokred);
    connect(h, &HostGame::triviaclock, Text3, &QLineEdit::setText);
    connect(h, &HostGame::hintdue, this,
            [this] { txttriviamask->setText(oneline(game_.triviahint)); });
    connect(h, &HostGame::songended, this, &Form1::liedstoppen);
    connect(h, &HostGame::pauseallowed, mnuPause, &QAction::setEnabled);
    connect(h, &HostGame::musicresultsshown, this, &Form1::showmusicresults);
    connect(h, &HostGame::triviaresultsshown, this, &Form1::showhosttriviaresults);
    connect(h, &HostGame::resultshidden, this, &Form1::terugverbergen);
    connect(h, &HostGame::gameover, this, &Form1::showfinalresults);
    connect(h, &HostGame::systemline, this, &Form1::systemline);
    connect(h, &HostGame::colouredline, this, [this](const QString& text, ChatColour colour) {
        appendchat(text, chatcolour(colour));
    });
    connect(h, &HostGame::clientcountchanged, this, &Form1::showclientcount);
    connect(h, &HostGame::playershown, this, &Form1::showplayer);
    connect(h, &HostGame::playercleared, this, &Form1::clearplayer);
    connect(h, &HostGame::playeraway, this, &Form1::showaway);
    connect(h, &HostGame::chatline, this, &Form1::addchatline);
}

// ---- Music questions ------------------------------------------------------------------

void Form1::liedspelen() {
    // Called before the question is counted.
    logtiming("play", game_.questionnumber + 1);
    // Plays the same server.mp3 path that the constructor gave round_ as its clip file.
    WindowsMediaPlayer1->play(app_.programfile(QStringLiteral("server.mp3")));
}

void Form1::liedstoppen() {
    WindowsMediaPlayer1->stop();
}

void Form1::id3v1() {
    // Without a readable tag the song boxes keep the text they had.
    const auto tag = readid3v1(game_.currentsong);
    if (!tag)
        return;
    showtext(txtTrack1, displaytext(tag->title));
    showtext(txtArtist1, displaytext(tag->artist));
    showtext(txtAlbum1, displaytext(tag->album));
    showtext(txtYear1, displaytext(tag->year));
    showtext(txtComments1, displaytext(tag->comment));
}

void Form1::restarting(QuestionKind kind) {
    // The keys answer a music question; a trivia question is typed into the chat line.
    const bool music = kind == QuestionKind::music;
    // Focus goes to where this kind of question is answered, and the focus button is only active
    // for music.
    if (music) {
        Text1->setFocus();
        // Polling restarts for each music question, having been stopped after a host's accepted
        // button answer.
        if (game_.joystickon && !hostonly())
            Timer1->setenabled(true);
    } else {
        txtchat1->setFocus();
    }
    Command6->setEnabled(music);
}

// The question before leaves the screen; its song stops.
void Form1::clearquestion(QuestionKind kind) {
    terugverbergen();
    // close after stop releases the clip, so the next question's file can be prepared.
    WindowsMediaPlayer1->stop();
    WindowsMediaPlayer1->close();
    if (kind == QuestionKind::trivia)
        for (QLineEdit* box :
             {txttriviamask, txttriviavraag, txttriviaposter, txttriviafastesttime})
            box->clear();
}

void Form1::showquestion(QuestionKind kind) {
    const bool music = kind == QuestionKind::music;
    // setchatopen is defined outside this listing.
    setchatopen(true);
    Frame1->setVisible(true);
    frmmuziek->setVisible(music);
    frmtrivia->setVisible(!music);
    if (!music) {
        showrecord();
        triviaspelen();
        return;
    }
    // Choice texts are read from indices 1 to 4 of game_.choicetexts, matching keuze.
    for (int i = 1; i <= 4; ++i)
        showtext(keuze[i], oneline(game_.choicetexts[i]));
    // The clip starts before the tag file is read; the tag boxes stay hidden until the results.
    liedspelen();
    id3v1();
}

void Form1::stopgame() {
    // The host's game stops the round too.
    host_->stop();
    client_->stop();
    // Every timer of this window stops, as the round no longer runs.
    for (ClockTimer* timer : {Timer1, tmrclientstart, tmrslider})
        timer->setenabled(false);
    WindowsMediaPlayer1->stop();
    stopbanner();
}

void Form1::showgameover() {
    // Nothing scores or restarts after the end.
    client_->stop();
    Timer1->setenabled(false);
    Image5->setVisible(true);
    Frame1->setVisible(false);
    // The App's results window is fetched once and kept in results_.
    if (!results_)
        results_ = &app_.resultswindow();
}

void Form1::showfinalresults(int questions) {
    showgameover();
    FinalResults results;
    results.questions = QString::number(questions);
    results.answertime = game_.answertimetext;
    // All five slots are copied, empty ones included; a slot without a name is how the results
    // window sees an empty seat.
    for (std::size_t i = 0; i < results.players.size(); ++i) {
        const Player& p = game_.players[i];
        results.players[i] = {oneline(p.name), QString::number(p.totalscore)};
    }
    emit finalresults(results);
}

void Form1::showidle() {
    Image5->setVisible(true);
    Frame1->setVisible(false);
}

// ---- Clock ----------------------------------------------------------------------------

bool Form1::questionopen() const {
    return round_->questionopen();
}

bool Form1::musicclockrunning() const {
    // The host's game and the client's round each keep their own clock timers; isserver 1 picks
    // the host's.
    return (game_.isserver == 1 ? host_->tmrKlok : client_->tmrKlok)->enabled();
}

bool Form1::triviaclockrunning() const {
    return (game_.isserver == 1 ? host_->tmrmilliklok2 : client_->tmrmilliklok2)->enabled();
}

void Form1::setklokred(bool red) {
    // Not red passes an invalid colour, which restores txtklok's base style.
    paintbox(txtklok, red ? QColor(255, 0, 0) : QColor());
}

// ---- Answers --------------------------------------------------------------------------

void Form1::keyPressEvent(QKeyEvent* event) {
    // Keys without text, such as arrows or modifiers, answer nothing; every key still goes on to
    // QWidget.
    if (!event->text().isEmpty())
        keypressed(event->text());
    QWidget::keyPressEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Key presses on Text1 are consumed here, so keyPressEvent does not see them a second time.
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty())
            keypressed(text);
        return true; // Text1 stays empty
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Clicking an answer box or a bonus only gives the focus back to the game.
        const auto clicked = [watched](const auto& boxes) {
            // Works on any of the slot and answer arrays by comparing the watched object with
            // their entries.
            return std::find(boxes.begin(), boxes.end(), watched) != boxes.end();
        };
        // So does a click on a name, a score, the heading or the clock.
        if (clicked(keuze) || clicked(bonus) || clicked(naam) || clicked(score) ||
            watched == txthoofd || watched == txtklok) {
            Text1->setFocus();
            return true;
        }
    }
    // Every other event goes on as usual.
    return QWidget::eventFilter(watched, event);
}

void Form1::keypressed(const QString& key) {
    const Player& me = game_.players[0];
    // Answer 0 (none) when the key is none of the four.
    const int answer = QStringList{me.key1, me.key2, me.key3, me.key4}.indexOf(key) + 1;
    if (game_.isserver != 1)
        clientanswerinput(answer);
    else if (host_->keyanswer(answer))
        showhostanswer();
}

void Form1::Timer1_Timer() {
    // The joystick is read on every tick, even when the press is then ignored.
    readjoystick1(app_.joystick(), game_.joystick1buttons);
    // Between questions a press is ignored and polling stays on for the next one; a
    // trivia question of a mixed game is typed.
    if (round_->paused() || !round_->questionopen() || hostonly() ||
        game_.roundtype != QLatin1String("music"))
        return;
    // A negative value means no button is pressed.
    const int button = lowestpressed(game_.joystick1buttons);
    if (button < 0)
        return;
    const Player& me = game_.players[0];
    const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
    for (int i = 0; i < 4; ++i) {
        bool numeric = false;
        // A key matches only when it is a number equal to the button: key3 set to "2" and button 2
        // pressed gives answer 3.
        if (keys[i].toInt(&numeric) == button && numeric) {
            if (game_.isserver != 1) {
                clientanswerinput(i + 1);
            } else if (host_->buttonanswer(i + 1)) {
                showhostanswer();
                // An accepted host answer stops polling until the next music question; a client's
                // answer leaves polling on.
                Timer1->setenabled(false);
            }
            return;
        }
    }
}

void Form1::playeffect(const QString& name) {
    // Effects play on the second player, so the first player's clip keeps playing.
    WindowsMediaPlayer2->play(app_.programfile(name));
}

// The host's own answer: the host sees its choice at once.
void Form1::showhostanswer() {
    // The sound plays only when Sound FX is checked; the frame and mark show either way.
    if (mnusoundfx->isChecked())
        playeffect(QStringLiteral("answers.wav"));
    const Player& p = game_.players[0];
    paintborder(0, answercolour(p.answer));
    border[0]->setVisible(true);
    markanswer(0, p.answer);
}

void Form1::antwoordentonen() {
    frmtag->setVisible(true);
    for (int i = 0; i <= 4; ++i) {
        const Player& p = game_.players[i];
        // A slot without a name is left hidden.
        if (p.name.isEmpty())
            continue;
        naam[i]->setText(oneline(p.name));
        for (QWidget* w : {static_cast<QWidget*>(naam[i]), static_cast<QWidget*>(border[i]),
                           static_cast<QWidget*>(Imaget[i]), static_cast<QWidget*>(score[i])})
            w->setVisible(true);
        paintborder(i, answercolour(p.answer));
        // Passes whether the answer equals the right choice, so the mark shows a tick or a cross.
        markanswer(i, p.answer, p.answer == game_.correctchoice);
    }
}

void Form1::showrightanswer(int correctchoice) {
    // Any value outside 1 to 3 is shown as choice 4, so a 0 or a 7 marks the fourth box.
    const int right = correctchoice >= 1 && correctchoice <= 3 ? correctchoice : 4;
    // 0x80FF80 through bgrcolour is a light green.
    paintbox(keuze[right], bgrcolour(0x80FF80));
    keuzemark[right]->setText(rightmark);
}

void Form1::markanswer(int i, int answer, std::optional<bool> right) {
    if (i < 0 || i > 4)
        return;
    // Without right only the number shows; with it a mark follows: answer 2 right gives "2 ✓", no
    // answer gives "✗" whatever right says.
    QString text = answer >= 1 && answer <= 4 ? QString::number(answer) : QString();
    if (right) {
        // No answer is never right.
        const bool correct = *right && !text.isEmpty();
        text +=
            (text.isEmpty() ? QString() : QStringLiteral(" ")) + (correct ? rightmark : wrongmark);
    }
    answermark[i]->setText(text);
    // An empty text hides the label.
    answermark[i]->setVisible(!text.isEmpty());
}

void Form1::showmusicresults() {
    antwoordentonen();
    showrightanswer(game_.correctchoice);
}

void Form1::resetanswerboxes() {
    for (int i = 1; i <= 4; ++i) {
        // An invalid colour takes each box back to its base style.
        paintbox(keuze[i], QColor());
        keuzemark[i]->clear();
    }
}

void Form1::terugverbergen() {
    resetanswerboxes();
    // The song's tag names the answer: it shows with the results, not before.
    frmtag->setVisible(false);
    for (int i = 0; i <= 4; ++i) {
        // Each frame goes back to black and hidden, and markanswer with answer 0 and no verdict
        // clears and hides the mark.
        paintborder(i, answercolour(0));
        border[i]->setVisible(false);
        bonus[i]->setVisible(false);
        markanswer(i, 0);
    }
}

// ---- Menus ----------------------------------------------------------------------------

void Form1::tellnosound() {
    // The flag is the App's, so only one game window per run reports it.
    if (app_.nosoundtold)
        return;
    app_.nosoundtold = true;
    const QString text = QStringLiteral("No sound output found: the game plays without sound");
    systemline(text);
    // The media layer itself keeps quiet about it (quietmedialogs).
    qCWarning(klinkormedia, "%s", qPrintable(text));
}

void Form1::systemline(const QString& text) {
    // The text goes through oneline before it is shown.
    txtchat2->appendPlainText(QStringLiteral("[system] ") + oneline(text));
}

void Form1::showphones(const QString& address) {
    lblphones->setText(address);
    // An empty address clears the picture and hides the group; any other address is shown as text
    // and as a QR code.
    imgphones->setPixmap(address.isEmpty() ? QPixmap()
                                           : QPixmap::fromImage(qrcodeimage(address, 4)));
    frmphones->setVisible(!address.isEmpty());
}

void Form1::mnuPause_Click() {
    // The clocks are the round's; the song is this window's.
    const bool host = game_.isserver == 1;
    // Pausing goes ahead only when the round accepts; the song state is kept so a resume restarts
    // only a song that was playing.
    if (!round_->paused()) {
        if (!(host ? host_->pause() : client_->pause()))
            return;
        pausedsong_ = WindowsMediaPlayer1->isplaying();
        WindowsMediaPlayer1->pause();
    } else if (host ? host_->resume() : client_->resume()) {
        if (pausedsong_)
            WindowsMediaPlayer1->resume();
        // Cleared after each accepted resume, so a later pause starts from a fresh state.
        pausedsong_ = false;
    }
}

void Form1::mnuExit_Click() {
    // The window goes once this handler has returned (the App deletes it later).
    const bool lobby = app_.lobby() != nullptr;
    // A host with a lobby tells the players the game has stopped, stops listening for new ones and
    // signals hostexited; a client with a lobby leaves through clientexit; without a lobby only
    // the window closes.
    if (game_.isserver == 1) {
        if (lobby) {
            app_.gameserver().sendstop();
            app_.gameserver().closelistener();
            emit hostexited();
        }
    } else if (lobby) {
        clientexit();
    }
    app_.closegamewindow();
}

void Form1::mnukickplayer_Click(int index) {
    // Slot numbers 1 to 4: index 0 of the menu is slot 1.
    host_->kick(index + 1);
}

void Form1::mnureset_Click() {
    host_->reset();
}

void Form1::applyvolume() {
    // The volume applies to the clip player only; the effects player keeps its own.
    WindowsMediaPlayer1->setvolume(slider1->value());
}

void Form1::slider1_Change() {
    applyvolume();
    // The focus goes back to the game shortly after, so buzzer keys keep working.
    slidercountdown_ = 2;
    tmrslider->setenabled(true);
}

void Form1::tmrslider_Timer() {
    // Compares the old value: tick one sees 2 and leaves 1, tick two sees 1, moves the focus to
    // Text1 and stops the timer.
    if (slidercountdown_-- <= 1) {
        Text1->setFocus();
        tmrslider->setenabled(false);
    }
}
