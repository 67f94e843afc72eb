#pragma once

#include "core/joinsettings.h"
#include "engine/account.h"

#include <QObject>
#include <QString>

class DbConnection;
class Dialogs;
class GameClient;
struct GameState;

// Asks a private game's password, as the lobby has always asked it; empty when cancelled.
QString askjoinpassword(Dialogs& dialogs);

// Joining a game, without its windows: the address and port checked, the game looked up in
// the community directory, a private game's password checked there, and the game client
// connecting. Every problem is told through the dialogs, in the words the lobby has always
// used.
class Joining : public QObject {
    Q_OBJECT
  public:
    enum class Join {
        busy,          // a join under way or a game being played: nothing done
        refused,       // the dialogs said why: the address, the port, the list or the password
        needspassword, // a private game, and no password given: nothing said yet
        failed,        // the connection could not start: "Can't connect to server"
        connecting     // the client connects; GameClient tells how it goes
    };

    // What the directory says of the running games at one address and port.
    struct Listing {
        bool listed = false;
        bool privategame = false;
    };

    Joining(GameState& game, GameClient& client, DbConnection& db, Dialogs& dialogs,
            QObject* parent = nullptr);

    // The address and the port will do; false with the reason told.
    bool checkaddress(const JoinSettings& settings);
    // The running games, music and trivia alike, at this address (in any case) and port:
    // the directory as it is now, not a list shown earlier.
    Listing lookup(const QString& address, const QString& port);
    // The running row of the private game at this address and port has exactly this
    // password; a database error is shown.
    bool checkpassword(const QString& address, const QString& port, const QString& password);
    // Joins the game these settings describe as this player: checks them, looks the game up,
    // checks a private game's password and connects.
    Join join(const JoinSettings& settings, const LoggedIn& user);
    // Connects to the game at host:port as this player, the checks done (or done when it
    // was first joined): the game state is made ready for a new game and the client
    // starts connecting. False when the connection could not start.
    bool connectto(const QString& host, quint16 port, const LoggedIn& user);

  signals:
    // The settings passed the checks: this copy plays in another's game from here on.
    void accepted();
    // The client has started connecting: the game waits for its first question.
    void connecting();
    // It could not start after all, and has been told so.
    void notconnected();

  private:
    GameState& game_;
    GameClient& client_;
    DbConnection& db_;
    Dialogs& dialogs_;
};
