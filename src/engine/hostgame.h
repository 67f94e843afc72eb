#pragma once

#include "core/lobbystatements.h"
#include "engine/clientview.h"
#include "engine/hostround.h"
#include "engine/serverview.h"
#include "engine/triviabank.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class DbConnection;
class DbWorker;
class Dialogs;
class GameServer;
class QuestionClock;
class RandomGenerator;
struct GameState;

// What a host's game uses of the copy it runs in.
struct HostServices {
    GameState& game;
    Clock& clock;
    RandomGenerator& random;
    DbConnection& db;
    Dialogs& dialogs;
    // Where the trivia's statements run beside the window; none: on db, on the window's
    // thread.
    DbWorker* dbworker = nullptr;
};

// The host's side of a game from "Start!" to the final results: every question restarted,
// its clock, the answers of the players and of the host, the results after each question,
// the trivia checks and records, and the end. It needs no window: a window (or nothing, on
// a host without a display) shows what it signals, and gives it the host's own answers.
class HostGame : public QObject, public ServerView, private RoundView {
    Q_OBJECT
  public:
    HostGame(HostServices services, HostRound& round, QObject* parent = nullptr);
    ~HostGame() override;

    // How the game finds its server: asked anew each time. Null: nothing is sent.
    void setserver(std::function<GameServer*()> finder);
    // The account that vouches for the records of the game.
    void setaccount(std::function<DbAccount()> account) { account_ = std::move(account); }
    HostRound& round() { return round_; }

    // ---- The game ----
    // The game is hosted: the slots of players who leave before the start are freed.
    void open();
    // "Start!": the first question of the game's kind. False when a game of songs has too
    // few of them to start (the host is told) or the game had already started.
    bool start();
    bool started() const { return started_; }
    // The next question, after the pause (or the first): a music or a trivia question as
    // the game's kind has it; in a mixed game as its share of music questions has it.
    void serverherbeginnen();
    // Every clock stops: the game is over or its window closes.
    void stop();
    // "Reset current game".
    void reset();
    // Kick player 1..4 at the next restart.
    void kick(int k);
    // The question's clock starts: seconds for music, hundredths for trivia.
    void klokherstellen();
    // Pause or continue the running question; false when there was nothing to do.
    bool pause();
    bool resume();

    // ---- The host's own answers ----
    // A music answer 1..4 given at this PC, while a question runs.
    void serverantwoorden(int answer);
    // The host's key gave answer 1..4: it counts once per question, while a music
    // question's clock runs, and never for a host that does not play.
    bool keyanswer(int answer);
    // The host's joystick gave answer 1..4; its polling stops until the next question.
    bool buttonanswer(int answer);
    // A line the host typed during a trivia question: an answer it finds scores, anything
    // else goes out as chat.
    void checkhostanswer(const QString& text);

    // ---- What the host's screen shows of the question ----
    bool questionopen() const { return round_.questionopen(); }
    // The answers of the running trivia question are still secret.
    bool answerssecret() const;
    // The results of the current music question have been shown.
    bool resultsshown() const { return resultsshown_; }
    // The pause after a question, in milliseconds: as long as after a question of its kind.
    int delayms() const;

    // ServerView: the game server's questions and reports.
    void showclientcount(int count) override { emit clientcountchanged(count); }
    void showplayer(int k, const QString& name, int country) override {
        emit playershown(k, name, country);
    }
    void clearplayer(int k) override { emit playercleared(k); }
    void showaway(int k, bool away) override { emit playeraway(k, away); }
    void addchatline(const QString& line) override { emit chatline(line); }
    void showsenderror(const QString& text) override;
    bool questionrunning() const override { return round_.questionopen(); }
    int secondsleft() const override { return round_.klok(); }
    void answerreceived(int k, int answer, int seconds) override;
    void checkclientanswer(const QString& text, const QString& timeleft, int k) override;
    bool withholdchat(const QString& line) const override;

    // How often a trivia restart tries the bank before the game ends.
    static constexpr int triviarestartattempts = 3;

