/*
 * Builds and runs the game window of a music or trivia round: player slots, answer boxes, clock,
 * chat and the song's tag panel. On the host, a music question runs in a loop.
 * muziekserverherbeginnen draws and cuts a song, sends it and starts the clock. Answers from keys
 * or joystick go through serverantwoorden. When everyone has answered or time runs out, results
 * and points are shown, and a three-tick pause in tmrdelay leads back to the next question. The
 * timers share state in game_ (delayticks, timeleft, answeredcount) and read the seconds left from
 * the clock box's own text.
 */
#include "form1.h"

#include "app/app.h"
#include "extras/startuphelpers.h"
#include "game/clip.h"
#include "game/form7.h"
#include "game/id3.h"
#include "game/songdraw.h"
#include "input/joystickinput.h"
#include "lobby/countries.h"
#include "lobby/frmmulti.h"
#include "net/gameserver.h"
#include "platform/mediaplayer.h"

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
#include <QPushButton>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Property holding the colour last painted on a box or border, kept beside its style sheet.
const char* const colourproperty = "klinkorcolour";

// Property holding a box's base style sheet, which paintbox reads back and extends with a
// background.
const char* const styleproperty = "klinkorstyle";

// A box's own look (its font) stays when its colour changes.
void setbasestyle(QWidget* box, const QString& style) {
    box->setProperty(styleproperty, style);
    box->setStyleSheet(style);
}

// Rebuilds the style sheet from the stored base plus a background; an invalid QColor, as QColor()
// gives, leaves only the base. A box never given setbasestyle has an empty base, so painting it
// replaces whatever style it had.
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

// The selector matches only frames whose object name is border, as buildslot sets, so the outline
// is drawn on the slot's frame alone.
void paintborder(QFrame* frame, const QColor& colour) {
    frame->setProperty(colourproperty, colour);
    frame->setStyleSheet(
        QStringLiteral("QFrame#border { border: 4px solid %1; border-radius: 6px; }")
            .arg(colour.name()));
}

QString displaytext(const QString& field) {
    // A tag field padded with zero bytes shows up to the padding.
    const qsizetype zero = field.indexOf(QChar(0));
    // A title "Hello" followed by zero bytes has its first zero at 5, and left(5) gives "Hello"; a
    // field with no zero byte is returned whole.
    return zero < 0 ? field : field.left(zero);
}

} // namespace

