/*
 * Builds the SQL statement texts the lobby sends to its database: chat and presence, the server
 * directory, accounts, reports, trivia posts and table recreation; nothing here runs a query. Most
 * statements go through accountcall, which starts a CALL with the account's name and password hash
 * and appends the further values exactly as given, so every caller first turns its values into SQL
 * literals with sqltext, QString::number or NULL. The chat readers and the trivia posts return an
 * empty text instead of a statement when their input rules it out, and callers must check for
 * that.
 */
#include "lobbystatements.h"

#include "sqlquote.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>

namespace {

// The directory and report tables as the administration commands recreate them; the
// same definitions as db/schema.sql.
const char* const createservers = "CREATE TABLE klmp_servers ("
                                  "serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY, "
                                  "IPaddress CHAR(20) NOT NULL,"
                                  "IPport CHAR(20) NOT NULL,"
                                  "IPping CHAR(20) NOT NULL,"
                                  "user CHAR(25) NOT NULL,"
                                  "description CHAR(40) NOT NULL,"
                                  "curPlayers CHAR(2) NOT NULL,"
                                  "maxPlayers CHAR(2) NOT NULL,"
                                  "version CHAR(20) NOT NULL,"
                                  "starttime CHAR(20) ,"
                                  "serverpassword CHAR(20) ,"
                                  "active CHAR(1) ,"
                                  "startdate CHAR(20),"
                                  "country VARCHAR(100),"
                                  "gtype VARCHAR(10),"
                                  "password VARCHAR(3),"
                                  "quizlength VARCHAR(10),"
                                  "lastseen DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                                  "publisher VARCHAR(255),"
                                  "KEY serveraddress (IPaddress, IPport))";

// A running game whose host has refreshed its row within three minutes: a host refreshes
// it every minute, so a row older than that belongs to a host that was killed or lost its
// network.
const char* const running = "active = '1' and lastseen >= now() - interval 3 minute";

const char* const createreports = "CREATE TABLE klmp_reports ("
                                  "serverID INT UNSIGNED AUTO_INCREMENT NOT NULL PRIMARY KEY, "
                                  "username CHAR(25) NOT NULL,"
                                  "emailaddress CHAR(35) NOT NULL,"
                                  "message CHAR(250) NOT NULL,"
                                  "date CHAR(20) NOT NULL,"
                                  "version VARCHAR(20))";

} // namespace

