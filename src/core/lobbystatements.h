#pragma once

#include <QString>
#include <QStringList>

// The statements of the lobby window: accounts, the server directory, the lobby chat,
// the list of users in the lobby, the system messages, the problem reports, trivia
// submissions and the trivia statistics. Every value goes through sqltext; handlers only
// call these.

// Where a user is: in the lobby, or elsewhere (also when the program ends).
QString lobbyenterstatement(const QString& username);
QString lobbyleavestatement(const QString& username);

// One chat line to everybody, stamped with the server's clock.
QString chatsendstatement(const QString& username, const QString& line);

// The id of the newest chat message that is still `keep` messages back from the end,
// among those written at or after `since` (the server's clock at login). No row when
// fewer messages were written: then every one of them fits on the screen.
QString chatstartstatement(const QString& since, int keep);

// At most `batch` chat messages written at or after `since` with an id above `afterid`,
// oldest first: columns id, van, bericht. An empty `since` is refused (empty text
// returned): compared with a date-time column it would select every message ever written.
QString chatpollstatement(const QString& since, qint64 afterid, int batch);

// The server's clock, as the chat compares it with servertime.
QString serverclockstatement();

// The users whose location is the lobby, sorted by name.
QString onlineusersstatement();

// Unread system messages for one user, and marking all of that user's messages read.
QString systemmessagesstatement(const QString& username);
QString systemmessagesreadstatement(const QString& username);

// One problem report.
QString reportstatement(const QString& username, const QString& email, const QString& message,
                        const QString& date, const QString& version);

// The number of players the directory lists for a hosted server (address and port as
// listed): one more, one less, or the number counted.
QString playerjoinedstatement(const QString& address, const QString& port);
QString playerleftstatement(const QString& address, const QString& port);
QString playercountstatement(int count, const QString& address, const QString& port);

// Accounts: the user with this name and password; the user with this name; the highest
// user number; a new user; the record of a login; the release row of a version (with the
// server's clock as its fourth column).
QString loginstatement(const QString& username, const QString& password);
QString userstatement(const QString& username);
QString highestuseridstatement();
QString registerstatement(int userid, const QString& username, const QString& password,
                          const QString& email, const QString& country);
QString loginrecordstatement(const QString& username, const QString& date, const QString& time);
QString versionstatement(const QString& version);

// The server directory: a hosted game's row, and retiring every row of an address and port.
struct PublishedServer {
    QString address, port, version, description, maxplayers, country, gametype, password,
        quizlength;
};
QString publishserverstatement(const PublishedServer& row);
QString retireserverstatement(const QString& address, const QString& port);

// The advertisements for everywhere and for one country.
QString advertisementsstatement(const QString& country);

// Administration: a table dropped, and the directory and report tables made anew as the
// program's statements fill them (the same definitions as db/schema.sql).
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
QString serverseenstatement(const QString& address, const QString& port);
// The running row of a private server at this address and port whose password is exactly
// this one (compared byte for byte, not by the table's collation).
QString privateserverstatement(const QString& address, const QString& port,
                               const QString& password);

// A question submitted for checking, with its accepted answers in order (answ1, answ2,
// ...). Without answers, or with more than the twelve the form offers, the text is empty:
// nothing to send.
QString triviapoststatement(const QString& question, const QString& poster,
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