// Reads value with the lowest byte as red, then green, then blue: 0x0080FF gives red 255, green
// 128, blue 0.
QColor bgrcolour(std::uint32_t value) {
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// Colour of answer 1 to 4, shared by the number badges, the slot borders and the results; 0 or any
// other number gives black, the border of a slot with no answer.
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

// Every timer runs off the app's Clock; tmrKlok and tmrdelay share an interval, so one
// result-pause tick lasts as long as one clock count, and tmrmilliklok2 ticks a hundred times as
// often.
Form1::Form1(App& app) : app_(app), game_(app.game()) {
    setWindowTitle(QStringLiteral("Klinkor"));
    Clock& clock = app.clock();
    tmrKlok = new ClockTimer(clock, 1000, this);
    tmrmilliklok2 = new ClockTimer(clock, 10, this);
    tmrdelay = new ClockTimer(clock, 1000, this);
    tmrAntwoordenTonen = new ClockTimer(clock, 20, this);
    Timer1 = new ClockTimer(clock, 1, this);
    tmrclientstart = new ClockTimer(clock, 200, this);
    tmraantalplayersbegin = new ClockTimer(clock, 500, this);
    connect(tmrKlok, &ClockTimer::tick, this, &Form1::tmrKlok_Timer);
    connect(tmrmilliklok2, &ClockTimer::tick, this, &Form1::tmrmilliklok2_Timer);
    connect(tmrdelay, &ClockTimer::tick, this, &Form1::tmrdelay_Timer);
    connect(tmrAntwoordenTonen, &ClockTimer::tick, this, &Form1::tmrAntwoordenTonen_Timer);
    connect(Timer1, &ClockTimer::tick, this, &Form1::Timer1_Timer);

    // Player 1 plays the question's song and player 2 the sound effects, so an effect does not
    // stop the song.
    WindowsMediaPlayer1 = new MediaPlayer(this);
    WindowsMediaPlayer2 = new MediaPlayer(this);
    buildwindow();
}

// results_ is built on the first endofgame and reused for later games; it is deleted here.
Form1::~Form1() {
    delete results_;
}

// Builds slot i of the five player slots and fills its border, Imaget, naam, score and bonus
// entries; the bonus starts hidden and sends its clicks to eventFilter.
QWidget* Form1::buildslot(int i) {
    border[i] = new QFrame;
    border[i]->setObjectName(QStringLiteral("border"));
    paintborder(border[i], answercolour(0));
    Imaget[i] = new QLabel;
    naam[i] = new QLabel;
    naam[i]->setAlignment(Qt::AlignCenter);
    naam[i]->setStyleSheet(QStringLiteral("font-weight: bold;"));
    score[i] = new QLabel(QStringLiteral("0"));
    score[i]->setAlignment(Qt::AlignCenter);
    score[i]->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    bonus[i] = new QLabel;
    bonus[i]->setAlignment(Qt::AlignCenter);
    bonus[i]->setStyleSheet(QStringLiteral("color: #107010; font-weight: bold;"));
    bonus[i]->setVisible(false);
    bonus[i]->installEventFilter(this);

    // The border is a frame behind the slot's content, so hiding it leaves the content.
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(8, 8, 8, 8);
    auto* top = new QHBoxLayout;
    top->addWidget(Imaget[i]);
    top->addWidget(naam[i], 1);
    inner->addLayout(top);
    inner->addWidget(score[i]);
    inner->addWidget(bonus[i]);
    auto* slot = new QWidget;
    slot->setMinimumSize(140, 100);
    auto* stack = new QStackedLayout(slot);
    // StackAll shows both pages at once; with content current, it lies above the border frame.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(border[i]);
    stack->addWidget(content);
    stack->setCurrentWidget(content);
    return slot;
}

void Form1::buildwindow() {
    menubar = new QMenuBar(this);
    QMenu* gamemenu = menubar->addMenu(QStringLiteral("&Game"));
    mnuPause = gamemenu->addAction(QStringLiteral("Pause"));
    mnuPause->setCheckable(true);
    mnusoundfx = gamemenu->addAction(QStringLiteral("Sound FX"));
    mnusoundfx->setCheckable(true);
    mnusoundfx->setChecked(true);
    mnuhostoptions = menubar->addMenu(QStringLiteral("Hostoptions"));

    txthoofd = new QLineEdit(QStringLiteral("artist/song?"));
    txthoofd->setReadOnly(true);
    txthoofd->setFocusPolicy(Qt::NoFocus);
    txthoofd->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    txtklok = new QLineEdit(QStringLiteral("20"));
    txtklok->setReadOnly(true);
    txtklok->setFocusPolicy(Qt::NoFocus);
    txtklok->setAlignment(Qt::AlignCenter);
    txtklok->setFixedWidth(90);
    setbasestyle(txtklok, QStringLiteral("font-size: 22pt; font-weight: bold;"));
    auto* heading = new QHBoxLayout;
    heading->addWidget(txthoofd, 1);
    heading->addWidget(txtklok);

    // The music part: four answer boxes, each beside the colour of its answer.
    frmmuziek = new QWidget;
    auto* choices = new QGridLayout(frmmuziek);
    // Row i-1 holds badge i and box keuze[i], so keuze is used from 1 to 4, the same numbers as
    // the answers.
    for (int i = 1; i <= 4; ++i) {
        auto* number = new QLabel(QString::number(i));
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(34, 34);
        const QColor c = answercolour(i);
        // Light colours (lightness above 140) get black digits and darker ones white, so the
        // number stays readable.
        number->setStyleSheet(QStringLiteral("background-color: %1; color: %2; font-size: 14pt; "
                                             "font-weight: bold; border-radius: 17px;")
                                  .arg(c.name(), c.lightness() > 140 ? "black" : "white"));
        keuze[i] = new QLineEdit;
        keuze[i]->setReadOnly(true);
        keuze[i]->setFocusPolicy(Qt::NoFocus);
        keuze[i]->setMinimumHeight(40);
        setbasestyle(keuze[i], QStringLiteral("font-size: 13pt;"));
        // The filter turns a click on an answer box into focus on Text1.
        keuze[i]->installEventFilter(this);
        choices->addWidget(number, i - 1, 0);
        choices->addWidget(keuze[i], i - 1, 1);
    }

    frmtrivia = new QWidget;
    frmtrivia->setVisible(false);
    auto* trivia = new QGridLayout(frmtrivia);
    const auto readonlybox = [](const QString& text) {
        auto* box = new QLineEdit(text);
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    };
    txttriviavraag = readonlybox(QStringLiteral("...Waiting for next question..."));
    txttriviamask = readonlybox(QStringLiteral("****_**** ^^^^"));
    txttriviaposter = readonlybox(QString());
    txttriviafastest = readonlybox(QString());
    txttriviafastesttime = readonlybox(QStringLiteral("9,51 sec"));
    Text3 = readonlybox(QString());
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

    Frame1 = new QWidget;
    auto* area = new QVBoxLayout(Frame1);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(frmmuziek);
    area->addWidget(frmtrivia);
    Frame1->setVisible(false);

    Image5 = new QLabel(QStringLiteral(
        "<div align='center'><span style='font-size:40pt; font-weight:bold; color:#1a4fa0;'>"
        "&#9835; Klinkor</span><br><span style='font-size:13pt; color:#555;'>"
        "waiting for the game to start</span></div>"));
    Image5->setAlignment(Qt::AlignCenter);
    Image5->setMinimumHeight(200);

    auto* slotrow = new QHBoxLayout;
    // Slots 0 to 4 stand for players[0] to players[4]; slot 0 is the local player.
    for (int i = 0; i < 5; ++i)
        slotrow->addWidget(buildslot(i));

    txtchat2 = new QTextEdit;
    txtchat2->setReadOnly(true);
    txtchat2->setMinimumHeight(90);
    txtchat1 = new QLineEdit;
    cmdchat = new QPushButton(QStringLiteral("Send"));
    auto* chatline = new QHBoxLayout;
    chatline->addWidget(txtchat1, 1);
    chatline->addWidget(cmdchat);

    // Text1 is a frameless 1-by-1 box that holds the keyboard focus in a game; eventFilter takes
    // its key presses for keypressed, so it never fills.
    Text1 = new QLineEdit;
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

    frmserver = new QGroupBox(QStringLiteral("Server info"));
    txtaantalclients = new QLineEdit(QStringLiteral("0"));
    txtaantalclients->setReadOnly(true);
    txtaantalclients->setFocusPolicy(Qt::NoFocus);
    Command8 = new QPushButton(QStringLiteral("Start!"));
    auto* serverlayout = new QGridLayout(frmserver);
    serverlayout->addWidget(new QLabel(QStringLiteral("Players joined:")), 0, 0);
    serverlayout->addWidget(txtaantalclients, 0, 1);
    serverlayout->addWidget(Command8, 1, 0, 1, 2);
    Command6 = new QPushButton(QStringLiteral("Focus on game"));

    frmtag = new QGroupBox(QStringLiteral("Song"));
    auto* tag = frmtag;
    tag->setMinimumWidth(260);
    auto* taglayout = new QGridLayout(tag);
    const QStringList captions = {"Title:", "Artist:", "Album:", "Year:", "Comment:", "Genre:"};
    // Pointers to the member pointers let the loop create each tag box in place, in the order of
    // captions.
    QLineEdit** boxes[] = {&txtTrack1, &txtArtist1,   &txtAlbum1,
                           &txtYear1,  &txtComments1, &txtGenre1};
    for (int i = 0; i < 6; ++i) {
        *boxes[i] = new QLineEdit;
        (*boxes[i])->setReadOnly(true);
        (*boxes[i])->setFocusPolicy(Qt::NoFocus);
        taglayout->addWidget(new QLabel(captions[i]), i, 0);
        taglayout->addWidget(*boxes[i], i, 1);
    }

    auto* right = new QVBoxLayout;
    right->addWidget(frmserver);
    right->addWidget(Command6);
    right->addWidget(tag);
    right->addStretch();

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menubar);
    layout->addLayout(body);
    resize(960, 640);

    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
}

