// The game window on a game client, and the in-game chat of both roles: what the window
// does with the messages of the game server, the player's answers, and the chat line.
#include "form1.h"

#include "app/app.h"
#include "core/lobbytext.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "engine/questionclock.h"
#include "platform/clock.h"
#include "platform/desktop/mediaplayer.h"
#include "platform/timing.h"
#include "ui/extras/controlname.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Lines the chat pane keeps; older ones scroll out.
constexpr int chatlineskept = 500;
// The longest chat line a player can type.
constexpr int chatlinemax = 255;
// Waits of the chat line for a transfer before it is sent all the same.
constexpr int chatwaitrounds = 199;

// A click into the chat line selects what is in it.
class SelectOnClick : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            if (auto* line = qobject_cast<QLineEdit*>(watched))
                line->selectAll();
        return false;
    }
};

} // namespace

void Form1::buildclientparts() {
    pgmuziekclient = named(new QProgressBar, "pgmuziekclient");
    pgmuziekclient->setRange(0, 1);
    pgmuziekclient->setValue(0);
    pgmuziekclient->setTextVisible(false);
    pgmuziekclient->setVisible(false);
    Frame1->layout()->addWidget(pgmuziekclient);
    connect(tmrclientstart, &ClockTimer::tick, this, &Form1::tmrclientstart_Timer);
    connect(WindowsMediaPlayer1, &MediaPlayer::playing, this, [this] {
        if (game_.isserver != 1)
            logtiming("playing", musicquestion_.toInt(), WindowsMediaPlayer1->startposition());
    });

    txtchat1->setMaxLength(chatlinemax);
    txtchat1->installEventFilter(new SelectOnClick(txtchat1));
    txtchat2->setMaximumBlockCount(chatlineskept);
    connect(cmdchat, &QPushButton::clicked, this, &Form1::cmdchat_Click);
    connect(txtchat1, &QLineEdit::returnPressed, this, [this] { txtchat1_KeyPress(13); });
    // Names come from other players: shown as typed, never as markup.
    for (QLabel* label : naam)
        label->setTextFormat(Qt::PlainText);
}

// ---- Waiting and questions ------------------------------------------------------------

void Form1::openwaitingwindow() {
    show();
    Image5->setVisible(false);
    txthoofd->setText(QStringLiteral("waiting for next question to join..."));
    client_->tmrKlok->setenabled(false);
    round_->setklok(QStringLiteral("??"));
    opstarten();
    // The answer time comes with the server's welcome; until then the clock says so.
    if (round_->kloktext().isEmpty())
        round_->setklok(QStringLiteral("??"));
    mnuPause->setEnabled(true);
    show();
    Image5->setVisible(false);
    Frame1->setVisible(true);
    // Polling reads the joystick; with the keyboard as the device there is nothing to read.
    Timer1->setenabled(game_.joystickon != 0);
    game_.localanswered = 0;
    slider1->setValue(WindowsMediaPlayer1->volume());
}

void Form1::tmrclientstart_Timer() {
    if (!app_.gameclient().connected())
        return;
    WindowsMediaPlayer2->play(app_.programfile(QStringLiteral("start.wav")));
    tmrclientstart->setenabled(false);
}

void Form1::clientherbeginnen() {
    terugverbergen();
    const std::array<QString, 5>& choices = app_.gameclient().clientchoices();
    for (int i = 1; i <= 4; ++i) {
        keuze[i]->setText(oneline(choices[static_cast<std::size_t>(i)]));
        keuze[i]->setCursorPosition(0);
    }
    clientliedspelen();
    // The keys answer a music question, whatever had the focus in the question before.
    Text1->setFocus();
    if (game_.joystickon)
        Timer1->setenabled(true);
    client_->clientherbeginnen();
    for (int i = 0; i <= 4; ++i) {
        border[i]->setVisible(false);
        bonus[i]->setVisible(false);
        bonus[i]->clear();
    }
    resetanswerboxes();
    setchatopen(true);
}

void Form1::clientliedspelen() {
    client_->clientliedspelen();
    // A clip made ready while it waited for its start plays at once.
    if (!WindowsMediaPlayer1->prepared(game_.currentsong)) {
        WindowsMediaPlayer1->stop();
        WindowsMediaPlayer1->close();
    }
    logtiming("play", musicquestion_.toInt());
    WindowsMediaPlayer1->play(game_.currentsong);
}

// ---- Answers --------------------------------------------------------------------------

