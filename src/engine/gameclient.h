#pragma once

#include "core/framer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class ClientView;
class Clock;
class ClockTimer;
struct GameState;
class QTcpSocket;

// What the game client needs to know of its player and its program.
struct ClientSettings {
    QString programfolder; // the received clip is written here as "temp.mp3"
    QString loginname;     // loggedinuser: the name sent with klcluser
    int countrynumber = 0; // usercountrynumber
};

// A player's side of a networked game: one connection to a game server, the dispatcher
// of what the server sends, and the messages a player sends. It writes the game state
// and shows everything through the game window's ClientView.
class GameClient : public QObject {
    Q_OBJECT
  public:
    enum class End : std::uint8_t {
        kicked,  // klsekik1
        stopped, // klsestop
        failed,  // the connection could not be made or broke with an error
        lost,    // the connection broke during a game: the game can be joined again
    };

    GameClient(GameState& game, Clock& clock, ClientSettings settings, QObject* parent = nullptr);
    ~GameClient() override;

    // How long the server may say nothing while it owes the player something: the welcome
    // (klsestar) after connecting, and the rest of a clip between klseopen and klseclos.
    // A silent server is taken for one that is gone; a little longer than the chat line
    // waits for a clip (Form1::chatwaitms rounds), so that line still goes first.
    static constexpr int silenceboundms = 15000;

    void setsettings(ClientSettings settings) { settings_ = std::move(settings); }
    const ClientSettings& settings() const { return settings_; }
    // How the client finds the game window: asked anew for every message, as the window
    // may close at any wait. Null: nothing to show.
    void setview(std::function<ClientView*()> finder) { viewfinder_ = std::move(finder); }

    // Closes any earlier connection and starts connecting to host at port; the result
    // comes later (klsestar, or ended(failed)). False when the attempt cannot start.
    bool clientconnect(const QString& host, quint16 port);
    // Closes the connection; nothing more is dispatched from it.
    void close();
    // Connecting or connected.
    bool active() const;
    bool connected() const;
    // The server of this connection (or of the last one) has welcomed the player: a join
    // that failed before never got that far.
    bool welcomed() const { return welcomed_; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }

    // klcluser with the settings' login name and country number.
    void clientsendsname();
    // klclchat; false when not connected (nothing is sent).
    bool clientsendchat(const QString& line);
    // klcltriv: a typed line and the seconds left; false when not connected.
    bool clientsendtrivia(const QString& text, double timeleft);
    // klclantw; false when not connected (nothing is sent).
    bool clientsendanswer(int answer, int secondsleft);

    // The dispatcher: one piece that the framer cut off the connection.
    void geefincomingdoor(const Piece& piece);

    // The answer choices 1..4 of the coming music question (klsekeuz).
    const std::array<QString, 5>& clientchoices() const { return clientchoices_; }
    // This client's player number as the server last named it (klseregi, klsekeuz).
    const QString& myplayernr() const { return myplayernr_; }
    // The number the server gave the last music question (klsekeuz) of this connection.
    const QString& musicquestion() const { return musicquestion_; }
    bool receivingsong() const { return receivingsong_; }
    // What has arrived of the clip being received.
    const QByteArray& songbuffer() const { return songbuffer_; }
    // The file the received clip is written to.
    QString tempfile() const;

  signals:
    // The connection ended by the server's word or an error; the window has been told.
    void ended(GameClient::End reason);

  private:
    void onreadyread();
    void onerror(QAbstractSocket::SocketError error);
    void fail();
    void lose();
    // The server owes the player something from now on: it must not stay silent longer
    // than the bound (restarted by every arrival while a clip comes in).
    void awaitserver();
    void onsilence();
    bool send(const QByteArray& bytes);
    ClientView* view() const;
    void writesong();
    // The clip received so far to "temp.mp3"; false when it could not be written.
    bool writeclip();

    GameState& game_;
    Clock& clock_;
    ClientSettings settings_;
    std::function<ClientView*()> viewfinder_;
    QTcpSocket* client_;
    ClockTimer* silence_;
    std::unique_ptr<Framer> framer_;
    QString host_;
    quint16 port_ = 0;
    // Counts connections: a handler that waited checks that its connection is still
    // the current one before it goes on.
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    // This connection was welcomed by its server (klsestar), and its game has not ended
    // (klseeind): losing it now loses a game that can be joined again.
    bool welcomed_ = false;
    bool finished_ = false;

    bool receivingsong_ = false;
    QByteArray songbuffer_;
    bool clipready_ = false;  // the whole clip came and is on file before its klseclos
    bool connecting_ = false; // inside connectToHost
    std::array<QString, 5> clientchoices_{}; // 1..4
    QString myplayernr_;
    QString musicquestion_;
};
