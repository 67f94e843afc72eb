#pragma once

#include "core/countries.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class Clock;
class QTcpServer;
class QWebSocket;
struct GameState;

// Players on a phone: the host serves a page over HTTP and talks to it over a WebSocket on
// the same port. Each phone that joins plays through a player engine of its own (a game
// client, its round and its clock) connected to the host's game server on loopback, so the
// server sees one more player connection: it gives it a slot, counts it toward the maximum,
// scores its answers by its own clock and keeps its slot as it does a desktop player's.
//
// The page and the host speak JSON, one object per text message, "t" naming its kind.
// From the page:
//   {"t":"join","name":N,"token":T}  N: 1..maxnamelength characters; T: the token of an
//                                    earlier join of this page, or empty
//   {"t":"answer","choice":C}        C: 1..4, the current music question's answer
//   {"t":"line","text":X}            a typed line (1..maxlinelength characters): a chat
//                                    line, or during a trivia question an answer the host
//                                    checks
//   {"t":"ping","sent":P}            P: the page's clock; answered at once with a pong
//   {"t":"started","at":H,"wall":W}  the current question's clip started at H on the
//                                    host's clock (through the page's estimate of its
//                                    offset) and at W on the wall clock (ms since 1970)
// To the page:
//   {"t":"welcome","slot":K,"name":N,"token":T}  joined as player K; T brings it back
//   {"t":"refused","text":X}                     the join was not taken; the page may try again
//   {"t":"player","slot":K,"name":N,"phone":B}   player K (0..4) of the game; empty N: free
//   {"t":"question","number":Q,"choices":[4 texts]}
//   a binary message: the clip of that question, the bytes every player gets
//   {"t":"pong","sent":P,"host":H}               H: the host's clock as the ping came
//   {"t":"play","seconds":S,"start":H}           the question runs from H on the host's
//                                                clock: the clip plays from there, S to answer
//   {"t":"answered","choice":C}                  the answer went to the host
//   {"t":"result","slot":K,"name":N,"answer":A,"seconds":S,"total":P,"right":R}
//   {"t":"trivia","number":Q,"questionnr":N,"question":X,"poster":A,"mask":M,
//    "fastest":R,"fastesttime":T,"seconds":S,"start":H}  a trivia question runs from H;
//                                                         R empty: no record
//   {"t":"hint","mask":M}                        the mask gives way to the hint
//   {"t":"triviaresult","players":[{"slot":K,"name":N,"points":P,"total":P}...]}
//   {"t":"chat","text":X,"colour":C}           a line of the game's chat; C, when there:
//                                                found, revealed or record
//   {"t":"end","players":[{"slot":K,"name":N,"total":P}...]}
//   {"t":"gone","text":X}                        the game is over for this page
// Everything from a page is bounded: a message's size, how many it may send (a burst, then
// one per interval; a page that goes on sending is closed), the number of pages at once.
class PhoneServer : public QObject {
    Q_OBJECT
  public:
    // host: the host's game state (the names taken in this game).
    PhoneServer(GameState& host, Clock& clock, QObject* parent = nullptr);
    ~PhoneServer() override;

    // Serves the page and the WebSocket on port; the phones' players join the game server
    // listening on gameport of this machine. False (with the reason in error()) when the
    // port cannot be had.
    bool listen(quint16 port, quint16 gameport);
    void close();
    bool listening() const;
    quint16 port() const;
    QString error() const { return error_; }
    // The address a phone on this network types: this machine's first address on it.
    QString address() const;
    // The pages open now, joined or not.
    int pagecount() const { return static_cast<int>(pages_.size()); }
    // A page whose player plays has not been sent the game's final results yet.
    bool resultsowed() const;
    // The host's clock that pages set theirs by: milliseconds, to the microsecond, from
    // this server's making; steady, whatever the wall clock does.
    double hostms() const;

    // The country a phone player registers with: none of the country list, so that every
    // copy can tell a phone player by it.
    static constexpr int phonecountry = countrycount + 1;
    // A name on a phone: as long as a registration name may be.
    static constexpr int maxnamelength = 25;
    // The longest line a page may type, as on a desktop copy.
    static constexpr int maxlinelength = 255;
    // The longest chat line a page is sent, as the game server takes them.
    static constexpr int maxchatshown = 1000;
    // The largest message a page may send, in bytes.
    static constexpr int maxmessagebytes = 1024;
    // A page may send a burst of messages, then one every interval; beyond that they are
    // dropped, and after floodclose dropped ones the page is closed.
    static constexpr int burst = 10;
    static constexpr int intervalms = 200;
    static constexpr int floodclose = 50;
    // Pings are bounded apart, as many at once as a page sends when it opens and as a
    // question comes.
    static constexpr int pingburst = 10;
    // Pages open at once. A newcomer beyond them takes the place of the oldest page that has
    // not joined; when every page plays, it is closed at once.
    static constexpr int maxpages = 16;
    // The tokens kept for pages that joined; the oldest goes when a new one needs room.
    static constexpr int maxtokens = 64;

    // What a page is told when its join is not taken.
    static QString nametakentext() {
        return QStringLiteral(
            "This name is already playing in this game, please choose another one");
    }
    static QString namewrongtext() {
        return QStringLiteral("Your name must be 1 to 25 characters, without |");
    }
    static QString gamefulltext() { return QStringLiteral("The game is full"); }

  signals:
    // The page of slot said its clip started this much later than the host's start
    // moment, by its own estimate of the clocks' offset, and by the wall clocks (ms).
    void clipstartreported(int slot, double late, double walllate);

  private:
    class Page;
    class PageServer;
    struct Token {
        QString token;
        QString name;
    };

    void onwebsocket();
    void closepage(Page* page);
    // A join from page: a new player, or one coming back with its token.
    void join(Page* page, const QString& name, const QString& token);
    // The name is someone's in this game other than the player of token.
    bool nametaken(const QString& name, const QString& token) const;
    // The player of page has taken its slot as name: its token brings it back.
    void welcomed(Page* page, const QString& name);
    // Tells a page that has just joined who plays in this game.
    void tellplayers(Page* page) const;
    QString newtoken();
    const Token* findtoken(const QString& token) const;

    GameState& host_;
    Clock& clock_;
    QElapsedTimer since_;
    PageServer* http_ = nullptr;
    QTcpServer* listener_ = nullptr;
    QString error_;
    quint16 gameport_ = 0;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<Token> tokens_;
};
