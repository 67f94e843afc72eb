#include "engine/phones/phoneserver.h"

#include "core/floodlimit.h"
#include "core/gamestate.h"
#include "engine/clientround.h"
#include "engine/clientview.h"
#include "engine/gameclient.h"
#include "engine/hostround.h"
#include "engine/questionclock.h"
#include "platform/clock.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

QString jsontext(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A whole number in [low, high] from a page's JSON value; anything else is none.
std::optional<int> wholein(const QJsonValue& value, int low, int high) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!(d >= low && d <= high) || std::floor(d) != d)
        return std::nullopt;
    return static_cast<int>(d);
}

// A number a page gives for a moment: finite, and no further than a year from zero.
std::optional<double> finitein(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::fabs(d) > 1e13)
        return std::nullopt;
    return d;
}

// The wall clock in milliseconds since 1970, to the microsecond.
double wallms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool nameallowed(const QString& name) {
    if (name.isEmpty() || name.size() > PhoneServer::maxnamelength)
        return false;
    // The wire separates fields by '|': a name with one would not arrive whole.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('|') || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format;
    });
}

// A line from a page as it may go on the wire: bounded, one line, no field separator.
QString linetext(const QString& text) {
    QString line = text.left(PhoneServer::maxlinelength);
    for (QChar& c : line)
        if (c == QLatin1Char('|'))
            c = QLatin1Char('/');
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    return line.trimmed();
}

} // namespace

// The page at "/", nothing else; a request to become a WebSocket is left to the server's
// WebSocket side, untouched.
class PhoneServer::PageServer : public QAbstractHttpServer {
  public:
    PageServer(QByteArray page, QObject* parent)
        : QAbstractHttpServer(parent), page_(std::move(page)) {}

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) ==
            0)
            return true;
        if (request.method() != QHttpServerRequest::Method::Get || request.url().path() != "/")
            return false;
        makeResponder(request, socket).write(page_, QByteArrayLiteral("text/html; charset=utf-8"));
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

  private:
    QByteArray page_;
};

// One open page: its WebSocket, what it may still send, and once it has joined, its
// player's engine, which shows the game through this page.
class PhoneServer::Page : public QObject, public ClientView {
  private:
    // A phone's player engine, as a desktop copy has it without its window.
    struct Player : QObject {
        GameState game;
        QTemporaryDir folder;
        GameClient client;
        HostRound hostround{game};
        ClientRound round;
        Player(Clock& clock, const QString& name)
            : client(game, clock, {folder.path(), name, PhoneServer::phonecountry}),
              round(game, clock, hostround, client) {}
    };

  public:
    Page(PhoneServer& server, std::unique_ptr<QWebSocket> socket)
        : server_(server), socket_(std::move(socket)),
          flood_(PhoneServer::burst, PhoneServer::intervalms),
          pings_(PhoneServer::pingburst, PhoneServer::intervalms) {
        socket_->setMaxAllowedIncomingFrameSize(PhoneServer::maxmessagebytes);
        socket_->setMaxAllowedIncomingMessageSize(PhoneServer::maxmessagebytes);
        connect(socket_.get(), &QWebSocket::textMessageReceived, this, &Page::received);
        // A page sends nothing but text.
        connect(socket_.get(), &QWebSocket::binaryMessageReceived, this,
                [this] { server_.closepage(this); });
        connect(socket_.get(), &QWebSocket::disconnected, this,
                [this] { server_.closepage(this); });
    }
    ~Page() override {
        // Pages go from the event loop or as the server closes, never inside one of their
        // players' calls: the player goes at once.
        detachplayer();
        socket_->disconnect(this);
        socket_->abort();
    }

    bool playing() const { return player_ != nullptr; }
    bool resultsowed() const { return playing() && welcomed_ && !ended_; }
    const QString& token() const { return token_; }

    // The player of this page joins the game server as name; token brings it back.
    void startplayer(quint16 gameport, const QString& name, const QString& token) {
        player_ = std::make_unique<Player>(server_.clock_, name);
        name_ = name;
        token_ = token;
        welcomed_ = false;
        ended_ = false;
        player_->client.setview([this]() -> ClientView* { return this; });
        connect(&player_->client, &GameClient::ended, this, &Page::ended);
        // A question of one answer shows part of it late in its time, as on a desktop copy.
        connect(&player_->round.clock(), &QuestionClock::hintdue, this, [this] {
            sendjson({{"t", "hint"}, {"mask", player_->game.triviahint}});
        });
        if (!player_->folder.isValid() ||
            !player_->client.clientconnect(QStringLiteral("127.0.0.1"), gameport))
            refuse(PhoneServer::gamefulltext());
    }
    // The player leaves: its connection closes, and the server keeps or frees its slot.
    std::unique_ptr<Player> detachplayer() {
        if (player_) {
            player_->client.disconnect(this);
            player_->client.setview({});
            player_->client.close();
        }
        return std::move(player_);
    }
    void endplayer() {
        // Deleted later: this may run inside one of its own calls.
        if (std::unique_ptr<Player> player = detachplayer())
            player.release()->deleteLater();
    }

