// The host's round of a question without any window: answers and their times give the
// points, the clock counts down, ends early and stands still while paused, and a restart
// sends each kind of question to the players.
#include "core/gamestate.h"
#include "engine/gameserver.h"
#include "engine/hostround.h"
#include "enginesupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The host's window as far as a restart needs it: its draw gives a question made here,
// and it writes down what the restart asked of it, in order.
struct RestartView : RoundView {
    explicit RestartView(GameState& g, QString clip) : game(g), clipfile(std::move(clip)) {}
    GameState& game;
    QString clipfile;
    Drawn drawn = Drawn::send;
    QStringList steps;

    void restarting(QuestionKind kind) override {
        steps << (kind == QuestionKind::music ? "restarting music" : "restarting trivia");
    }
    coro::Task<Drawn> drawquestion(QuestionKind kind) override {
        steps << "draw";
        if (kind == QuestionKind::music) {
            game.correctchoice = 2;
            game.choicetexts = {QString(), "one", "two", "three", "four"};
            writefile(clipfile, QByteArray(static_cast<int>(game.clipbytes), 'c'));
        } else {
            game.triviaquestionnr = "812";
            game.triviaquestion = "the capital of france";
            game.triviaanswercount = 1;
            game.triviaanswers[0] = "paris";
            game.triviaposter = "ann";
        }
        co_return drawn;
    }
    void showquestion(QuestionKind) override { steps << "show"; }
    void startquestion(QuestionKind, bool sent) override {
        steps << (sent ? "start sent" : "start here");
        ++game.questionnumber;
    }
    void endofgame(int questions) override { steps << "end " + QString::number(questions); }
};

// A host with one registered player, bob, in the middle of a game: bob has answered the
// question before and the host has too.
struct RestartHost {
    RestartHost() : server(game, clock), view(game, folder.filePath("server.mp3")) {
        game.isserver = 1;
        game.answertimetext = "20";
        game.questioncount = 5;
        game.questionnumber = 2;
        game.clipbytes = (20 + 2) * 25000; // what the players take a clip to be
        game.kickrequest = -1;
        round.setview(&view);
        round.setserver([this] { return &server; });
        round.setclipfile(view.clipfile);
        round.setgamerunning(true);
    }
    bool join() {
        if (!server.listen(port))
            return false;
        bob = std::make_unique<Peer>(port);
        if (bob->join("bob") != 1)
            return false;
        Player& b = game.players[1];
        b.answer = 2;
        b.answerclock = 5;
        b.questionpoints = 4;
        game.remoteanswered = 1;
        game.localanswered = 1;
        game.answeredcount = 1;
        game.players[0].answer = 3;
        return true;
    }

    QTemporaryDir folder;
    GameState game;
    ManualClock clock;
    GameServer server;
    RestartView view;
    HostRound round{game};
    quint16 port = freeport();
    std::unique_ptr<Peer> bob;
};

} // namespace

class TestHostRound : public QObject {
    Q_OBJECT

    // A music question of a host with two remote players whose right answer is 3.
    static GameState musicquestion() {
        GameState game;
        game.isserver = 1;
        game.roundtype = QStringLiteral("music");
        game.clientcount = 2;
        game.correctchoice = 3;
        game.players[0].name = QStringLiteral("host");
        game.players[1].name = QStringLiteral("bob");
        game.players[2].name = QStringLiteral("cy");
        return game;
    }

