// Whole games of the host's engine with four players, in one process on the test clock:
// no window, no application object. The players are plain connections that speak the
// wire as a copy of the program would, or a player's own engine (its client and round).
#include "core/gamestate.h"
#include "core/m3u.h"
#include "core/scoring.h"
#include "core/sqlquote.h"
#include "core/trivia.h"
#include "core/wire.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "engine/questionclock.h"
#include "enginehost.h"
#include "enginesupport.h"
#include "platform/randomgen.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int waitms = 10000;

using EngineHost = HostOn<ManualClock>;

// A player that takes its data slowly: a small receive buffer, read a piece at a time.
struct SlowReader {
    int fd = -1;
    QByteArray bytes;
    QTimer timer;
    explicit SlowReader(quint16 port) : fd(loopbacksocket(port, 4096)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            char piece[4096];
            const ssize_t n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
            if (n > 0)
                bytes.append(piece, n);
        });
        timer.start(1);
    }
    ~SlowReader() {
        if (fd >= 0)
            ::close(fd);
    }
    // What has come so far: read, or waiting in the receive buffer.
    qint64 arrived() const {
        int waiting = 0;
        ::ioctl(fd, FIONREAD, &waiting);
        return bytes.size() + waiting;
    }
};

// Four players joined to the host, as "bob0".."bob3".
struct Players {
    std::array<std::unique_ptr<Peer>, 4> peers;
    explicit Players(quint16 port) {
        for (auto& p : peers)
            p = std::make_unique<Peer>(port);
    }
    bool join() {
        for (int i = 0; i < 4; ++i)
            if (peers[i]->join(QStringLiteral("bob%1").arg(i), 5 + i) != i + 1)
                return false;
        return true;
    }
    Peer& operator[](int i) { return *peers[static_cast<std::size_t>(i)]; }
    bool all(MessageKind kind, int n) {
        return QTest::qWaitFor(
            [&] {
                for (auto& p : peers)
                    if (p->count(kind) < n)
                        return false;
                return true;
            },
            waitms);
    }
};

// A player's engine with no window: what the window does for the round is handing it the
// moments of the question.
struct EnginePlayer : ClientView {
    GameState game;
    QTemporaryDir folder;
    GameClient client;
    HostRound round{game};
    ClientRound player;
    int endresults = 0;

    EnginePlayer(Clock& clock, quint16 port)
        : client(game, clock, {folder.path(), QStringLiteral("bob"), 5}),
          player(game, clock, round, client) {
        client.setview([this]() -> ClientView* { return this; });
        client.clientconnect(QStringLiteral("127.0.0.1"), port);
    }
    void clipwritten() override {
        player.clientliedspelen();
        player.clientherbeginnen();
    }
    void receivetrivia(const TriviaMessage& trivia) override {
        player.nieuwetriviavraag(trivia.number);
    }
    void alleantwoorden(const PlayerEntry&, int) override { player.resultsarrived(); }
    void showendresults(const std::array<std::optional<PlayerEntry>, 5>&) override {
        player.stop();
        ++endresults;
    }
    void showhost(int, qint64) override {}
    void showplayerflag(int, const QString&, int) override {}
    void preparemusicquestion(const QString&) override {}
    void showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>&) override {}
    void showchatline(const QString&) override {}
    void showcolouredline(const QString&, ChatColour) override {}
    void clipstarted() override {}
    void clipprogress(qint64) override {}
    void clipended() override {}
    void clientgetskicked() override {}
    void serverstopped() override {}
    void connectionfailed() override {}
};

} // namespace