void Form1::connectclientround() {
    QuestionClock& clock = client_->clock();
    connect(&clock, &QuestionClock::klokred, this, &Form1::setklokred);
    connect(&clock, &QuestionClock::triviaclock, Text3, &QLineEdit::setText);
    connect(&clock, &QuestionClock::hintdue, this,
            [this] { txttriviamask->setText(oneline(game_.triviahint)); });
    connect(&clock, &QuestionClock::songended, this, &Form1::liedstoppen);
    connect(&clock, &QuestionClock::pauseallowed, mnuPause, &QAction::setEnabled);
    connect(client_, &ClientRound::answershown, this, &Form1::showownanswer);
    connect(client_, &ClientRound::disconnected, this, &Form1::showdisconnected);
}

void Form1::clientanswerinput(int answer) {
    if (!client_->mayanswer(answer))
        return;
    if (mnusoundfx->isChecked())
        playeffect(QStringLiteral("answers.wav"));
    client_->clientantwoorden(answer);
    // A joystick answers once per question, like the keys.
    if (game_.joystickon)
        Timer1->setenabled(false);
}

// The player sees its own choice at once, as the host does.
void Form1::showownanswer(int p, int answer) {
    paintborder(p, answercolour(answer));
    border[p]->setVisible(true);
    markanswer(p, answer);
}

void Form1::showdisconnected() {
    Image5->setVisible(true);
    Frame1->setVisible(false);
    setchatopen(false);
    systemline(QStringLiteral("disconnected from server"));
    txtchat2->moveCursor(QTextCursor::End);
}

void Form1::alleantwoorden(const PlayerEntry& entry, int spelernr) {
    if (spelernr < 0 || spelernr > 4)
        return;
    // The results come when the host's question has ended: this one ends too.
    client_->resultsarrived();
    const auto s = static_cast<std::size_t>(spelernr);
    const QColor colour = answercolour(entry.answer);
    showrightanswer(entry.correctchoice);
    const bool shown = !entry.name.isEmpty();
    if (shown)
        Imaget[s]->setPixmap(app_.flag(entry.country));
    for (QWidget* w : {static_cast<QWidget*>(Imaget[s]), static_cast<QWidget*>(border[s]),
                       static_cast<QWidget*>(score[s]), static_cast<QWidget*>(naam[s])})
        w->setVisible(shown);
    bonus[s]->setVisible(false);
    paintborder(spelernr, colour);
    bonus[s]->setText(QString::number(entry.answerclock));
    score[s]->setText(QString::number(entry.totalscore));
    naam[s]->setText(oneline(entry.name));
    bonus[s]->setVisible(shown && entry.answer == entry.correctchoice);
    if (shown)
        markanswer(spelernr, entry.answer, entry.answer == entry.correctchoice);
    else
        markanswer(spelernr, 0);
}

// ---- What the server sends ------------------------------------------------------------

void Form1::showhost(int country, qint64 clipbytes) {
    Imaget[0]->setPixmap(app_.flag(country));
    // Without a known size the bar counts up to the largest clip there can be.
    pgmuziekclient->setRange(0, static_cast<int>(clipbytes > 0 ? clipbytes : maxclipbytes));
    pgmuziekclient->setValue(0);
}

void Form1::showplayerflag(int n, const QString& name, int country) {
    if (n < 0 || n > 4)
        return;
    const auto s = static_cast<std::size_t>(n);
    showaway(n, false);
    // No name: nobody plays in that slot (a host that does not play).
    if (name.isEmpty()) {
        for (QWidget* w : {static_cast<QWidget*>(Imaget[s]), static_cast<QWidget*>(border[s]),
                           static_cast<QWidget*>(score[s]), static_cast<QWidget*>(naam[s]),
                           static_cast<QWidget*>(bonus[s])})
            w->setVisible(false);
        naam[s]->clear();
        markanswer(n, 0);
        return;
    }
    Imaget[s]->setPixmap(app_.flag(country));
    for (QWidget* w : {static_cast<QWidget*>(Imaget[s]), static_cast<QWidget*>(border[s]),
                       static_cast<QWidget*>(score[s])})
        w->setVisible(true);
    naam[s]->setText(oneline(name));
    naam[s]->setVisible(true);
}

void Form1::preparemusicquestion(const QString& number) {
    frmmuziek->setVisible(true);
    frmtrivia->setVisible(false);
    musicquestion_ = oneline(number);
    txthoofd->setText(QStringLiteral("Question ") + musicquestion_);
    txthoofd->setCursorPosition(0);
}

void Form1::showendresults(const std::array<std::optional<PlayerEntry>, 5>& entries) {
    showgameover();
    FinalResults results;
    results.answertime = game_.serveranswertime;
    // The number of the last question: the one the server gave a music question, the
    // game's count of a trivia question.
    results.questions = game_.roundtype == QLatin1String("trivia")
                            ? QString::number(game_.questionnumber)
                            : musicquestion_;
    for (std::size_t p = 0; p < entries.size(); ++p)
        if (entries[p])
            results.players[p] = {oneline(entries[p]->name),
                                  QString::number(entries[p]->totalscore)};
    emit finalresults(results);
}

