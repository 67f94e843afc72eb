// What players send the host in the middle of a question, connection by connection,
// through the server's framers and its dispatcher, as the sockets hand them on. The host's
// window is played by a view that checks typed lines with the game's own trivia rules.
#include "chunks.h"
#include "fuzzcheck.h"

#include "core/gamestate.h"
#include "core/scoring.h"
#include "core/trivia.h"
#include "core/wire.h"
#include "engine/gameserver.h"
#include "engine/serverview.h"
#include "engine/hostround.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t nowms = 100000;

// A plain socket connected to port on this machine.
int connectloopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (status != 0 && errno == EINTR) {
        // The fuzzer's timer signal came first; the connection goes on by itself.
        pollfd wait{fd, POLLOUT, 0};
        while (::poll(&wait, 1, 5000) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        status = error == 0 && (wait.revents & POLLOUT) ? 0 : -1;
        errno = error;
    }
    const bool connected = status == 0;
    if (!connected)
        std::fprintf(stderr, "connect to port %u: %s\n", port, std::strerror(errno));
    check(connected, "loopback connection refused");
    return fd;
}

// Closed with a reset: a closed connection leaves no TIME_WAIT behind, which at thousands of
// inputs a second used up the machine's local ports within a minute.
void closeloopback(int fd) {
    if (fd < 0)
        return;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

constexpr int answertime = 10;

// Time stands still; waits let nothing run.
class StillClock : public Clock {
  public:
    std::uint32_t timegettime() override { return nowms; }
    QDateTime now() override { return QDateTime(QDate(2026, 12, 12), QTime(12, 0)); }
    void pauseevents(int) override {}
    bool drivestimers() const override { return true; }
};

// The host's game window during a running question: it checks what the server promises
// about each call, and checks typed lines as the game window does, with the trivia rules.
class HostView : public ServerView {
  public:
    HostView(GameServer& server, GameState& game, Clock& clock)
        : server_(server), game_(game), clock_(clock), round_(game) {
        round_.setquestionopen(true);
        round_.setklok(answertime);
    }

    void showclientcount(int count) override {
        check(count >= 0 && count <= 4, "showclientcount: count out of range");
    }
    void showplayer(int k, const QString& name, int) override {
        check(k >= 1 && k <= 4, "showplayer: player out of range");
        check(!name.isEmpty() && name.size() <= GameServer::maxnamelength,
              "showplayer: name empty or too long");
    }
    void clearplayer(int k) override { check(k >= 1 && k <= 4, "clearplayer: out of range"); }
    void addchatline(const QString&) override {}
    void showsenderror(const QString&) override {}
    bool questionrunning() const override { return true; }
    int secondsleft() const override { return round_.klok(); }
    void answerreceived(int k, int answer, int seconds) override {
        check(k >= 1 && k <= 4, "answerreceived: player out of range");
        check(answer >= 1 && answer <= 4, "answerreceived: answer out of range");
        check(seconds >= 0 && seconds <= answertime, "answerreceived: seconds out of range");
        const bool running = round_.klok() != 0;
        round_.remoteanswer(k, answer, seconds);
        if (running && round_.klok() == 0)
            ++ended;
    }

    void checkclientanswer(const QString& text, const QString& timeleft, int k) override {
        check(k >= 1 && k <= 4, "checkclientanswer: player out of range");
        check(text.size() <= GameServer::maxchatlength, "checkclientanswer: line too long");
        const QString line = chatunescape(text);
        const bool accept = game_.roundtype == QLatin1String("trivia") && game_.timeleft > 0;
        const double measured = (clock_.timegettime() - std::uint32_t(game_.clockstart)) / 1000.0;
        const double elapsed = triviaelapsed(parsedecimal(timeleft), answertime, measured);
        check(elapsed >= 0 && elapsed <= answertime, "triviaelapsed outside the answer time");
        Player& p = game_.players[static_cast<std::size_t>(k)];
        bool hit = false;
        for (int n = 1; n <= game_.triviaanswercount; ++n) {
            const QString& accepted = game_.triviaanswers[static_cast<std::size_t>(n - 1)];
            if (!answermatches(line, accepted))
                continue;
            check(mentionsanswer(line, accepted), "a matching line does not mention the answer");
            hit = true;
            QString& found = p.foundanswers[static_cast<std::size_t>(n)];
            if (!accept || elapsed >= answertime || found == QLatin1String("1"))
                continue;
            found = QStringLiteral("1");
            const int points = triviapoints(answertime, elapsed);
            check(points >= 0 && points <= answertime, "triviapoints out of range");
            round_.addpoints(k, points, true);
            p.triviatimes[static_cast<std::size_t>(n)] = elapsed;
            server_.sendcoloured(MessageKind::klsecha2, wirefield(foundtext(p.name, points, n)));
        }
        if (hit)
            return;
        const QString chat = QStringLiteral("<") + p.name + QStringLiteral("> ") + line;
        if (withholdchat(line))
            server_.sendchatto(k, chat);
        else
            server_.sendchat(chat);
    }

    bool withholdchat(const QString& line) const override {
        if (game_.roundtype != QLatin1String("trivia") ||
            game_.triviaquestionnr == QLatin1String("0"))
            return false;
        for (int n = 0; n < game_.triviaanswercount; ++n)
            if (mentionsanswer(line, game_.triviaanswers[static_cast<std::size_t>(n)]))
                return true;
        return false;
    }

    int ended = 0;

  private:
    GameServer& server_;
    GameState& game_;
    Clock& clock_;
    HostRound round_;
};

// Four loopback connections made once, for players who registered before the question:
// the host's ends go into the server's slots, the players' ends are plain sockets whose
// data is thrown away after every input.
struct Harness {
    QCoreApplication* app = nullptr;
    QTcpServer listener;
    std::array<QPointer<QTcpSocket>, 5> host{}; // 1..4
    std::array<int, 5> player{-1, -1, -1, -1, -1};

    void connect(int k) {
        closeloopback(player[k]);
        delete host[k];
        player[k] = connectloopback(listener.serverPort());
        check(listener.waitForNewConnection(5000), "loopback connection not accepted");
        host[k] = listener.nextPendingConnection();
        check(host[k] && host[k]->state() == QAbstractSocket::ConnectedState,
              "loopback connection not open");
    }

    // What the server wrote goes to the player and is thrown away; a connection the
    // server closed or gave up is made anew.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        char sink[65536];
        for (int k = 1; k <= 4; ++k) {
            if (!host[k] || host[k]->state() != QAbstractSocket::ConnectedState) {
                connect(k);
                continue;
            }
            while (host[k]->bytesToWrite() > 0) {
                const bool wrote = host[k]->flush();
                bool read = false;
                while (::recv(player[k], sink, sizeof sink, MSG_DONTWAIT) > 0)
                    read = true;
                if (!wrote && !read) {
                    connect(k); // stuck: a fresh connection
                    break;
                }
            }
        }
    }
};

