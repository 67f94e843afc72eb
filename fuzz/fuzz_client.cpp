// What a game server sends a player, clips included, through the client's framer and its
// dispatcher, as the client's socket hands them on.
#include "chunks.h"
#include "fuzzcheck.h"
#include "scratch.h"

#include "core/framer.h"
#include "core/gamestate.h"
#include "core/utf8.h"
#include "core/wire.h"
#include "engine/clientview.h"
#include "engine/gameclient.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Time stands still; waits let nothing run.
class StillClock : public Clock {
  public:
    std::uint32_t timegettime() override { return 1000; }
    QDateTime now() override { return QDateTime(QDate(2026, 12, 12), QTime(12, 0)); }
    void pauseevents(int) override {}
    bool drivestimers() const override { return true; }
};

// The game window of the harness: it checks what the client promises about each call and
// shows nothing.
class CheckingView : public ClientView {
  public:
    void showhost(int, qint64 clipbytes) override {
        check(clipbytes >= 0 && clipbytes <= maxclipbytes, "showhost: clip size out of range");
    }
    void showplayerflag(int n, const QString&, int) override {
        check(n >= 0 && n <= 4, "showplayerflag: player out of range");
    }
    void preparemusicquestion(const QString&) override {}
    void alleantwoorden(const PlayerEntry&, int spelernr) override {
        check(spelernr >= 0 && spelernr <= 4, "alleantwoorden: player out of range");
    }
    void receivetrivia(const TriviaMessage& trivia) override {
        check(trivia.answercount >= 1 && trivia.answercount <= maxtriviaanswers,
              "receivetrivia: answer count out of range");
    }
    void showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>&) override {}
    void showendresults(const std::array<std::optional<PlayerEntry>, 5>&) override {}
    void showchatline(const QString&) override {}
    void showcolouredline(const QString&, const QColor&) override {}
    void clipstarted() override {}
    void clipprogress(qint64 received) override {
        check(received >= 0 && received <= maxclipbytes, "clipprogress: more than a clip");
    }
    void clipended() override {}
    void clipwritten() override {}
    void clientgetskicked() override {}
    void serverstopped() override {}
    void connectionfailed() override {}
};

struct Harness {
    explicit Harness(QCoreApplication* application) : app(application) {}
    QCoreApplication* app;
    QTemporaryDir folder{scratchtemplate()};
    StillClock clock;
    CheckingView view;
};

Harness& harness() {
    static int argc = 1;
    static char name[] = "fuzz_client";
    static char* argv[] = {name, nullptr};
    static Harness h{new QCoreApplication(argc, argv)};
    return h;
}

// A message rebuilt from its fields is the message that came, when its text was UTF-8.
void checkmessage(const Piece& piece) {
    if (piece.type != Piece::Type::message)
        return;
    check(piece.fields.size() >= messageinfo(piece.kind).fields, "message with too few fields");
    check(piece.size == piece.raw.size(), "message size differs from its bytes");
    if (validutf8(piece.raw))
        check(wiremessage(piece.kind, piece.fields) == piece.raw,
              "message does not rebuild from its fields");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    GameState game;
    GameClient client(game, h.clock, ClientSettings{h.folder.path(), QStringLiteral("ann"), 20});
    client.setview([&h] { return &h.view; });
    bool ended = false;
    QObject::connect(&client, &GameClient::ended, [&ended] { ended = true; });

    Framer framer(Role::client);
    Chunks chunks(data, size);
    int connection = 0;
    QByteArray bytes;
    qint64 fed = 0, cut = 0;
    while (!ended && chunks.next(connection, bytes)) {
        const QList<Piece> pieces = framer.feed(bytes);
        fed += bytes.size();
        for (const Piece& piece : pieces) {
            checkmessage(piece);
            cut += piece.size;
            // After a kick or a stop the connection is closed: nothing more is dispatched.
            client.geefincomingdoor(piece);
            if (ended)
                break;
        }
        if (ended || framer.failed())
            break;
        // Every byte is in a piece, in the tail or in the clip being received.
        check(fed == cut + framer.buffered() + framer.clipreceived(), "bytes lost by the framer");
        check(framer.buffered() <= Framer::textbound, "tail past its bound");
        if (framer.receivingclip())
            h.view.clipprogress(framer.clipreceived());
    }
    check(game.triviaanswercount >= 0 && game.triviaanswercount <= maxtriviaanswers,
          "trivia answer count out of range");
    return 0;
}
