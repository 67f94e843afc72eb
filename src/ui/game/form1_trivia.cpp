// Trivia questions in the game window: on the host it shows what the host's game draws,
// checks and scores; a player's window shows the question and sends what its player
// types.
#include "form1.h"

#include "app/app.h"
#include "core/lobbytext.h"
#include "core/scoring.h"
#include "core/trivia.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostround.h"
#include "engine/triviabank.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/desktop/mediaplayer.h"
#include "platform/timing.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <cmath>

namespace {

// Takes the first character of the game's decimal separator, or '.' when the game has none set.
QChar separatorof(const GameState& game) {
    return game.decimalseparator.isEmpty() ? QChar(u'.') : game.decimalseparator.at(0);
}

} // namespace

// Maps found to green and revealed to blue. Record, and any value the switch does not list, breaks
// out to the shared return and comes out red.
QColor chatcolour(ChatColour colour) {
    switch (colour) {
    case ChatColour::found:
        return QColor(0, 192, 0);
    case ChatColour::revealed:
        return QColor(0, 0, 255);
    case ChatColour::record:
        break;
    }
    return QColor(255, 0, 0);
}

// ---- The host's question --------------------------------------------------------------

void Form1::triviaspelen() {
    // Opens the chat line on the host. cmdchat_Click sends any line typed outside a music round to
    // checkhostanswer, so the host answers through the chat line like a player.
    txtchat1->setFocus();
    setchatopen(true);
    txttriviavraag->setText(oneline(game_.triviaquestion));
    txttriviavraag->setCursorPosition(0);
    txttriviavraag->setVisible(true);
    txttriviaposter->setText(oneline(game_.triviaposter));
    txttriviaposter->setVisible(true);
    txttriviamask->setText(oneline(game_.triviamask));
    txttriviamask->setVisible(true);
}

void Form1::showrecord() {
    // "nobody" means the question has no record holder yet. The window then shows a dash and "0
    // sec." rather than a name and time.
    if (game_.triviafastest != QLatin1String("nobody")) {
        txttriviafastest->setText(oneline(game_.triviafastest));
        // The record time uses the game's own decimal separator, so 2.5 shows as "2,5 sec." when
        // the separator is a comma.
        txttriviafastesttime->setText(formatdecimal(game_.triviafastesttime, separatorof(game_)) +
                                      QStringLiteral(" sec."));
    } else {
        txttriviafastest->setText(QStringLiteral("-"));
        txttriviafastesttime->setText(QStringLiteral("0 sec."));
    }
}

// ---- The end of a question ------------------------------------------------------------

void Form1::showhosttriviaresults() {
    // Reads the host's own game state for slots 0 to 4. A player with an empty name has the whole
    // slot hidden, and its score and bonus reset to "0" so a later showing starts clean.
    for (int p = 0; p <= 4; ++p) {
        const Player& player = game_.players[static_cast<std::size_t>(p)];
        QWidget* slot[] = {Imaget[p], border[p], score[p], bonus[p], naam[p]};
        if (player.name.isEmpty()) {
            for (QWidget* w : slot)
                w->setVisible(false);
            score[p]->setText(QStringLiteral("0"));
            bonus[p]->setText(QStringLiteral("0"));
            continue;
        }
        for (QWidget* w : slot)
            w->setVisible(true);
        score[p]->setText(QString::number(player.totalscore));
        naam[p]->setText(oneline(player.name));
        // Shows the points earned this question with a trailing plus, e.g. "12+". The bonus label
        // is hidden when the question earned nothing.
        bonus[p]->setText(QString::number(player.questionpoints) + QStringLiteral("+"));
        bonus[p]->setVisible(player.questionpoints != 0);
    }
}

// ---- A player's window ----------------------------------------------------------------

void Form1::receivetrivia(const TriviaMessage& trivia) {
    // Clears the previous question's borders and bonus labels, then swaps the music frame for the
    // trivia frame and stops any song still playing.
    terugverbergen();
    for (int i = 0; i <= 4; ++i) {
        border[i]->setVisible(false);
        bonus[i]->setVisible(false);
    }
    Image5->setVisible(false);
    Frame1->setVisible(true);
    frmmuziek->setVisible(false);
    frmtrivia->setVisible(true);
    WindowsMediaPlayer1->stop();
    txttriviamask->setText(oneline(game_.triviamask));
    txttriviamask->setVisible(true);
    txttriviavraag->setText(oneline(game_.triviaquestion));
    txttriviavraag->setCursorPosition(0);
    txttriviavraag->setVisible(true);
    txttriviaposter->setText(oneline(game_.triviaposter));
    showrecord();
    // Opens the chat so the player's typed line goes to clientsendtrivia as an answer.
    setchatopen(true);
    txtchat1->setFocus();
    client_->nieuwetriviavraag(trivia.number);
    // With question number 3 and trivia number "17", the header reads "3 ~ Trivia question 17".
    txthoofd->setText(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                      QStringLiteral("Trivia question ") + oneline(game_.triviaquestionnr));
    txthoofd->setCursorPosition(0);
}

// A slot is shown only when it has an entry with a name. A slot with no entry is hidden but keeps
// its old texts, since the loop skips to the next slot. The bonus is hidden first and shown again
// only for a shown player with nonzero points.
void Form1::showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>& entries) {
    for (std::size_t p = 0; p < entries.size(); ++p) {
        const std::optional<PlayerEntry>& entry = entries[p];
        const bool shown = entry && !entry->name.isEmpty();
        if (shown)
            Imaget[p]->setPixmap(app_.flag(entry->country));
        for (QWidget* w : {static_cast<QWidget*>(Imaget[p]), static_cast<QWidget*>(border[p]),
                           static_cast<QWidget*>(score[p]), static_cast<QWidget*>(naam[p])})
            w->setVisible(shown);
        bonus[p]->setVisible(false);
        if (!entry)
            continue;
        score[p]->setText(QString::number(entry->totalscore));
        naam[p]->setText(oneline(entry->name));
        bonus[p]->setText(QString::number(entry->questionpoints) + QStringLiteral("+"));
        bonus[p]->setVisible(shown && entry->questionpoints != 0);
    }
}
