#pragma once

#include "core/coro.h"
#include "core/hostsettings.h"
#include "engine/account.h"
#include "platform/dbworker.h"

#include <QObject>
#include <QString>

class Clock;
class ClockTimer;
class Dialogs;
class GameServer;
struct GameState;

// Hosting a game, without its windows: the settings checked, the game's row in the
// community directory kept (published, refreshed, its player count, retired), the game
// server listening and the game state set for the first question. Every problem is told
// through the dialogs, in the words the lobby has always used. With a worker given, the
// directory's statements run on it, in the order given, and their errors are told when their
// results come; without one they run on the connection at once.
class Hosting : public QObject {
    Q_OBJECT
  public:
    // How often the host of an Internet game refreshes its row in the directory.
    static constexpr int serverseenms = 60000;

    enum class Start {
        refused,      // the settings, the playlist or the trivia bank would not do
        notlistening, // the port could not be listened on: the caller stops (stop())
        started
    };

    Hosting(GameState& game, GameServer& server, DbConnection& db, Dialogs& dialogs, Clock& clock,
            QObject* parent = nullptr);
    ~Hosting() override;
    // The directory's writes go to this worker from here on (nullptr: to the connection).
    void setworker(DbWorker* worker) { worker_ = worker; }

    // Hosts the game these settings describe for this player: checks the settings, retires
    // the player's old row at this address and port, asks the trivia bank when the game
    // asks it (on the connection, at once: the answer decides), publishes an Internet game,
    // listens and sets the game state. The game's address and port are the ones the
    // directory hears of until the next host().
    Start host(const HostSettings& settings, const LoggedIn& user);
    // Stops hosting: the refreshes end, the row is retired, the listener closed. Quiet
    // (a program that is ending) shows no error. retired() comes when the database took the
    // retiring.
    void stop(bool quiet);

    // On while the game is published: refreshes the row's lastseen.
    ClockTimer& seentimer() { return *seen_; }
    // The game's address and port as published.
    const QString& address() const { return address_; }
    const QString& port() const { return port_; }

  signals:
    // "Server starting... loading M3U file", "Server started", "No server started".
    void statuschanged(const QString& text);
    // The settings passed the checks: this copy hosts from here on.
    void accepted();
    // The game is not published on the Internet: it is a LAN game.
    void local();
    // The database took the steps of host() (the old row retired, an Internet game's row
    // published); the game listens from host() on, whenever this comes.
    void settled();
    // The database took the retiring of stop().
    void retired();

  private:
    bool checkplaylist();
    // One write of the directory, on the worker or at once on the connection.
    QFuture<DbResult> write(const QString& statement);
    // Tells a write's error when its result comes.
    coro::Job report(QFuture<DbResult> writing);
    // Tells how the retiring of an old row and the publishing of the new one went.
    coro::Job settle(QFuture<DbResult> retiring, std::optional<QFuture<DbResult>> publishing);
    coro::Job retire(QFuture<DbResult> retiring, bool quiet);
    void checkerror(const DbResult& result);

    GameState& game_;
    GameServer& server_;
    DbConnection& db_;
    Dialogs& dialogs_;
    DbWorker* worker_ = nullptr;
    ClockTimer* seen_;
    DbAccount account_;
    QString address_, port_;
};
