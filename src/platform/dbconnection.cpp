#include "dbconnection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <random>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

bool DbError::denied() const {
    return number == ER_TABLEACCESS_DENIED_ERROR || number == ER_COLUMNACCESS_DENIED_ERROR ||
           number == ER_DBACCESS_DENIED_ERROR || number == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

bool DbError::inconclusive() const {
    return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST ||
           number == ER_UNKNOWN_COM_ERROR || number == ER_LOCK_DEADLOCK;
}

DbRecordset::DbRecordset(QStringList names, std::vector<std::vector<QVariant>> rows)
    : names_(std::move(names)), rows_(std::move(rows)) {}

DbField DbRecordset::field(int index) const {
    DbField f;
    if (index < 0 || index >= names_.size())
        return f;
    f.name = names_.at(index);
    if (!eof())
        f.value = rows_[current_][static_cast<size_t>(index)];
    return f;
}

DbField DbRecordset::field(const QString& name) const {
    for (int i = 0; i < names_.size(); ++i)
        if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return field(i);
    return DbField{name, QVariant()};
}

void DbRecordset::movenext() {
    if (current_ < rows_.size())
        ++current_;
}

void DbRecordset::close() {
    closed_ = true;
    rows_.clear();
}

std::vector<DbNode> dbnodes(const QString& hosts, int defaultport) {
    std::vector<DbNode> nodes;
    for (const QString& part : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        QString host = entry;
        QString port;
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            host = entry.mid(1, close - 1);
            const QString rest = entry.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
                continue;
            port = rest.mid(1);
        } else if (entry.count(QLatin1Char(':')) == 1) {
            // More than one colon without brackets is an IPv6 address without a port.
            host = entry.section(QLatin1Char(':'), 0, 0);
            port = entry.section(QLatin1Char(':'), 1);
        }
        int number = defaultport;
        if (!port.isNull()) {
            bool ok = false;
            number = port.toInt(&ok);
            if (!ok || number < 1 || number > 65535)
                continue;
        }
        if (host.isEmpty() || host.size() > 255)
            continue;
        nodes.push_back({host, number});
        if (static_cast<int>(nodes.size()) == maxdbnodes)
            break;
    }
    return nodes;
}

int dbnodefor(const QString& key, int count) {
    if (count <= 1)
        return 0;
    // FNV-1a of the name's UTF-8 bytes: Qt's own hash is seeded per run.
    std::uint32_t hash = 2166136261u;
    for (const char c : key.toLower().toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<int>(hash % static_cast<std::uint32_t>(count));
}

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() {
    close();
}

void DbConnection::close() {
    lost_ = false;
    if (handle_) {
        const std::lock_guard<std::mutex> lock(socketlock_);
        socket_ = -1;
        mysql_close(handle_);
        handle_ = nullptr;
    }
}

void DbConnection::cut() {
    const std::lock_guard<std::mutex> lock(socketlock_);
    cut_ = true;
    shutdownsocket();
}

void DbConnection::reopenifclosed() {
    if (handle_ && closedbyserver()) {
        close();
        lost_ = true;
        if (!nodes_.empty())
            node_ = (node_ + 1) % nodes_.size();
    }
}

bool DbConnection::closedbyserver() const {
#ifdef _WIN32
    return false;
#else
    // Between statements the server sends nothing; what can be read is its farewell (an
    // error packet, or the end of the connection).
    int fd = -1;
    {
        const std::lock_guard<std::mutex> lock(socketlock_);
        fd = socket_;
    }
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
#endif
}

void DbConnection::shutdownsocket() {
    if (socket_ < 0)
        return;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
#else
    ::shutdown(socket_, SHUT_RDWR);
#endif
}

void DbConnection::seterror(int number, const QString& description) {
    error_.number = number;
    error_.description = description;
}

DbNode DbConnection::node() const {
    if (connected_ < 0 || static_cast<size_t>(connected_) >= nodes_.size())
        return DbNode{};
    return nodes_[static_cast<size_t>(connected_)];
}

bool DbConnection::nodeunusable(int number) {
    return number == ER_UNKNOWN_COM_ERROR; // "WSREP has not yet prepared node..."
}

void DbConnection::failed() {
    const int number = static_cast<int>(mysql_errno(handle_));
    seterror(number, QString::fromUtf8(mysql_error(handle_)));
    // A lost connection is closed; the next statement opens it afresh (a server that
    // restarted, a connection cut by the server or the network), at the next server when
    // there are several: the lost one may be gone for a while.
    if (number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST || nodeunusable(number)) {
        close();
        lost_ = true;
        if (!nodes_.empty())
            node_ = (node_ + 1) % nodes_.size();
    }
}

void DbConnection::open(const QString& host, const QString& user, const QString& password,
                        const QString& database, int port, int flags) {
    close();
    opened_ = {host, user, password, database, port, flags};
    nodes_ = dbnodes(host, port);
    if (nodes_.empty()) // not a list: the name as given, for the client library to refuse
        nodes_.push_back({host, port});
    size_t first = 0;
    if (nodes_.size() > 1) {
        if (startkey_.isEmpty())
            first = std::random_device{}() % nodes_.size();
        else
            first = static_cast<size_t>(dbnodefor(startkey_, static_cast<int>(nodes_.size())));
    }
    connect(first);
}

void DbConnection::gotostart() {
    if (!handle_ || startkey_.isEmpty() || nodes_.size() < 2)
        return;
    const int at = dbnodefor(startkey_, static_cast<int>(nodes_.size()));
    if (at == connected_)
        return;
    close();
    connect(static_cast<size_t>(at), false);
}

void DbConnection::connect(size_t first, bool counted) {
    const Parameters& p = opened_;
    // A cut connection tries no further server: its thread is ending.
    for (size_t tried = 0; tried < nodes_.size() && !(tried > 0 && cut_); ++tried) {
        node_ = (first + tried) % nodes_.size();
        openat(nodes_[node_], p.user, p.password, p.database, p.flags);
        if (!handle_)
            continue;
        const int at = static_cast<int>(node_);
        if (counted && connected_ >= 0 && connected_ != at)
            ++moves_;
        connected_ = at;
        return;
    }
    // None answered: the next attempt starts where this one did.
    node_ = first;
}

void DbConnection::openat(const DbNode& node, const QString& user, const QString& password,
                          const QString& database, int flags) {
    const QString& host = node.host;
    const int port = node.port;
    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        seterror(CR_OUT_OF_MEMORY, QStringLiteral("Out of memory"));
        return;
    }
    // Bounded waits: an unreachable server must not freeze the window for minutes.
    unsigned int connecttimeout = 10, iotimeout = 30;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connecttimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &iotimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &iotimeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = password.toUtf8(),
                     d = database.toUtf8();
    if (!mysql_real_connect(m, h.constData(), u.constData(), p.constData(), d.constData(),
                            static_cast<unsigned int>(port), nullptr,
                            static_cast<unsigned long>(flags))) {
        seterror(static_cast<int>(mysql_errno(m)), QString::fromUtf8(mysql_error(m)));
        connecterror_ = error_;
        mysql_close(m);
        return;
    }
    handle_ = m;
    {
        const std::lock_guard<std::mutex> lock(socketlock_);
        socket_ = static_cast<int>(mysql_get_socket(m));
        // Cut while it was opening: its first statement fails at once.
        if (cut_)
            shutdownsocket();
    }
    connecterror_ = DbError{};
    seterror(0, QString());
}