    void sendjson(const QJsonObject& object) { socket_->sendTextMessage(jsontext(object)); }
    void refuse(const QString& text) {
        endplayer();
        sendjson({{"t", "refused"}, {"text", text}});
    }

    // ClientView: what the player's engine shows.
    void showhost(int, qint64 clipbytes) override { clipbytes_ = clipbytes; }
    void showplayerflag(int n, const QString& name, int country) override {
        sendjson({{"t", "player"},
                  {"slot", n},
                  {"name", name},
                  {"phone", country == PhoneServer::phonecountry}});
        if (welcomed_ || name != name_ || player_->client.myplayernr() != QString::number(n))
            return;
        welcomed_ = true;
        server_.welcomed(this, name);
        sendjson({{"t", "welcome"}, {"slot", n}, {"name", name}, {"token", token_}});
    }
    void preparemusicquestion(const QString& number) override {
        const auto& choices = player_->client.clientchoices();
        clipsent_ = false;
        sendjson({{"t", "question"},
                  {"number", number},
                  {"choices", QJsonArray{choices[1], choices[2], choices[3], choices[4]}}});
    }
    void clipprogress(qint64 received) override {
        // The whole clip goes on as soon as it is here, before the question opens.
        if (!clipsent_ && clipbytes_ > 0 && received >= clipbytes_) {
            clipsent_ = true;
            socket_->sendBinaryMessage(player_->client.songbuffer());
        }
    }
    void clipwritten() override {
        if (!clipsent_) {
            clipsent_ = true;
            QFile file(player_->client.tempfile());
            socket_->sendBinaryMessage(file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                      : QByteArray());
        }
        player_->round.clientliedspelen();
        player_->round.clientherbeginnen();
        // The moment the clip starts is the klseclos's: a desktop copy starts it then.
        sendjson({{"t", "play"},
                  {"seconds", player_->game.serveranswertime.toInt()},
                  {"start", start_.host}});
    }
    void alleantwoorden(const PlayerEntry& entry, int spelernr) override {
        player_->round.resultsarrived();
        sendjson({{"t", "result"},
                  {"slot", spelernr},
                  {"name", entry.name},
                  {"answer", entry.answer},
                  {"seconds", entry.answerclock},
                  {"total", entry.totalscore},
                  {"right", entry.correctchoice}});
    }
    void showendresults(const std::array<std::optional<PlayerEntry>, 5>& entries) override {
        player_->round.stop();
        QJsonArray players;
        for (int p = 0; p <= 4; ++p) {
            const auto& e = entries[static_cast<std::size_t>(p)];
            if (e && !e->name.isEmpty())
                players.append(
                    QJsonObject{{"slot", p}, {"name", e->name}, {"total", e->totalscore}});
        }
        sendjson({{"t", "end"}, {"players", players}});
        // A host that ends with its game still gets them out.
        socket_->flush();
        ended_ = true;
    }
    void receivetrivia(const TriviaMessage& trivia) override {
        markstart();
        player_->round.nieuwetriviavraag(trivia.number);
        const GameState& game = player_->game;
        const bool record = game.triviafastest != QLatin1String("nobody");
        sendjson({{"t", "trivia"},
                  {"number", game.questionnumber},
                  {"questionnr", game.triviaquestionnr},
                  {"question", game.triviaquestion},
                  {"poster", game.triviaposter},
                  {"mask", game.triviamask},
                  {"fastest", record ? game.triviafastest : QString()},
                  {"fastesttime", record ? game.triviafastesttime : 0.0},
                  {"seconds", game.serveranswertime.toInt()},
                  {"start", start_.host}});
    }
    void showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>& entries) override {
        QJsonArray players;
        for (int p = 0; p <= 4; ++p) {
            const auto& e = entries[static_cast<std::size_t>(p)];
            if (e && !e->name.isEmpty())
                players.append(QJsonObject{{"slot", p},
                                           {"name", e->name},
                                           {"points", e->questionpoints},
                                           {"total", e->totalscore}});
        }
        sendjson({{"t", "triviaresult"}, {"players", players}});
    }
    void showchatline(const QString& text) override {
        sendjson({{"t", "chat"}, {"text", text.left(PhoneServer::maxchatshown)}});
    }
    void showcolouredline(const QString& text, ChatColour colour) override {
        const char* name = colour == ChatColour::found      ? "found"
                           : colour == ChatColour::revealed ? "revealed"
                                                            : "record";
        sendjson({{"t", "chat"},
                  {"text", text.left(PhoneServer::maxchatshown)},
                  {"colour", QLatin1String(name)}});
    }
    void clipstarted() override {}
    void clipended() override { markstart(); }
    void clientgetskicked() override {}
    void serverstopped() override {}
    void connectionfailed() override {}

  private:
    void received(const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString kind = message.value(QLatin1String("t")).toString();
        // Pings have a bound of their own: setting the clock costs the page none of the
        // messages of its game.
        FloodLimit& limit = kind == QLatin1String("ping") ? pings_ : flood_;
        if (!limit.take(server_.clock_.timegettime())) {
            if (++dropped_ > PhoneServer::floodclose)
                server_.closepage(this);
            return;
        }
        if (kind == QLatin1String("join") && !player_) {
            server_.join(this, message.value(QLatin1String("name")).toString(),
                         message.value(QLatin1String("token")).toString());
        } else if (kind == QLatin1String("answer") && player_) {
            const std::optional<int> choice = wholein(message.value(QLatin1String("choice")), 1, 4);
            if (choice && player_->round.mayanswer(*choice)) {
                player_->round.clientantwoorden(*choice);
                sendjson({{"t", "answered"}, {"choice", *choice}});
            }
        } else if (kind == QLatin1String("ping")) {
            // The page's clock against the host's: it keeps the answer that came back
            // soonest.
            if (const std::optional<double> sent = finitein(message.value(QLatin1String("sent"))))
                sendjson({{"t", "pong"}, {"sent", *sent}, {"host", server_.hostms()}});
        } else if (kind == QLatin1String("started") && player_ && !startreported_ &&
                   start_.host > 0) {
            const std::optional<double> at = finitein(message.value(QLatin1String("at")));
            const std::optional<double> wall = finitein(message.value(QLatin1String("wall")));
            if (at && wall) {
                startreported_ = true;
                bool numbered = false;
                const int slot = player_->client.myplayernr().toInt(&numbered);
                emit server_.clipstartreported(numbered ? slot : -1, *at - start_.host,
                                               *wall - start_.wall);
            }
        } else if (kind == QLatin1String("line") && player_) {
            typed(message.value(QLatin1String("text")).toString());
        }
    }
    // A line the phone's player typed: a chat line of that player, or during a trivia
    // question an answer the host checks, as it does a desktop player's line.
    void typed(const QString& text) {
        QString line = linetext(text);
        if (line.isEmpty())
            return;
        if (player_->game.roundtype != QLatin1String("music"))
            player_->round.clientsendtrivia(line.toLower());
        else
            player_->client.clientsendchat(QStringLiteral("<") + name_ + QStringLiteral("> ") +
                                           line);
    }
    void markstart() {
        start_ = {server_.hostms(), wallms()};
        startreported_ = false;
    }
    void ended(GameClient::End reason) {
        const bool before = !welcomed_;
        endplayer();
        if (before)
            sendjson({{"t", "refused"}, {"text", PhoneServer::gamefulltext()}});
        else
            sendjson({{"t", "gone"},
                      {"text", reason == GameClient::End::kicked
                                   ? QStringLiteral("You were removed from the game")
                                   : QStringLiteral("The game has ended")}});
    }

    PhoneServer& server_;
    std::unique_ptr<QWebSocket> socket_;
    FloodLimit flood_;
    FloodLimit pings_;
    int dropped_ = 0;
    std::unique_ptr<Player> player_;
    QString name_;
    QString token_;
    bool welcomed_ = false;
    bool ended_ = false; // the final results have gone to the page
    qint64 clipbytes_ = 0;
    bool clipsent_ = false;
    // The moment the current question started here, on the host's clock and the wall
    // clock; whether the page has said when its clip started.
    struct {
        double host = 0;
        double wall = 0;
    } start_;
    bool startreported_ = false;
};

