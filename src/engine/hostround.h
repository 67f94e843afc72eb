#pragma once

#include "core/coro.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class GameServer;
struct GameState;

enum class QuestionKind : std::uint8_t { music, trivia };

// What the host's window does when a question is restarted; HostRound does the steps
// every kind of question shares.
class RoundView {
  public:
    virtual ~RoundView() = default;
    // The restart begins: where the keys go.
    virtual void restarting(QuestionKind kind) = 0;
    enum class Drawn : std::uint8_t {
        send,     // the question goes to the players
        playhere, // played here only (a song that could not be cut)
        none,     // no question could be drawn: the game has ended here
    };
    // Clears the question before and draws the next one (music: its clip cut into the
    // clip file, music and trivia: into the game state); a trivia draw may wait on the
    // question bank.
    virtual coro::Task<Drawn> drawquestion(QuestionKind kind) = 0;
    // The question is with the players: it shows here.
    virtual void showquestion(QuestionKind kind) = 0;
    // Its number, heading and clock; sent: the players were sent it.
    virtual void startquestion(QuestionKind kind, bool sent) = 0;
    // The last question is over: the final results with the number of questions.
    virtual void endofgame(int questions) = 0;
};

// The round of a question as the host keeps it: the restart that every kind of question
// goes through, the players' scores, the question's clock in whole seconds and whether the
// game is paused. It needs no window: the game window shows what it signals and keeps none
// of this state in its widgets.
class HostRound : public QObject {
    Q_OBJECT
  public:
    explicit HostRound(GameState& game, QObject* parent = nullptr);

    // The window the restart works with; it owns the round, so it outlives it.
    void setview(RoundView* view) { view_ = view; }
    // How the round finds the game server: asked anew at each restart. Null: no restart.
    void setserver(std::function<GameServer*()> finder) { serverfinder_ = std::move(finder); }
    // The file the host's clip is cut into and sent from.
    void setclipfile(const QString& path) { clipfile_ = path; }
    const QString& clipfile() const { return clipfile_; }

    // ---- Restart ----
    // "Start!" has started the game and its end has not come yet.
    bool gamerunning() const { return gamerunning_; }
    void setgamerunning(bool running) { gamerunning_ = running; }
    // The next question, as every kind restarts it: a kick asked for, the end of the game
    // when the last question is over, the draw, the answers cleared, the sends and the wait
    // for them, the display, the host's own answer cleared, the count of players and the
    // clock. muziekserverherbeginnen and triviaserverherbeginnen are this for their kind.
    coro::Task<> serverherbeginnen(QuestionKind kind);
    // Builds the trivia question's mask and hint and sends the question (klsetriv).
    void sndtrivtoclients(GameServer& server);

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
    // One tick of a trivia question's clock at `now` (milliseconds of the game's clock):
    // the time left is recomputed from the clock's start, so late ticks do not slow it.
    // False when the time had already run out.
    bool triviastap(std::uint32_t now);
    // Whether the trivia clock has run out, to the millisecond.
    bool triviaended() const;
    // The time left as the trivia clock shows it, to two decimals.
    QString triviaclocktext() const;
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
    RoundView* view_ = nullptr;
    std::function<GameServer*()> serverfinder_;
    QString clipfile_;
    bool gamerunning_ = false;
    QString kloktext_ = QStringLiteral("20");
    int klok_ = 20;
    bool questionopen_ = false;
    bool paused_ = false;
    std::uint32_t pausedat_ = 0;
};