// ---- Window ---------------------------------------------------------------------------

void Form1::Form_Load() {
    clientsongstate = 0;
    mnuPause->setEnabled(false);
    RemoveCloseMenuItem(this);
    game_.localanswered = 0;
    mnuPause->setEnabled(true);
    // muziekserverherbeginnen ends the game once questionnumber reaches questioncount, so this
    // count allows up to 32000 questions.
    game_.questioncount = 32000;
    // On the host, slot 0 shows the host's own flag and name; without a lobby the country is
    // countrycount and the flag is neutral. Slots 1 to 4 stay hidden until antwoordentonen shows
    // the players who have names.
    if (game_.isserver != 0) {
        frmmulti* lobby = app_.lobby();
        game_.players[0].country = lobby ? lobby->usercountrynumber : countrycount;
        Imaget[0]->setPixmap(lobby ? lobby->flag(game_.players[0].country) : neutralflag());
        naam[0]->setText(game_.players[0].name);
        tmrclientstart->setenabled(false);
        for (int i = 1; i <= 4; ++i)
            for (QWidget* w : {static_cast<QWidget*>(Imaget[i]), static_cast<QWidget*>(border[i]),
                               static_cast<QWidget*>(score[i]), static_cast<QWidget*>(bonus[i]),
                               static_cast<QWidget*>(naam[i])})
                w->setVisible(false);
    } else {
        tmrclientstart->setenabled(true);
    }
    // Load the media pipeline now, so the first clip starts on time.
    warmupmedia(*WindowsMediaPlayer1, app_.programfile(QStringLiteral("start.wav")));
}

