#include "gameclient.h"

#include "core/gamestate.h"
#include "core/presence.h"
#include "engine/clientview.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTcpSocket>
#include <limits>
#include <utility>

namespace {

constexpr int lowest16 = std::numeric_limits<std::int16_t>::min();
constexpr int highest16 = std::numeric_limits<std::int16_t>::max();
// What the socket holds before it stops reading: a server that floods waits for the game.
constexpr qint64 readbuffer = 1024 * 1024;

} // namespace

GameClient::GameClient(GameState& game, Clock& clock, ClientSettings settings, QObject* parent)
    : QObject(parent), game_(game), clock_(clock), settings_(std::move(settings)),
      client_(new QTcpSocket(this)), silence_(new ClockTimer(clock, silenceboundms, this)),
      framer_(std::make_unique<Framer>(Role::client)) {
    client_->setReadBufferSize(readbuffer);
    connect(client_, &QTcpSocket::readyRead, this, &GameClient::onreadyread);
    connect(client_, &QTcpSocket::errorOccurred, this, &GameClient::onerror);
    connect(silence_, &ClockTimer::tick, this, &GameClient::onsilence);
}

GameClient::~GameClient() {
    // Closing while the program ends tells nobody anything.
    client_->disconnect(this);
    client_->abort();
}

bool GameClient::writeclip() {
    QFile::remove(tempfile());
    QFile file(tempfile());
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(songbuffer_) == songbuffer_.size();
    file.close();
    return written;
}

QString GameClient::tempfile() const {
    return QDir(settings_.programfolder).filePath(QStringLiteral("temp.mp3"));
}

ClientView* GameClient::view() const {
    return viewfinder_ ? viewfinder_() : nullptr;
}

bool GameClient::clientconnect(const QString& host, quint16 port) {
    if (host.isEmpty())
        return false;
    close();
    host_ = host;
    port_ = port;
    welcomed_ = finished_ = false;
    musicquestion_.clear();
    // A connection that cannot even start fails here, and the caller tells the player.
    connecting_ = true;
    client_->connectToHost(host, port);
    connecting_ = false;
    // A host that takes the connection but never welcomes the player (stopped, or its
    // network gone) is not waited for without end.
    awaitserver();
    return client_->state() != QAbstractSocket::UnconnectedState;
}

void GameClient::close() {
    ++generation_;
    silence_->setenabled(false);
    client_->abort();
    // A new connection starts with nothing half-received.
    framer_ = std::make_unique<Framer>(Role::client);
    receivingsong_ = false;
    songbuffer_.clear();
}

bool GameClient::active() const {
    return client_->state() != QAbstractSocket::UnconnectedState &&
           client_->state() != QAbstractSocket::ClosingState;
}

bool GameClient::connected() const {
    return client_->state() == QAbstractSocket::ConnectedState;
}

bool GameClient::send(const QByteArray& bytes) {
    if (!connected())
        return false;
    client_->write(bytes);
    return true;
}

void GameClient::clientsendsname() {
    send(usermessage(settings_.loginname, settings_.countrynumber));
}

bool GameClient::clientsendchat(const QString& line) {
    return send(clientchatmessage(line));
}

bool GameClient::clientsendtrivia(const QString& text, double timeleft) {
    // A "|" would end the line early at the host.
    QString line = text;
    line.replace(QLatin1Char('|'), QLatin1Char('/'));
    return send(triviaanswermessage(
        line, timeleft,
        game_.decimalseparator.isEmpty() ? QChar(u'.') : game_.decimalseparator.at(0)));
}

bool GameClient::clientsendanswer(int answer, int secondsleft) {
    return send(answermessage(answer, secondsleft));
}

// Every arrival goes through the framer; each piece is dispatched in order. A handler
// that waits lets events run, and data that comes meanwhile is read by this loop after
// it, not by a second loop in the middle of the first.
void GameClient::onreadyread() {
    if (reading_)
        return;
    reading_ = true;
    const std::uint64_t generation = generation_;
    // A clip that keeps coming is a server that is still there.
    if (receivingsong_ && client_->bytesAvailable() > 0)
        awaitserver();
    while (generation == generation_ && client_->bytesAvailable() > 0) {
        const QList<Piece> pieces = framer_->feed(client_->readAll());
        for (const Piece& piece : pieces) {
            geefincomingdoor(piece);
            if (generation != generation_)
                break;
        }
        if (generation != generation_)
            break;
        if (framer_->failed()) {
            // The server sent more than a message can hold without ending it.
            fail();
            break;
        }
        if (framer_->receivingclip())
            if (ClientView* v = view())
                v->clipprogress(framer_->clipreceived());
    }
    reading_ = false;
    // A new connection made during a wait may have data that no signal announces again.
    if (client_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &GameClient::onreadyread, Qt::QueuedConnection);
}

void GameClient::onerror(QAbstractSocket::SocketError error) {
    if (connecting_)
        return;
    // During a game, a connection that breaks (the server gone, or the network) is lost:
    // the player may join again and find its slot kept.
    if (welcomed_ && !finished_) {
        lose();
        return;
    }
    // After the end of the game, a server that closes the connection without a word is
    // noticed when the player next chats. Before its welcome, the server has refused the
    // player (a full game): the join failed.
    if (error == QAbstractSocket::RemoteHostClosedError && finished_)
        return;
    fail();
}

void GameClient::awaitserver() {
    silence_->setenabled(false);
    silence_->setenabled(true);
}

void GameClient::onsilence() {
    silence_->setenabled(false);
    if (!welcomed_)
        fail();
    else if (!finished_)
        lose();
    else
        close();
}

void GameClient::lose() {
    close();
    if (ClientView* v = view())
        v->connectionlost();
    emit ended(End::lost);
}

