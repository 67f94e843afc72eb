#include "gameserver.h"

#include "core/gamestate.h"
#include "core/presence.h"
#include "core/scoring.h"
#include "core/wire.h"
#include "engine/serverview.h"
#include "platform/clock.h"
#include "platform/socketqueue.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <limits>
#include <utility>

// Who joins, who is away and who comes back, with the slot and the total: for following a
// game from outside ("klinkor.players" is off unless QT_LOGGING_RULES turns it on).
Q_LOGGING_CATEGORY(klinkorplayers, "klinkor.players", QtWarningMsg)

namespace {

// Bytes taken off a connection at a time, and what its socket may hold unread: a peer
// that floods is read in bounded steps.
constexpr qint64 readchunk = 64 * 1024;
constexpr qint64 readbuffer = 256 * 1024;
// What the system may hold of a connection's unsent data. Kept small, so that a player who
// takes nothing is soon seen as such.
constexpr int sendbuffer = 64 * 1024;

// A country number outside every list: shown as the unknown country.
constexpr int nocountry = std::numeric_limits<std::int16_t>::max();

// The texts of the connection slots: free / not in the question, and taking part.
constexpr QLatin1String zero("0");
constexpr QLatin1String one("1");

bool late(std::uint32_t now, std::uint32_t until) {
    return static_cast<std::int32_t>(now - until) >= 0;
}

bool sameaddress(const QHostAddress& a, const QHostAddress& b) {
    return !a.isNull() && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

GameServer::GameServer(GameState& game, Clock& clock, ServerSettings settings)
    : game_(game), clock_(clock), settings_(settings), listener_(new QTcpServer(this)),
      housekeeping_(new ClockTimer(clock, 1000, this)) {
    connect(listener_, &QTcpServer::newConnection, this, &GameServer::acceptplayers);
    connect(housekeeping_, &ClockTimer::tick, this, &GameServer::housekeeping);
}

GameServer::~GameServer() {
    // The sockets go with this object; none of them calls back into it meanwhile.
    for (QTcpSocket* socket : server)
        if (socket)
            disconnect(socket, nullptr, this, nullptr);
    for (const Lingering& l : lingering_)
        if (l.socket)
            disconnect(l.socket, nullptr, this, nullptr);
}

bool GameServer::listen(quint16 port) {
    closelistener();
    if (!listener_->listen(QHostAddress::Any, port)) {
        error_ = listener_->errorString();
        return false;
    }
    error_.clear();
    return true;
}

void GameServer::closelistener() {
    listener_->close();
}

bool GameServer::listening() const {
    return listener_->isListening();
}

quint16 GameServer::port() const {
    return listener_->serverPort();
}

std::uint32_t GameServer::now() const {
    return clock_.timegettime();
}

ServerView* GameServer::view() const {
    return viewfinder_ ? viewfinder_() : nullptr;
}

void GameServer::directory(const PlayerCount& update) {
    if (directory_)
        directory_(update);
}

int GameServer::slotof(const QTcpSocket* socket) const {
    for (int k = 1; k <= 4; ++k)
        if (socket && server[k] == socket)
            return k;
    return -1;
}

void GameServer::resetslots() {
    game_.clientcount = 0;
    stopped_ = false;
    running_ = false;
    for (int k = 1; k <= 4; ++k) {
        if (QTcpSocket* socket = std::exchange(server[k], nullptr))
            retire(socket);
        links_[k] = Link{};
        links_[k].generation = ++generations_;
        connslots[k] = ConnSlot{};
        kept_[k] = false;
        from_[k].clear();
    }
}

void GameServer::begingame() {
    running_ = true;
}

bool GameServer::inuse(int k) const {
    return k >= 1 && k <= 4 && server[k] && server[k]->state() == QAbstractSocket::ConnectedState;
}

bool GameServer::unsent() const {
    if (resultsout_ > 0)
        return true;
    for (int k = 1; k <= 4; ++k)
        if (inuse(k) && server[k]->bytesToWrite() > 0)
            return true;
    return false;
}

// ---- Connections ----------------------------------------------------------------------

// The operating system has accepted the connection already: a request beyond the
// maximum is closed at once, before anything is sent on it. Registered players and kept
// slots count toward the maximum; a connection that has not registered gives its place to
// a newcomer when every connection is taken. When the game is full, or every connection is
// taken or kept, only a player coming back from the address of a kept slot is let in. It
// waits in a free connection, or else in a kept one of that address, until its name is
// known.
void GameServer::acceptplayers() {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        int k = 1;
        while (k <= 4 && (server[k] || kept_[k]))
            ++k;
        const bool room = settings_.maxplayers > game_.clientcount + keptcount();
        if (room && k > 4)
            if (const int freed = makeroom(); freed > 0)
                k = freed;
        bool comingback = false;
        if (!room || k > 4) {
            const QHostAddress from = socket->peerAddress();
            int waiting = 0;
            for (int n = 1; n <= 4; ++n) {
                if (kept_[n] && sameaddress(from_[n], from)) {
                    comingback = true;
                    if (waiting == 0 && !server[n])
                        waiting = n;
                }
            }
            if (k > 4)
                k = waiting;
            if (!comingback || k == 0) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        // The player of a kept slot stays as it is until the connection proves to be it.
        if (!kept_[k]) {
            Player& p = game_.players[static_cast<std::size_t>(k)];
            p.answer = p.answerclock = p.totalscore = p.questionpoints = 0;
            p.name.clear();
            p.country = 0;
            p.slot = static_cast<std::int16_t>(k);
            from_[k].clear();
            for (int n = 1; n <= 4; ++n) {
                if (connslots[n].connnumber == zero) {
                    connslots[n].connnumber = QString::number(k);
                    break;
                }
            }
        }
        adopt(k, socket);
        links_[k].comingback = comingback;
        send(k, startmessage(game_.answertimetext, settings_.hostcountry));
        if (inuse(k))
            links_[k].welcomed = now();
    }
}

int GameServer::keptcount() const {
    return static_cast<int>(std::count(kept_.begin() + 1, kept_.end(), true));
}

int GameServer::makeroom() {
    int oldest = 0;
    for (int k = 1; k <= 4; ++k) {
        const Link& link = links_[k];
        if (!server[k] || kept_[k] || link.counted || link.comingback)
            continue;
        // One that is closed already goes first.
        if (link.closed || !link.registerby) {
            dropplayer(k, {PlayerCount::Change::left, 0});
            return k;
        }
        if (oldest == 0 ||
            static_cast<std::int32_t>(*link.registerby - *links_[oldest].registerby) < 0)
            oldest = k;
    }
    if (oldest > 0) {
        closeconnection(oldest);
        dropplayer(oldest, {PlayerCount::Change::left, 0});
    }
    return oldest;
}

void GameServer::adopt(int k, QTcpSocket* socket) {
    socket->setParent(this);
    socket->setReadBufferSize(readbuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, sendbuffer);
    server[k] = socket;
    Link& link = links_[k];
    link = Link{};
    link.generation = ++generations_;
    link.framer = std::make_unique<Framer>(Role::server);
    link.registerby = now() + static_cast<std::uint32_t>(std::max(0, settings_.registerboundms));
    housekeeping_->setenabled(true);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
    // Emitted for every write, also one made while bytesWritten is being handled.
    connect(socket, &QIODevice::channelBytesWritten, this, [this, socket](int, qint64 bytes) {
        if (const int at = slotof(socket); at > 0)
            links_[at].written += bytes;
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) { socketerror(socket); });
}

void GameServer::receive(QTcpSocket* socket) {
    int k = slotof(socket);
    if (k < 0)
        return;
    const unsigned generation = links_[k].generation;
    // Handling a piece lets events run: the connection may be closed or replaced then, or
    // moved into the slot of its player who came back (its link goes with it).
    for (;;) {
        k = slotof(socket);
        if (k < 0 || links_[k].generation != generation || links_[k].closed ||
            socket->bytesAvailable() <= 0)
            return;
        feed(k, socket->read(readchunk));
    }
}

void GameServer::feed(int k, const QByteArray& bytes) {
    if (k < 1 || k > 4 || !server[k] || links_[k].closed)
        return;
    const QTcpSocket* socket = server[k];
    const unsigned generation = links_[k].generation;
    // Where the connection is now: it moves when a player who came back registers.
    const auto current = [&]() {
        const int at = slotof(socket);
        return at >= 0 && links_[at].generation == generation ? at : -1;
    };
    if (!links_[k].framer)
        links_[k].framer = std::make_unique<Framer>(Role::server);
    const QList<Piece> pieces = links_[k].framer->feed(bytes);
    const bool failed = links_[k].framer->failed();
    for (const Piece& piece : pieces) {
        k = current();
        if (k < 0 || links_[k].closed)
            return;
        handle(k, piece);
    }
    // A message without end that outgrew the bound: this peer is not a player.
    k = current();
    if (failed && k >= 0)
        closeconnection(k);
}

void GameServer::handle(int k, const Piece& piece) {
    if (piece.type == Piece::Type::dropped) {
        dropped(k, piece.size);
        return;
    }
    if (piece.type != Piece::Type::message)
        return;
    switch (piece.kind) {
    case MessageKind::klcluser:
        registerplayer(k, piece.fields);
        break;
    case MessageKind::klclantw:
        receiveanswer(piece.fields[0], piece.fields[1], k);
        break;
    case MessageKind::klclchat: {
        const QString line = piece.fields[0].left(maxchatlength);
        // Only the host says who is away.
        if (parsepresence(line) || !linetaken(k))
            break;
        // A line that would tell the others the answer of the running question goes
        // back to its sender alone.
        ServerView* v = view();
        if (v && v->withholdchat(line))
            sendchatto(k, line);
        else
            sendchat(line);
        break;
    }
    case MessageKind::klcltriv:
        // Exactly a line and a time, from a registered player.
        if (piece.fields.size() == 2 && links_[k].counted && linetaken(k))
            if (ServerView* v = view())
                v->checkclientanswer(piece.fields[0].left(maxchatlength), piece.fields[1], k);
        break;
    default:
        break;
    }
}

void GameServer::registerplayer(int k, const QStringList& fields) {
    // klcluser answers klsestar at once: half the round trip is the way to this player.
    if (const auto welcomed = std::exchange(links_[k].welcomed, std::nullopt))
        links_[k].oneway = std::min<std::uint32_t>(now() - *welcomed, 2 * maxonewayms) / 2;
    const QString& name = fields[0];
    if (name.isEmpty() || name.size() > maxnamelength) {
        closeconnection(k);
        return;
    }
    const int country = parsewhole(fields[1], 0, nocountry).value_or(nocountry);
    const QHostAddress from = server[k] ? server[k]->peerAddress() : QHostAddress();
    if (links_[k].registerby) {
        if (const int j = returningslot(name, from); j > 0) {
            rejoin(k, j, country);
            return;
        }
    }
    // Let in for a kept slot, and not its player: the game has no room for another. Nor
    // is there room for a second copy of a player still here, nor beyond the maximum.
    if (links_[k].comingback || kept_[k] || nameplaying(k, name) ||
        (!links_[k].counted && game_.clientcount + keptcount() >= settings_.maxplayers)) {
        closeconnection(k);
        return;
    }
    links_[k].registerby.reset();
    from_[k] = from;
    Player& p = game_.players[static_cast<std::size_t>(k)];
    p.name = name;
    p.country = static_cast<std::int16_t>(country);
    if (ServerView* v = view())
        v->showplayer(k, p.name, p.country);
    qCInfo(klinkorplayers, "joined %d %s", k, qPrintable(name));
    qCInfo(klinkorplayers, "way %d %u ms", k, links_[k].oneway);
    countin(k);
    tellnewcomer(k);
    if (!inuse(k))
        return;
    sendregistration(name, k, p.country);
}

int GameServer::returningslot(const QString& name, const QHostAddress& from) const {
    for (int j = 1; j <= 4; ++j)
        if (kept_[j] && game_.players[static_cast<std::size_t>(j)].name == name &&
            sameaddress(from_[j], from))
            return j;
    return 0;
}

bool GameServer::nameplaying(int k, const QString& name) const {
    const auto same = [this, &name](int j) {
        return name.compare(QStringView(game_.players[static_cast<std::size_t>(j)].name),
                            Qt::CaseInsensitive) == 0;
    };
    if (!game_.hostonly && same(0))
        return true;
    for (int j = 1; j <= 4; ++j)
        if (j != k && links_[j].counted && inuse(j) && !links_[j].closed && same(j))
            return true;
    return false;
}

void GameServer::countin(int k) {
    if (std::exchange(links_[k].counted, true))
        return;
    game_.clientcount = static_cast<std::int16_t>(game_.clientcount + 1);
    if (ServerView* v = view())
        v->showclientcount(game_.clientcount);
    directory({PlayerCount::Change::joined, 0});
}

void GameServer::rejoin(int k, int j, int country) {
    QTcpSocket* socket = std::exchange(server[k], nullptr);
    Link link = std::move(links_[k]);
    // Connection k is free again, or stays kept for its own player.
    links_[k] = Link{};
    links_[k].generation = ++generations_;
    connslots[k].inquestion = zero;
    connslots[k].sendcomplete = true;
    if (k != j && !kept_[k]) {
        connslots[k].connnumber = zero;
        Player& free = game_.players[static_cast<std::size_t>(k)];
        free.answer = free.answerclock = free.totalscore = free.questionpoints = 0;
        free.name.clear();
        free.slot = 0;
        from_[k].clear();
    }
    // Another connection waiting in the kept slot is not the player's.
    if (QTcpSocket* old = std::exchange(server[j], nullptr))
        retire(old);
    server[j] = socket;
    links_[j] = std::move(link);
    links_[j].registerby.reset();
    links_[j].comingback = false;
    links_[j].answered = false;
    links_[j].counted = false;
    connslots[j].connnumber = QString::number(j);
    connslots[j].inquestion = zero;
    connslots[j].sendcomplete = true;
    const bool wasaway = std::exchange(kept_[j], false);
    from_[j] = socket ? socket->peerAddress() : QHostAddress();
    // It plays on from the next question with the total it had.
    Player& p = game_.players[static_cast<std::size_t>(j)];
    p.country = static_cast<std::int16_t>(country);
    p.slot = static_cast<std::int16_t>(j);
    p.answer = p.answerclock = p.questionpoints = 0;
    p.foundanswers.fill(QStringLiteral("0"));
    // The directory left the player out while it was away.
    countin(j);
    if (ServerView* v = view()) {
        v->showplayer(j, p.name, p.country);
        v->showaway(j, false);
    }
    qCInfo(klinkorplayers, "back %d %s %d", j, qPrintable(p.name), int{p.totalscore});
    const QString name = p.name;
    tellnewcomer(j);
    if (!inuse(j))
        return;
    sendregistration(name, j, country);
    if (wasaway)
        sendchat(backline(j, name));
}

void GameServer::tellnewcomer(int k) {
    if (game_.hostonly)
        send(k, registrationmessage(QString(), 0, settings_.hostcountry));
    for (int j = 1; j <= 4 && inuse(k); ++j)
        if (kept_[j])
            send(k, chatmessage(awayline(j, game_.players[static_cast<std::size_t>(j)].name)));
}

bool GameServer::keep(int k) {
    Player& p = game_.players[static_cast<std::size_t>(k)];
    Link& link = links_[k];
    if (!running_ || kept_[k] || !link.counted)
        return false;
    kept_[k] = true;
    // An answer it gave no longer waits for the others: the early end counts who is here.
    if (link.answered)
        game_.remoteanswered = static_cast<std::int16_t>(std::max(0, game_.remoteanswered - 1));
    if (QTcpSocket* socket = std::exchange(server[k], nullptr))
        retire(socket);
    links_[k] = Link{};
    links_[k].generation = ++generations_;
    connslots[k].inquestion = zero;
    connslots[k].sendcomplete = true;
    game_.clientcount = static_cast<std::int16_t>(std::max(0, game_.clientcount - 1));
    if (ServerView* v = view()) {
        v->showclientcount(game_.clientcount);
        v->showaway(k, true);
    }
    // The directory lists the players who are there.
    directory({PlayerCount::Change::left, 0});
    qCInfo(klinkorplayers, "away %d %s %d", k, qPrintable(p.name), int{p.totalscore});
    sendchat(awayline(k, p.name));
    return true;
}

// Text that can never be a message: the players are told (not more often than the
// interval for one connection), and a connection that sends little else is closed.
void GameServer::dropped(int k, qint64 bytes) {
    Link& link = links_[k];
    link.dropped += bytes;
    const bool garbage = link.dropped > garbagebound;
    const bool tell = !link.overflowshown || late(now(), *link.overflowshown + overflowintervalms);
    if (tell)
        link.overflowshown = now();
    if (garbage)
        closeconnection(k);
    if (tell)
        sendchat(overflowtext(Role::server));
}

// A connection that breaks by itself (the player's program or network gone) keeps its
// player's slot during a game; one this server has cut already (kick, garbage, a peer that
// takes nothing) does not.
void GameServer::socketerror(QTcpSocket* socket) {
    const int k = slotof(socket);
    if (k < 0)
        return;
    const bool cut = links_[k].closed;
    closeconnection(k);
    if (!cut && server[k] == socket)
        keep(k);
}

// Closes connection k and says so in the chat pane; the player stays until a sweep
// drops it. A connection waiting in a kept slot goes at once: the slot stays kept.
void GameServer::closeconnection(int k) {
    if (kept_[k]) {
        if (QTcpSocket* socket = std::exchange(server[k], nullptr))
            retire(socket);
        links_[k] = Link{};
        links_[k].generation = ++generations_;
        connslots[k].inquestion = zero;
        connslots[k].sendcomplete = true;
        return;
    }
    Link& link = links_[k];
    connslots[k].sendcomplete = true;
    if (link.closed)
        return;
    link.closed = true;
    link.registerby.reset();
    if (server[k])
        server[k]->abort();
    if (ServerView* v = view())
        v->addchatline(QStringLiteral("[system] player") + QString::number(k) +
                       QStringLiteral(" disconnected"));
}

// A socket leaves its slot: closed at once, unless it still hands over its last message.
void GameServer::retire(QTcpSocket* socket) {
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ClosingState && socket->bytesToWrite() > 0) {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        lingering_.push_back(
            {socket, now() + static_cast<std::uint32_t>(std::max(0, settings_.sendboundms))});
        housekeeping_->setenabled(true);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void GameServer::housekeeping() {
    const std::uint32_t t = now();
    bool watching = false;
    for (int k = 1; k <= 4; ++k) {
        if (links_[k].clipby) {
            if (!inuse(k) || server[k]->bytesToWrite() == 0) {
                links_[k].clipby.reset();
            } else if (late(t, *links_[k].clipby)) {
                dropunsent(k);
                continue;
            } else {
                watching = true;
            }
        }
        if (!links_[k].registerby)
            continue;
        if (late(t, *links_[k].registerby)) {
            closeconnection(k);
            dropplayer(k, {PlayerCount::Change::left, 0});
        } else
            watching = true;
    }
    std::erase_if(lingering_, [t](const Lingering& l) {
        if (!l.socket)
            return true;
        if (!late(t, l.until))
            return false;
        l.socket->abort();
        l.socket->deleteLater();
        return true;
    });
    if (!watching && lingering_.empty())
        housekeeping_->setenabled(false);
}

void GameServer::dropplayer(int k, const PlayerCount& statement) {
    // A kept slot stays until the end of the game.
    if (kept_[k])
        return;
    // A connection that never registered was never counted; an answer it gave no longer
    // waits for the others.
    const bool counted = links_[k].counted;
    if (counted && links_[k].answered)
        game_.remoteanswered = static_cast<std::int16_t>(std::max(0, game_.remoteanswered - 1));
    for (int n = 1; n <= 4; ++n)
        if (connslots[n].connnumber == QString::number(k))
            connslots[n].connnumber = zero;
    if (QTcpSocket* socket = std::exchange(server[k], nullptr))
        retire(socket);
    links_[k] = Link{};
    links_[k].generation = ++generations_;
    connslots[k].sendcomplete = true;
    Player& p = game_.players[static_cast<std::size_t>(k)];
    p.answer = p.answerclock = p.totalscore = 0;
    p.name.clear();
    if (counted)
        game_.clientcount = static_cast<std::int16_t>(std::max(0, game_.clientcount - 1));
    if (ServerView* v = view()) {
        v->showclientcount(game_.clientcount);
        v->clearplayer(k);
    }
    if (counted)
        directory(statement);
}

// ---- Sending --------------------------------------------------------------------------

void GameServer::send(int k, const QByteArray& bytes) {
    if (!inuse(k)) {
        connslots[k].sendcomplete = true;
        return;
    }
    connslots[k].sendcomplete = false;
    links_[k].queued += std::max<qint64>(0, server[k]->write(bytes));
    // A peer that takes nothing while more and more is sent to it is cut off.
    if (server[k]->bytesToWrite() > queuebound) {
        closeconnection(k);
        return;
    }
    server[k]->flush();
}

void GameServer::kickplayer(int k) {
    if (k < 1 || k > 4 || !inuse(k))
        return;
    send(k, kickmessage());
    if (!inuse(k))
        return;
    // Closed after the kick message has gone; no "disconnected" line for a kick.
    links_[k].closed = true;
    links_[k].registerby.reset();
    server[k]->disconnectFromHost();
}

void GameServer::sendchoices() {
    sendquestion(
        [this](int n) { return choicesmessage(game_.choicetexts, game_.questionnumber + 1, n); });
}

void GameServer::sendtrivia(const TriviaMessage& trivia, QChar separator) {
    const QByteArray message = triviamessage(trivia, separator);
    sendquestion([&message](int) { return message; });
}

void GameServer::sendquestion(const std::function<QByteArray(int playernumber)>& message) {
    // A connection the system has accepted already takes part in this question too, though
    // its arrival has not been handled yet.
    if (listener_->isListening())
        listener_->waitForNewConnection(0);
    acceptplayers();
    clipsout_ = false;
    for (int k = 1; k <= 4; ++k) {
        connslots[k].inquestion = zero;
        links_[k].answered = false;
        links_[k].clipend.reset();
        links_[k].closeowed = false;
        links_[k].through = false;
    }
    for (int i = 1; i <= 4; ++i) {
        const QString number = QString::number(i);
        int n = 0;
        for (int e = 1; e <= 4 && n == 0; ++e)
            if (connslots[e].connnumber == number)
                n = e;
        if (inuse(i)) {
            for (int e = 1; e <= 4 && n == 0; ++e) {
                if (connslots[e].connnumber == zero) {
                    connslots[e].connnumber = number;
                    n = e;
                }
            }
            connslots[i].inquestion = one;
            send(i, message(n));
        } else if (n != 0) {
            dropplayer(i, {PlayerCount::Change::left, 0});
        }
    }
}

bool GameServer::sendsong(const QString& clipfile) {
    QFile file(clipfile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ServerView* v = view())
            v->showsenderror(QStringLiteral("Err ") + QString::number(file.error()) +
                             QStringLiteral(" : ") + file.errorString());
        return false;
    }
    const QByteArray clip = file.readAll();
    const auto clipbytes = static_cast<qint64>(game_.clipbytes);
    if (clip.size() != clipbytes) {
        if (ServerView* v = view())
            v->showsenderror(QStringLiteral("Err 0 : the clip holds ") +
                             QString::number(clip.size()) + QStringLiteral(" bytes instead of ") +
                             QString::number(clipbytes));
        return false;
    }
    // One write: nothing else can come between the clip and its klseopen, and nothing is
    // sent to a player between its clip and its klseclos.
    const QByteArray block = openmessage() + clip;
    for (int b = 1; b <= 4; ++b) {
        if (inuse(b) && connslots[b].inquestion == one) {
            send(b, block);
            if (inuse(b))
                links_[b].closeowed = true;
        } else {
            connslots[b].sendcomplete = true;
        }
    }
    clipsout_ = true;
    return true;
}

bool GameServer::acknowledged(int k) const {
    if (!inuse(k) || server[k]->bytesToWrite() > 0)
        return !inuse(k);
    // Where the system cannot say, what it has taken counts as arrived.
    return unacknowledgedbytes(server[k]->socketDescriptor()).value_or(0) == 0;
}

void GameServer::sendcloses(std::uint32_t before) {
    const QByteArray close = closemessage();
    for (int k = 1; k <= 4; ++k) {
        Link& link = links_[k];
        if (!link.closeowed || (link.through && link.oneway < before))
            continue;
        link.closeowed = false;
        if (!inuse(k))
            continue;
        // Those due together are written back to back, no events in between.
        connslots[k].sendcomplete = false;
        link.queued += std::max<qint64>(0, server[k]->write(close));
        link.clipend = link.queued;
        server[k]->flush();
    }
}

coro::Task<> GameServer::starttogether() {
    std::uint32_t longest = 0;
    for (int k = 1; k <= 4; ++k)
        if (links_[k].closeowed && links_[k].through && inuse(k))
            longest = std::max(longest, links_[k].oneway);
    const std::uint32_t start = now();
    for (;;) {
        const std::uint32_t waited = std::min(now() - start, longest);
        sendcloses(longest - waited);
        if (waited == longest)
            co_return;
        // On until the next klseclos is due, or the host's own start.
        std::uint32_t next = longest;
        for (int k = 1; k <= 4; ++k)
            if (links_[k].closeowed && inuse(k) && longest - links_[k].oneway > waited)
                next = std::min(next, longest - links_[k].oneway);
        co_await clock_.after(static_cast<int>(next - waited));
    }
}

void GameServer::dropunsent(int k) {
    closeconnection(k);
    const QString number = QString::number(k);
    const bool player = std::any_of(connslots.begin() + 1, connslots.end(),
                                    [&](const ConnSlot& s) { return s.connnumber == number; });
    if (player) {
        dropplayer(k, {PlayerCount::Change::left, 0});
    } else if (QTcpSocket* socket = std::exchange(server[k], nullptr)) {
        retire(socket);
        links_[k] = Link{};
        links_[k].generation = ++generations_;
    }
}

bool GameServer::clipgone(int k) const {
    const Link& link = links_[k];
    return link.clipend && link.written >= *link.clipend;
}

coro::Task<> GameServer::waitsendcomplete() {
    // The bound is time on the program's clock, however the waits are cut.
    const std::uint32_t start = now();
    const auto bound = static_cast<std::uint32_t>(std::max(0, settings_.sendboundms));
    std::optional<std::uint32_t> lastthrough; // when the last clip so far had arrived
    for (;;) {
        bool owed = false, waiting = false;
        for (int k = 1; k <= 4; ++k) {
            Link& link = links_[k];
            if (!link.closeowed)
                continue;
            if (!inuse(k)) {
                link.closeowed = false;
                continue;
            }
            owed = true;
            if (!link.through && acknowledged(k)) {
                link.through = true;
                lastthrough = now();
            }
            waiting = waiting || !link.through;
        }
        if (owed && !waiting) {
            co_await starttogether();
            owed = false;
        } else if (owed && lastthrough && now() - *lastthrough >= slowstartms) {
            // The slow ones start once their clips are through; the host's clock, which
            // starts now, bounds their answers.
            std::array<bool, 5> slow{};
            for (int k = 1; k <= 4; ++k)
                slow[k] = links_[k].closeowed && !links_[k].through;
            co_await starttogether();
            owed = false;
            for (int k = 1; k <= 4; ++k) {
                if (slow[k] && inuse(k)) {
                    connslots[k].sendcomplete = true;
                    links_[k].clipby = start + bound;
                    housekeeping_->setenabled(true);
                }
            }
        }
        bool complete = !owed;
        for (int k = 1; k <= 4; ++k) {
            if (!inuse(k) || server[k]->bytesToWrite() == 0)
                connslots[k].sendcomplete = true;
            complete = complete && connslots[k].sendcomplete;
        }
        if (complete) {
            clipsout_ = false;
            co_return;
        }
        if (now() - start >= bound)
            break;
        // An acknowledgement comes with no signal: while the start waits for one, it is
        // looked for often, as each millisecond here is one the players lose.
        co_await clock_.after(owed ? 2 : 10);
    }
    // The host's clock starts now: it limits the answers from here on.
    clipsout_ = false;
    // Whoever has not taken the question by now would only hold up the others; the others
    // start now.
    for (int k = 1; k <= 4; ++k)
        if (!connslots[k].sendcomplete)
            dropunsent(k);
    sendcloses();
}

coro::Task<> GameServer::sendanswers() {
    return sendresults(MessageKind::klseantw);
}

coro::Task<> GameServer::sendend() {
    running_ = false;
    return sendresults(MessageKind::klseeind);
}

coro::Task<> GameServer::sendtriviaresults() {
    return sendresults(MessageKind::klseant2);
}

void GameServer::sendcoloured(MessageKind kind, const QString& line) {
    const QByteArray message = colouredchatmessage(kind, line);
    for (int k = 1; k <= 4; ++k)
        if (inuse(k))
            send(k, message);
}

coro::Task<> GameServer::sendresults(MessageKind kind) {
    const QByteArray message = resultmessage(kind, game_);
    ++resultsout_;
    for (int a = 1; a <= 4; ++a) {
        if (game_.players[static_cast<std::size_t>(a)].slot != 0 && inuse(a) &&
            connslots[a].inquestion == one) {
            send(a, message);
            co_await clock_.after(100);
        }
    }
    --resultsout_;
}

void GameServer::sendregistration(const QString& name, int k, int country) {
    const QByteArray message = registrationmessage(name, k, country);
    for (int i = 1; i <= 4; ++i)
        if (inuse(i))
            send(i, message);
}

void GameServer::sendchat(const QString& line) {
    if (ServerView* v = view())
        v->addchatline(line);
    const QByteArray message = chatmessage(line);
    for (int k = 1; k <= 4; ++k)
        if (inuse(k))
            send(k, message);
}

void GameServer::sendchatto(int k, const QString& line) {
    if (k >= 1 && k <= 4 && inuse(k))
        send(k, chatmessage(line));
}

// Once per hosted game: leaving the game window stops the server in more than one step.
void GameServer::sendstop() {
    if (std::exchange(stopped_, true))
        return;
    const QByteArray message = stopmessage();
    for (int k = 1; k <= 4; ++k)
        if (inuse(k))
            send(k, message);
}

// ---- Answers --------------------------------------------------------------------------

// One answer per registered player and question, from a connection that was sent the
// question: from the moment its clip has gone (the host may still be waiting for the
// others) until the host's clock ends.
void GameServer::receiveanswer(const QString& answer, const QString& clock, int k) {
    if (k < 1 || k > 4 || connslots[k].inquestion != one || !links_[k].counted ||
        links_[k].answered || game_.roundtype != QLatin1String("music"))
        return;
    ServerView* v = view();
    const bool early = clipsout_ && clipgone(k);
    if (!v || (!early && !v->questionrunning()))
        return;
    const std::optional<int> chosen = parsewhole(answer, 1, 4);
    const std::optional<int> seconds =
        parsewhole(clock, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!chosen || !seconds)
        return;
    const int answertime = parsewhole(game_.answertimetext, 0, maxanswertime).value_or(0);
    // The player's own clock is whole until the host's starts; after that it is never
    // taken as further than the host's (less the allowance for the way here).
    const int limit =
        early ? answertime : std::clamp(v->secondsleft() + answerallowance, 0, answertime);
    links_[k].answered = true;
    v->answerreceived(k, *chosen, std::clamp(*seconds, 0, limit));
}

bool GameServer::linetaken(int k) {
    Link& link = links_[k];
    const std::uint32_t t = now();
    // The allowance is full again at linesfree; each line puts that one interval later.
    std::uint32_t full = link.linesfree.value_or(t);
    if (late(t, full))
        full = t;
    if (full - t > static_cast<std::uint32_t>((chatburst - 1) * chatintervalms)) {
        if (!std::exchange(link.floodtold, true))
            sendchatto(k, floodline());
        return false;
    }
    link.linesfree = full + chatintervalms;
    link.floodtold = false;
    return true;
}

// ---- Sweeps ---------------------------------------------------------------------------

// Registered players are counted; a closed connection that never registered goes either way.
void GameServer::checkplayercount() {
    int count = 0;
    for (int k = 1; k <= 4; ++k) {
        if (!server[k] || !links_[k].counted)
            continue;
        const QAbstractSocket::SocketState state = server[k]->state();
        if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState ||
            state == QAbstractSocket::HostLookupState)
            ++count;
    }
    const bool differs = count != game_.clientcount;
    for (int i = 1; i <= 4; ++i) {
        if (inuse(i) || (!differs && links_[i].counted))
            continue;
        const QString number = QString::number(i);
        for (int n = 1; n <= 4; ++n) {
            if (connslots[n].connnumber == number) {
                dropplayer(i, {PlayerCount::Change::counted, count});
                break;
            }
        }
    }
}

bool GameServer::sweepwaiting() {
    for (int i = 1; i <= 4; ++i) {
        if (connslots[i].connnumber != zero && !inuse(i) && !kept_[i]) {
            dropplayer(i, {PlayerCount::Change::left, 0});
            return true;
        }
    }
    return false;
}