// Form_Activate runs after each show, so the player count and host-only controls are refreshed
// whenever the window appears.
void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form_Activate();
}

void Form1::Form_Activate() {
    txtaantalclients->setText(QString::number(game_.clientcount));
    // Host menu and server box show only when isserver is exactly 1, while other code treats any
    // nonzero value as host.
    const bool host = game_.isserver == 1;
    mnuhostoptions->menuAction()->setVisible(host);
    mnuhostoptions->setEnabled(host);
    frmserver->setVisible(host);
    update();
}

void Form1::opstarten() {
    txtklok->setText(game_.answertimetext);
}

// A music game with too few songs only warns and leaves Start enabled. Otherwise gametype picks
// the start routine and Start is disabled, so a game is begun once; a gametype matching none of
// the three still disables Start and moves the focus.
void Form1::Command8_Click() {
    if (game_.gametype == QLatin1String("music") &&
        !enoughsongs(songcountof(game_.playlistpaths))) {
        app_.dialogs().message(toofewsongs(), QString(), Dialogs::Icon::warning);
        return;
    }
    tmraantalplayersbegin->setenabled(false);
    if (game_.gametype == QLatin1String("music"))
        muziekspelopstarten();
    else if (game_.gametype == QLatin1String("trivia"))
        triviaspelopstarten();
    else if (game_.gametype == QLatin1String("mixed"))
        mixedspelopstarten();
    Text1->setFocus();
    Command8->setEnabled(false);
}

// A trivia round puts the focus in the chat line; any other round puts it in Text1, where answer
// keys are read.
void Form1::Command6_Click() {
    if (game_.roundtype == QLatin1String("trivia"))
        txtchat1->setFocus();
    else
        Text1->setFocus();
}

// The clock at its start and the playing area of the game's kind.
void Form1::showplayingarea(bool music) {
    mnuPause->setChecked(false);
    txtklok->setText(game_.answertimetext);
    opstarten();
    // tmrAntwoordenTonen starts here; its ticks decide when results show and when the next music
    // question begins.
    tmrAntwoordenTonen->setenabled(true);
    Image5->setVisible(false);
    Frame1->setVisible(true);
    frmmuziek->setVisible(music);
    frmtrivia->setVisible(!music);
}

void Form1::muziekspelopstarten() {
    for (int i = 0; i <= 3; ++i)
        score[i]->setText(QStringLiteral("0"));
    game_.answeredcount = 0;
    game_.questionnumber = 0;
    // songcount is taken from the playlist once here, then passed to drawsong for every question.
    game_.songcount = songcountof(game_.playlistpaths);
    txthoofd->setText(QStringLiteral("1 ~ ") + QStringLiteral("artist/song?"));
    showplayingarea(true);
    game_.localanswered = 0;
    if (game_.joystickon)
        Timer1->setenabled(true);
    // The first question is drawn and sent at once; questionnumber goes from 0 to 1 at its end.
    muziekserverherbeginnen();
}

