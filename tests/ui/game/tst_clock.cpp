#include "core/songdraw.h"
#include "engine/clientround.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/questionclock.h"
#include "testsupport.h"
#include "ui/game/form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <ctime>

// Waits as a game's procedures do: a chain of coroutines on the program's clock.
class Waiter : public QObject {
  public:
    Waiter(Clock& clock, std::vector<QString>& log) : clock_(clock), log_(log) {}
    coro::Task<int> step(int ms, int value) {
        co_await clock_.after(ms);
        log_.push_back(QStringLiteral("step %1").arg(value));
        co_return value;
    }
    coro::Job run(Waiter* inner) {
        // Ends with the chain: shows that the frames are freed when it ends early.
        struct Mark {
            std::vector<QString>& log;
            ~Mark() { log.push_back(QStringLiteral("freed")); }
        } mark{log_};
        const int a = co_await step(100, 1);
        const int b = co_await inner->step(100, 2);
        log_.push_back(QStringLiteral("sum %1").arg(a + b));
    }

  private:
    Clock& clock_;
    std::vector<QString>& log_;
};

class TestClock : public QObject {
    Q_OBJECT

    static QColor colourof(QWidget* w) { return w->property("klinkorcolour").value<QColor>(); }

  private slots:
    void music_data() {
        QTest::addColumn<int>("isserver");
        QTest::newRow("game server") << 1;
        QTest::newRow("game client") << 0;
    }
    void music() {
        QFETCH(int, isserver);
        TestApp t;
        GameState& game = t.app->game();
        game.isserver = static_cast<std::int16_t>(isserver);
        game.roundtype = "music";
        game.answertimetext = "10";
        Form1& w = t.app->opengamewindow();
        ClockTimer* klok = isserver == 1 ? w.hostgame().tmrKlok : w.clientround().tmrKlok;
        if (isserver == 1)
            w.hostgame().klokherstellen();
        else
            w.clientround().clock().klokherstellen();
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("10"));
        t.clock->advance(4000);
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("6"));
        QCOMPARE(colourof(control<QLineEdit>(w, "txtklok")), QColor());
        t.clock->advance(1000);
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("5"));
        QCOMPARE(colourof(control<QLineEdit>(w, "txtklok")), QColor(255, 0, 0));
        t.clock->advance(5000);
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("0"));
        QVERIFY(klok->enabled());
        t.clock->advance(1000);
        QVERIFY(!klok->enabled());
        // Only the game server starts the pause.
        QCOMPARE(w.hostgame().tmrdelay->enabled(), isserver == 1);
        QCOMPARE(game.delayticks, std::int16_t(isserver == 1 ? 3 : 0));
        if (isserver == 1) // the next question starts white again
            w.hostgame().klokherstellen();
        else
            w.clientround().clock().klokherstellen();
        QCOMPARE(colourof(control<QLineEdit>(w, "txtklok")), QColor());
    }

    // A trivia game with a joystick player tells to use the keyboard and goes on to its
    // playing area; a mixed game plays songs, and without enough of them it does not start.
    void gamestarts() {
        TestApp t;
        GameState& game = t.app->game();
        game.isserver = 1;
        game.gametype = game.roundtype = "trivia";
        game.answertimetext = "15";
        game.joystickon = 1;
        Form1& w = t.app->opengamewindow();
        w.Command8_Click();
        QVERIFY(!control<QWidget>(w, "frmtrivia")->isHidden());
        QVERIFY(control<QWidget>(w, "frmmuziek")->isHidden());
        QVERIFY(control<QLabel>(w, "Image5")->isHidden());
        QVERIFY(!control<QPushButton>(w, "Command8")->isEnabled());
        QCOMPARE(t.dialogs->texts(),
                 QStringList{"go to controls and choose keyboard as input device"});
        // A buzzer has nothing to answer in trivia.
        QVERIFY(!control<ClockTimer>(w, "Timer1")->enabled());

        TestApp m;
        m.app->game().isserver = 1;
        m.app->game().gametype = "mixed";
        Form1& mw = m.app->opengamewindow();
        mw.Command8_Click();
        QCOMPARE(m.dialogs->texts(), QStringList{toofewsongs()});
        QVERIFY(control<QPushButton>(mw, "Command8")->isEnabled());
        QVERIFY(mw.hostgame().tmraantalplayersbegin->enabled());
        QVERIFY(control<QWidget>(mw, "Frame1")->isHidden());
    }

    // A wait sleeps in the event loop: events run, the processor rests.
    void waitsleeps() {
        SystemClock clock;
        bool ran = false;
        QTimer::singleShot(100, [&] { ran = true; });
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        const std::uint32_t start = clock.timegettime();
        const auto done = finished([](Clock& c) -> coro::Task<> { co_await c.after(1000); }(clock));
        QTRY_VERIFY_WITH_TIMEOUT(*done, 5000);
        const std::uint32_t waited = clock.timegettime() - start;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double busyms =
            (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
        QVERIFY(ran);
        QVERIFY(waited >= 1000);
        QVERIFY2(busyms < 100, qPrintable(QString("%1 ms of processor time").arg(busyms)));
    }

    // The clock drives a coroutine's waits; one whose owner (its own or that of a task it
    // awaits) is gone ends at its next resumption, and its frames are freed.
    void coroutines_data() {
        QTest::addColumn<int>("gone"); // 0: none, 1: the outer owner, 2: the inner one
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("runs through") << 0 << QStringList{"step 1", "step 2", "sum 3", "freed"};
        QTest::newRow("outer owner gone") << 1 << QStringList{"step 1", "freed"};
        QTest::newRow("inner owner gone") << 2 << QStringList{"step 1", "freed"};
    }
    void coroutines() {
        QFETCH(int, gone);
        QFETCH(QStringList, expected);
        ManualClock clock;
        std::vector<QString> log;
        auto outer = std::make_unique<Waiter>(clock, log);
        auto inner = std::make_unique<Waiter>(clock, log);
        outer->run(inner.get());
        QVERIFY(log.empty()); // waits, and the caller goes on
        clock.advance(100);
        QCOMPARE(log, std::vector<QString>{"step 1"});
        if (gone == 1)
            outer.reset();
        if (gone == 2)
            inner.reset();
        clock.advance(100);
        QCOMPARE(QStringList(log.begin(), log.end()), expected);
    }

    // A future's value, or nothing when it was cancelled; the wait lets events run.
    void futures() {
        std::optional<std::optional<int>> got;
        auto wait = [&](QFuture<int> future) -> coro::Job { got = co_await coro::ready(future); };
        QPromise<int> promise;
        promise.start();
        wait(promise.future());
        QVERIFY(!got);
        promise.addResult(42);
        promise.finish();
        QTRY_VERIFY(got);
        QCOMPARE(*got, std::optional<int>(42));

        got.reset();
        QPromise<int> cancelled;
        cancelled.start();
        wait(cancelled.future());
        cancelled.future().cancel();
        cancelled.finish();
        QTRY_VERIFY(got);
        QVERIFY(!*got);
    }

    // A player whose connection takes no data holds the game up for the send bound of the
    // clock, however late each small wait ends, and is then given up.
    void sendwaitbound() {
        QTemporaryDir folder;
        AppConfig config;
        config.programfolder = folder.path();
        App::Services services;
        auto owned = std::make_unique<ManualClock>();
        ManualClock* clock = owned.get();
        services.clock = std::move(owned);
        services.dialogs = std::make_unique<RecordingDialogs>();
        App app(config, std::move(services));
        GameServer server(app.game(), app.clock());

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTcpSocket stalled; // never reads, and takes no more than its small buffer holds
        stalled.setReadBufferSize(1024);
        stalled.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(listener.waitForNewConnection(5000));
        server.server[1] = listener.nextPendingConnection();
        server.server[1]->write(QByteArray(64 << 20, 'x'));
        server.connslots[1].sendcomplete = false;
        const std::uint32_t start = clock->ms;
        const auto done = finished(server.waitsendcomplete());
        // Each wait ends late.
        while (!*done && clock->ms - start < 60000) {
            clock->skip(20);
            clock->advance(0);
        }
        const std::uint32_t waited = clock->ms - start;
        const auto bound = static_cast<std::uint32_t>(server.settings().sendboundms);
        QVERIFY2(waited >= bound && waited <= bound + 30, qPrintable(QString::number(waited)));
        QVERIFY(server.connslots[1].sendcomplete);
        QVERIFY(!server.server[1]); // given up
    }

    void trivia() {
        TestApp t;
        GameState& game = t.app->game();
        game.isserver = 1;
        game.roundtype = "trivia";
        game.answertimetext = "20";
        game.triviahint = "a*c_**";
        Form1& w = t.app->opengamewindow();
        QSignalSpy ended(&w.hostgame(), &HostGame::triviaresultsshown);
        const std::uint32_t start = t.clock->ms;
        w.hostgame().klokherstellen();
        t.clock->advance(10);
        // The whole part of 19.99.
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("19"));
        QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QStringLiteral("19.99"));
        t.clock->advance(14000);
        QCOMPARE(control<QLineEdit>(w, "txtklok")->text(), QStringLiteral("5"));
        QCOMPARE(colourof(control<QLineEdit>(w, "txtklok")), QColor(255, 0, 0));
        t.clock->advance(10);
        QCOMPARE(control<QLineEdit>(w, "txttriviamask")->text(), QStringLiteral("a*c_**"));
        // Late ticks do not slow the clock: it follows the millisecond counter.
        t.clock->skip(start + 19999 - t.clock->ms); // 1 ms left
        t.clock->advance(0);
        QCOMPARE(ended.count(), 0);
        QVERIFY(game.timeleft < 0.01);
        t.clock->advance(10);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(game.timeleft, 0.0);
        QVERIFY(w.hostgame().tmrdelay->enabled());
        QVERIFY(!w.hostgame().tmrmilliklok2->enabled());
        QCOMPARE(game.delayticks, std::int16_t(3));
    }
};

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
