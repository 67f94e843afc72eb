#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class DbConnection;

// What the benches that play with copies of the program share: their options, their own
// accounts in the test database, a demo playlist, and waiting for a copy's port.

// A whole number within low..high, or nothing.
std::optional<int> wholein(const QString& text, int low, int high);

// The options of a bench that plays a game with copies of the program: "--name value"
// pairs, after defaults from the environment (KLINKOR_DB_HOST, KLINKOR_DB_PORT).
struct GameBenchOptions {
    int questions = 12;
    int maxquestions = 1000;
    int answertime = 5;
    QString dbhost;
    int dbport = 3307;
    QString playlist;
    QString klinkor; // the program; by default the one beside the bench, else the one built
    // The bench's own whole-number options: the name, the range, and where the value goes.
    struct Number {
        QString name;
        int low, high;
        int* value;
    };
    std::vector<Number> more;
};

// Reads the options; an error text when one is wrong or unknown. built is the program built
// with the bench.
QString parsegameoptions(const QStringList& arguments, GameBenchOptions& o, const QString& built);

// Opens db on the community database of the options with the tests' account
// (KLINKOR_TEST_ADMIN_USER/PASSWORD); an error is printed after the bench's name.
bool openadmin(DbConnection& db, const GameBenchOptions& o, const char* bench);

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

// A script of this source tree run with Debian's python3 (tests/engine/phonepage.py,
// bench/phonepages.py: pages played in headless Chromiums); what it prints is gathered.
struct PageScript {
    QProcess process;
    QString said;
    PageScript(const char* script, const QStringList& arguments);
    // Lets events run until the script has printed line, or has ended; whether it printed.
    bool waitfor(const QString& line);
    // Lets events run until the script has ended; whether it ended well.
    bool finish();
};