std::unique_ptr<DbRecordset> DbConnection::execute(const QString& statement) {
    long long affected = 0;
    return execute(statement, affected);
}

std::unique_ptr<DbRecordset> DbConnection::read(const QString& statement) {
    std::unique_ptr<DbRecordset> rs = execute(statement);
    if (!rs && lost_)
        rs = execute(statement);
    return rs;
}

std::unique_ptr<DbRecordset> DbConnection::execute(const QString& statement,
                                                   long long& recordsaffected) {
    recordsaffected = 0;
    if (!handle_ && lost_ && !cut_) {
        connect(node_);
        // Still unreachable: tried again at the next statement.
        lost_ = !handle_;
    }
    if (!handle_) {
        // Repeat why the connection could not be opened: that is what the user must fix.
        if (connecterror_.number != 0)
            error_ = connecterror_;
        else
            seterror(CR_SERVER_GONE_ERROR, QStringLiteral("Not connected to the database server"));
        return nullptr;
    }
    const QByteArray sql = statement.toUtf8();
    if (mysql_real_query(handle_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        failed();
        return nullptr;
    }
    MYSQL_RES* res = mysql_store_result(handle_);
    if (!res) {
        // The rows could not be fetched, for one because the connection broke on the way.
        // A failed fetch may leave no field count behind: the error number tells.
        if (mysql_errno(handle_) != 0 || mysql_field_count(handle_) != 0) {
            failed();
            return nullptr;
        }
        recordsaffected = static_cast<long long>(mysql_affected_rows(handle_));
        if (!drained())
            return nullptr;
        seterror(0, QString());
        return nullptr;
    }
    const unsigned int nfields = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    QStringList names;
    for (unsigned int i = 0; i < nfields; ++i)
        names << QString::fromUtf8(fields[i].name);
    std::vector<std::vector<QVariant>> rows;
    rows.reserve(mysql_num_rows(res));
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<QVariant> values;
        values.reserve(nfields);
        for (unsigned int i = 0; i < nfields; ++i) {
            if (!row[i]) {
                values.emplace_back();
                continue;
            }
            const QString text = QString::fromUtf8(row[i], static_cast<qsizetype>(lengths[i]));
            switch (fields[i].type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
                values.emplace_back(text.toLongLong());
                break;
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_DOUBLE:
            case MYSQL_TYPE_DECIMAL:
            case MYSQL_TYPE_NEWDECIMAL:
                values.emplace_back(text.toDouble());
                break;
            default:
                values.emplace_back(text);
            }
        }
        rows.push_back(std::move(values));
    }
    recordsaffected = static_cast<long long>(rows.size());
    mysql_free_result(res);
    if (!drained()) {
        // The rows are here, but the connection is not: they still count.
        if (!handle_) {
            seterror(0, QString());
            return std::make_unique<DbRecordset>(names, std::move(rows));
        }
        return nullptr;
    }
    seterror(0, QString());
    return std::make_unique<DbRecordset>(names, std::move(rows));
}

bool DbConnection::drained() {
    // Further results are not ours to read (a routine's CALL ends with one of its own);
    // they are drained so the connection stays usable. A routine that fails after it
    // returned rows fails as a whole.
    int next = 0;
    while ((next = mysql_next_result(handle_)) == 0) {
        if (MYSQL_RES* more = mysql_store_result(handle_))
            mysql_free_result(more);
    }
    if (next > 0) {
        failed();
        return false;
    }
    return true;
}
