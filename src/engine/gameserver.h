#pragma once

#include "core/coro.h"
#include "core/framer.h"
#include "core/wire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class ClockTimer;
class QTcpServer;
class QTcpSocket;
class ServerView;
struct GameState;

// One entry per player connection 1..4.
struct ConnSlot {
    QString inquestion = QStringLiteral("0"); // "1": was sent the current question
    QString connnumber = QStringLiteral("0"); // "0": free
    bool sendcomplete = true;
};

// What the host chose for its game, beyond the game state.
struct ServerSettings {
    // Players who may join (the lobby offers 2..5; at most 4 connections exist).
    int maxplayers = 4;
    // The host's country, sent to every player that joins.
    int hostcountry = 0;
    // How long the game waits for one player's connection to take a question (or anything
    // else sent to it): a player whose connection has not taken it by then is dropped. The
    // others' answers count meanwhile, so this is all that one slow reader costs them.
    int sendboundms = 5000;
    // How long a new connection has to register: it is closed when it has not by then.
    int registerboundms = 5000;
};

// How the directory's player count of this server changes.
struct PlayerCount {
    enum class Change : std::uint8_t {
        joined,  // one more
        left,    // one less
        counted, // the connections counted: `count`
    };
    Change change = Change::joined;
    int count = 0;
};

// The host's side of a game: the listening socket and the four player connections.
// Connection k carries player k of the game state. It reaches the game window through a
// ServerView and the server directory through the lobby's directory update.
//
// Only registered players count: toward the maximum, in clientcount and in the directory.
// A connection that has not registered yet takes a connection slot only until a newcomer
// needs it, and never longer than the register bound.
//
// From "Start!" to the end of the game, the slot of a registered player whose connection
// breaks is kept for it, with its score: the player is away. The slot counts as taken, and
// is given back only to a connection that registers with the same name from the same
// address (the server cannot check an account): that connection moves into the slot. A
// name that is playing on a connection still open is not let in a second time.
class GameServer : public QObject {
    Q_OBJECT
  public:
    GameServer(GameState& game, Clock& clock, ServerSettings settings = {});
    ~GameServer() override;

    void setsettings(const ServerSettings& settings) { settings_ = settings; }
    const ServerSettings& settings() const { return settings_; }
    // How the server finds the game window: asked anew each time, as the window may
    // close at any wait. Null: nothing is shown and no question runs.
    void setview(std::function<ServerView*()> finder) { viewfinder_ = std::move(finder); }
    // Carries out a change of the directory's player count (errors are the lobby's).
    void setdirectory(std::function<void(const PlayerCount&)> update) {
        directory_ = std::move(update);
    }

    // Starts listening on a port; false (with the reason in error()) when it cannot.
    bool listen(quint16 port);
    void closelistener();
    bool listening() const;
    quint16 port() const;
    QString error() const { return error_; }

    // Hosting: no players, every connection closed and free, no slot kept.
    void resetslots();
    // "Start!": from now until sendend, the slots of players whose connections break are
    // kept for them.
    void begingame();
    // The player of slot k (1..4) is away: its connection broke during the game.
    bool away(int k) const { return k >= 1 && k <= 4 && kept_[k]; }
    // Connection k (1..4) is open and its peer has not closed it.
    bool inuse(int k) const;
    // Results are still to go out, or bytes for an open connection are still waiting to be
    // written.
    bool unsent() const;
    // What arrived on connection k (1..4): cut by its framer, every piece handled in
    // order; a connection whose framer failed is closed. The socket's reads come here.
    void feed(int k, const QByteArray& bytes);

