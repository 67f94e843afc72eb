/*
 * Runs Form1's answer clock against the test clock. Each case sets GameState fields, opens the
 * game window and starts the clock with klokherstellen or Command8_Click. It then moves the fake
 * millisecond counter and checks the shown seconds, the colour kept in the klinkorcolour property
 * and which timers run. Music counts whole seconds, while trivia follows the counter to the
 * millisecond and signals its end once.
 */
#include "game/form1.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestClock : public QObject {
    Q_OBJECT

    static QColor colourof(QWidget* w) { return w->property("klinkorcolour").value<QColor>(); }

  private slots:
    // Runs the music case once as game server and once as client, since only the server starts the
    // pause after time runs out.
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
        w.klokherstellen();
        QCOMPARE(w.txtklok->text(), QStringLiteral("10"));
        // Four seconds into a ten-second answer time the text reads 6 and no colour is set yet.
        t.clock->advance(4000);
        QCOMPARE(w.txtklok->text(), QStringLiteral("6"));
        QCOMPARE(colourof(w.txtklok), QColor());
        // At 5 seconds left the colour turns red.
        t.clock->advance(1000);
        QCOMPARE(w.txtklok->text(), QStringLiteral("5"));
        QCOMPARE(colourof(w.txtklok), QColor(255, 0, 0));
        t.clock->advance(5000);
        QCOMPARE(w.txtklok->text(), QStringLiteral("0"));
        // At 0 the clock timer still runs; it stops on the tick one second later.
        QVERIFY(w.tmrKlok->enabled());
        t.clock->advance(1000);
        QVERIFY(!w.tmrKlok->enabled());
        // Only the game server starts the pause.
        QCOMPARE(w.tmrdelay->enabled(), isserver == 1);
        // The pause lasts three ticks on the server; a client's count stays 0.
        QCOMPARE(game.delayticks, std::int16_t(isserver == 1 ? 3 : 0));
        w.klokherstellen(); // the next question starts white again
        QCOMPARE(colourof(w.txtklok), QColor());
    }

    // The trivia start readies the window; a joystick player is told to use the keyboard.
    void triviastart() {
        TestApp t;
        GameState& game = t.app->game();
        game.isserver = 1;
        game.gametype = game.roundtype = "trivia";
        game.answertimetext = "15";
        game.joystickon = 1;
        Form1& w = t.app->opengamewindow();
        w.Command8_Click();
        QCOMPARE(w.txthoofd->text(), QStringLiteral("0 ~ Trivia question "));
        QCOMPARE(w.txtklok->text(), QStringLiteral("15"));
        QVERIFY(!w.frmtrivia->isHidden());
        QVERIFY(w.frmmuziek->isHidden());
        QVERIFY(w.Image5->isHidden());
        QVERIFY(!w.Command8->isEnabled());
        QCOMPARE(t.dialogs->texts(),
                 QStringList{"go to controls and choose keyboard as input device"});

        // A mixed game only ends the waiting.
        TestApp m;
        // In a mixed game Command8_Click only disables the start button, stops the waiting timer
        // and hides Frame1.
        m.app->game().isserver = 1;
        m.app->game().gametype = "mixed";
        Form1& mw = m.app->opengamewindow();
        mw.Command8_Click();
        QVERIFY(!mw.Command8->isEnabled());
        QVERIFY(!mw.tmraantalplayersbegin->enabled());
        QVERIFY(mw.Frame1->isHidden());
    }

    void trivia() {
        TestApp t;
        GameState& game = t.app->game();
        game.isserver = 1;
        game.roundtype = "trivia";
        game.answertimetext = "20";
        game.triviahint = "a*c_**";
        Form1& w = t.app->opengamewindow();
        QSignalSpy ended(&w, &Form1::triviaclockended);
        // The start time lets the skip below land exactly 1 ms before the 20 s end.
        const std::uint32_t start = t.clock->ms;
        w.klokherstellen();
        t.clock->advance(10);
        QCOMPARE(w.txtklok->text(), QStringLiteral("19")); // whole part of 19.99
        // Text3 shows the time left with two decimals.
        QCOMPARE(w.Text3->text(), QStringLiteral("19.99"));
        t.clock->advance(14000);
        QCOMPARE(w.txtklok->text(), QStringLiteral("5"));
        QCOMPARE(colourof(w.txtklok), QColor(255, 0, 0));
        t.clock->advance(10);
        QCOMPARE(w.txttriviamask->text(), QStringLiteral("a*c_**"));
        // Late ticks do not slow the clock: it follows the millisecond counter.
        t.clock->skip(start + 19999 - t.clock->ms); // 1 ms left
        // A tick with 1 ms left must not yet signal the end.
        t.clock->advance(0);
        QCOMPARE(ended.count(), 0);
        QVERIFY(game.timeleft < 0.01);
        // The next tick passes the end: one signal, time left held at 0, the milli clock stopped
        // and a three-tick pause started.
        t.clock->advance(10);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(game.timeleft, 0.0);
        QVERIFY(w.tmrdelay->enabled());
        QVERIFY(!w.tmrmilliklok2->enabled());
        QCOMPARE(game.delayticks, std::int16_t(3));
    }
};

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
