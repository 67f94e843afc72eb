#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

struct GameState;

// The round of a question as the host keeps it: the players' scores, the question's clock
// in whole seconds and whether the game is paused. It needs no window: the game window
// shows what it signals and keeps none of this state in its widgets.
class HostRound : public QObject {
    Q_OBJECT
  public:
    explicit HostRound(GameState& game, QObject* parent = nullptr);

    // ---- Scores ----
    // The one place where points are added: to player k's total (k 0..5), bounded to
    // 16 bits; a trivia answer's points count toward the question's points too.
    void addpoints(int k, int points, bool questionpoints = false);
    // A remote player's music answer 1..4, given with `seconds` left on its clock: a right
    // one scores at once. When it is the last answer awaited and the host has answered,
    // the clock ends at its next tick.
    void remoteanswer(int k, int answer, int seconds);
    // An answer given at this PC (serverantwoorden): recorded with the seconds the clock
    // shows.
    void serverantwoorden(int answer, int spelernr);
    // The results of a music question: each player of slot 0..4 who chose the right
    // answer shows its points; the host's own count now, the remote players' counted when
    // their answers came.
    void puntentoekennen();
    // Every slot's score as it stands.
    void showscores();
    // "Reset current game": the first question again and every score 0.
    void reset();

    // ---- Clock ----
    // The whole seconds the clock shows (0 for a clock that shows no number).
    int klok() const { return klok_; }
    const QString& kloktext() const { return kloktext_; }
    void setklok(const QString& text);
    void setklok(int seconds);
    // One second of the music countdown; false when the clock had already reached 0.
    // A paused clock stands still.
    bool klokstap();
    // The question's clock runs: its answers count.
    bool questionopen() const { return questionopen_; }
    void setquestionopen(bool open) { questionopen_ = open; }

    // ---- Pause ----
    bool paused() const { return paused_; }
    // Pause at `now` (milliseconds of the game's clock), only while a question runs;
    // false when there was nothing to pause.
    bool pause(std::uint32_t now);
    // Continue at `now`: the millisecond clock does not count the paused time.
    bool resume(std::uint32_t now);
    // A new question, or none: no pause.
    void clearpause();

  signals:
    void scorechanged(int k, std::int16_t score);
    // The points a right answer earned player k in the question just ended.
    void pointsawarded(int k, int points);
    void klokchanged(const QString& text);
    void pausechanged(bool paused);

  private:
    void setpaused(bool paused);

    GameState& game_;
    QString kloktext_ = QStringLiteral("20");
    int klok_ = 20;
    bool questionopen_ = false;
    bool paused_ = false;
    std::uint32_t pausedat_ = 0;
};
