/*
 * Builds the SQL text the lobby sends to its database; each function only returns a statement and
 * runs nothing. Values typed by users go through sqltext before being joined in, while fixed words
 * and numbers are written straight into the text. The player-count updates share one private
 * builder, so the same statement serves an increment, a decrement and a set count.
 */
#include "lobbystatements.h"

#include "sqlquote.h"

#include <algorithm>

// Sets locatie to 'lobby', the value onlineusersstatement selects on; lobbyleavestatement sets
// 'elders', so the user drops out of that list.
QString lobbyenterstatement(const QString& username) {
    return QStringLiteral("update phpbb_users set locatie = 'lobby' where username = ") +
           sqltext(username);
}

QString lobbyleavestatement(const QString& username) {
    return QStringLiteral("update phpbb_users set locatie = 'elders' where username = ") +
           sqltext(username);
}

QString chatsendstatement(const QString& username, const QString& line) {
    return QStringLiteral("INSERT INTO klmp_messages (van,naar,bericht,servertime) VALUES(") +
           sqltext(username) + QStringLiteral(",'all',") + sqltext(line) +
           QStringLiteral(",now());");
}

// Finds the id where chat display starts by taking rows since the given server time, newest first,
// and skipping keep - 1 of them. With keep = 20 the offset is 19, giving the 20th newest id, and
// keep 0 or 1 gives offset 0, the newest. An empty since returns an empty string instead of a
// query.
QString chatstartstatement(const QString& since, int keep) {
    if (since.isEmpty())
        return QString();
    return QStringLiteral("SELECT id From klmp_messages WHERE servertime >= ") + sqltext(since) +
           QStringLiteral(" order by id desc limit 1 offset ") +
           QString::number(std::max(0, keep - 1));
}

// Fetches messages after afterid in id order, at most batch rows. An afterid below 0 becomes 0 and
// a batch below 1 becomes 1, so the limit is never 0.
QString chatpollstatement(const QString& since, qint64 afterid, int batch) {
    if (since.isEmpty())
        return QString();
    return QStringLiteral("SELECT id, van, bericht From klmp_messages WHERE servertime >= ") +
           sqltext(since) + QStringLiteral(" and id > ") +
           QString::number(std::max<qint64>(0, afterid)) + QStringLiteral(" order by id limit ") +
           QString::number(std::max(1, batch));
}

QString serverclockstatement() {
    return QStringLiteral("SELECT now()");
}

QString onlineusersstatement() {
    return QStringLiteral("SELECT username from phpbb_users WHERE locatie = 'lobby' order by "
                          "username");
}

QString systemmessagesstatement(const QString& username) {
    return QStringLiteral("SELECT van, bericht From klmp_systemmessages WHERE gelezen = 'nee' and "
                          "naar = ") +
           sqltext(username);
}

QString systemmessagesreadstatement(const QString& username) {
    return QStringLiteral("update klmp_systemmessages set gelezen = 'ja' where naar = ") +
           sqltext(username);
}

QString reportstatement(const QString& username, const QString& email, const QString& message,
                        const QString& date, const QString& version) {
    return QStringLiteral("INSERT INTO klmp_reports (username,emailaddress, message, date, "
                          "version) VALUES(") +
           sqltext(username) + QStringLiteral(",") + sqltext(email) + QStringLiteral(",") +
           sqltext(message) + QStringLiteral(",") + sqltext(date) + QStringLiteral(",") +
           sqltext(version) + QStringLiteral(");");
}

namespace {

// value goes in unquoted, so it can be an expression on the column itself, such as curPlayers + 1,
// while address and port pass through sqltext.
QString curplayersstatement(const QString& value, const QString& address, const QString& port) {
    return QStringLiteral("update klmp_servers set curPlayers = ") + value +
           QStringLiteral(" where ipaddress = ") + sqltext(address) +
           QStringLiteral(" and ipport = ") + sqltext(port);
}

} // namespace

QString playerjoinedstatement(const QString& address, const QString& port) {
    return curplayersstatement(QStringLiteral("curPlayers + 1"), address, port);
}

QString playerleftstatement(const QString& address, const QString& port) {
    return curplayersstatement(QStringLiteral("curPlayers - 1"), address, port);
}

QString playercountstatement(int count, const QString& address, const QString& port) {
    return curplayersstatement(QString::number(count), address, port);
}
