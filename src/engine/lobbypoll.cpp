#include "lobbypoll.h"

#include "core/lobbystatements.h"

#include <algorithm>

namespace {

std::unique_ptr<DbRecordset> readinto(DbConnection& db, const QString& statement,
                                      LobbyPollResult& result) {
    // A database out of reach is not asked again within the same poll: each attempt
    // would wait as long as the first.
    if (!result.answered())
        return nullptr;
    std::unique_ptr<DbRecordset> rs = db.read(statement);
    if (db.error().number != 0)
        result.error = db.error();
    return rs;
}

void readchat(DbConnection& db, const LobbyPollRequest& request, int keep,
              LobbyPollResult& result) {
    if (result.chatsince.isEmpty()) {
        // The login could not read the server's clock; an empty time would match every
        // message ever written, so the chat starts from the server's clock of now.
        auto clock = readinto(db, serverclockstatement(), result);
        if (clock && !clock->eof())
            result.chatsince = clock->field(0).text();
        if (result.chatsince.isEmpty())
            return;
    }

    qint64 after = std::max<qint64>(0, request.lastchatid - chatoverlap);
    if (request.lastchatid == 0) {
        // Only what the box keeps is worth reading.
        auto start = readinto(db, chatstartstatement(result.chatsince, keep), result);
        if (!start)
            return;
        if (start && !start->eof())
            after = std::max<qint64>(0, start->field(0).value.toLongLong() - 1);
    }
    for (int batch = 0; batch < chatbatchesperpoll; ++batch) {
        // The first batch also reads again what may have been committed late.
        const QString statement =
            batch == 0 && request.lastchatid != 0
                ? chatpollstatement(result.chatsince, after, chatbatch,
                                    request.lastchatid - chatrecheckids, chatrecentseconds)
                : chatpollstatement(result.chatsince, after, chatbatch);
        auto rs = readinto(db, statement, result);
        if (!rs)
            break;
        for (rs->movefirst(); !rs->eof(); rs->movenext()) {
            const qint64 id = rs->field(0).value.toLongLong();
            after = std::max(after, id);
            result.messages.push_back({id, rs->field(1).text(), rs->field(2).text()});
        }
        if (rs->recordcount() < chatbatch)
            break;
    }
}

} // namespace

LobbyPollResult lobbypoll(DbConnection& db, const LobbyPollRequest& request, int keep) {
    LobbyPollResult result;
    result.chatsince = request.chatsince;
    readchat(db, request, keep, result);
    if (request.online) {
        if (auto rs = readinto(db, onlineusersstatement(), result)) {
            result.onlineread = true;
            for (rs->movefirst(); !rs->eof(); rs->movenext())
                result.online << rs->field(0).text();
        }
    }
    result.servermoves = db.moves();
    return result;
}

ChatSendResult sendchatline(DbConnection& db, const QString& statement) {
    ChatSendResult result;
    // A connection the server closed while idle never carried the line: opened anew first.
    db.reopenifclosed();
    for (int attempt = 0; attempt < chatsendattempts; ++attempt) {
        db.execute(statement);
        result.error = db.error();
        if (!result.error.inconclusive())
            break;
    }
    result.servermoves = db.moves();
    return result;
}
