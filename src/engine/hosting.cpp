/*
 * Checks a player's settings and hosts the game: host() validates them, retires any old directory
 * row, reads the trivia bank's count when needed, publishes an Internet game, starts the game
 * server listening and fills the game state. Every directory statement goes through write(), which
 * gives back a future either from the worker or already finished on the connection, so report(),
 * settle() and retire() await both kinds the same way and show any error through the dialogs. The
 * server's player changes and the minute refresh write with the account, address and port that the
 * latest host() stored. stop() undoes the hosting in a fixed order.
 */
#include "hosting.h"

#include "core/gamestate.h"
#include "core/lobbystatements.h"
#include "core/m3u.h"
#include "core/songdraw.h"
#include "core/trivia.h"
#include "engine/gameserver.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dialogs.h"

#include <algorithm>

Hosting::Hosting(GameState& game, GameServer& server, DbConnection& db, Dialogs& dialogs,
                 Clock& clock, QObject* parent)
    : QObject(parent), game_(game), server_(server), db_(db), dialogs_(dialogs),
      seen_(new ClockTimer(clock, serverseenms, this)) {
    // A failed refresh says nothing: the next one comes within the minute, well before the
    // lists leave the row out.
    connect(seen_, &ClockTimer::tick, this,
            [this] { write(serverseenstatement(account_, address_, port_)); });
    // The server calls this on each player change for as long as this object lives; the destructor
    // clears it, so the captured this is never used afterwards.
    server_.setdirectory([this](const PlayerCount& update) {
        switch (update.change) {
        case PlayerCount::Change::joined:
            report(write(playerjoinedstatement(account_, address_, port_)));
            break;
        case PlayerCount::Change::left:
            report(write(playerleftstatement(account_, address_, port_)));
            break;
        case PlayerCount::Change::counted:
            report(write(playercountstatement(account_, update.count, address_, port_)));
            break;
        }
    });
}

// The server may outlive this object: it no longer reports here.
Hosting::~Hosting() {
    server_.setdirectory({});
}

// With a worker, the statement is queued there and its result comes later; without one it runs at
// once on the connection, its error is read right after it, and both are wrapped in a future that
// is already finished.
QFuture<DbResult> Hosting::write(const QString& statement) {
    if (worker_)
        return worker_->execute(statement);
    DbResult result;
    result.recordset = db_.execute(statement, result.recordsaffected);
    result.error = db_.error();
    return QtFuture::makeReadyFuture(std::move(result));
}

void Hosting::checkerror(const DbResult& result) {
    // Error number 0 means success; any other number shows its text.
    if (result.error.number != 0)
        dialogs_.message(result.error.text());
}

coro::Job Hosting::report(QFuture<DbResult> writing) {
    // An empty optional ends the job with no message.
    if (const std::optional<DbResult> result = co_await coro::ready(std::move(writing)))
        checkerror(*result);
}

// The retiring is checked first, then the publishing; when there is a publishing, its error alone
// decides. Example: retire error 5 and publish error 0 shows the first error, still turns the
// refresh on and emits settled(). For a LAN game the retiring alone decides, and the refresh timer
// is left as it was.
coro::Job Hosting::settle(QFuture<DbResult> retiring, std::optional<QFuture<DbResult>> publishing) {
    const std::optional<DbResult> old = co_await coro::ready(std::move(retiring));
    if (!old)
        co_return;
    checkerror(*old);
    int error = old->error.number;
    if (publishing) {
        const std::optional<DbResult> published = co_await coro::ready(std::move(*publishing));
        if (!published)
            co_return;
        checkerror(*published);
        error = published->error.number;
        // The row stays in the lists only while the host keeps saying that it runs.
        seen_->setenabled(error == 0);
    }
    if (error == 0)
        emit settled();
}

coro::Job Hosting::retire(QFuture<DbResult> retiring, bool quiet) {
    const std::optional<DbResult> result = co_await coro::ready(std::move(retiring));
    if (!result)
        co_return;
    // Quiet only hides the message; retired() still waits for a write without errors.
    if (!quiet)
        checkerror(*result);
    if (result->error.number == 0)
        emit retired();
}

// A music game needs a playlist that loads and offers four different songs.
bool Hosting::checkplaylist() {
    // A local list, used only for the check: host() loads the playlist again into the game state
    // once the server listens.
    Playlist playlist;
    if (!LoadM3U(game_.playlistfile, playlist, dialogs_)) {
        dialogs_.message(QStringLiteral("The M3U file could not be read as a playlist: ") +
                             game_.playlistfile,
                         QStringLiteral("Required fields"), Dialogs::Icon::warning);
        return false;
    }
    if (!enoughsongs(songcountof(playlist))) {
        dialogs_.message(toofewsongs(), QStringLiteral("Required fields"), Dialogs::Icon::warning);
        return false;
    }
    return true;
}