// The MD5 digest of the password's UTF-8 bytes, as 32 lower-case hex digits.
QString passwordhash(const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Values go in verbatim, so each must already be a literal: with {"'lobby'"} the result is CALL
// procedure(name literal,hash literal,'lobby').
QString accountcall(const char* procedure, const DbAccount& account, const QStringList& values) {
    QString call = QStringLiteral("CALL ") + QLatin1String(procedure) + QLatin1Char('(') +
                   sqltext(account.name) + QLatin1Char(',') + sqltext(account.passwordhash);
    for (const QString& value : values)
        call += QLatin1Char(',') + value;
    return call + QLatin1Char(')');
}

// The place is passed as a ready quoted literal, not through sqltext.
QString lobbyenterstatement(const DbAccount& account) {
    return accountcall("klinkor_location", account, {QStringLiteral("'lobby'")});
}

QString lobbyleavestatement(const DbAccount& account) {
    return accountcall("klinkor_location", account, {QStringLiteral("'elders'")});
}

QString chatsendstatement(const DbAccount& account, const QString& line) {
    return accountcall("klinkor_chat", account, {sqltext(line)});
}

// With a key the line goes to a different procedure, taking the key as one more text value.
QString chatsendstatement(const DbAccount& account, const QString& line, const QString& key) {
    return accountcall("klinkor_chatline", account, {sqltext(line), sqltext(key)});
}

// The id of the keep-th newest message since the given time: keep 50 gives offset 49, the 50th
// newest; keep 0 or 1 both give offset 0, the newest. No time gives no statement.
QString chatstartstatement(const QString& since, int keep) {
    if (since.isEmpty())
        return QString();
    return QStringLiteral("SELECT id From klmp_messages WHERE servertime >= ") + sqltext(since) +
           QStringLiteral(" order by id desc limit 1 offset ") +
           QString::number(std::max(0, keep - 1));
}

// Messages with an id above afterid, oldest first, at most batch rows; a negative afterid reads as
// 0 and a batch below 1 as 1.
QString chatpollstatement(const QString& since, qint64 afterid, int batch) {
    if (since.isEmpty())
        return QString();
    return QStringLiteral("SELECT id, van, bericht From klmp_messages WHERE servertime >= ") +
           sqltext(since) + QStringLiteral(" and id > ") +
           QString::number(std::max<qint64>(0, afterid)) + QStringLiteral(" order by id limit ") +
           QString::number(std::max(1, batch));
}

// The first part reads past afterid as above; the second rereads messages stamped within the last
// recentseconds whose id is above recheck. recheck is held to 0..afterid (recheckid 120 with
// afterid 100 gives 100), and recentseconds to 0..3600. The outer order and limit apply to the
// joined rows.
QString chatpollstatement(const QString& since, qint64 afterid, int batch, qint64 recheckid,
                          int recentseconds) {
    if (since.isEmpty())
        return QString();
    const qint64 recheck = std::clamp<qint64>(recheckid, 0, std::max<qint64>(0, afterid));
    // Two parts, each read through its own index (the ids, the times); the union drops a
    // message both find.
    return QStringLiteral("(") + chatpollstatement(since, afterid, batch) +
           QStringLiteral(") union (SELECT id, van, bericht From klmp_messages WHERE servertime "
                          ">= ") +
           sqltext(since) + QStringLiteral(" and servertime >= now() - interval ") +
           QString::number(std::clamp(recentseconds, 0, 3600)) +
           QStringLiteral(" second and id > ") + QString::number(recheck) +
           QStringLiteral(") order by id limit ") + QString::number(std::max(1, batch));
}

// Reads the database server's clock.
QString serverclockstatement() {
    return QStringLiteral("SELECT now()");
}

QString onlineusersstatement() {
    return QStringLiteral("SELECT username from phpbb_users WHERE locatie = 'lobby' order by "
                          "username");
}

QString systemmessagesstatement(const DbAccount& account) {
    return accountcall("klinkor_systemmessages", account);
}

QString systemmessagesreadstatement(const DbAccount& account) {
    return accountcall("klinkor_systemmessagesread", account);
}

QString reportstatement(const DbAccount& account, const QString& username, const QString& email,
                        const QString& message, const QString& date, const QString& version) {
    return accountcall(
        "klinkor_report", account,
        {sqltext(username), sqltext(email), sqltext(message), sqltext(date), sqltext(version)});
}

namespace {

// One more (step 1), one less (step -1), or the number counted (step 0).
QString curplayersstatement(const DbAccount& account, const QString& address, const QString& port,
                            int step, int count) {
    // Exactly one of the last two values is NULL: step 5 sends 1 and NULL, step -2 sends -1 and
    // NULL, step 0 with count 3 sends NULL and 3.
    const QString null = QStringLiteral("NULL");
    return accountcall("klinkor_serverplayers", account,
                       {sqltext(address), sqltext(port),
                        step != 0 ? QString::number(step > 0 ? 1 : -1) : null,
                        step != 0 ? null : QString::number(count)});
}

} // namespace

QString playerjoinedstatement(const DbAccount& account, const QString& address,
                              const QString& port) {
    return curplayersstatement(account, address, port, 1, 0);
}

QString playerleftstatement(const DbAccount& account, const QString& address, const QString& port) {
    return curplayersstatement(account, address, port, -1, 0);
}

QString playercountstatement(const DbAccount& account, int count, const QString& address,
                             const QString& port) {
    return curplayersstatement(account, address, port, 0, count);
}

QString loginstatement(const DbAccount& account) {
    return accountcall("klinkor_login", account);
}

QString registerstatement(const DbAccount& account, const QString& email, const QString& country) {
    return accountcall("klinkor_register", account, {sqltext(email), sqltext(country)});
}

QString loginrecordstatement(const DbAccount& account, const QString& date, const QString& time) {
    return accountcall("klinkor_loginrecord", account, {sqltext(date), sqltext(time)});
}

QString versionstatement(const QString& version) {
    return QStringLiteral("CALL klinkor_version(") + sqltext(version) + QLatin1Char(')');
}

// The publishing account comes from the row itself, and every field, maxplayers too, is passed as
// a text literal.
QString publishserverstatement(const PublishedServer& row) {
    return accountcall("klinkor_publishserver", row.publisher,
                       {sqltext(row.address), sqltext(row.port), sqltext(row.version),
                        sqltext(row.description), sqltext(row.maxplayers), sqltext(row.country),
                        sqltext(row.gametype), sqltext(row.password), sqltext(row.quizlength)});
}

QString retireserverstatement(const DbAccount& account, const QString& address,
                              const QString& port) {
    return accountcall("klinkor_retireserver", account, {sqltext(address), sqltext(port)});
}

// Rows meant for every country plus those for the given one.
QString advertisementsstatement(const QString& country) {
    return QStringLiteral("select locatie,url,reclametype from klmp_reclame where country = 'ALL' "
                          "or country = ") +
           sqltext(country) + QStringLiteral(";");
}

// The table name is part of the statement text as it stands, not a quoted literal.
QString droptablestatement(const QString& table) {
    return QStringLiteral("DROP TABLE IF EXISTS ") + table;
}

QString createserversstatement() {
    return QString::fromLatin1(createservers);
}

QString createreportsstatement() {
    return QString::fromLatin1(createreports);
}

namespace {

// The game type is placed between quotes as given, and the callers pass only fixed names. The
// running condition leaves out rows not refreshed within three minutes.
QString liststatement(const char* gametype) {
    return QStringLiteral("select ipaddress, ipport, ipping, user, description, quizlength, "
                          "curplayers as current, maxplayers as max, country,version,password "
                          "from klmp_servers where gtype = '") +
           QLatin1String(gametype) + QStringLiteral("' and ") + QLatin1String(running) +
           QLatin1Char(';');
}

} // namespace

QString musicliststatement() {
    return liststatement("music");
}

QString triviliststatement() {
    return liststatement("trivia");
}

// Running games of every type, with their password column.
QString activeserversstatement() {
    return QStringLiteral("select ipaddress, ipport, password from klmp_servers where ") +
           QLatin1String(running);
}

QString serverseenstatement(const DbAccount& account, const QString& address, const QString& port) {
    return accountcall("klinkor_serverseen", account, {sqltext(address), sqltext(port)});
}

// Takes no account, unlike the other server calls.
QString privateserverstatement(const QString& address, const QString& port,
                               const QString& password) {
    return QStringLiteral("CALL klinkor_privateserver(") + sqltext(address) + QLatin1Char(',') +
           sqltext(port) + QLatin1Char(',') + sqltext(password) + QLatin1Char(')');
}

QString triviapoststatement(const QString& question, const QString& poster,
                            const QStringList& answers) {
    // Between 1 and 12 answers; any other count gives no statement.
    if (answers.isEmpty() || answers.size() > 12)
        return QString();
    QString columns = QStringLiteral("INSERT INTO klmp_triviaposts (question,aantal,poster");
    QString values = QStringLiteral("VALUES(") + sqltext(question) + QStringLiteral(",") +
                     QString::number(answers.size()) + QStringLiteral(",") + sqltext(poster) +
                     QStringLiteral(",");
    // Columns answ1..answN match the answers one for one; two answers give
    // (question,aantal,poster,answ1,answ2,fastest) VALUES(q,2,poster,a1,a2,'nobody').
    for (int i = 1; i <= answers.size(); ++i) {
        columns += QStringLiteral(",answ") + QString::number(i);
        values += (i > 1 ? QStringLiteral(",") : QString()) + sqltext(answers.at(i - 1));
    }
    columns += QStringLiteral(",fastest) ");
    // A new post has no record holder yet; 'nobody' is the name the record queries look for.
    values += QStringLiteral(",'nobody');");
    return columns + values;
}

QString triviapostcallstatement(const DbAccount& account, const QString& question,
                                const QStringList& answers) {
    // Same answer-count rule as triviapoststatement.
    if (answers.isEmpty() || answers.size() > 12)
        return QString();
    QStringList values{sqltext(question), QString::number(answers.size())};
    // Always twelve answer slots, padded with NULL: three answers give three literals and nine
    // NULLs, after the question and the count.
    for (int i = 0; i < 12; ++i)
        values << (i < answers.size() ? sqltext(answers.at(i)) : QStringLiteral("NULL"));
    return accountcall("klinkor_triviapost", account, values);
}

QString triviahighestnumberstatement() {
    return QStringLiteral("SELECT max(questionnr) from klmp_trivia ");
}

// Questions whose fastest answer is still held by nobody.
QString trivianorecordstatement() {
    return QStringLiteral("SELECT count(questionnr) from klmp_trivia where fastest = 'nobody'");
}

// Numbered by a window function over the sorted groups: a counter in the select list would
// count the rows before they are sorted. Ties keep their numbers in order.
QString triviarecordholdersstatement() {
    // The inner join drops record holders without a phpbb_users row. Rows are grouped by name and
    // ranked by their record count, most first.
    return QStringLiteral(
        "SELECT ROW_NUMBER() OVER (ORDER BY count( klmp_trivia.questionnr ) DESC) as rank, "
        "klmp_trivia.fastest as username, count( klmp_trivia.questionnr ) as 'records', "
        "phpbb_users.user_from as country FROM `klmp_trivia` inner join phpbb_users on "
        "(klmp_trivia.fastest = phpbb_users.username) where klmp_trivia.fastest <> 'nobody' "
        "GROUP BY fastest order by records desc, rank");
}

QString triviaauthorsstatement() {
    // Ranked like the record holders, by questions posted, leaving out one poster name.
    return QStringLiteral(
        "SELECT ROW_NUMBER() OVER (ORDER BY count( questionnr ) DESC) as rank,poster as user, "
        "count( questionnr ) AS questions FROM `klmp_trivia` WHERE poster <> 'klinkor' GROUP BY "
        "poster ORDER BY questions DESC, rank");
}
