/*
 * Runs the host's side of a game over TCP: one listening socket and up to four player sockets in
 * slots 1..4, with entry 0 of each array unused. send clears a slot's sendcomplete flag, and
 * waitsendcomplete sets it again once that socket has nothing left to write. sendchoices records
 * in inquestion which slots got the current question, and sendsong and sendresults reach only
 * those slots, so it must run first for each question.
 */
#include "gameserver.h"

#include "app/app.h"
#include "net/wire.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

GameServer::GameServer(App& app) : app_(app), listener_(new QTcpServer(this)) {}

GameServer::~GameServer() = default;

// Any earlier listener is closed first, so a second call moves to the new port; on failure the
// reason stays in error_ until a later successful listen clears it.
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

void GameServer::resetslots() {
    app_.game().clientcount = 0;
    for (int k = 1; k <= 4; ++k) {
        // abort drops the connection without flushing pending data, and deleteLater defers
        // destruction to the event loop.
        if (server[k]) {
            server[k]->abort();
            server[k]->deleteLater();
            server[k] = nullptr;
        }
        connslots[k].connnumber = QStringLiteral("0");
        connslots[k].sendcomplete = true;
    }
}

bool GameServer::inuse(int k) const {
    // The range test comes first, so server[k] is never read for k outside 1..4.
    return k >= 1 && k <= 4 && server[k] && server[k]->state() == QAbstractSocket::ConnectedState;
}

void GameServer::send(int k, const QByteArray& bytes) {
    if (!inuse(k)) {
        connslots[k].sendcomplete = true;
        return;
    }
    connslots[k].sendcomplete = false;
    server[k]->write(bytes);
    app_.clock().pauseevents(0);
}

void GameServer::kickplayer(int k) {
    if (!inuse(k))
        return;
    // disconnectFromHost, unlike abort, lets the socket finish writing queued data before it
    // closes, so the kick message still reaches the player.
    send(k, "klsekik1|klsekik1einde");
    app_.clock().pauseevents(0);
    server[k]->disconnectFromHost();
}

void GameServer::sendchoices() {
    GameState& game = app_.game();
    for (int k = 1; k <= 4; ++k) {
        // A slot not in use gets inquestion "0", which keeps sendsong and sendresults from sending
        // it anything for this question; each client also receives questionnumber + 1 and its own
        // slot number k.
        if (!inuse(k)) {
            connslots[k].inquestion = QStringLiteral("0");
            continue;
        }
        connslots[k].inquestion = QStringLiteral("1");
        send(k,
             wiremessage("klsekeuz", {game.choicetexts[1], game.choicetexts[2], game.choicetexts[3],
                                      game.choicetexts[4], QString::number(game.questionnumber + 1),
                                      QString::number(k)}));
    }
    checkplayercount();
}

void GameServer::sendsong(const QString& clipfile) {
    QFile file(clipfile);
    // A clip that cannot be opened goes out as an empty body, so clients still get the open and
    // close markers.
    const QByteArray clip = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    for (int k = 1; k <= 4; ++k) {
        if (inuse(k) && connslots[k].inquestion == QLatin1String("1")) {
            send(k, "klseopen|klseopeneinde");
            send(k, clip);
            send(k, "klseclos|klsecloseinde");
        } else {
            connslots[k].sendcomplete = true;
        }
    }
}

void GameServer::waitsendcomplete() {
    // A player whose connection takes no data must not hold up the game for ever: the
    // bound is real time on the program's clock, however the waits are cut.
    constexpr std::uint32_t limitms = 30000;
    Clock& clock = app_.clock();
    const std::uint32_t start = clock.timegettime();
    // A slot counts as done when it has no socket or nothing left to write. If socket 2 still
    // holds bytes after 30000 ms, the loop gives up, and the pass below marks every slot complete
    // anyway.
    for (;;) {
        bool complete = true;
        for (int k = 1; k <= 4; ++k) {
            if (!server[k] || server[k]->bytesToWrite() == 0)
                connslots[k].sendcomplete = true;
            complete = complete && connslots[k].sendcomplete;
        }
        if (complete || clock.timegettime() - start >= limitms)
            break;
        clock.pauseevents(10);
    }
    for (int k = 1; k <= 4; ++k)
        connslots[k].sendcomplete = true;
}

void GameServer::sendanswers() {
    sendresults("klseantw", true);
}

void GameServer::sendend() {
    sendresults("klseeind", false);
}

void GameServer::sendchat(const QString& line) {
    const QByteArray message = wiremessage("klsechat", {chatescape(line)});
    for (int k = 1; k <= 4; ++k)
        if (inuse(k))
            send(k, message);
}

void GameServer::sendstop() {
    const QByteArray message = wiremessage("klsestop", {QString()});
    for (int k = 1; k <= 4; ++k)
        if (inuse(k))
            send(k, message);
}

// The results go to every registered player who took part in the question, paced.
void GameServer::sendresults(const char* tag, bool withcountry) {
    const QByteArray message = resultmessage(tag, app_.game(), withcountry);
    for (int k = 1; k <= 4; ++k) {
        if (app_.game().players[k].slot != 0 && inuse(k) &&
            connslots[k].inquestion == QLatin1String("1")) {
            send(k, message);
            app_.clock().pauseevents(100);
        }
    }
}

void GameServer::checkplayercount() {
    for (int k = 1; k <= 4; ++k)
        if (connslots[k].connnumber != QLatin1String("0") && !inuse(k))
            dropplayer(k);
}

void GameServer::dropplayer(int k) {
    // Resetting connnumber to "0" means checkplayercount drops a slot only once, so clientcount
    // falls by exactly one for each lost player.
    connslots[k].connnumber = QStringLiteral("0");
    Player& p = app_.game().players[k];
    p = Player{};
    app_.game().clientcount = static_cast<std::int16_t>(app_.game().clientcount - 1);
}