  private slots:
    // Remote answers score when they come, the host's own with the results; each right
    // answer shows its points, a wrong one none.
    void answersscore_data() {
        QTest::addColumn<int>("hostanswer");
        QTest::addColumn<int>("hostclock");
        QTest::addColumn<int>("bobanswer");
        QTest::addColumn<int>("bobseconds");
        QTest::addColumn<int>("hosttotal");
        QTest::addColumn<int>("bobtotal");
        QTest::newRow("both right") << 3 << 12 << 3 << 9 << 12 << 9;
        QTest::newRow("host wrong") << 1 << 12 << 3 << 9 << 0 << 9;
        QTest::newRow("bob wrong") << 3 << 7 << 4 << 9 << 7 << 0;
        QTest::newRow("at zero") << 3 << 0 << 3 << 0 << 0 << 0;
    }
    void answersscore() {
        QFETCH(int, hostanswer);
        QFETCH(int, hostclock);
        QFETCH(int, bobanswer);
        QFETCH(int, bobseconds);
        QFETCH(int, hosttotal);
        QFETCH(int, bobtotal);
        GameState game = musicquestion();
        game.players[0].totalscore = 0;
        HostRound round(game);
        round.setquestionopen(true);
        round.setklok(hostclock);
        round.serverantwoorden(hostanswer, 0);
        QCOMPARE(game.players[0].answerclock, std::int16_t(hostclock));
        QCOMPARE(game.players[0].totalscore, std::int16_t(0)); // not before the results
        round.remoteanswer(1, bobanswer, bobseconds);
        QCOMPARE(game.players[1].totalscore, std::int16_t(bobtotal)); // at once
        QCOMPARE(game.remoteanswered, std::int16_t(1));

        QSignalSpy scores(&round, &HostRound::scorechanged);
        QSignalSpy points(&round, &HostRound::pointsawarded);
        round.puntentoekennen();
        QCOMPARE(game.players[0].totalscore, std::int16_t(hosttotal));
        QCOMPARE(game.players[1].totalscore, std::int16_t(bobtotal));
        QCOMPARE(game.players[2].totalscore, std::int16_t(0));
        QList<QList<QVariant>> want;
        if (hostanswer == 3)
            want.append({0, hostclock});
        if (bobanswer == 3)
            want.append({1, bobseconds});
        QCOMPARE(QList<QList<QVariant>>(points), want);
        for (const QList<QVariant>& shown : scores) {
            const int k = shown[0].toInt();
            QCOMPARE(shown[1].value<std::int16_t>(), game.players[k].totalscore);
        }
        QCOMPARE(scores.size(), want.size());
    }

    // A score stops at the 16-bit bounds; a trivia answer's points count toward the
    // question's points as well as the total.
    void addpoints() {
        GameState game;
        HostRound round(game);
        game.players[1].totalscore = 32760;
        round.addpoints(1, 20);
        QCOMPARE(game.players[1].totalscore, std::int16_t(32767));
        QCOMPARE(game.players[1].questionpoints, std::int16_t(0));
        round.addpoints(2, 10, true);
        round.addpoints(2, 5, true);
        QCOMPARE(game.players[2].questionpoints, std::int16_t(15));
        QCOMPARE(game.players[2].totalscore, std::int16_t(15));
        round.addpoints(6, 5); // no such player
        round.addpoints(-1, 5);
    }

    // The clock ends at its next tick once the last remote answer has come and the host
    // has answered; not before, and not when the question no longer runs.
    void lastansweredsclock() {
        GameState game = musicquestion();
        HostRound round(game);
        QSignalSpy klok(&round, &HostRound::klokchanged);
        round.setquestionopen(true);
        round.setklok(15);
        game.answeredcount = 1;
        round.remoteanswer(1, 2, 14);
        QCOMPARE(round.klok(), 15);
        round.remoteanswer(2, 3, 13);
        QCOMPARE(round.klok(), 0);
        QCOMPARE(klok.last().at(0).toString(), QStringLiteral("0"));
        QVERIFY(!round.klokstap());

        GameState other = musicquestion();
        HostRound closed(other);
        closed.setklok(15);
        other.answeredcount = 1;
        closed.remoteanswer(1, 2, 14);
        closed.remoteanswer(2, 3, 13);
        QCOMPARE(closed.klok(), 15);
    }

    // The countdown shows every second; a pause holds it, and the millisecond clock does
    // not count the paused time.
    void pausestopsclock() {
        GameState game = musicquestion();
        HostRound round(game);
        QSignalSpy paused(&round, &HostRound::pausechanged);
        round.setklok(QStringLiteral("10"));
        QVERIFY(!round.pause(1000)); // no question runs
        QVERIFY(!round.paused());
        round.setquestionopen(true);
        QVERIFY(round.klokstap());
        QCOMPARE(round.kloktext(), QStringLiteral("9"));
        game.clockstart = 500;
        QVERIFY(round.pause(1000));
        QVERIFY(round.paused());
        QVERIFY(round.klokstap());
        QCOMPARE(round.klok(), 9);
        QVERIFY(round.resume(6000));
        QCOMPARE(game.clockstart, 5500);
        QVERIFY(round.klokstap());
        QCOMPARE(round.klok(), 8);
        QVERIFY(!round.resume(7000));
        QCOMPARE(game.clockstart, 5500);
        QCOMPARE(paused.size(), 2);
        QVERIFY(paused[0][0].toBool());
        QVERIFY(!paused[1][0].toBool());
    }