// The first trivia question itself is drawn from the trivia bank by the trivia restart.
void Form1::triviaspelopstarten() {
    for (int i = 0; i <= 3; ++i)
        score[i]->setText(QStringLiteral("0"));
    // answertimetext "20" gives timeleft 20.0, and the clock box shows its whole part.
    game_.timeleft = game_.answertimetext.toDouble();
    txtklok->setText(QString::number(static_cast<int>(game_.timeleft)));
    game_.answeredcount = 0;
    game_.questionnumber = 0;
    txthoofd->setText(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                      QStringLiteral("Trivia question "));
    showplayingarea(false);
    game_.localanswered = 0;
    if (game_.joystickon) {
        Timer1->setenabled(true);
        app_.dialogs().message(
            QStringLiteral("go to controls and choose keyboard as input device"));
    }
}

// A mixed game has no start routine of its own.
void Form1::mixedspelopstarten() {}

// ---- Music questions ------------------------------------------------------------------

void Form1::liedvoorbereiden() {
    // Player 1 plays server.mp3, the file cutclip rewrites next, so it is stopped and closed
    // before the draw.
    WindowsMediaPlayer1->stop();
    WindowsMediaPlayer1->close();
    const SongDraw d =
        drawsong(app_.random(), game_.playlistpaths, game_.playlistnames, game_.songcount);
    game_.currentsong = d.currentsong;
    game_.choicetexts = d.choicetexts;
    game_.correctchoice = d.correctchoice;
}

void Form1::liedspelen() {
    WindowsMediaPlayer1->play(app_.programfile(QStringLiteral("server.mp3")));
}

void Form1::liedstoppen() {
    WindowsMediaPlayer1->stop();
}

// Runs once the question is ready, so the heading shows the new number, "1 ~ artist/song?" for the
// first one, and the clock restarts.
void Form1::nieuwemuziekvraag() {
    ++game_.questionnumber;
    txthoofd->setText(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                      QStringLiteral("artist/song?"));
    klokherstellen();
}

// Fills the tag panel from the song's version 1 tag; with no tag the boxes keep the previous
// song's text.
void Form1::id3v1() {
    const auto tag = readid3v1(game_.currentsong);
    if (!tag)
        return;
    showtext(txtTrack1, displaytext(tag->title));
    showtext(txtArtist1, displaytext(tag->artist));
    showtext(txtAlbum1, displaytext(tag->album));
    showtext(txtYear1, displaytext(tag->year));
    showtext(txtComments1, displaytext(tag->comment));
}

// Each label is set from totalscore, replacing the running text that puntentoekennen adds to.
void Form1::showscores() {
    for (int p = 0; p <= 4; ++p)
        score[p]->setText(QString::number(game_.players[p].totalscore));
}

// Runs one music question on the host. It carries out a pending kick, ends the game once the count
// is reached, shows scores, sends answers and hides the last results. Then it cuts a clip from a
// drawn song, sends it with its choices, and starts playback and the clock. It is called at game
// start and by tmrAntwoordenTonen after each result pause.
void Form1::muziekserverherbeginnen() {
    Text1->setFocus();
    Command6->setEnabled(true);
    GameServer& server = app_.lobby()->gameserver();
    // A pending kick is carried out once and cleared back to -1.
    if (game_.kickrequest != -1) {
        server.kickplayer(game_.kickrequest);
        game_.kickrequest = -1;
    }
    // With questioncount 0 the game never ends here; otherwise it ends once questioncount
    // questions have been asked, since questionnumber counts those already started.
    if (game_.questionnumber >= game_.questioncount && game_.questioncount != 0) {
        endofgame();
        return;
    }
    showscores();
    server.sendanswers();
    terugverbergen();
    // Cleared so tmrdelay may show this question's results.
    resultsshown = false;
    const QString clip = app_.programfile(QStringLiteral("server.mp3"));

    // A song that cannot be cut (unreadable, or shorter than the clip) is replaced by
    // another draw, played here only: the players miss that question.
    bool sent = true;
    constexpr int attempts = 10;
    // Each attempt draws a new song and clears all answers and answer clocks; at most 10 songs are
    // tried.
    for (int attempt = 0;; ++attempt) {
        liedvoorbereiden();
        for (auto& p : game_.players) {
            p.answer = 0;
            p.answerclock = 0;
        }
        game_.remoteanswered = 0;
        if (cutclip(game_.currentsong, static_cast<qint64>(game_.clipbytes), clip))
            break;
        // Once any attempt failed, sent stays false, so neither choices nor song go out for this
        // question even when a later attempt cut a clip.
        sent = false;
        if (attempt + 1 == attempts) {
            txtchat2->append(QStringLiteral("[system] no playable song found in the playlist"));
            // Setting questioncount to the number already asked makes the results show that count
            // as the game's length.
            game_.questioncount = game_.questionnumber;
            endofgame();
            return;
        }
    }
    if (sent) {
        server.sendchoices();
        for (int i = 1; i <= 5; ++i)
            game_.players[i].answer = 0;
        server.sendsong(clip);
        // The host's song and clock start only after waitsendcomplete returns.
        server.waitsendcomplete();
    }
    cmdchat->setEnabled(true);
    for (int i = 1; i <= 4; ++i)
        showtext(keuze[i], game_.choicetexts[i]);
    liedspelen();
    id3v1();
    game_.localanswered = 0;
    game_.players[0].answer = 0;
    game_.players[0].answerclock = 0;
    game_.answeredcount = 0;
    server.checkplayercount();
    // nieuwemuziekvraag raises questionnumber and restarts the countdown after the song has
    // started.
    nieuwemuziekvraag();
}

