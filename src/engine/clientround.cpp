#include "clientround.h"

#include "core/gamestate.h"
#include "core/wire.h"
#include "engine/gameclient.h"
#include "engine/questionclock.h"

#include <algorithm>

ClientRound::ClientRound(GameState& game, Clock& clock, HostRound& round, GameClient& client,
                         QObject* parent)
    : QObject(parent), game_(game), round_(round), client_(client) {
    clock_ = new QuestionClock(game, clock, round, this);
    tmrKlok = clock_->tmrKlok;
    tmrmilliklok2 = clock_->tmrmilliklok2;
}

void ClientRound::clientliedspelen() {
    clientsongstate = 1;
    game_.currentsong = client_.tempfile();
}

void ClientRound::clientherbeginnen() {
    game_.players[0].answer = 0;
    game_.players[0].answerclock = 0;
    game_.localanswered = 0;
    game_.clientanswered = 0;
    // A trivia question of a mixed game may still be counting down here.
    clock_->stop();
    // The question runs: its keys count and Pause holds its clock.
    round_.setgamerunning(true);
    clock_->klokherstellen();
    emit musicquestionstarted();
}

void ClientRound::nieuwetriviavraag(int number) {
    // A music question of a mixed game may still be counting down here.
    clock_->stop();
    // The question's number in the game is the host's, also for a player who joined late.
    game_.questionnumber = static_cast<std::int16_t>(std::clamp(number, 1, 32000));
    round_.setgamerunning(true);
    game_.localanswered = 1;
    clock_->klokherstellen();
}

void ClientRound::resultsarrived() {
    if (round_.questionopen())
        clock_->closequestion();
}

void ClientRound::stop() {
    round_.setgamerunning(false);
    clock_->closequestion();
    clock_->stop();
}

bool ClientRound::mayanswer(int answer) const {
    // Trivia is answered by typing.
    return game_.roundtype == QLatin1String("music") && answer >= 1 && answer <= 4 &&
           !round_.paused() && round_.questionopen() && game_.clientanswered == 0;
}

bool ClientRound::clientantwoorden(int answer) {
    if (!mayanswer(answer))
        return true;
    game_.clientanswered = 1;
    ++game_.answeredcount;
    // Nothing counts before the first clip has played.
    if (clientsongstate != 1)
        return true;
    const int secondsleft = round_.klok();
    if (const std::optional<int> p = parsewhole(client_.myplayernr(), 0, 4)) {
        Player& me = game_.players[static_cast<std::size_t>(*p)];
        me.answer = static_cast<std::int16_t>(answer);
        me.answerclock = static_cast<std::int16_t>(secondsleft);
        emit answershown(*p, answer);
    }
    if (client_.clientsendanswer(answer, secondsleft))
        return true;
    emit disconnected();
    return false;
}

bool ClientRound::clientsendtrivia(const QString& typed) {
    if (client_.clientsendtrivia(typed, game_.timeleft))
        return true;
    emit disconnected();
    return false;
}

bool ClientRound::pause() {
    return clock_->pause();
}

bool ClientRound::resume() {
    return clock_->resume();
}