void GameClient::fail() {
    close();
    if (ClientView* v = view())
        v->connectionfailed();
    emit ended(End::failed);
}

void GameClient::geefincomingdoor(const Piece& piece) {
    ClientView* v = view();
    if (piece.type == Piece::Type::dropped) {
        if (v)
            v->showchatline(overflowtext(Role::client));
        return;
    }
    if (piece.type == Piece::Type::clip) {
        // Song data counts only between klseopen and klseclos.
        if (!receivingsong_)
            return;
        songbuffer_.append(piece.raw);
        if (v)
            v->clipprogress(songbuffer_.size());
        // The whole clip is here: it is written and made ready now, so that it starts at
        // once when klseclos comes.
        if (!clipready_ && framer_->clipbytes() > 0 && songbuffer_.size() == framer_->clipbytes() &&
            writeclip()) {
            clipready_ = true;
            if (ClientView* now = view())
                now->clipready(tempfile());
        }
        return;
    }
    const QStringList& f = piece.fields;
    switch (piece.kind) {
    case MessageKind::klsekik1:
        close();
        if (v)
            v->clientgetskicked();
        emit ended(End::kicked);
        return;
    case MessageKind::klsechat: {
        const QString line = chatunescape(f[0]);
        if (!v)
            return;
        v->showchatline(line);
        if (const std::optional<Presence> presence = parsepresence(line))
            v->showaway(presence->player, presence->away);
        return;
    }
    case MessageKind::klsecha2:
        if (v)
            v->showcolouredline(f[0], ChatColour::found);
        return;
    case MessageKind::klsecha3:
        if (v)
            v->showcolouredline(f[0], ChatColour::revealed);
        return;
    case MessageKind::klsecha4:
        // No record: the announcement is empty, and shows no empty line.
        if (v && !f[0].isEmpty())
            v->showcolouredline(f[0], ChatColour::record);
        return;
    case MessageKind::klseantw:
        for (int p = 0; p <= 4; ++p) {
            const std::optional<PlayerEntry> entry = parseplayerentry(f[p], true);
            // The window may close while the results are shown.
            v = view();
            if (entry && v)
                v->alleantwoorden(*entry, p);
        }
        return;
    case MessageKind::klseeind: {
        std::array<std::optional<PlayerEntry>, 5> entries;
        for (int p = 0; p <= 4; ++p)
            entries[static_cast<std::size_t>(p)] = parseplayerentry(f[p], false);
        finished_ = true;
        if (v)
            v->showendresults(entries);
        return;
    }
    case MessageKind::klsestar: {
        welcomed_ = true;
        silence_->setenabled(false);
        // The clip size follows from the answer time; a time no clip can have is not taken.
        const std::optional<qint64> clip = clipbytesfor(f[0]);
        if (clip) {
            game_.serveranswertime = f[0];
            game_.answertimetext = game_.serveranswertime;
        }
        const int country = parsewhole(f[1], lowest16, highest16).value_or(0);
        // The reply goes first: the host times the way here by it.
        clientsendsname();
        if (v)
            v->showhost(country, clip.value_or(0));
        return;
    }
    case MessageKind::klsekeuz:
        game_.roundtype = QStringLiteral("music");
        for (int i = 1; i <= 4; ++i)
            clientchoices_[static_cast<std::size_t>(i)] = f[i - 1];
        myplayernr_ = f[5];
        musicquestion_ = f[4];
        if (v)
            v->preparemusicquestion(f[4]);
        return;
    case MessageKind::klsestop:
        close();
        if (v)
            v->serverstopped();
        emit ended(End::stopped);
        return;
    case MessageKind::klseregi: {
        const std::optional<int> n = parsewhole(f[1], 0, 4);
        if (!n)
            return;
        Player& player = game_.players[static_cast<std::size_t>(*n)];
        player.name = f[0];
        player.country =
            static_cast<std::int16_t>(parsewhole(f[2], lowest16, highest16).value_or(0));
        myplayernr_ = f[1];
        if (v)
            v->showplayerflag(*n, player.name, player.country);
        return;
    }
    case MessageKind::klseopen:
        receivingsong_ = true;
        clipready_ = false;
        songbuffer_.clear();
        awaitserver();
        if (v)
            v->clipstarted();
        return;
    case MessageKind::klseclos:
        // A klseclos that ends no clip starts no question.
        if (!receivingsong_)
            return;
        writesong();
        return;
    case MessageKind::klsetriv: {
        const std::optional<TriviaMessage> trivia = parsetrivia(f);
        if (!trivia)
            return;
        game_.roundtype = QStringLiteral("trivia");
        game_.triviaquestionnr = trivia->questionnr;
        game_.triviaquestion = trivia->question;
        game_.triviaanswercount = static_cast<std::int16_t>(trivia->answercount);
        game_.triviamask = trivia->mask;
        game_.triviaposter = trivia->poster;
        game_.triviafastest = trivia->fastest;
        game_.triviafastesttime = trivia->fastesttime;
        game_.triviahint = trivia->hint;
        if (v)
            v->receivetrivia(*trivia);
        return;
    }
    case MessageKind::klseant2: {
        std::array<std::optional<PlayerEntry>, 5> entries;
        for (int p = 0; p <= 4; ++p)
            entries[static_cast<std::size_t>(p)] = parseplayerentry(f[p], true);
        if (v)
            v->showtriviaresults(entries);
        return;
    }
    default:
        return;
    }
}

void GameClient::writesong() {
    if (ClientView* v = view())
        v->clipended();
    receivingsong_ = false;
    silence_->setenabled(false);
    if (!std::exchange(clipready_, false))
        writeclip();
    songbuffer_.clear();
    if (ClientView* v = view())
        v->clipwritten();
}