PhoneServer::PhoneServer(GameState& host, Clock& clock, QObject* parent)
    : QObject(parent), host_(host), clock_(clock) {
    since_.start();
}

double PhoneServer::hostms() const {
    return static_cast<double>(since_.nsecsElapsed()) / 1e6;
}

PhoneServer::~PhoneServer() {
    pages_.clear();
}

bool PhoneServer::listen(quint16 port, quint16 gameport) {
    close();
    gameport_ = gameport;
    auto* listener = new QTcpServer(this);
    if (!listener->listen(QHostAddress::Any, port)) {
        error_ = QStringLiteral("nothing can listen on port %1: %2")
                     .arg(port)
                     .arg(listener->errorString());
        delete listener;
        return false;
    }
    listener_ = listener;
    // Made at the first game that serves phones: most copies never do.
    if (!http_) {
        QFile page(QStringLiteral(":/phones/index.html"));
        http_ =
            new PageServer(page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray(), this);
        connect(http_, &QAbstractHttpServer::newWebSocketConnection, this,
                &PhoneServer::onwebsocket);
    }
    http_->bind(listener_);
    error_.clear();
    return true;
}

void PhoneServer::close() {
    pages_.clear();
    if (listener_) {
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
}

bool PhoneServer::listening() const {
    return listener_ && listener_->isListening();
}

QString PhoneServer::address() const {
    QHostAddress here(QHostAddress::LocalHost);
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
            here = a;
            break;
        }
    return QStringLiteral("http://%1:%2/").arg(here.toString()).arg(port());
}

