#pragma once

#include "app/appconfig.h"
#include "extras/oscheck.h"
#include "game/gamestate.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dialogs.h"
#include "platform/joystick.h"
#include "platform/randomgen.h"

#include <functional>
#include <memory>

class Form1;
class frmmulti;

// One copy of the program: its folder, its game state, its windows, its connection to
// the community database and the services every window uses. Tests make several of
// these in one process.
class App {
  public:
    struct Services {
        std::unique_ptr<Dialogs> dialogs;
        std::unique_ptr<Clock> clock;
        std::unique_ptr<RandomGenerator> random;
        std::unique_ptr<Joystick> joystick;
        OsVersion os = currentosversion();
    };

    App(AppConfig config, Services services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Makes sure the program folder exists and opens the lobby window.
    bool start();

    const AppConfig& config() const { return config_; }
    GameState& game() { return game_; }
    Dialogs& dialogs() { return *dialogs_; }
    Clock& clock() { return *clock_; }
    RandomGenerator& random() { return *random_; }
    Joystick& joystick() { return *joystick_; }
    DbConnection& db() { return db_; }
    const OsVersion& os() const { return os_; }
    frmmulti* lobby() { return lobby_.get(); }
    // The game window, made when a game is hosted or joined.
    Form1* gamewindow() { return gamewindow_.get(); }
    Form1& opengamewindow();
    void closegamewindow();

    QString settingsfile() const;
    QString programfile(const QString& name) const;

    // Ending the program: main connects this to the event loop's exit.
    void setendhandler(std::function<void()> handler) { endhandler_ = std::move(handler); }
    void endprogram();

  private:
    AppConfig config_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<RandomGenerator> random_;
    std::unique_ptr<Joystick> joystick_;
    OsVersion os_;
    GameState game_;
    DbConnection db_;
    std::unique_ptr<frmmulti> lobby_;
    std::unique_ptr<Form1> gamewindow_;
    std::function<void()> endhandler_;
};