// Shows the splash instead of the playing area, stops the clock, fills the results with question
// count, answer time and each player's name and total score, and tells the clients the game is
// over.
void Form1::endofgame() {
    Image5->setVisible(true);
    Frame1->setVisible(false);
    tmrKlok->setenabled(false);
    if (!results_)
        results_ = new Form7(app_);
    results_->lblvragen->setText(QString::number(game_.questioncount));
    results_->lbltijd->setText(game_.answertimetext);
    for (int i = 0; i <= 4; ++i) {
        const Player& p = game_.players[i];
        results_->naam[i]->setText(p.name);
        results_->score[i]->setText(QString::number(p.totalscore));
        // Slots without a player name are hidden in the results.
        results_->naam[i]->setVisible(!p.name.isEmpty());
        results_->score[i]->setVisible(!p.name.isEmpty());
    }
    results_->show();
    app_.lobby()->gameserver().sendend();
}

// ---- Clock ----------------------------------------------------------------------------

int Form1::klokvalue() const {
    // Seconds left are read back from the clock box's text, so timers and answers use the shown
    // value; text that is not a number reads as 0.
    return txtklok->text().trimmed().toInt();
}

void Form1::setklokred(bool red) {
    paintbox(txtklok, red ? QColor(255, 0, 0) : QColor());
}

// Resets the clock box to the answer time. A music round counts whole seconds with tmrKlok. Any
// other round stores the start time and uses tmrmilliklok2, with the host's own answer time on the
// host and the server's on a client.
void Form1::klokherstellen() {
    setklokred(false);
    txtklok->setText(game_.answertimetext);
    if (game_.roundtype != QLatin1String("music")) {
        game_.clockstart = static_cast<std::int32_t>(app_.clock().timegettime());
        game_.timeleft =
            (game_.isserver ? game_.answertimetext : game_.serveranswertime).toDouble();
        tmrmilliklok2->setenabled(true);
    } else {
        tmrKlok->setenabled(true);
        tmrmilliklok2->setenabled(false);
    }
}

// Counts down one per tick from the shown value: 20 becomes 19, and the box turns red on showing
// 5. At 0 it stops the song, and on the host starts tmrdelay with 3 ticks before the results.
void Form1::tmrKlok_Timer() {
    const int value = klokvalue();
    if (value != 0) {
        txtklok->setText(QString::number(value - 1));
        if (value - 1 < 6)
            setklokred(true);
        return;
    }
    tmrKlok->setenabled(false);
    liedstoppen();
    if (game_.isserver) {
        game_.delayticks = 3;
        tmrdelay->setenabled(true);
    }
}

