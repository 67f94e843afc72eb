#pragma once

#include "app/appconfig.h"
#include "core/coro.h"
#include "ui/game/finalresults.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <random>

class App;
class QTimer;

// Plays the program by itself, as a person would: logs in, hosts or joins, starts the
// game, buzzes, and reports the results. It reads the game's state and what the game and
// its window signal, and acts through the lobby's, the engine's and the game window's own
// operations, never through a control. For a machine with no one at it, for demos and
// for tests.
class Automation : public QObject {
    Q_OBJECT
  public:
    Automation(App& app, AppConfig::Script script, std::FILE* out = stdout);
    ~Automation() override;

    // Runs the steps that come at once (login, hosting, joining); the rest follows as
    // the game goes.
    void begin();

  private:
    bool loggedin();
    QString question();
    void login();
    coro::Job host();
    void join();
    void watch();
    void buzz();
    void readcrib();
    void type();
    void chatter();
    void recordchat();
    void reportresults();

    App& app_;
    AppConfig::Script script_;
    std::FILE* out_;
    QTimer* watcher_;
    std::mt19937 random_;
    bool started_ = false;
    bool reported_ = false;
    std::optional<FinalResults> results_; // the final results of the game, once it ended
    QElapsedTimer resultsshown_;          // on the host: since the results came
    QString answeredquestion_;            // the question the bot has answered or means to answer
    QString typedquestion_;               // the trivia question whose crib lines are on their way
    QHash<QString, QStringList> crib_;    // question (lower case) -> lines to type
    std::uint32_t resultsseen_ = 0;
    QTimer* chattertimer_ = nullptr;
    bool chatdue_ = true;   // a chat line waits for its moment
    int chatsent_ = 0;      // chat lines typed and sent
    QStringList chatlines_; // every line the chat pane showed, in order (--print-chat)
};
