#pragma once

#include "engine/hostround.h"

#include <QObject>
#include <QString>

class Clock;
class ClockTimer;
struct GameState;

// The clock of the running question, the same for the host and for a player: the seconds
// of a music question, the hundredths of a trivia question, its red last seconds, the
// hint, pause and continue. It ends the question when the time is up; what comes after
// (the results, the next question) is the role's.
class QuestionClock : public QObject {
    Q_OBJECT
  public:
    QuestionClock(GameState& game, Clock& clock, HostRound& round, QObject* parent = nullptr);

    // The question's clock starts: seconds for music, hundredths for trivia.
    void klokherstellen();
    // The question ends before its time: its answers no longer count.
    void closequestion();
    // Pause or continue the running question; false when there was nothing to do.
    bool pause();
    bool resume();
    // Both clocks stop: the game is over, the connection is gone or the window closes.
    void stop();
    // Whether the clock of a music or of a trivia question runs.
    bool musicrunning() const;
    bool triviarunning() const;

    ClockTimer* tmrKlok = nullptr;       // the seconds of a music question
    ClockTimer* tmrmilliklok2 = nullptr; // the trivia clock to the hundredth

  signals:
    // The clock shows red in its last seconds.
    void klokred(bool red);
    // The trivia clock to two decimals.
    void triviaclock(const QString& text);
    // Five seconds before the end of a trivia question: the hint shows.
    void hintdue();
    // The music question's clock ran out: its song stops.
    void songended();
    // Pause is possible (a question's clock runs) or not.
    void pauseallowed(bool allowed);
    // The question's time is up; it has been closed.
    void timeup(QuestionKind kind);

  private:
    void tmrKlok_Timer();
    void tmrmilliklok2_Timer();

    GameState& game_;
    Clock& clock_;
    HostRound& round_;
    // What Pause stopped, so that continuing restarts exactly that.
    bool pausedklok_ = false, pausedmilliklok_ = false;
};