    // Sends klsekik1 to player k and closes its connection; the next sweep drops it.
    void kickplayer(int k);
    // klsekeuz to every connection in use (connections waiting to be taken first), which
    // then take part in the question; the players of closed connections are dropped.
    void sendchoices();
    // klsetriv to every connection in use, which then take part in the question; the
    // players of closed connections are dropped.
    void sendtrivia(const TriviaMessage& trivia, QChar separator);
    // The clip in clipfile to every connection taking part, klseopen and the clip as one
    // write each; its klseclos waits for waitsendcomplete. Only a clip of exactly the
    // game's clip size is sent (the players take it by that length); false, sending
    // nothing, for any other.
    bool sendsong(const QString& clipfile);
    // Waits, with events running, until every connection has taken what was sent to it, at
    // most the send bound; a player whose connection has not is dropped. A clip's klseclos goes to
    // the players when every clip has arrived (the player's machine has acknowledged it),
    // timed so that all start together with the host (starttogether); a player whose clip is still
    // on its way slowstartms after the last of the others' does not hold them: its klseclos follows
    // its clip, and it is dropped when that has not gone within the send bound. A player's answer
    // counts from the moment its klseclos has gone, also during this wait.
    coro::Task<> waitsendcomplete();
    // How long the others wait for a slow player's clip after their own have arrived.
    static constexpr int slowstartms = 1000;
    // The longest way to a player the start makes up for; a longer one is a player who
    // answered its welcome late, not a far one.
    static constexpr std::uint32_t maxonewayms = 100;
    // A music answer of player k: the answer 1..4 and the seconds left on its clock. It
    // scores no more than the host's clock had left when it came, plus answerallowance;
    // before the host's clock starts, no more than the answer time.
    void receiveanswer(const QString& answer, const QString& clock, int k);
    // The results to every registered player taking part, 100 ms apart.
    coro::Task<> sendanswers();
    // The final results, as sendanswers sends them; the game is over, no slot is kept
    // any more for a player who leaves.
    coro::Task<> sendend();
    // The results of a trivia question (klseant2), as sendanswers sends them.
    coro::Task<> sendtriviaresults();
    // A coloured line (klsecha2, klsecha3 or klsecha4) to every connection in use.
    void sendcoloured(MessageKind kind, const QString& line);
    void sendregistration(const QString& name, int k, int country);
    // A chat line shown here and sent to every connection in use.
    void sendchat(const QString& line);
    // A chat line for player k alone (not shown here).
    void sendchatto(int k, const QString& line);
    // Tells every connection in use that the server stops; once, until the next hosting
    // (resetslots).
    void sendstop();
    // Drops the players whose connections have closed, when the count differs.
    void checkplayercount();
    // The sweep while the host waits for players: drops the player of the first closed
    // connection; true when it dropped one.
    bool sweepwaiting();

    // The longest name and chat line taken from a player; longer names are refused,
    // longer chat lines cut.
    static constexpr int maxnamelength = 255;
    static constexpr int maxchatlength = 1000;
    // Seconds a remote answer may claim beyond the host's clock: a player's clock starts
    // when its clip has arrived and its answer takes a while to come back, so an honest
    // clock may lag the host's by up to this.
    static constexpr int answerallowance = 1;
    // The lines (chat, trivia answers) one player may send: chatburst at once, then one
    // every chatintervalms; the rest are dropped, and the sender is told once.
    static constexpr int chatburst = 10;
    static constexpr int chatintervalms = 400;
    // What a player whose lines are dropped is told.
    static QString floodline() {
        return QStringLiteral("[system] you are sending too many lines: some were not passed on");
    }
    // Text thrown away from one connection (it is not speaking the protocol) before the
    // connection is closed; and how often the overflow line is shown for it.
    static constexpr qint64 garbagebound = Framer::textbound;
    static constexpr int overflowintervalms = 10000;
    // What a player's connection may hold unsent before it is closed.
    static constexpr qint64 queuebound = 2 * maxclipbytes;

    std::array<ConnSlot, 5> connslots{}; // 1..4
    std::array<QTcpSocket*, 5> server{}; // 1..4: the player connections

  private:
    // What the server keeps of one connection beside its socket.
    struct Link {
        std::unique_ptr<Framer> framer;
        unsigned generation = 0; // changes whenever the connection is replaced or freed
        std::optional<std::uint32_t> registerby; // not yet registered: closed at this time
        // Let in only as a player coming back to a kept slot: refused if it is not one.
        bool comingback = false;
        bool counted = false;  // a registered player: counts in clientcount and the directory
        bool answered = false; // has answered the current question
        bool closed = false;   // closed by this server or by an error
        qint64 dropped = 0;    // bytes of text thrown away
        std::optional<std::uint32_t> overflowshown;
        qint64 queued = 0;                      // bytes handed to the socket
        qint64 written = 0;                     // of those, the bytes the system has taken
        std::optional<qint64> clipend;          // queued up to the current question's klseclos
        bool closeowed = false;                 // its clip is sent, its klseclos is not yet
        bool through = false;                   // its clip has arrived (acknowledged)
        std::optional<std::uint32_t> welcomed;  // klsestar sent, klcluser not yet back
        std::uint32_t oneway = 0;               // ms a message takes to reach this player
        std::optional<std::uint32_t> clipby;    // a late clip not gone by then: dropped
        std::optional<std::uint32_t> linesfree; // when the player's line allowance is full
        bool floodtold = false;                 // told that its lines are dropped
    };