// A mixed game needs both: a playlist that plays and questions in the trivia bank.
Hosting::Start Hosting::host(const HostSettings& settings, const LoggedIn& user) {
    GameState& game = game_;
    const bool mixed = settings.mixed();
    const bool songs = settings.songs();
    const bool questions = settings.questionsfrombank();
    // These are stored before any check, so a refused call still changes what the directory
    // callback, the refresh and stop() write with.
    account_ = user.account;
    address_ = settings.address;
    port_ = settings.port;
    server_.resetslots();
    // Only song games clear a kick request left from an earlier game.
    if (songs)
        game.kickrequest = -1;

    const QString& address = settings.address;
    const QString& port = settings.port;
    game.playlistfile = settings.playlist;
    if (settings.description.isEmpty() || address.isEmpty() || port.isEmpty()) {
        dialogs_.message(QStringLiteral("fill in serverinfo, Ip and port to start a server"),
                         QStringLiteral("Required fields"));
        return Start::refused;
    }
    if (songs && settings.playlist.trimmed().isEmpty()) {
        dialogs_.message(QStringLiteral("Select your M3U file (the playlist of the songs) "
                                        "to start a server with music questions"),
                         QStringLiteral("Required fields"));
        return Start::refused;
    }
    bool portok = false;
    // Example: "8080" passes; "0", "70000" and "abc" are all refused.
    const int portnumber = port.toInt(&portok);
    if (!portok || portnumber < 1 || portnumber > 65535) {
        dialogs_.message(QStringLiteral("The port must be a number from 1 to 65535"),
                         QStringLiteral("Required fields"));
        return Start::refused;
    }
    if (songs && !checkplaylist())
        return Start::refused;

    // Set as soon as the settings pass the checks; a bank refusal below returns without clearing
    // it.
    game.isserver = 1;
    emit accepted();

    // Both writes are queued before the game listens: a player's count comes after them.
    QFuture<DbResult> retiring = write(retireserverstatement(account_, address, port));

    // An address of a home network is no address for the Internet.
    const bool internet = settings.internet && !address.startsWith(QLatin1String("192"));
    if (!internet)
        emit local();

    if (questions) {
        // A trivia game needs questions: an empty bank is refused like an unreachable one.
        // Read at once, on the connection: whether the game starts depends on it.
        std::unique_ptr<DbRecordset> count = db_.execute(triviacountstatement());
        // Readable means exactly one row whose first field is not null; a count below 1 is refused
        // the same way.
        const bool readable = count && count->recordcount() == 1 && !count->field(0).isnull();
        if (!readable || count->field(0).number() < 1) {
            // The old row's retiring was already queued, so it still happens and its error is
            // still told before the refusal.
            report(std::move(retiring));
            dialogs_.message(
                QStringLiteral("Could not establish connection with trivia database, QUIT"));
            return Start::refused;
        }
        game.triviatotal = count->field(0).text();
        count->close();
    }

    // Example: 8 becomes 5, and a negative value becomes 0; the same clamped value goes to the
    // directory row and to the server.
    const int maxplayers = std::clamp(settings.maxplayers, 0, 5);
    std::optional<QFuture<DbResult>> publishing;
    if (internet) {
        PublishedServer row;
        row.address = address;
        row.port = port;
        row.version = QString::fromLatin1(community::programversion);
        row.description = settings.description;
        row.maxplayers = QString::number(maxplayers);
        row.country = user.country;
        // A mixed game is listed with the music games: it plays songs, and the lists of
        // every copy show a music game.
        row.gametype = songs ? QStringLiteral("music") : QStringLiteral("trivia");
        row.password = settings.password;
        // A length of 0 or less is published as "unlimited".
        row.quizlength = settings.questions > 0 ? QString::number(settings.questions)
                                                : QStringLiteral("unlimited");
        row.publisher = account_;
        publishing = write(publishserverstatement(row));
    }
    // Runs as a detached job: its results, and settled(), may come after the listen below, or
    // after a failed listen.
    settle(std::move(retiring), std::move(publishing));

    server_.setsettings({maxplayers, user.countrynumber, ServerSettings{}.sendboundms});
    // On failure the published row is left in place; the caller is expected to call stop(), which
    // retires it.
    if (!server_.listen(static_cast<quint16>(portnumber))) {
        dialogs_.message(QStringLiteral("The server cannot listen on port ") + port +
                             QStringLiteral(": ") + server_.error(),
                         QString(), Dialogs::Icon::warning);
        return Start::notlistening;
    }
    game.isserver = 1;
    game.answertimetext = QString::number(settings.answertime);
    // Example: an answer time of 20 gives (20 + 2) * 25000 = 550000.
    game.clipbytes = (settings.answertime + 2) * 25000;
    game.gametype = settings.kind;
    // A mixed game leaves the round type for the restarts to choose.
    if (!mixed)
        game.roundtype = game.gametype;
    game.musicshare = settings.musicshare;
    game.hostonly = settings.spectate;

    Player& host = game.players[0];
    // A host that does not play leaves slot 0 empty.
    host.name = game.hostonly ? QString() : user.account.name;
    // The host's answer and scores are cleared even when the host does not play.
    host.answer = host.answerclock = host.totalscore = host.questionpoints = 0;
    server_.resetslots();

    if (songs) {
        emit statuschanged(QStringLiteral("Server starting... loading M3U file"));
        // -1 marks a playlist that loaded and 0 one that did not; the song count is read either
        // way.
        game.playlistloaded = LoadM3U(game.playlistfile, game.playlist, dialogs_) ? -1 : 0;
        game.songcount = songcountof(game.playlist);
    }
    emit statuschanged(QStringLiteral("Server started"));
    // Only a positive length is stored; otherwise the game keeps the question count it already
    // had.
    if (settings.questions > 0)
        game.questioncount = static_cast<std::int16_t>(settings.questions);
    return Start::started;
}

void Hosting::stop(bool quiet) {
    // The refresh stops first, so no lastseen write follows the retiring.
    seen_->setenabled(false);
    // Queued before the listener closes; its result is awaited by retire() after the status
    // changed.
    QFuture<DbResult> retiring = write(retireserverstatement(account_, address_, port_));
    server_.closelistener();
    game_.isserver = 0;
    emit statuschanged(QStringLiteral("No server started"));
    retire(std::move(retiring), quiet);
}