    // The clocks of the host's game (exposed for the window's tests).
    ClockTimer* tmrKlok = nullptr;               // the seconds of a music question
    ClockTimer* tmrmilliklok2 = nullptr;         // the trivia clock to the hundredth
    ClockTimer* tmrdelay = nullptr;              // the pause after a question
    ClockTimer* tmrAntwoordenTonen = nullptr;    // the early end and the restart after the pause
    ClockTimer* tmraantalplayersbegin = nullptr; // frees the slots of leavers before the start

  signals:
    // The game starts with a question of this kind.
    void gamestarted(QuestionKind first);
    // A restart begins: where the keys go.
    void questionrestarting(QuestionKind kind);
    // The question before is cleared from the screen and the song stops.
    void questioncleared(QuestionKind kind);
    // The clip of the coming music question is cut to file: it may be loaded now, so that
    // it starts at once with the players'.
    void clipcut(const QString& file);
    // The drawn question shows here (music: its choices, tag and song).
    void questionshown(QuestionKind kind);
    void headingchanged(const QString& heading);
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
    // The results of a music question: every player's answer and the right one.
    void musicresultsshown();
    // The results of a trivia question: every slot's score and points of the question.
    void triviaresultsshown();
    // The pause after a question is over: its results leave the screen.
    void resultshidden();
    // The last question is over: the final results, with the number of questions.
    void gameover(int questions);
    void systemline(const QString& text);
    void colouredline(const QString& text, ChatColour colour);
    // What the game server shows.
    void clientcountchanged(int count);
    void playershown(int k, const QString& name, int country);
    void playercleared(int k);
    void playeraway(int k, bool away);
    void chatline(const QString& line);
    // The answers of the trivia question are revealed, after its record was stored.
    void triviarevealed();

  private:
    // RoundView: the restart's steps of this game.
    void restarting(QuestionKind kind) override { emit questionrestarting(kind); }
    coro::Task<Drawn> drawquestion(QuestionKind kind) override;
    void showquestion(QuestionKind kind) override;
    void startquestion(QuestionKind kind, bool sent) override;
    void endofgame(int questions) override;

    Drawn drawmusic();
    coro::Task<Drawn> drawtrivia();
    void triviavoorbereiden(const TriviaQuestion& q);
    // The draw and the records of the game's trivia, on the connection that runs their
    // statements: the window's own, or the worker's (then touched only by its jobs).
    class BankRandom;
    struct TriviaBank;
    struct Flushed;
    struct BankDraw;
    struct BankStore;
    template <class R> coro::Task<R> onbank(std::function<R(TriviaBank&, DbConnection&)> job);
    // The jobs, on the connection given.
    static Flushed flushkept(std::unique_ptr<TriviaRecords>& records, bool gameover);
    static BankDraw drawjob(bool newgame, bool flush, TriviaBank& bank, DbConnection& db);
    static BankStore storejob(const TriviaRecords::Record& record, const DbAccount& account,
                              bool flush, TriviaBank& bank, DbConnection& db);
    static Flushed lastflushjob(TriviaBank& bank, DbConnection& db);
    coro::Task<> revealtrivia();
    coro::Task<> finishgame(int questions);
    void timeup(QuestionKind kind);
    // The timers' ticks.
    void tmrdelay_Timer();
    void tmrAntwoordenTonen_Timer();
    void tmraantalplayersbegin_Timer();
    void showmusicresults();
    void sendmusicresults();
    void sendtriviaresults();
    void sendreveal();
    void sendfound(const QString& line);
    void showflushed(const Flushed& flushed, bool gameover = false);
    bool checkanswer(const QString& text, int k, double elapsed, double measured, bool accept,
                     std::optional<int> points);
    bool hostonly() const;
    bool mayanswer(int answer) const;
    GameServer* server() const;

    HostServices services_;
    GameState& game_;
    HostRound& round_;
    QuestionClock* clock_ = nullptr;
    std::function<GameServer*()> serverfinder_;
    std::function<DbAccount()> account_;
    std::shared_ptr<TriviaBank> bank_;
    // Records kept by the bank for a later flush, as its last job counted them.
    std::size_t keptrecords_ = 0;
    bool newtriviagame_ = false;
    bool revealing_ = false;
    bool started_ = false;
    bool resultsshown_ = false;
    bool triviarevealed_ = false;
    // The players were sent the running music question: its results are due to them.
    bool musicresultsdue_ = false;
};
