#pragma once

#include "engine/hostround.h"

#include <QObject>
#include <QString>
#include <cstdint>

class Clock;
class ClockTimer;
class GameClient;
class QuestionClock;
struct GameState;

// The round of a question as a player keeps it: the question's clock, this player's answer
// and what it sends of it, pause, and the end of the game or of the connection. It needs no
// window: the game window shows what it signals and passes on the player's keys and lines.
class ClientRound : public QObject {
    Q_OBJECT
  public:
    ClientRound(GameState& game, Clock& clock, HostRound& round, GameClient& client,
                QObject* parent = nullptr);

    QuestionClock& clock() { return *clock_; }
    HostRound& round() { return round_; }

    // ---- Questions ----
    // A music question's clip has been written: it plays from now on, and the question runs.
    void clientliedspelen();
    void clientherbeginnen();
    // A trivia question (klsetriv) starts, numbered as the host numbers it.
    void nieuwetriviavraag(int number);
    // The results came: the host's question has ended, this one ends too.
    void resultsarrived();
    // The game is over or the connection is gone: nothing scores or runs any more.
    void stop();

    // ---- This player's answers ----
    // Whether a key or button giving answer 1..4 counts now: a music question runs, it is
    // not paused and this player has not answered it.
    bool mayanswer(int answer) const;
    // This player's answer 1..4, with the seconds its clock shows. It counts once per
    // question; before the first clip has played it is not sent. False when the
    // connection failed.
    bool clientantwoorden(int answer);
    // A line typed during a trivia question: the host checks it. False when the
    // connection failed.
    bool clientsendtrivia(const QString& typed);

    // ---- Pause ----
    bool pause();
    bool resume();

    // 1 once a clip has been played in this game: answers count from then on.
    std::int16_t clientsongstate = 0;
    // The clocks (exposed for the window's tests).
    ClockTimer* tmrKlok = nullptr;
    ClockTimer* tmrmilliklok2 = nullptr;

  signals:
    // A music question starts: its choices are in the game client.
    void musicquestionstarted();
    // This player's answer (1..4) shows at once in its slot p.
    void answershown(int p, int answer);
    // A send failed: the connection is gone.
    void disconnected();

  private:
    GameState& game_;
    HostRound& round_;
    GameClient& client_;
    QuestionClock* clock_ = nullptr;
};