void Form1::showchatline(const QString& text) {
    appendchat(text);
}

void Form1::showcolouredline(const QString& text, ChatColour colour) {
    appendchat(text, chatcolour(colour));
}

void Form1::appendchat(const QString& text, const QColor& colour) {
    QTextCharFormat format;
    if (colour.isValid())
        format.setForeground(colour);
    QTextDocument* document = txtchat2->document();
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        end.insertBlock(QTextBlockFormat(), format);
    end.insertText(oneline(text), format);
    // Lines added after a coloured one start plain again.
    txtchat2->setCurrentCharFormat(QTextCharFormat());
    txtchat2->verticalScrollBar()->setValue(txtchat2->verticalScrollBar()->maximum());
}

void Form1::clipstarted() {
    pgmuziekclient->setValue(0);
    pgmuziekclient->setVisible(true);
    WindowsMediaPlayer1->stop();
    WindowsMediaPlayer1->close();
    // A chat line typed now waits until the question has arrived.
    setchatopen(false);
}

void Form1::clipprogress(qint64 received) {
    pgmuziekclient->setValue(
        static_cast<int>(std::clamp<qint64>(received, 0, pgmuziekclient->maximum())));
}

void Form1::clipended() {
    pgmuziekclient->setValue(pgmuziekclient->maximum());
    if (!WindowsMediaPlayer1->prepared(app_.gameclient().tempfile())) {
        WindowsMediaPlayer1->stop();
        WindowsMediaPlayer1->close();
    }
}

void Form1::clipready(const QString& file) {
    WindowsMediaPlayer1->prepare(file);
}

void Form1::clipwritten() {
    pgmuziekclient->setVisible(false);
    clientherbeginnen();
}

// ---- The end of a joined game ---------------------------------------------------------

void Form1::clientgetskicked() {
    App& app = app_;
    app.dialogs().message(QStringLiteral("You have been kicked by the server"));
    app.closegamewindow();
}

void Form1::serverstopped() {
    App& app = app_;
    app.dialogs().message(QStringLiteral("Disconnected from server. Reason: Server stopped"));
    app.closegamewindow();
}

void Form1::connectionfailed() {
    App& app = app_;
    app.dialogs().message(QStringLiteral("No connection with server"));
    app.closegamewindow();
}

// Nothing more comes for the question: clock, input and song stop; the lobby offers to
// join again.
void Form1::connectionlost() {
    client_->stop();
    Timer1->setenabled(false);
    WindowsMediaPlayer1->stop();
    pgmuziekclient->setVisible(false);
    showdisconnected();
}

void Form1::clientexit() {
    emit playerexited();
    app_.gameclient().close();
}

// ---- Chat -----------------------------------------------------------------------------

void Form1::cmdchat_Click() {
    App& app = app_;
    const QString text = txtchat1->text();
    if (game_.roundtype != QLatin1String("music")) {
        // A trivia answer: the host checks it.
        const QString typed = text.toLower();
        txtchat1->clear();
        txtchat1->setFocus();
        if (game_.isserver == 1)
            host_->checkhostanswer(typed);
        else
            client_->clientsendtrivia(typed);
        return;
    }
    if (game_.isserver == 1) {
        // The server shows the line here as it sends it.
        app.gameserver().sendchat(QStringLiteral("<server> ") + text);
    } else {
        if (!app.gameclient().clientsendchat(QStringLiteral("<") + app.user().account.name +
                                             QStringLiteral("> ") + text))
            showdisconnected();
    }
    txtchat1->clear();
    txtchat1->setFocus();
}

void Form1::setchatopen(bool open) {
    chatopen_ = open;
    cmdchat->setEnabled(open);
}

void Form1::txtchat1_KeyPress(int keyascii) {
    if (keyascii != 13)
        return;
    if (chatopen_) {
        cmdchat_Click();
        return;
    }
    // One line waits at a time; the line is locked meanwhile.
    if (chatwaiting_)
        return;
    chatwaiting_ = true;
    sendwhenopen(txtchat1->text());
}

coro::Job Form1::sendwhenopen(QString typed) {
    txtchat1->setText(QStringLiteral("message waiting to be sent - transferring quiz data"));
    txtchat1->setReadOnly(true);
    // Each round sleeps a little, so the bound is time (about ten seconds), not spins.
    for (int round = 0; round < chatwaitrounds && !chatopen_; ++round)
        co_await app_.clock().after(chatwaitms);
    setchatopen(true);
    co_await app_.clock().after(50);
    txtchat1->setText(typed);
    cmdchat_Click();
    txtchat1->setReadOnly(false);
    chatwaiting_ = false;
}
