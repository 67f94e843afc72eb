#pragma once

#include "platform/dbconnection.h"

#include <QString>
#include <QStringList>
#include <vector>

// One poll of the lobby, as a job for the database's own thread: the chat messages after
// those shown and, on the timer, the users in the lobby. It works on copies of what the
// lobby knows, so the lobby stays free to run while the statements wait.
struct LobbyPollRequest {
    QString chatsince;     // the server's clock at login; empty: read it now
    qint64 lastchatid = 0; // the highest message id shown; 0: none yet
    bool online = true;    // also the users in the lobby
};

struct LobbyPollResult {
    struct Message {
        qint64 id = 0;
        QString van, bericht;
    };
    QString chatsince;             // as the request had it, or the server's clock read for it
    std::vector<Message> messages; // oldest first, perhaps some shown already
    bool onlineread = false;
    QStringList online; // with onlineread
    // How many times the poll's connection has moved to another server of the database,
    // all told.
    int servermoves = 0;
    // The error of the last statement that failed (number 0: none did).
    DbError error;
    // The database answered every statement, if only with an error of its own: no error
    // of the client's (a connection lost, refused or timed out).
    bool answered() const { return error.number == 0 || error.number < 2000; }
};

// Messages read by one statement, and statements in one poll: a long backlog is read over
// several polls rather than in one long wait.
inline constexpr int chatbatch = 100;
inline constexpr int chatbatchesperpoll = 10;
// Messages below the highest id shown that are read again: a message can be committed
// after one with a higher id, and must not be skipped for that.
inline constexpr qint64 chatoverlap = 20;
// And those written in the last seconds, as far as this many ids back: on a cluster each
// server numbers its own messages, and one committed late may lie further back than the
// overlap.
inline constexpr qint64 chatrecheckids = 2000;
inline constexpr int chatrecentseconds = 10;

// Runs the poll's statements on db, in order; each is a read, run once more on a
// connection found lost. `keep`: the chat lines the screen keeps, all a first poll reads.
LobbyPollResult lobbypoll(DbConnection& db, const LobbyPollRequest& request, int keep);

// What sending one chat line gave: the error of its last attempt (number 0: stored, or
// stored already) and the connection's moves to another server, all told.
struct ChatSendResult {
    DbError error;
    int servermoves = 0;
};

// Sends a chat line that carries its own key (chatsendstatement with a key): on a
// connection lost on the way, or a conflict with another server of a cluster, the line may
// have been stored or not, so it is sent once more at the server the connection opens at
// next, where its key keeps it from being stored twice.
inline constexpr int chatsendattempts = 3;
ChatSendResult sendchatline(DbConnection& db, const QString& statement);