bool PhoneServer::resultsowed() const {
    return std::any_of(pages_.cbegin(), pages_.cend(),
                       [](const auto& p) { return p->resultsowed(); });
}

quint16 PhoneServer::port() const {
    return listener_ ? listener_->serverPort() : 0;
}

void PhoneServer::onwebsocket() {
    while (http_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http_->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // Pages that only hold a place give it up to a newcomer, the oldest first; pages
        // whose players play keep theirs.
        if (pagecount() >= maxpages) {
            const auto idle = std::find_if(pages_.begin(), pages_.end(),
                                           [](const auto& p) { return !p->playing(); });
            if (idle != pages_.end())
                closepage(idle->get());
        }
        if (!listening() || pagecount() >= maxpages) {
            socket->abort();
            continue;
        }
        pages_.push_back(std::make_unique<Page>(*this, std::move(socket)));
    }
}

void PhoneServer::closepage(Page* page) {
    const auto it = std::find_if(pages_.begin(), pages_.end(),
                                 [page](const auto& p) { return p.get() == page; });
    if (it == pages_.end())
        return;
    // Deleted later: this runs inside one of the page's own signals.
    it->release()->deleteLater();
    pages_.erase(it);
}

void PhoneServer::join(Page* page, const QString& name, const QString& token) {
    const Token* known = findtoken(token);
    const QString joining = known ? known->name : name;
    if (!nameallowed(joining)) {
        page->refuse(namewrongtext());
        return;
    }
    if (nametaken(joining, known ? known->token : QString())) {
        page->refuse(nametakentext());
        return;
    }
    // The page coming back takes its player from any other page that still has it.
    if (known)
        for (const auto& other : pages_)
            if (other.get() != page && other->playing() && other->token() == known->token)
                other->endplayer();
    page->startplayer(gameport_, joining, known ? known->token : newtoken());
}

void PhoneServer::welcomed(Page* page, const QString& name) {
    tellplayers(page);
    if (findtoken(page->token()))
        return;
    if (static_cast<int>(tokens_.size()) >= maxtokens)
        tokens_.erase(tokens_.begin());
    tokens_.push_back({page->token(), name});
}

void PhoneServer::tellplayers(Page* page) const {
    for (int k = 0; k <= 4; ++k) {
        const Player& p = host_.players[static_cast<std::size_t>(k)];
        if (!p.name.isEmpty())
            page->sendjson({{"t", "player"},
                            {"slot", k},
                            {"name", p.name},
                            {"phone", p.country == phonecountry}});
    }
}

bool PhoneServer::nametaken(const QString& name, const QString& token) const {
    const Token* own = findtoken(token);
    for (int k = 0; k <= 4; ++k) {
        const QString& taken = host_.players[static_cast<std::size_t>(k)].name;
        if (k == 0 && host_.hostonly)
            continue;
        if (name.compare(taken, Qt::CaseInsensitive) != 0)
            continue;
        // The page's own player, kept for it: it may come back.
        if (own && own->name.compare(taken, Qt::CaseInsensitive) == 0 && k > 0)
            continue;
        return true;
    }
    return false;
}

QString PhoneServer::newtoken() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex());
}

const PhoneServer::Token* PhoneServer::findtoken(const QString& token) const {
    if (token.isEmpty())
        return nullptr;
    const auto it = std::find_if(tokens_.cbegin(), tokens_.cend(),
                                 [&token](const Token& t) { return t.token == token; });
    return it == tokens_.cend() ? nullptr : &*it;
}