Harness& harness() {
    static int argc = 1;
    static char name[] = "fuzz_server";
    static char* argv[] = {name, nullptr};
    static Harness* h = [] {
        auto* made = new Harness;
        made->app = new QCoreApplication(argc, argv);
        check(made->listener.listen(QHostAddress::LocalHost), "cannot listen on loopback");
        for (int k = 1; k <= 4; ++k)
            made->connect(k);
        return made;
    }();
    return *h;
}

// Players who join during the question: four connections that the server accepts on its
// own listener, each sent klsestar and given its time to register. The players' ends are
// returned; their data is never read.
std::array<int, 4> joinall(GameServer& server) {
    check(server.listen(0), "cannot listen");
    std::array<int, 4> players{};
    for (int& fd : players)
        fd = connectloopback(server.port());
    const auto joined = [&server] {
        for (int k = 1; k <= 4; ++k)
            if (!server.inuse(k))
                return false;
        return true;
    };
    for (int spin = 0; spin < 10000 && !joined(); ++spin)
        QCoreApplication::processEvents();
    check(joined(), "the server did not accept four players");
    server.closelistener();
    return players;
}

// The game state in the middle of a question, as the mode byte says: bit 0 a trivia
// question with five accepted answers, else a music question (right answer 2); bit 1 the
// players registered before it; bit 2 the host answered; bits 3-4 how long the clock has
// run (half a second to past its end); bit 5 the players are joining (see joinall).
void prepare(GameState& game, std::uint8_t mode) {
    const bool trivia = mode & 1;
    const bool registered = mode & 2;
    const std::uint32_t measured[] = {500, 3000, 9900, 12000};
    game.gametype = trivia ? QStringLiteral("trivia") : QStringLiteral("music");
    game.roundtype = game.gametype;
    game.isserver = 1;
    game.clientcount = 4;
    game.answertimetext = QString::number(answertime);
    game.serveranswertime = game.answertimetext;
    game.questionnumber = 3;
    game.answeredcount = mode & 4 ? 1 : 0;
    game.clipbytes = double(*clipbytesfor(game.answertimetext));
    game.choicetexts = {QString(), QStringLiteral("Abba - Waterloo"),
                        QStringLiteral("Queen - Bohemian Rhapsody"), QStringLiteral("Björk - Jóga"),
                        QStringLiteral("AC/DC - T.N.T.")};
    game.correctchoice = 2;
    game.timeleft = 7;
    game.clockstart = static_cast<std::int32_t>(nowms - measured[(mode >> 3) & 3]);
    if (trivia) {
        game.triviaquestionnr = QStringLiteral("17");
        game.triviaquestion = QStringLiteral("name a band with a number or a sign in its name");
        game.triviaanswers = {QStringLiteral("ac/dc"), QStringLiteral("blink-182"),
                              QStringLiteral("the 5th dimension"), QStringLiteral("sigur rós"),
                              QStringLiteral("twenty one pilots")};
        game.triviaanswercount = 5;
        game.triviaposter = QStringLiteral("anna_b");
    }
    for (int k = 1; k <= 4; ++k) {
        Player& p = game.players[static_cast<std::size_t>(k)];
        p.slot = static_cast<std::int16_t>(k);
        if (registered)
            p.name = QStringLiteral("player") + QString::number(k);
        p.foundanswers.fill(QStringLiteral("0"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    Chunks chunks(data, size);
    const bool joining = chunks.mode() & 32;
    GameState game;
    prepare(game, chunks.mode());
    StillClock clock;
    GameServer server(game, clock, ServerSettings{4, 20, 30000});
    HostView view(server, game, clock);
    server.setview([&view] { return &view; });
    server.setdirectory([](const PlayerCount&) {});
    std::array<int, 4> joiners{-1, -1, -1, -1};
    if (joining) {
        game.clientcount = 0;
        joiners = joinall(server);
    } else {
        for (int k = 1; k <= 4; ++k) {
            server.server[static_cast<std::size_t>(k)] = h.host[k];
            server.connslots[static_cast<std::size_t>(k)] =
                ConnSlot{QStringLiteral("1"), QString::number(k), true};
        }
    }
    server.begingame();

    int connection = 0;
    QByteArray bytes;
    while (chunks.next(connection, bytes))
        server.feed(connection + 1, bytes);

    // One answer per player and question, each within the rules.
    check(game.remoteanswered >= 0 && game.remoteanswered <= 4, "more answers than players");
    check(game.clientcount >= 0 && game.clientcount <= 4, "more players than connections");
    for (int k = 1; k <= 4; ++k) {
        const Player& p = game.players[static_cast<std::size_t>(k)];
        check(p.answer >= 0 && p.answer <= 4, "answer out of range");
        check(p.answerclock >= 0 && p.answerclock <= answertime, "answer clock out of range");
        check(p.name.size() <= GameServer::maxnamelength, "name too long");
    }
    check(view.ended <= 1, "the question ended twice");
    if (joining) {
        for (const int fd : joiners)
            closeloopback(fd);
    } else {
        // The four connections are the harness's: they outlive this server.
        server.server.fill(nullptr);
        h.settle();
    }
    return 0;
}
