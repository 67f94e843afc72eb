/*
 * Counts down the running question with two ClockTimers: one that ticks each second for a music
 * question and one that ticks every 10 ms for a trivia question. klokherstellen starts exactly one
 * of them, chosen by game_.roundtype. Each tick advances HostRound's count and, when time is up,
 * ends the question through closequestion and then timeup. game_.clockstart and game_.timeleft are
 * set here and read back during trivia ticks. pause and resume record which timer was running, so
 * that resume restarts only that one.
 */
#include "questionclock.h"

#include "core/gamestate.h"
#include "platform/clock.h"

QuestionClock::QuestionClock(GameState& game, Clock& clock, HostRound& round, QObject* parent)
    : QObject(parent), game_(game), clock_(clock), round_(round) {
    tmrKlok = new ClockTimer(clock, 1000, this);
    tmrmilliklok2 = new ClockTimer(clock, 10, this);
    connect(tmrKlok, &ClockTimer::tick, this, &QuestionClock::tmrKlok_Timer);
    connect(tmrmilliklok2, &ClockTimer::tick, this, &QuestionClock::tmrmilliklok2_Timer);
}

// Any roundtype other than "music" is timed as trivia.
void QuestionClock::klokherstellen() {
    emit klokred(false);
    round_.setklok(game_.answertimetext);
    round_.setquestionopen(true);
    round_.clearpause();
    emit pauseallowed(true);
    if (game_.roundtype != QLatin1String("music")) {
        // Records the start moment and resets timeleft to the answer time as a number, so each
        // trivia tick can measure the time left from the clock.
        game_.clockstart = static_cast<std::int32_t>(clock_.timegettime());
        game_.timeleft = game_.answertimetext.toDouble();
        tmrKlok->setenabled(false);
        tmrmilliklok2->setenabled(true);
    } else {
        tmrKlok->setenabled(true);
        tmrmilliklok2->setenabled(false);
    }
}

void QuestionClock::closequestion() {
    // Stops only the seconds timer, so the trivia tick has to disable its own timer after calling
    // this.
    tmrKlok->setenabled(false);
    round_.setquestionopen(false);
    round_.clearpause();
    emit pauseallowed(false);
}

void QuestionClock::stop() {
    tmrKlok->setenabled(false);
    tmrmilliklok2->setenabled(false);
    pausedklok_ = pausedmilliklok_ = false;
}

bool QuestionClock::musicrunning() const {
    return tmrKlok->enabled();
}

bool QuestionClock::triviarunning() const {
    return tmrmilliklok2->enabled();
}

// Only a running question can be paused: not before the game and not in the pause between
// questions.
bool QuestionClock::pause() {
    if (!round_.gamerunning() || round_.paused())
        return false;
    // Read before round_.pause, while the timers still run, so resume knows what to restart.
    const bool klok = tmrKlok->enabled(), milliklok = tmrmilliklok2->enabled();
    // If the round refuses the pause, the timers keep running and nothing is recorded.
    if (!round_.pause(clock_.timegettime()))
        return false;
    pausedklok_ = klok;
    pausedmilliklok_ = milliklok;
    tmrKlok->setenabled(false);
    tmrmilliklok2->setenabled(false);
    return true;
}

bool QuestionClock::resume() {
    if (!round_.resume(clock_.timegettime()))
        return false;
    tmrKlok->setenabled(pausedklok_);
    tmrmilliklok2->setenabled(pausedmilliklok_);
    pausedklok_ = pausedmilliklok_ = false;
    return true;
}

void QuestionClock::tmrKlok_Timer() {
    if (round_.klokstap()) {
        // Turns red below 6, that is, for the last five whole seconds.
        if (round_.klok() < 6)
            emit klokred(true);
        return;
    }
    emit songended();
    closequestion();
    emit timeup(QuestionKind::music);
}

void QuestionClock::tmrmilliklok2_Timer() {
    // When triviastap returns false the timer stops, but the rest of this tick still runs, so the
    // end check below still fires.
    if (round_.triviastap(clock_.timegettime()))
        emit triviaclock(round_.triviaclocktext());
    else
        tmrmilliklok2->setenabled(false);
    // A question of several answers has no hint: its mask stays.
    if (round_.klok() == 5 && !game_.triviahint.isEmpty())
        emit hintdue();
    if (round_.triviaended()) {
        closequestion();
        tmrmilliklok2->setenabled(false);
        emit timeup(QuestionKind::trivia);
        return;
    }
    // Subtracting 0.01 makes an exact whole value show one lower: 7.3 left gives 7.29, shown as 7,
    // while 5.00 left gives 4.99, shown as 4.
    const int whole = static_cast<int>(game_.timeleft - 0.01);
    round_.setklok(whole);
    if (whole <= 5)
        emit klokred(true);
}