// Trivia clock: each tick recomputes timeleft and shows it with two decimals in Text3, 7.456 as
// 7.46, and whole seconds in the clock box. On the host, the end of time starts the 3-tick result
// pause and emits triviaclockended; a client stops tmrKlok once the box shows 0.
void Form1::tmrmilliklok2_Timer() {
    const double answertime = game_.answertimetext.toDouble();
    if (game_.timeleft >= 0.001) {
        // Recomputed from the millisecond counter, so late ticks do not slow the clock.
        const std::uint32_t elapsed =
            app_.clock().timegettime() - static_cast<std::uint32_t>(game_.clockstart);
        game_.timeleft = answertime - elapsed / 1000.0;
        // Rounding to the millisecond keeps a remainder such as 0.0004 from counting as time left.
        if (std::round(game_.timeleft * 1000) / 1000 <= 0)
            game_.timeleft = 0;
        Text3->setText(QString::number(std::round(game_.timeleft * 100) / 100, 'f', 2));
    } else {
        tmrmilliklok2->setenabled(false);
    }
    // The hint replaces the mask while the box, as the previous tick set it, reads 5.
    if (klokvalue() == 5)
        txttriviamask->setText(game_.triviahint);
    const bool ended = std::round(game_.timeleft * 1000) / 1000 <= 0;
    if (game_.isserver) {
        if (ended) {
            tmrKlok->setenabled(false);
            game_.delayticks = 3;
            tmrdelay->setenabled(true);
            tmrmilliklok2->setenabled(false);
            emit triviaclockended();
            return;
        }
    } else if (klokvalue() == 0) {
        tmrKlok->setenabled(false);
        return;
    }
    // timeleft 6.0 gives 5.99 and shows 5; 5.005 gives 4.995 and shows 4. A shown 5 or less turns
    // the box red.
    const int whole = static_cast<int>(game_.timeleft - 0.01);
    txtklok->setText(QString::number(whole));
    if (whole <= 5)
        setklokred(true);
}

// Host only. Each tick counts delayticks down by one; in a music round the tick at 3 shows results
// and points unless tmrAntwoordenTonen already did. The pause ends in tmrAntwoordenTonen once the
// count is 0.
void Form1::tmrdelay_Timer() {
    if (!game_.isserver)
        return;
    if (game_.roundtype == QLatin1String("music")) {
        // The results come up when the clock ran out too, whether or not the host answered.
        if (game_.delayticks == 3 && !resultsshown) {
            mnuPause->setEnabled(false);
            antwoordentonen();
            puntentoekennen();
            resultsshown = true;
        }
    }
    if (game_.delayticks > 0)
        --game_.delayticks;
}

// Host only, run every few milliseconds: shows results early once all answers are in, and ends the
// result pause.
void Form1::tmrAntwoordenTonen_Timer() {
    if (!game_.isserver)
        return;
    // When every client and the host have answered and no pause is running, results show at once
    // instead of waiting for the clock.
    if (game_.remoteanswered == game_.clientcount && game_.answeredcount == 1 &&
        !tmrdelay->enabled()) {
        tmrKlok->setenabled(false);
        antwoordentonen();
        puntentoekennen();
        resultsshown = true;
        game_.delayticks = 3;
        tmrdelay->setenabled(true);
        mnuPause->setEnabled(false);
        game_.answeredcount = 0;
    }
    // delayticks at 0 with tmrdelay running marks the end of the pause; -1 keeps this from firing
    // again until a new pause sets 3. Only a music round goes on to the next question here.
    if (game_.delayticks == 0 && tmrdelay->enabled()) {
        tmrdelay->setenabled(false);
        game_.delayticks = -1;
        terugverbergen();
        if (game_.roundtype == QLatin1String("music")) {
            if (game_.joystickon)
                Timer1->setenabled(true);
            if (game_.keyboardon)
                game_.localanswered = 0;
            muziekserverherbeginnen();
        }
    }
}

// ---- Answers --------------------------------------------------------------------------

