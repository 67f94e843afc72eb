/*
 * Keeps the host's round: the players' scores in the shared GameState, the seconds clock and the
 * millisecond trivia clock, the pause, and the restart of each question. serverherbeginnen() is a
 * coroutine that asks its RoundView, step by step, to mark the restart, end the game at its
 * question count, draw a question and show and start it, sending the question to the players
 * between those steps. Because the draw and the send wait, gamerunning_ is checked again after
 * each wait before the round goes on. Remote answers score as they arrive; the host's own answer
 * scores later, in puntentoekennen().
 */
#include "hostround.h"

#include "core/gamestate.h"
#include "core/scoring.h"
#include "core/trivia.h"
#include "engine/gameserver.h"

#include <algorithm>
#include <cmath>

HostRound::HostRound(GameState& game, QObject* parent) : QObject(parent), game_(game) {}

// ---- Scores ---------------------------------------------------------------------------

void HostRound::addpoints(int k, int points, bool questionpoints) {
    // Slots outside 0..playercount-1 are ignored; the question's points change only when asked,
    // while the total always changes.
    if (k < 0 || k >= playercount)
        return;
    Player& p = game_.players[static_cast<std::size_t>(k)];
    if (questionpoints)
        p.questionpoints = ::addpoints(p.questionpoints, points);
    p.totalscore = ::addpoints(p.totalscore, points);
}

void HostRound::remoteanswer(int k, int answer, int seconds) {
    // Only the remote slots 1..4 count here.
    if (k < 1 || k > 4)
        return;
    game_.remoteanswered = static_cast<std::int16_t>(game_.remoteanswered + 1);
    Player& p = game_.players[static_cast<std::size_t>(k)];
    p.answer = static_cast<std::int16_t>(answer);
    p.answerclock = static_cast<std::int16_t>(seconds);
    // A right answer scores the seconds left: answered with 7 seconds to go, it is worth 7 points.
    if (p.answer == game_.correctchoice)
        addpoints(k, p.answerclock);
    // When every client has answered and the host has too, an open question's clock is set to 0 so
    // that it ends early.
    if (game_.remoteanswered == game_.clientcount && game_.answeredcount > 0 && questionopen_)
        setklok(0);
}

void HostRound::serverantwoorden(int answer, int spelernr) {
    if (spelernr < 0 || spelernr >= playercount)
        return;
    Player& p = game_.players[static_cast<std::size_t>(spelernr)];
    p.answer = static_cast<std::int16_t>(answer);
    // Only recorded here, with the seconds left at this moment; its points are added in
    // puntentoekennen().
    p.answerclock = static_cast<std::int16_t>(klok_);
}

void HostRound::puntentoekennen() {
    // Every slot: a player who left leaves a gap before the ones after it.
    for (int i = 0; i <= 4; ++i) {
        const Player& p = game_.players[static_cast<std::size_t>(i)];
        if (p.answer != game_.correctchoice)
            continue;
        // Only slot 0 gets points here: the remote slots scored in remoteanswer(), so for them
        // only the signals go out.
        if (i == 0)
            addpoints(0, p.answerclock);
        emit scorechanged(i, p.totalscore);
        emit pointsawarded(i, p.answerclock);
    }
}

void HostRound::showscores() {
    for (int i = 0; i <= 4; ++i)
        emit scorechanged(i, game_.players[static_cast<std::size_t>(i)].totalscore);
}

void HostRound::reset() {
    game_.questionnumber = 1;
    for (Player& p : game_.players)
        p.totalscore = p.answer = p.answerclock = p.questionpoints = 0;
    showscores();
}

// ---- Clock ----------------------------------------------------------------------------

void HostRound::setklok(const QString& text) {
    kloktext_ = text;
    // Text that is no number gives 0; " 15" gives 15.
    klok_ = text.trimmed().toInt();
    emit klokchanged(kloktext_);
}

void HostRound::setklok(int seconds) {
    setklok(QString::number(seconds));
}

bool HostRound::klokstap() {
    // False at 0 tells the caller the clock has run out; while paused it stays true but does not
    // count down.
    if (klok_ == 0)
        return false;
    if (!paused_)
        setklok(klok_ - 1);
    return true;
}

bool HostRound::triviastap(std::uint32_t now) {
    // Below a thousandth the trivia clock counts as finished.
    if (game_.timeleft < 0.001)
        return false;
    // Unsigned subtraction, so a millisecond counter that wrapped past its top still gives the
    // right difference.
    const std::uint32_t elapsed = now - static_cast<std::uint32_t>(game_.clockstart);
    // Example: an answer time of "20" after 12345 ms gives 20 - 12.345 = 7.655.
    game_.timeleft = game_.answertimetext.toDouble() - elapsed / 1000.0;
    if (triviaended())
        game_.timeleft = 0;
    return true;
}

bool HostRound::triviaended() const {
    // Rounded to thousandths: 0.0004 rounds to 0 and counts as ended.
    return std::round(game_.timeleft * 1000) / 1000 <= 0;
}

