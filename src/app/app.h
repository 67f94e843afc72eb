#pragma once

#include "app/appconfig.h"
#include "core/gamestate.h"
#include "engine/account.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dbworker.h"
#include "platform/desktop/joystick.h"
#include "platform/desktop/printer.h"
#include "platform/desktop/shell.h"
#include "platform/dialogs.h"
#include "platform/ping.h"
#include "platform/randomgen.h"
#include "platform/web.h"
#include "ui/extras/oscheck.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class Form1;
class Form6;
class Form7;
class GameClient;
class GameServer;
class Hosting;
class PhoneServer;
class Joining;
class frmmulti;
struct FinalResults;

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
        std::unique_ptr<Shell> shell;
        std::unique_ptr<Pinger> pinger;
        std::unique_ptr<Printer> printer;
        std::unique_ptr<Web> web;
        OsVersion os = currentosversion();
    };

    App(AppConfig config, Services services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Makes sure the program folder exists, moves a settings file an older version left
    // there to the settings folder, and opens the lobby window.
    // Opens the lobby; its load follows once the window has painted (loaded()).
    bool start();
    bool loaded() const { return loaded_; }
    // Called when the lobby has loaded.
    void setloadedhandler(std::function<void()> handler) { loadedhandler_ = std::move(handler); }

    const AppConfig& config() const { return config_; }
    GameState& game() { return game_; }
    Dialogs& dialogs() { return *dialogs_; }
    Clock& clock() { return *clock_; }
    RandomGenerator& random() { return *random_; }
    Joystick& joystick() { return *joystick_; }
    Shell& shell() { return *shell_; }
    Pinger& pinger() { return *pinger_; }
    Printer& printer() { return *printer_; }
    Web& web() { return *web_; }
    DbConnection& db() { return db_; }
    // Statements beside the window, on a connection of their own to the same database.
    DbWorker& dbworker() { return *dbworker_; }
    const OsVersion& os() const { return os_; }

    // The game this copy hosts or joins: its server, its line in the directory and its
    // client. The lobby starts and stops them; the game window plays through them.
    GameServer& gameserver() { return *server_; }
    Hosting& hosting() { return *hosting_; }
    // The page for players on a phone, served while a game hosted with phones runs.
    PhoneServer& phoneserver() { return *phones_; }
    GameClient& gameclient() { return *client_; }
    Joining& joining() { return *joining_; }
    // The player logged in; nobody while the name is empty.
    LoggedIn& user() { return user_; }
    // The banner's advertisements for the player's country, entries 1..21 at indexes
    // 1..21, as the lobby loaded them when the game was hosted.
    struct Advertisements {
        int count = 0;
        QStringList locations, urls;
    };
    Advertisements& advertisements() { return advertisements_; }
    // The flag picture of a country position (242: unknown country), read from the flag
    // folder when first asked for.
    QPixmap flag(int position);
    frmmulti* lobby();
    // The lobby's own steps, for the program that plays by itself: logging in as Login
    // does, the game the "Host game" form describes, and hosting it as "Start server"
    // does (false when no game runs, or the lobby closed meanwhile).
    void login(const QString& user, const QString& password);
    HostSettings hostform();
    coro::Task<bool> host(HostSettings settings);
    // The game window, made when a game is hosted or joined.
    Form1* gamewindow();
    // The game window and the lobby as windows, for placing other windows near them.
    const QWidget* gamewidget();
    const QWidget* lobbywidget();
    Form1& opengamewindow();
    // A fresh game window, any earlier one closed: the host's shows at once, a player's
    // waits for the first question.
    void newhostwindow();
    // Serves the page for players on a phone beside the hosted game, or stops serving it;
    // the host's game window says where phones join.
    void servephones(bool on);
    void newplayerwindow();
    // Hides the game window at once and deletes it once the code that runs in it (a
    // handler in the middle of a wait) has returned to the event loop.
    void closegamewindow();
    // The results window of the last game: it outlives the game window, so the results
    // can be printed after that closed or a new game was hosted.
    Form7& resultswindow();
    Form7* results();
    // Told the final results of every game that ends here, as the results window shows
    // them.
    void setresultshandler(std::function<void(const FinalResults&)> handler) {
        resultshandler_ = std::move(handler);
    }
    // The key window, made when the player first changes the answer inputs; it shows the
    // inputs it chose in the lobby.
    Form6* keywindow();
    // Shows the key window, which takes the keyboard's keys or the buttons of joystick
    // number `joystick`.
    void openkeywindow(bool keyboard, int joystick);
    void closekeywindow();
    // The keyboard is the input device again: an open key window takes keys.
    void keyboardchosen();

    // settings.ini as this run uses it: where the configuration puts it, or where an
    // older version left it when it could not be moved.
    QString settingsfile() const { return settingsfile_; }
    QString programfile(const QString& name) const;

    // Ending the program: main connects this to the event loop's exit.
    void setendhandler(std::function<void()> handler) { endhandler_ = std::move(handler); }
    void endprogram();
    // The program is asked to end from outside (SIGTERM, Ctrl+C): it ends as the lobby's
    // Exit does.
    void terminate();
    // What the program returns when it ends: 0, or 1 once something it was asked to do
    // by itself (such as --login) failed.
    void setexitcode(int code) { exitcode_ = code; }
    int exitcode() const { return exitcode_; }

    // Told once per run: the game plays on without sound.
    bool nosoundtold = false;

  private:
    // The game window shows what the game server and client report (wiring.cpp).
    void connectgame();
    // Makes and shows the lobby window, and lets events run until it has painted its first
    // frame; then loads it (wiring.cpp).
    void openlobby();
    void loadlobby();

    AppConfig config_;
    QString settingsfile_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<RandomGenerator> random_;
    std::unique_ptr<Joystick> joystick_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<Pinger> pinger_;
    std::unique_ptr<Printer> printer_;
    std::unique_ptr<Web> web_;
    OsVersion os_;
    GameState game_;
    DbConnection db_;
    std::unique_ptr<DbWorker> dbworker_;
    std::unique_ptr<GameServer> server_;
    // After the server: it goes first, and the server reports to it no longer.
    std::unique_ptr<Hosting> hosting_;
    // After the server: its phones' players leave first.
    std::unique_ptr<PhoneServer> phones_;
    std::unique_ptr<GameClient> client_;
    // After the client: it goes first.
    std::unique_ptr<Joining> joining_;
    LoggedIn user_;
    Advertisements advertisements_;
    QList<QPixmap> flags_;
    QPointer<frmmulti> lobby_;
    QPointer<Form1> gamewindow_;
    QPointer<Form7> resultswindow_;
    QPointer<Form6> keywindow_;
    // Windows closed but not yet deleted: deleted with the App if the event loop never
    // came back to them.
    QList<QPointer<QWidget>> closedwindows_;
    std::function<void()> endhandler_;
    std::function<void()> loadedhandler_;
    bool loaded_ = false;
    std::function<void(const FinalResults&)> resultshandler_;
    int exitcode_ = 0;
};