void Form1::keyPressEvent(QKeyEvent* event) {
    // Typed characters go to keypressed, and the event still reaches QWidget's own handling.
    if (!event->text().isEmpty())
        keypressed(event->text());
    QWidget::keyPressEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty())
            keypressed(text);
        return true; // Text1 stays empty
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Clicking an answer box or a bonus only gives the focus back to the game.
        const auto clicked = [watched](const auto& boxes) {
            return std::find(boxes.begin(), boxes.end(), watched) != boxes.end();
        };
        // The click is consumed, so the box or bonus never takes focus from Text1.
        if (clicked(keuze) || clicked(bonus)) {
            Text1->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only the host answers here, when not paused, with keyboard on and no answer yet this question.
// The typed text is matched against the host's four keys; a match answers 1 to 4 as player 0 and
// counts one more answer.
void Form1::keypressed(const QString& key) {
    if (mnuPause->isChecked() || game_.isserver != 1)
        return;
    if (!game_.keyboardon || game_.localanswered != 0)
        return;
    const Player& me = game_.players[0];
    const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
    for (int i = 0; i < 4; ++i) {
        if (key == keys[i]) {
            serverantwoorden(QString::number(i + 1), 0);
            game_.localanswered = 1;
            ++game_.answeredcount;
            return;
        }
    }
}

void Form1::Timer1_Timer() {
    readjoystick1(app_.joystick(), game_.joystick1buttons);
    if (mnuPause->isChecked())
        return;
    // Each tick polls the joystick; the lowest pressed button is matched, and a negative value
    // means none is pressed.
    const int button = lowestpressed(game_.joystick1buttons);
    if (button < 0)
        return;
    const Player& me = game_.players[0];
    const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
    for (int i = 0; i < 4; ++i) {
        bool numeric = false;
        // A key counts only if it reads as a whole number equal to the button; a key such as "a"
        // is not numeric and never matches.
        if (keys[i].toInt(&numeric) == button && numeric) {
            serverantwoorden(QString::number(i + 1), 0);
            ++game_.answeredcount;
            // Polling stops after one answer; tmrAntwoordenTonen turns it on again for the next
            // music question when joystickon.
            Timer1->setenabled(false);
            return;
        }
    }
}

void Form1::playeffect(const QString& name) {
    WindowsMediaPlayer2->play(app_.programfile(name));
}

// answerclock takes the seconds shown on the clock, so a right answer given with 12 showing is
// worth 12 points. The player's slot border takes the answer's colour.
void Form1::serverantwoorden(const QString& antwoord, int spelernr) {
    if (mnusoundfx->isChecked())
        playeffect(QStringLiteral("answers.wav"));
    Player& p = game_.players[static_cast<size_t>(spelernr)];
    p.answer = static_cast<std::int16_t>(antwoord.toInt());
    p.answerclock = static_cast<std::int16_t>(klokvalue());
    if (spelernr >= 0 && spelernr <= 4)
        paintborder(border[spelernr], answercolour(p.answer));
}

void Form1::antwoordentonen() {
    frmtag->setVisible(true);
    for (int i = 0; i <= 4; ++i) {
        const Player& p = game_.players[i];
        if (p.name.isEmpty())
            continue;
        naam[i]->setText(p.name);
        for (QWidget* w : {static_cast<QWidget*>(naam[i]), static_cast<QWidget*>(border[i]),
                           static_cast<QWidget*>(Imaget[i]), static_cast<QWidget*>(score[i])})
            w->setVisible(true);
        paintborder(border[i], answercolour(p.answer));
    }
}

// correctchoice 1 to 3 highlights that box; any other value highlights box 4. Each player from 0
// up to clientcount, at most 4, with the right answer gets answerclock added to the score label
// and shown as "12+"; only player 0's totalscore is raised here.
void Form1::puntentoekennen() {
    const int right =
        game_.correctchoice >= 1 && game_.correctchoice <= 3 ? game_.correctchoice : 4;
    paintbox(keuze[right], bgrcolour(0x80FF80));
    for (int i = 0; i <= game_.clientcount && i <= 4; ++i) {
        Player& p = game_.players[i];
        if (p.answer != game_.correctchoice)
            continue;
        score[i]->setText(
            QString::number(static_cast<std::int16_t>(score[i]->text().toInt() + p.answerclock)));
        bonus[i]->setText(QString::number(p.answerclock) + QStringLiteral("+"));
        bonus[i]->setVisible(true);
        if (i == 0)
            p.totalscore = static_cast<std::int16_t>(p.totalscore + p.answerclock);
    }
}

void Form1::resetanswerboxes() {
    // Every answer box loses its highlight and returns to its base style.
    for (int i = 1; i <= 4; ++i)
        paintbox(keuze[i], QColor());
}

// Hides borders and bonuses of slots 0 to clientcount, at most 4, painting each border black first
// so the next answer starts from no colour.
void Form1::terugverbergen() {
    resetanswerboxes();
    // The song's tag names the answer: it shows with the results, not before.
    frmtag->setVisible(false);
    for (int i = 0; i <= game_.clientcount && i <= 4; ++i) {
        paintborder(border[i], answercolour(0));
        border[i]->setVisible(false);
        bonus[i]->setVisible(false);
    }
}
