#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class DbConnection;

// What the benches that play with copies of the program share: their options, their own
// accounts in the test database, a demo playlist, and waiting for a copy's port.

// A whole number within low..high, or nothing.
std::optional<int> wholein(const QString& text, int low, int high);

// Runs a statement; an error is printed after the bench's name, and gives false.
bool execute(DbConnection& db, const QString& statement, const char* bench);

// The bench's accounts: ids from firstid on, one per name. addusers replaces any left by
// an earlier run and makes sure the program's version is known for the login.
void removeusers(DbConnection& db, int firstid, const QStringList& names, const char* bench);
bool addusers(DbConnection& db, int firstid, const QStringList& names, const QString& password,
              const char* bench);

// Makes the demo songs at 128 kbit/s in folder, long enough for the clip of this answer
// time, and gives their playlist; empty when that failed.
QString makedemoplaylist(const QString& folder, int answertime, const char* bench);

// Lets events run for ms.
void wait(int ms);

// Something listens on the port of this machine: read from the kernel's socket tables,
// not by connecting (a connection to a host would be a player).
bool listening(quint16 port);