    // "Reset current game": the first question again and every slot shows 0.
    void reset() {
        GameState game = musicquestion();
        game.questionnumber = 7;
        game.players[1].totalscore = 40;
        game.players[1].questionpoints = 4;
        HostRound round(game);
        QSignalSpy scores(&round, &HostRound::scorechanged);
        round.reset();
        QCOMPARE(game.questionnumber, std::int16_t(1));
        for (const Player& p : game.players)
            QVERIFY(p.totalscore == 0 && p.questionpoints == 0 && p.answer == 0);
        QCOMPARE(scores.size(), 5);
        for (const QList<QVariant>& shown : scores)
            QCOMPARE(shown[1].value<std::int16_t>(), std::int16_t(0));
    }

    // Both kinds go the same road: draw, answers cleared, sent, shown, started; a music
    // question sends the choices and the clip, a trivia question klsetriv with its mask,
    // and the buzzer keys answer only music.
    void restartsends() {
        RestartHost h;
        QVERIFY(h.join());
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::music)));
        QVERIFY(h.bob->waitfor(MessageKind::klseclos));
        const QStringList road = {"draw", "show", "start sent"};
        QCOMPARE(h.view.steps, QStringList{"restarting music"} + road);
        QCOMPARE(h.bob->count(MessageKind::klsekeuz), 1);
        QCOMPARE(h.bob->of(MessageKind::klsekeuz)[0].fields.value(1), QStringLiteral("two"));
        QCOMPARE(h.bob->count(MessageKind::klsetriv), 0);
        const Player& bob = h.game.players[1];
        QVERIFY(bob.answer == 0 && bob.answerclock == 0);
        QCOMPARE(bob.questionpoints, std::int16_t(4)); // a music question leaves them
        QVERIFY(h.game.remoteanswered == 0 && h.game.answeredcount == 0);
        QCOMPARE(h.game.localanswered, std::int16_t(0));
        QCOMPARE(h.game.players[0].answer, std::int16_t(0));

        h.view.steps.clear();
        h.game.localanswered = 0;
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::trivia)));
        QVERIFY(h.bob->waitfor(MessageKind::klsetriv));
        QCOMPARE(h.view.steps, QStringList{"restarting trivia"} + road);
        QCOMPARE(h.bob->count(MessageKind::klsekeuz), 1);
        QCOMPARE(h.bob->count(MessageKind::klseopen), 1);
        const QStringList trivia = h.bob->of(MessageKind::klsetriv)[0].fields;
        QCOMPARE(trivia.value(0), QStringLiteral("812"));
        QCOMPARE(trivia.value(3), QStringLiteral("*****"));
        QCOMPARE(trivia.value(5), QStringLiteral("4")); // the question's number in the game
        QCOMPARE(bob.questionpoints, std::int16_t(0));
        QCOMPARE(h.game.localanswered, std::int16_t(1));
        QCOMPARE(h.round.klok(), 20);
    }

    // A song played here only is sent to nobody, and the players are not owed its results.
    void restartplayshere() {
        RestartHost h;
        QVERIFY(h.join());
        h.view.drawn = RoundView::Drawn::playhere;
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::music)));
        QCOMPARE(h.view.steps, QStringList({"restarting music", "draw", "show", "start here"}));
        QCOMPARE(h.game.players[1].answer, std::int16_t(0));
        h.view.drawn = RoundView::Drawn::send;
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::trivia)));
        QVERIFY(h.bob->waitfor(MessageKind::klsetriv));
        // Sent in order: choices of the first would have come before.
        QCOMPARE(h.bob->count(MessageKind::klsekeuz), 0);
        QCOMPARE(h.bob->count(MessageKind::klseopen), 0);
    }

    // After the last question the restart kicks whom it was asked to and ends the game;
    // it draws nothing. A game that has ended restarts nothing.
    void restartends() {
        RestartHost h;
        QVERIFY(h.join());
        h.game.questionnumber = 5;
        h.game.kickrequest = 1;
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::music)));
        QVERIFY(h.bob->waitfor(MessageKind::klsekik1));
        QCOMPARE(h.game.kickrequest, std::int16_t(-1));
        QCOMPARE(h.view.steps, QStringList({"restarting music", "end 5"}));

        h.view.steps.clear();
        h.game.questionnumber = 1;
        h.round.setgamerunning(false);
        QVERIFY(h.clock.run(h.round.serverherbeginnen(QuestionKind::trivia)));
        QVERIFY(h.view.steps.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHostRound)
#include "tst_hostround.moc"