QString HostRound::triviaclocktext() const {
    // Example: 7.655 becomes round(765.5) / 100 = 7.66, shown as "7.66".
    return QString::number(std::round(game_.timeleft * 100) / 100, 'f', 2);
}

// ---- Pause ----------------------------------------------------------------------------

void HostRound::setpaused(bool paused) {
    // pausechanged() goes out only when the state really changes.
    const bool changed = paused != paused_;
    paused_ = paused;
    if (changed)
        emit pausechanged(paused_);
}

bool HostRound::pause(std::uint32_t now) {
    // Only an open, running question can be paused.
    if (paused_ || !questionopen_)
        return false;
    pausedat_ = now;
    setpaused(true);
    return true;
}

bool HostRound::resume(std::uint32_t now) {
    if (!paused_)
        return false;
    // The millisecond clock counts from its start: the paused time does not count.
    game_.clockstart =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(game_.clockstart) + (now - pausedat_));
    setpaused(false);
    return true;
}

void HostRound::clearpause() {
    setpaused(false);
}

// ---- Restart --------------------------------------------------------------------------

// The wait for the sends lets events run: the window may close meanwhile (Exit, "Stop
// server"), and the round or the game server with it, which ends the restart there; a game
// stopped meanwhile ends it after the wait.
coro::Task<> HostRound::serverherbeginnen(QuestionKind kind) {
    // The server is looked up anew on each restart, since it may be gone by now.
    GameServer* server = serverfinder_ ? serverfinder_() : nullptr;
    if (!gamerunning_ || !view_ || !server)
        co_return;
    const bool music = kind == QuestionKind::music;
    view_->restarting(kind);
    if (!music) {
        // The trivia clock starts full; the seconds display shows its whole part.
        game_.timeleft = game_.answertimetext.toDouble();
        setklok(static_cast<int>(game_.timeleft));
    }
    // A pending kick is carried out before the end check, so it happens even on the last restart.
    if (game_.kickrequest != -1) {
        const int kick = game_.kickrequest;
        game_.kickrequest = -1;
        server->kickplayer(kick);
    }
    // A count of 0 means no limit. Example: with 10 questions, a question number of 10 ends the
    // game here.
    if (game_.questionnumber >= game_.questioncount && game_.questioncount != 0) {
        view_->endofgame(game_.questioncount);
        co_return;
    }
    // The draw may wait on the question bank; the game may have been stopped meanwhile.
    const RoundView::Drawn drawn = co_await view_->drawquestion(kind);
    if (drawn == RoundView::Drawn::none || !gamerunning_)
        co_return;
    // Answers are cleared only after a successful draw; the question's points are cleared for
    // trivia only, so music ones keep theirs.
    for (Player& p : game_.players) {
        p.answer = 0;
        p.answerclock = 0;
        if (!music)
            p.questionpoints = 0;
    }
    game_.remoteanswered = 0;
    const bool sent = drawn == RoundView::Drawn::send;
    if (sent) {
        if (music) {
            server->sendchoices();
            // Answers count from the clip on: none of the question before.
            for (std::size_t i = 1; i < game_.players.size(); ++i)
                game_.players[i].answer = 0;
            server->sendsong(clipfile_);
        } else {
            sndtrivtoclients(*server);
        }
        // The round waits for the players' copies before the host's screen shows the question.
        co_await server->waitsendcomplete();
        if (!gamerunning_)
            co_return;
    }
    view_->showquestion(kind);
    // The buzzer keys answer nothing in trivia.
    game_.localanswered = music ? 0 : 1;
    // The host's answer is cleared again after showing, so nothing given during the show counts.
    game_.players[0].answer = 0;
    game_.players[0].answerclock = 0;
    game_.answeredcount = 0;
    server->checkplayercount();
    // The question starts only while the game still runs after the player count check.
    if (!gamerunning_)
        co_return;
    view_->startquestion(kind, sent);
}

void HostRound::sndtrivtoclients(GameServer& server) {
    TriviaAnswers answers;
    std::copy(game_.triviaanswers.begin(), game_.triviaanswers.end(), answers.begin());
    // The mask and hint are stored in the game state, so the host's screen and the message sent to
    // the players use the same ones.
    const TriviaMasks masks = triviamasks(answers, game_.triviaanswercount);
    game_.triviamask = masks.mask;
    game_.triviahint = masks.hint;
    TriviaMessage m;
    m.questionnr = wirefield(game_.triviaquestionnr);
    m.question = wirefield(game_.triviaquestion);
    m.answercount = game_.triviaanswercount;
    m.mask = wirefield(game_.triviamask);
    m.poster = wirefield(game_.triviaposter);
    // The players get the number of the question being asked: one past the current questionnumber.
    m.number = game_.questionnumber + 1;
    m.fastest = wirefield(game_.triviafastest);
    m.fastesttime = game_.triviafastesttime;
    m.hint = wirefield(game_.triviahint);
    // An empty separator falls back to '.'; otherwise only its first character is used.
    server.sendtrivia(m, game_.decimalseparator.isEmpty() ? QChar(u'.')
                                                          : game_.decimalseparator.at(0));
}
