#include "lobbystatements.h"

#include "sqlquote.h"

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

QString chatstartstatement(const QString& since, int keep) {
    if (since.isEmpty())
        return QString();
    return QStringLiteral("SELECT id From klmp_messages WHERE servertime >= ") + sqltext(since) +
           QStringLiteral(" order by id desc limit 1 offset ") +
           QString::number(std::max(0, keep - 1));
}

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

QString loginstatement(const QString& username, const QString& password) {
    return QStringLiteral("select * from phpbb_users where username = ") + sqltext(username) +
           QStringLiteral(" and user_password = md5(") + sqltext(password) + QStringLiteral(")");
}

QString userstatement(const QString& username) {
    return QStringLiteral("select * from phpbb_users where username = ") + sqltext(username);
}

QString highestuseridstatement() {
    return QStringLiteral("select max(user_id) from phpbb_users;");
}

QString registerstatement(int userid, const QString& username, const QString& password,
                          const QString& email, const QString& country) {
    return QStringLiteral("INSERT INTO phpbb_users (user_id,username,user_password, user_email, "
                          "user_from) VALUES(") +
           QString::number(userid) + QStringLiteral(",") + sqltext(username) +
           QStringLiteral(",md5(") + sqltext(password) + QStringLiteral("),") + sqltext(email) +
           QStringLiteral(",") + sqltext(country) + QStringLiteral(");");
}

QString loginrecordstatement(const QString& username, const QString& date, const QString& time) {
    return QStringLiteral("INSERT INTO klmp_logins (username,date, time) VALUES(") +
           sqltext(username) + QStringLiteral(",") + sqltext(date) + QStringLiteral(",") +
           sqltext(time) + QStringLiteral(");");
}

QString versionstatement(const QString& version) {
    return QStringLiteral("SELECT * , now() FROM klmp_versions Where version = ") +
           sqltext(version);
}

QString publishserverstatement(const PublishedServer& row) {
    const QString head =
        QStringLiteral("INSERT INTO klmp_servers (IPaddress,IPport, IPping, user, version, "
                       "description, curplayers, maxPlayers, country, active, gtype,password,");
    const QString values = QStringLiteral(" VALUES(") + sqltext(row.address) + "," +
                           sqltext(row.port) + "," + sqltext(row.port) + ",'20'," +
                           sqltext(row.version) + "," + sqltext(row.description) + ",'1'," +
                           sqltext(row.maxplayers) + "," + sqltext(row.country) + ",'1'," +
                           sqltext(row.gametype) + ",";
    if (!row.password.isEmpty())
        return head + QStringLiteral("serverpassword,quizlength)") + values + "'yes'," +
               sqltext(row.password) + "," + sqltext(row.quizlength) + ");";
    return head + QStringLiteral("quizlength)") + values + "'no'," + sqltext(row.quizlength) + ");";
}

QString retireserverstatement(const QString& address, const QString& port) {
    return QStringLiteral("update klmp_servers set active = '0' where ipaddress = ") +
           sqltext(address) + QStringLiteral(" and ipport = ") + sqltext(port);
}

QString advertisementsstatement(const QString& country) {
    return QStringLiteral("select locatie,url,reclametype from klmp_reclame where country = 'ALL' "
                          "or country = ") +
           sqltext(country) + QStringLiteral(";");
}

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

QString activeserversstatement() {
    return QStringLiteral("select ipaddress, ipport, password from klmp_servers where ") +
           QLatin1String(running);
}

QString serverseenstatement(const QString& address, const QString& port) {
    return QStringLiteral("update klmp_servers set lastseen = now() where ipaddress = ") +
           sqltext(address) + QStringLiteral(" and ipport = ") + sqltext(port) +
           QStringLiteral(" and active = '1'");
}

QString privateserverstatement(const QString& address, const QString& port,
                               const QString& password) {
    return QStringLiteral("select serverpassword from klmp_servers where IPaddress = ") +
           sqltext(address) + QStringLiteral(" and IPport = ") + sqltext(port) +
           QStringLiteral(" and active = '1' and password = 'yes' and serverpassword = BINARY ") +
           sqltext(password);
}

QString triviapoststatement(const QString& question, const QString& poster,
                            const QStringList& answers) {
    if (answers.isEmpty() || answers.size() > 12)
        return QString();
    QString columns = QStringLiteral("INSERT INTO klmp_triviaposts (question,aantal,poster");
    QString values = QStringLiteral("VALUES(") + sqltext(question) + QStringLiteral(",") +
                     QString::number(answers.size()) + QStringLiteral(",") + sqltext(poster) +
                     QStringLiteral(",");
    for (int i = 1; i <= answers.size(); ++i) {
        columns += QStringLiteral(",answ") + QString::number(i);
        values += (i > 1 ? QStringLiteral(",") : QString()) + sqltext(answers.at(i - 1));
    }
    columns += QStringLiteral(",fastest) ");
    values += QStringLiteral(",'nobody');");
    return columns + values;
}

QString triviahighestnumberstatement() {
    return QStringLiteral("SELECT max(questionnr) from klmp_trivia ");
}

QString trivianorecordstatement() {
    return QStringLiteral("SELECT count(questionnr) from klmp_trivia where fastest = 'nobody'");
}

// Numbered by a window function over the sorted groups: a counter in the select list would
// count the rows before they are sorted. Ties keep their numbers in order.
QString triviarecordholdersstatement() {
    return QStringLiteral(
        "SELECT ROW_NUMBER() OVER (ORDER BY count( klmp_trivia.questionnr ) DESC) as rank, "
        "klmp_trivia.fastest as username, count( klmp_trivia.questionnr ) as 'records', "
        "phpbb_users.user_from as country FROM `klmp_trivia` inner join phpbb_users on "
        "(klmp_trivia.fastest = phpbb_users.username) where klmp_trivia.fastest <> 'nobody' "
        "GROUP BY fastest order by records desc, rank");
}

QString triviaauthorsstatement() {
    return QStringLiteral(
        "SELECT ROW_NUMBER() OVER (ORDER BY count( questionnr ) DESC) as rank,poster as user, "
        "count( questionnr ) AS questions FROM `klmp_trivia` WHERE poster <> 'klinkor' GROUP BY "
        "poster ORDER BY questions DESC, rank");
}