class TestHostGame : public QObject {
    Q_OBJECT
    DbConnection admin;

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // Two music questions: the host scores each answer by its own clock, whatever the
    // player claims; the early end comes with the last answer; a question nobody answers
    // runs out; every player gets the same results and the same end.
    void musicgame() {
        EngineHost h("music", 2, 10);
        Players players(h.port);
        QVERIFY(players.join());
        QSignalSpy over(&h.host, &HostGame::gameover);
        QVERIFY(h.host.start());
        QVERIFY(players.all(MessageKind::klseclos, 1));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(players[i].pieces[players[i].indexof(MessageKind::klseopen) + 1].raw,
                     readfile(h.folder.filePath("server.mp3")));
        const int right = h.game.correctchoice;
        const int wrong = right % 4 + 1;
        h.clock.advance(2000);
        // Claims 10 seconds left: it has 8, and a second's allowance for the way.
        players[0].send(answermessage(right, 10));
        players[1].send(answermessage(wrong, 8));
        h.clock.advance(2000);
        players[2].send(answermessage(right, 6));
        QVERIFY(QTest::qWaitFor([&] { return h.game.remoteanswered == 3; }, waitms));
        QVERIFY(h.host.questionopen());
        players[3].send(answermessage(right, 6));
        QVERIFY(QTest::qWaitFor([&] { return h.game.remoteanswered == 4; }, waitms));
        h.clock.advance(20); // the last answer: the early end
        QVERIFY(!h.host.questionopen());
        QVERIFY(h.host.resultsshown());
        QVERIFY(players.all(MessageKind::klseantw, 1));
        const std::int16_t want[] = {0, 9, 0, 6, 6};
        for (int k = 0; k <= 4; ++k)
            QCOMPARE(h.game.players[k].totalscore, want[k]);
        // Nobody answers the second question: its clock runs out, then the game ends.
        QVERIFY(h.rununtil([&] { return h.game.questionnumber == 2; }));
        QVERIFY(h.rununtil([&] { return over.count() == 1; }));
        QCOMPARE(over[0][0].toInt(), 2);
        QVERIFY(players.all(MessageKind::klseeind, 1));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(players[i].count(MessageKind::klseantw), 2);
            QCOMPARE(players[i].of(MessageKind::klseeind)[0].raw,
                     players[0].of(MessageKind::klseeind)[0].raw);
            const std::optional<PlayerEntry> entry =
                parseplayerentry(players[0].of(MessageKind::klseeind)[0].fields[i + 1], false);
            QVERIFY(entry);
            QCOMPARE(entry->name, QString("bob%1").arg(i));
            QCOMPARE(entry->totalscore, want[i + 1]);
        }
        QVERIFY(!h.round.gamerunning());
    }

    // Trivia: typed answers score by the host's clock, a line with the answer goes to its
    // writer alone until the reveal, the fastest is stored as the question's record.
    void triviagame() {
        QVERIFY(addtriviaquestions(admin, 1));
        EngineHost h("trivia", 1, 15);
        Players players(h.port);
        QVERIFY(players.join());
        QVERIFY(h.host.start());
        QVERIFY(players.all(MessageKind::klsetriv, 1));
        QCOMPARE(players[0].of(MessageKind::klsetriv)[0].fields.value(1),
                 QStringLiteral("question number 1?")); // as the draw gives it
        h.clock.advance(3000);
        players[0].send(triviaanswermessage("answer1", 14.5, '.')); // claims 0.5 s: it took 3
        players[1].send(triviaanswermessage("is it answer1?", 13, '.'));
        QVERIFY(players[0].waitfor(MessageKind::klsecha2));
        QCOMPARE(h.game.players[1].totalscore, std::int16_t(triviapoints(15, 3.0)));
        QVERIFY(
            QTest::qWaitFor([&] { return players[1].chatseen("<bob1> is it answer1?"); }, waitms));
        QVERIFY(players.all(MessageKind::klsecha2, 1));
        for (int i : {0, 2, 3}) // withheld from the others
            QVERIFY(!players[i].chatseen("<bob1> is it answer1?"));
        h.clock.advance(2000);
        players[3].send(triviaanswermessage("ANSWER1", 10, '.'));
        QVERIFY(QTest::qWaitFor([&] { return h.game.players[4].totalscore > 0; }, waitms));
        QCOMPARE(h.game.players[4].totalscore, std::int16_t(triviapoints(15, 5.0)));
        QVERIFY(h.rununtil([&] { return !h.round.gamerunning(); }));
        QVERIFY(players.all(MessageKind::klsecha3, 1)); // the reveal
        QVERIFY(players.all(MessageKind::klseeind, 1));
        QCOMPARE(
            TestDatabase::scalar(admin, "SELECT fastest FROM klmp_trivia WHERE questionnr = 1"),
            QStringLiteral("bob0"));
        QVERIFY2(h.dialogs.texts().isEmpty(), qPrintable(h.dialogs.texts().join('\n')));
    }

    // A mixed game: music and trivia questions in turn, each of its own kind on the wire.
    void mixedgame() {
        QVERIFY(addtriviaquestions(admin, 2));
        EngineHost h("mixed", 4, 10);
        Players players(h.port);
        QVERIFY(players.join());
        QVERIFY(h.host.start());
        QVERIFY(h.rununtil([&] { return !h.round.gamerunning(); }));
        QVERIFY(players.all(MessageKind::klseeind, 1));
        QCOMPARE(players[0].count(MessageKind::klsekeuz), 2);
        QCOMPARE(players[0].count(MessageKind::klsetriv), 2);
        QVERIFY(players[0].indexof(MessageKind::klsekeuz, 0) <
                players[0].indexof(MessageKind::klsetriv, 0));
        QVERIFY(players[0].indexof(MessageKind::klsetriv, 0) <
                players[0].indexof(MessageKind::klsekeuz, 1));
    }

    // A kick goes out at the next restart; a reset starts the count again and says so.
    void kickandreset() {
        EngineHost h("music", 3, 10);
        Players players(h.port);
        QVERIFY(players.join());
        QVERIFY(h.host.start());
        QVERIFY(players.all(MessageKind::klseclos, 1));
        players[0].send(answermessage(h.game.correctchoice, 10));
        QVERIFY(QTest::qWaitFor([&] { return h.game.players[1].totalscore == 10; }, waitms));
        h.host.kick(2);
        h.host.reset();
        QCOMPARE(h.game.players[1].totalscore, std::int16_t(0));
        QVERIFY(players[0].waitfor(MessageKind::klsechat));
        QVERIFY(players[0].chatseen("server: -- GAME RESTARTED"));
        QVERIFY(h.rununtil([&] { return players[1].count(MessageKind::klsekik1) == 1; }));
        QVERIFY(QTest::qWaitFor([&] { return !players[1].connected(); }, waitms));
        QCOMPARE(h.game.clientcount, std::int16_t(3));
    }

    // The host's own keys: an answer counts once per music question, while its clock runs
    // and is not paused; it ends the question early when nobody else is awaited; a trivia
    // question is typed, not keyed.
    void hostanswers() {
        QVERIFY(addtriviaquestions(admin, 1));
        EngineHost h("mixed", 2, 10);
        h.game.hostonly = false;
        h.game.keyboardon = 1;
        QVERIFY(!h.host.keyanswer(1)); // before the start
        QVERIFY(h.host.start());
        QVERIFY(h.host.questionopen());
        const int right = h.game.correctchoice;
        QVERIFY(h.host.pause());
        QVERIFY(!h.host.keyanswer(right));
        QVERIFY(h.host.resume());
        h.clock.advance(3000);
        QVERIFY(!h.host.keyanswer(0) && !h.host.keyanswer(5));
        QVERIFY(h.host.keyanswer(right));
        QVERIFY(!h.host.keyanswer(right % 4 + 1));
        QCOMPARE(h.game.players[0].answer, std::int16_t(right));
        h.clock.advance(20);
        QVERIFY(!h.host.questionopen());
        QCOMPARE(h.game.players[0].totalscore, std::int16_t(7));
        QVERIFY(h.rununtil([&] { return h.host.questionopen(); }));
        QCOMPARE(h.game.roundtype, QStringLiteral("trivia"));
        QVERIFY(!h.host.keyanswer(right) && !h.host.buttonanswer(right));
    }

    // The clip starts together: no player's klseclos leaves before every player's clip has
    // arrived, also the slow player's; then the host starts.
    void sharedstart() {
        HostOn<SystemClock> h("music", 1, 10);
        Players players(h.port);
        QVERIFY(players.join());
        players.peers[3].reset(); // three quick players and a slow one
        QVERIFY(QTest::qWaitFor([&] { return h.game.clientcount == 3; }, waitms));
        SlowReader slow(h.port);
        QVERIFY(slow.fd >= 0);
        const QByteArray name = usermessage("slow", 3);
        QCOMPARE(::send(slow.fd, name.constData(), static_cast<size_t>(name.size()), 0),
                 name.size());
        QVERIFY(QTest::qWaitFor([&] { return h.game.clientcount == 4; }, waitms));
        // What the slow player had of the stream when each quick player's klseclos came.
        std::array<qint64, 3> slowhad{-1, -1, -1};
        for (int i = 0; i < 3; ++i)
            QObject::connect(&players[i].socket, &QTcpSocket::readyRead, &players[i].socket,
                             [&, i] {
                                 if (players[i].count(MessageKind::klseclos) == 1 && slowhad[i] < 0)
                                     slowhad[i] = slow.arrived();
                             });
        QVERIFY(h.host.start());
        QVERIFY(QTest::qWaitFor([&] { return h.host.questionopen(); }, waitms));
        for (int i = 0; i < 3; ++i)
            QVERIFY(players[i].waitfor(MessageKind::klseclos));
        QVERIFY(QTest::qWaitFor([&] { return slow.bytes.contains(openmessage()); }, waitms));
        const qint64 clipend =
            slow.bytes.indexOf(openmessage()) + openmessage().size() + h.game.clipbytes;
        for (const qint64 had : slowhad)
            QVERIFY2(had >= clipend, qPrintable(QString("%1 of %2").arg(had).arg(clipend)));
        QVERIFY(QTest::qWaitFor([&] { return slow.bytes.contains(closemessage()); }, waitms));
    }

    // Each klseclos leaves so that it arrives with the one to the farthest player: a player
    // whose welcome took 120 ms more is 60 ms further, so its klseclos leaves 60 ms before
    // the near player's, and the host's own clip starts with the near one's.
    void farplayer() {
        EngineHost h("music", 1, 10);
        Peer near(h.port), far(h.port);
        QCOMPARE(near.join(QStringLiteral("near")), 1);
        QVERIFY(far.waitfor(MessageKind::klsestar));
        h.clock.advance(120);
        far.send(usermessage(QStringLiteral("far"), 5));
        QVERIFY(QTest::qWaitFor([&] { return h.game.clientcount == 2; }, waitms));
        std::optional<std::uint32_t> nearat, farat; // when each klseclos came
        for (auto [peer, at] : {std::pair{&near, &nearat}, std::pair{&far, &farat}})
            QObject::connect(&peer->socket, &QTcpSocket::readyRead, &peer->socket, [&, peer, at] {
                if (!*at && peer->count(MessageKind::klseclos) == 1)
                    *at = h.clock.ms;
            });
        std::optional<std::uint32_t> hoststart;
        QObject::connect(&h.host, &HostGame::questionshown, &h.host,
                         [&] { hoststart = h.clock.ms; });
        QVERIFY(h.host.start());
        QVERIFY(near.waitfor(MessageKind::klseclos) && far.waitfor(MessageKind::klseclos));
        QVERIFY(QTest::qWaitFor([&] { return hoststart.has_value(); }, waitms));
        QVERIFY(nearat && farat);
        QVERIFY2(*nearat - *farat >= 60, qPrintable(QString("near at %1, far at %2, host at %3")
                                                        .arg(*nearat)
                                                        .arg(*farat)
                                                        .arg(*hoststart)));
        QVERIFY(*hoststart - *farat >= 60);
    }

    // A player's round without its window: its clock starts with the clip and pauses, its
    // answer counts once and is scored by the host's clock, the results close the question,
    // a trivia question counts down to its hint and its end, and the game's end stops it.
    void playerround() {
        QVERIFY(addtriviaquestions(admin, 1));
        EngineHost h("mixed", 2, 10);
        EnginePlayer p(h.clock, h.port);
        QVERIFY(QTest::qWaitFor([&] { return h.game.clientcount == 1; }, waitms));
        ClientRound& r = p.player;
        QSignalSpy shown(&r, &ClientRound::answershown);
        QVERIFY(!r.mayanswer(1)); // no question yet
        QVERIFY(h.host.start());
        QVERIFY(QTest::qWaitFor([&] { return r.tmrKlok->enabled(); }, waitms));
        QCOMPARE(p.round.klok(), 10);
        QVERIFY(p.round.questionopen());
        QVERIFY(r.pause());
        QVERIFY(!r.mayanswer(1));
        h.clock.advance(3000);
        QCOMPARE(p.round.klok(), 10);
        QVERIFY(r.resume());
        h.clock.advance(2000);
        QCOMPARE(p.round.klok(), 8);
        // The host's clock has run five seconds: 5 left, and a second's allowance.
        const int right = h.game.correctchoice;
        QVERIFY(!r.mayanswer(0) && !r.mayanswer(5) && r.mayanswer(right));
        QVERIFY(r.clientantwoorden(right));
        QVERIFY(r.clientantwoorden(right % 4 + 1)); // a second answer is not given
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown[0][0].toInt(), 1);
        QCOMPARE(p.game.players[1].answer, std::int16_t(right));
        QVERIFY(QTest::qWaitFor([&] { return h.game.remoteanswered == 1; }, waitms));
        QCOMPARE(h.game.players[1].totalscore, std::int16_t(6));
        h.clock.advance(20); // the only answer awaited: the early end
        QVERIFY(QTest::qWaitFor([&] { return !p.round.questionopen(); }, waitms));
        QVERIFY(!r.tmrKlok->enabled());

        QSignalSpy hint(&r.clock(), &QuestionClock::hintdue);
        QSignalSpy timeup(&r.clock(), &QuestionClock::timeup);
        QVERIFY(h.rununtil([&] { return r.tmrmilliklok2->enabled(); }));
        QCOMPARE(p.game.questionnumber, std::int16_t(2));
        QVERIFY(p.round.questionopen() && !r.mayanswer(right)); // trivia is typed
        h.clock.advance(3000);
        QVERIFY(r.clientsendtrivia(QStringLiteral("answer1")));
        QVERIFY(QTest::qWaitFor([&] { return h.game.players[1].totalscore > 6; }, waitms));
        QVERIFY(h.rununtil([&] { return timeup.count() == 1; }));
        QCOMPARE(timeup[0][0].value<QuestionKind>(), QuestionKind::trivia);
        QVERIFY(hint.count() >= 1);
        QVERIFY(!p.round.questionopen());
        QVERIFY(h.rununtil([&] { return p.endresults == 1; }));
        QVERIFY(!p.round.gamerunning() && !r.tmrmilliklok2->enabled());
    }
};

QTEST_GUILESS_MAIN(TestHostGame)
#include "tst_hostgame.moc"
