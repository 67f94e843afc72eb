// Whole games of the host's engine with four players, in one process on the test clock:
// no window, no application object. The players are plain connections that speak the
// wire as a copy of the program would.
#include "core/gamestate.h"
#include "core/m3u.h"
#include "core/scoring.h"
#include "core/sqlquote.h"
#include "core/trivia.h"
#include "core/wire.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "enginesupport.h"
#include "platform/randomgen.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

namespace {

constexpr int waitms = 10000;

// A host that only hosts, as klinkor-host runs it: the engine, its server on a free port
// and a playlist of six songs, waiting for "Start!".
struct EngineHost {
    GameState game;
    ManualClock clock;
    SystemRandom random{7};
    DbConnection db;
    RecordingDialogs dialogs;
    GameServer server{game, clock};
    HostRound round{game};
    HostGame host{{game, clock, random, db, dialogs}, round};
    QTemporaryDir folder;
    quint16 port = freeport();

    EngineHost(const QString& kind, int questions, int answertime) {
        TestDatabase::connectprogram(db);
        host.setserver([this] { return &server; });
        host.setaccount([] { return DbAccount{"ann", passwordhash("pw")}; });
        server.setview([this]() -> ServerView* { return &host; });
        round.setclipfile(folder.filePath("server.mp3"));
        game.isserver = 1;
        game.hostonly = true;
        game.gametype = kind;
        game.roundtype = kind == QLatin1String("trivia") ? kind : QStringLiteral("music");
        game.musicshare = MusicShare{1, 2};
        game.answertimetext = QString::number(answertime);
        game.clipbytes = (answertime + 2) * 25000;
        game.questioncount = static_cast<std::int16_t>(questions);
        const QString playlist = makeplaylist(folder.filePath("music"), 6, game.clipbytes + 100);
        LoadM3U(playlist, game.playlistpaths, game.playlistnames, dialogs);
        game.songcount = static_cast<std::int32_t>(game.playlistpaths.size());
        server.setsettings({4, 0, ServerSettings{}.sendboundms});
        server.listen(port);
        host.open();
    }
    // Runs the clock until the condition holds, two minutes of game time at most.
    bool rununtil(const std::function<bool()>& done) {
        for (int step = 0; step < 1200 && !done(); ++step)
            clock.advance(100);
        return done();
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
};

QTEST_GUILESS_MAIN(TestHostGame)
#include "tst_hostgame.moc"
