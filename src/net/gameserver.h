#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>

class App;
class QTcpServer;
class QTcpSocket;

// One entry per player connection 1..4.
struct ConnSlot {
    QString inquestion = QStringLiteral("0"); // "1": was sent the current question
    QString connnumber = QStringLiteral("0"); // "0": free
    bool sendcomplete = true;
};

// The host's side of a game: the listening socket and the four player connections.
class GameServer : public QObject {
    Q_OBJECT
  public:
    explicit GameServer(App& app);
    ~GameServer() override;

    // Starts listening on a port; false (with the reason in error()) when it cannot.
    bool listen(quint16 port);
    void closelistener();
    bool listening() const;
    quint16 port() const;
    QString error() const { return error_; }

    // Hosting: no players, every connection closed and free.
    void resetslots();
    // Connection k (1..4) is open and its peer has not closed it.
    bool inuse(int k) const;

    void kickplayer(int k);
    void sendchoices();
    void sendsong(const QString& clipfile);
    void waitsendcomplete();
    void sendanswers();
    void sendend();
    // A chat line to every connection in use.
    void sendchat(const QString& line);
    // Tells every connection in use that the server stops.
    void sendstop();
    void checkplayercount();

    std::array<ConnSlot, 5> connslots{}; // 1..4
    std::array<QTcpSocket*, 5> server{}; // 1..4: the player connections

  private:
    void send(int k, const QByteArray& bytes);
    void sendresults(const char* tag, bool withcountry);
    void dropplayer(int k);

    App& app_;
    QTcpServer* listener_;
    QString error_;
};
