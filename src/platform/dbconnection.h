#pragma once

#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

typedef struct st_mysql MYSQL;

// One column of the current row: its name as written in the SELECT and its value
// (text, whole number, real number, or a null QVariant for SQL NULL).
struct DbField {
    QString name;
    QVariant value;

    bool isnull() const { return value.isNull(); }
    QString text() const { return value.isNull() ? QString() : value.toString(); }
    double number() const { return value.isNull() ? 0.0 : value.toDouble(); }
};

// The rows of one result, read one at a time. Rows are fetched in full when the
// statement runs, so a recordset stays readable after the connection drops.
class DbRecordset {
  public:
    DbRecordset(QStringList names, std::vector<std::vector<QVariant>> rows);

    int recordcount() const { return static_cast<int>(rows_.size()); }
    int fieldcount() const { return static_cast<int>(names_.size()); }
    // Past the last row (or on a closed recordset) this is a field with a null value.
    DbField field(int index) const;
    DbField field(const QString& name) const;
    bool eof() const { return closed_ || current_ >= rows_.size(); }
    void movefirst() { current_ = 0; }
    void movenext();
    void close();

  private:
    QStringList names_;
    std::vector<std::vector<QVariant>> rows_;
    size_t current_ = 0;
    bool closed_ = false;
};

struct DbError {
    int number = 0;
    QString description;
    // The account may not do what the statement asked.
    bool denied() const;
    // The statement may or may not have taken effect: the connection broke while it ran, or
    // the server it ran at left its cluster, or a cluster's other server wrote the same rows
    // at the same moment (a conflict). Only a statement that does no harm run twice may be
    // sent again.
    bool inconclusive() const;
    // How an error is shown to the player: "Error " + number + ": " + description.
    QString text() const {
        return QStringLiteral("Error ") + QString::number(number) + QStringLiteral(": ") +
               description;
    }
};

// One server of the community database.
struct DbNode {
    QString host;
    int port = 0;
    bool operator==(const DbNode&) const = default;
};

// The servers of a host text "host[:port],host[:port],...", in order; a host without a port
// has defaultport. An IPv6 address with a port stands in brackets ("[::1]:3307"). Entries
// that are empty or have no valid port are left out; at most maxdbnodes are kept.
inline constexpr int maxdbnodes = 64;
std::vector<DbNode> dbnodes(const QString& hosts, int defaultport);

// The node a key (a player's name, compared without regard to case) starts at, among
// count: the same for the same key on every machine and in every run.
int dbnodefor(const QString& key, int count);

// The connection to the community database. State 1 means closed; any other value
// means open. A connection the server dropped reports its error at the statement that
// found it and is closed; the next statement opens it again with the same parameters.
// The host may name several servers of a cluster that all hold the same data: the
// connection opens at one of them (see setstartkey) and, when it is lost, opens again at
// the next one that answers, in the order given.
class DbConnection {
  public:
    static constexpr int stateclosed = 1;
    static constexpr int stateopen = 0;

    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void open(const QString& host, const QString& user, const QString& password,
              const QString& database, int port, int flags);
    int state() const { return handle_ ? stateopen : stateclosed; }
    // Where the next open starts among several servers: the node of this key (see
    // dbnodefor), or any at random when the key is empty (the default).
    void setstartkey(const QString& key) { startkey_ = key; }
    // An open connection of several servers that is not at its start key's server moves
    // there (between statements: nothing is lost); not counted as a move.
    void gotostart();
    // The server the connection is (or was last) open at; empty before it ever opened.
    DbNode node() const;
    // How many times the connection opened again at another server than the one it had.
    int moves() const { return moves_; }
    // Runs one statement. Returns the result rows of a query, or nullptr for a statement
    // without rows or a failed one; error() tells which.
    std::unique_ptr<DbRecordset> execute(const QString& statement, long long& recordsaffected);
    std::unique_ptr<DbRecordset> execute(const QString& statement);
    // A statement that only reads: one that finds the connection lost opens it again and
    // runs once more, as running it twice changes nothing.
    std::unique_ptr<DbRecordset> read(const QString& statement);
    const DbError& error() const { return error_; }
    void close();
    // Closes a connection that the server closed while it was idle (a restart, a kill, its
    // idle timeout), so that the next statement opens it anew rather than failing on it;
    // safe for any statement, as the old connection never carried it. Costs no round trip.
    void reopenifclosed();
    // From another thread: ends the wait of a statement that this connection's thread is
    // running, by shutting its socket down; the statement fails as on a lost connection,
    // and the connection is not opened again by a later one.
    void cut();

  private:
    void seterror(int number, const QString& description);
    // Under socketlock_.
    void shutdownsocket();
    bool closedbyserver() const;
    // Takes the error of the call that just failed; closes a connection that was lost.
    void failed();
    // Tries the nodes from `first` on, each once, until one opens.
    void connect(size_t first, bool counted = true);
    void openat(const DbNode& node, const QString& user, const QString& password,
                const QString& database, int flags);
    // A server that lost its cluster (or is still joining it) takes no statement: as lost.
    static bool nodeunusable(int number);
    // Reads past the results after the first; false (with the error taken) when one of
    // them failed.
    bool drained();

    struct Parameters {
        QString host, user, password, database;
        int port = 0, flags = 0;
    };
    MYSQL* handle_ = nullptr;
    // The open connection's socket, for cut(); the lock keeps it from being closed (and
    // its number reused) while it is shut down.
    mutable std::mutex socketlock_;
    int socket_ = -1;
    std::atomic<bool> cut_{false};
    Parameters opened_;
    std::vector<DbNode> nodes_;
    size_t node_ = 0;    // the node open, or the one to try first
    int connected_ = -1; // the node last open; -1 before any
    int moves_ = 0;
    QString startkey_;
    bool lost_ = false; // dropped by the server: reopened by the next statement
    DbError error_;
    DbError connecterror_;
};
