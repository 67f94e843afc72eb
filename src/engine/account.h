#pragma once

#include "core/lobbystatements.h"

#include <QString>

class Clock;
class DbConnection;
class Dialogs;

// The community database every copy shares, reached with the program's own account; the
// players' accounts are rows in it.
namespace community {
inline constexpr const char* programversion = "4";
inline constexpr const char* dbuser = "ppxsmuo_gkdyvrp";
inline constexpr const char* dbpassword = "TRAVELOmundesk";
inline constexpr const char* dbname = "yipavmz_jcdgSPN";
} // namespace community

// A player logged in: the account every write is checked with, and the country the
// account was registered from (its text and its position in countrylist()).
struct LoggedIn {
    DbAccount account;
    QString country;
    short countrynumber = 0;
};

// What a login came to. The caller says what went wrong in its own words.
struct LoginResult {
    enum class Outcome { loggedin, unreachable, refused };
    Outcome outcome = Outcome::refused;
    LoggedIn user; // with loggedin
};

// Opens the community database at host:port with the program's account, unless it is
// open already; db.state() tells whether it is.
void opencommunitydatabase(DbConnection& db, const QString& host, int port);

// Opens the database as opencommunitydatabase does and looks for the account of this name
// and password. A database that cannot be reached is unreachable, rather than blaming the
// name or password; any other error of the database is shown, and no single account found
// is refused.
LoginResult login(DbConnection& db, Dialogs& dialogs, const QString& host, int port,
                  const QString& user, const QString& password);

// Records the login of this account with the date and time of now, in the locale's short
// formats; the database's error, if any, is left in db.error().
void recordlogin(DbConnection& db, Clock& clock, const DbAccount& account);
