#pragma once

#include <QString>
#include <QStringList>

// The statements of the lobby window: accounts, the server directory, the lobby chat,
// the list of users in the lobby, the system messages, the problem reports, trivia
// submissions and the trivia statistics. Every value goes through sqltext; handlers only
// call these.

// A player's account as the database's routines check it: the name and the md5 hash of
// the password (32 lowercase hexadecimal digits), which the program keeps after login in
// place of the password. Every write a player makes goes through a routine that takes it.
struct DbAccount {
    QString name;
    QString passwordhash;
};

// The md5 hash of a password as the accounts table holds it: of its UTF-8 bytes, in
// lowercase hexadecimal.
QString passwordhash(const QString& password);

// "CALL procedure(" + the account's name and hash (quoted) + the values + ")"; the values
// are SQL already: texts through sqltext, numbers in decimal, NULL.
QString accountcall(const char* procedure, const DbAccount& account,
                    const QStringList& values = QStringList());

// Where a user is: in the lobby, or elsewhere (also when the program ends).
QString lobbyenterstatement(const DbAccount& account);
QString lobbyleavestatement(const DbAccount& account);

// One chat line to everybody under the account's own name, stamped with the server's
// clock.
QString chatsendstatement(const DbAccount& account, const QString& line);
// The same line with the key the sending copy made for it (32 lowercase hexadecimal
// digits): sent again with the same key, after the connection was lost on the way, it is
// stored once.
QString chatsendstatement(const DbAccount& account, const QString& line, const QString& key);

// The id of the newest chat message that is still `keep` messages back from the end,
// among those written at or after `since` (the server's clock at login). No row when
// fewer messages were written: then every one of them fits on the screen.
QString chatstartstatement(const QString& since, int keep);

// At most `batch` chat messages written at or after `since` with an id above `afterid`,
// oldest first: columns id, van, bericht. An empty `since` is refused (empty text
// returned): compared with a date-time column it would select every message ever written.
QString chatpollstatement(const QString& since, qint64 afterid, int batch);
// The same, also reading again the messages with an id above `recheckid` written in the last
// `recentseconds` seconds by the server's clock: on a cluster every server numbers its own
// messages, so one can be committed after others with higher ids, and must not be skipped.
QString chatpollstatement(const QString& since, qint64 afterid, int batch, qint64 recheckid,
                          int recentseconds);

// The server's clock, as the chat compares it with servertime.
QString serverclockstatement();

// The users whose location is the lobby, sorted by name.
QString onlineusersstatement();

// The account's own unread system messages (van, bericht), and marking them read.
QString systemmessagesstatement(const DbAccount& account);
QString systemmessagesreadstatement(const DbAccount& account);

// One problem report of a logged-in player, with the name and address as typed.
QString reportstatement(const DbAccount& account, const QString& username, const QString& email,
                        const QString& message, const QString& date, const QString& version);

// The number of players the directory lists for the account's hosted server (address and
// port as listed): one more, one less, or the number counted.
QString playerjoinedstatement(const DbAccount& account, const QString& address,
                              const QString& port);
QString playerleftstatement(const DbAccount& account, const QString& address, const QString& port);
QString playercountstatement(const DbAccount& account, int count, const QString& address,
                             const QString& port);

// Accounts: the accounts with this name and password hash (user_id, username, user_from,
// locatie); a new user (one row: outcome 'registered', 'taken' or 'full'); the record of a
// login; the release row of a version (with the server's clock as its fourth column).
QString loginstatement(const DbAccount& account);
QString registerstatement(const DbAccount& account, const QString& email, const QString& country);
QString loginrecordstatement(const DbAccount& account, const QString& date, const QString& time);
QString versionstatement(const QString& version);

// The server directory: a hosted game's row, published under the account's name, and
// retiring the account's rows of an address and port.
struct PublishedServer {
    QString address, port, version, description, maxplayers, country, gametype, password,
        quizlength;
    DbAccount publisher;
};
QString publishserverstatement(const PublishedServer& row);
QString retireserverstatement(const DbAccount& account, const QString& address,
                              const QString& port);

// The advertisements for everywhere and for one country.
QString advertisementsstatement(const QString& country);

// Administration, on the administrator's own connection: a table dropped, and the directory and
// report tables made anew as the program's statements fill them (the same definitions as
// db/schema.sql).
QString droptablestatement(const QString& table);
QString createserversstatement();
QString createreportsstatement();

// The server directory as the "Join game" tab lists it: the running music or trivia games
// whose hosts refreshed their rows within the last three minutes.
QString musicliststatement();
QString triviliststatement();
// The address and port of every such running game, music and trivia alike.
QString activeserversstatement();
// The host of a running game says it still runs: its row's lastseen becomes the server's
// clock.
QString serverseenstatement(const DbAccount& account, const QString& address, const QString& port);
// The running row of a private server at this address and port whose password is exactly
// this one (compared byte for byte, not by the table's collation); the passwords
// themselves stay in the database.
QString privateserverstatement(const QString& address, const QString& port,
                               const QString& password);

// A question submitted for checking, with its accepted answers in order (answ1, answ2,
// ...). Without answers, or with more than the twelve the form offers, the text is empty:
// nothing to send. The first is the row as it is stored, shown to the poster; the second
// is what stores it, under the account's own name.
QString triviapoststatement(const QString& question, const QString& poster,
                            const QStringList& answers);
QString triviapostcallstatement(const DbAccount& account, const QString& question,
                                const QStringList& answers);

// The statistics of the trivia bank: the highest question number (NULL for an empty bank)
// and the number of questions without a record.
QString triviahighestnumberstatement();
QString trivianorecordstatement();
// The rankings, numbered 1, 2, 3, ... in the order shown: record holders who still have an
// account (rank, username, records, country), and authors other than the house (rank,
// user, questions).
QString triviarecordholdersstatement();
QString triviaauthorsstatement();