    void acceptplayers();
    void adopt(int k, QTcpSocket* socket);
    void receive(QTcpSocket* socket);
    void handle(int k, const Piece& piece);
    void registerplayer(int k, const QStringList& fields);
    // Whether a line of player k may go on (the flood limit); tells it once when not.
    bool linetaken(int k);
    // The name is someone's in this game: the host's, or a player's on an open connection
    // other than k.
    bool nameplaying(int k, const QString& name) const;
    // The clip of the current question has gone out on connection k.
    bool clipgone(int k) const;
    // Connection k's peer has acknowledged everything sent to it.
    bool acknowledged(int k) const;
    // The klseclos owed, written at once: those of the players whose clips have arrived
    // and whose way takes at least before ms, and of those whose clips have not.
    void sendcloses(std::uint32_t before = 0);
    // The klseclos owed, each so that it arrives when the one with the longest way does;
    // ends then, when the host starts its own clip.
    coro::Task<> starttogether();
    // Connection k did not take the question in time: closed, its player dropped.
    void dropunsent(int k);
    // Room for a new connection when every connection slot is taken: closes the oldest
    // that has not registered and is not waiting for a kept slot. 0: none.
    int makeroom();
    // Player k has registered, or is back in its kept slot: it counts from now, here and
    // in the directory.
    void countin(int k);
    int keptcount() const;
    // The kept slot whose player a first registration with this name from this address
    // is. 0: none.
    int returningslot(const QString& name, const QHostAddress& from) const;
    // Moves connection k into slot j, whose player it is, and tells everybody.
    void rejoin(int k, int j, int country);
    // Keeps the slot of the player of connection k, whose connection broke; false when
    // there is nothing to keep (no game, no registered player).
    bool keep(int k);
    // What a new connection is told beside its own registration: an empty slot 0 when the
    // host does not play, and the players who are away.
    void tellnewcomer(int k);
    void dropped(int k, qint64 bytes);
    void socketerror(QTcpSocket* socket);
    void closeconnection(int k);
    void retire(QTcpSocket* socket);
    void dropplayer(int k, const PlayerCount& statement);
    void housekeeping();
    void send(int k, const QByteArray& bytes);
    coro::Task<> sendresults(MessageKind kind);
    // Every connection in use takes part in the coming question and is sent its message
    // (made for its player number); the players of closed connections are dropped.
    void sendquestion(const std::function<QByteArray(int playernumber)>& message);
    int slotof(const QTcpSocket* socket) const;
    std::uint32_t now() const;
    ServerView* view() const;
    void directory(const PlayerCount& update);

    GameState& game_;
    Clock& clock_;
    ServerSettings settings_;
    std::function<ServerView*()> viewfinder_;
    std::function<void(const PlayerCount&)> directory_;
    QTcpServer* listener_;
    QString error_;
    std::array<Link, 5> links_{};
    unsigned generations_ = 0;
    bool stopped_ = false;
    bool running_ = false;               // between begingame and sendend
    int resultsout_ = 0;                 // results on their way, one player after another
    bool clipsout_ = false;              // from sendsong until the host's clock starts
    std::array<bool, 5> kept_{};         // 1..4: the slot is kept for its away player
    std::array<QHostAddress, 5> from_{}; // 1..4: where the slot's player connected from
    // Closed connections that still hand over their last message (a kick).
    struct Lingering {
        QPointer<QTcpSocket> socket;
        std::uint32_t until = 0;
    };
    std::vector<Lingering> lingering_;
    ClockTimer* housekeeping_;
};
