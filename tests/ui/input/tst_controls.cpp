/*
 * Drives the lobby's key-binding window and the in-game button poll with a test clock, recorded
 * dialogs and an SDL virtual joystick. Each test builds a TestApp and starts the lobby. It then
 * either types keys into the Form6 window, or sets joystick buttons and advances the test clock so
 * the window's timer polls them. Results are checked in three places: the first player's four key
 * fields, the lobby's four text boxes and the controls section of settings.ini. The last test
 * opens a game window and checks that only the lowest held button answers, and that nothing is
 * taken while the round is paused.
 */
#include "core/inifile.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "platform/desktop/joystick.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/input/form6.h"
#include "ui/lobby/frmmulti.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>
#include <SDL.h>

// Calls back for every widget that is shown.
class ShowWatcher : public QObject {
  public:
    // The filter is installed on the application object, so it sees the events of every object in
    // the program. The callback therefore fires for any widget that becomes visible, including
    // widgets created later.
    explicit ShowWatcher(std::function<void(QObject*)> onshow) : onshow_(std::move(onshow)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            onshow_(watched);
        // Returning false lets the show event reach its widget as usual; the watcher only
        // observes.
        return false;
    }

  private:
    std::function<void(QObject*)> onshow_;
};

class TestControls : public QObject {
    Q_OBJECT

    static QStringList keys(TestApp& t) {
        // The first player's four bindings in slot order, as the key window stored them.
        const Player& p = t.app->game().players[0];
        return {p.key1, p.key2, p.key3, p.key4};
    }
    static QStringList lobbyboxes(TestApp& t) {
        frmmulti* l = t.app->lobby();
        return {control<QLineEdit>(*l, "txtbutton1")->text(),
                control<QLineEdit>(*l, "txtbutton2")->text(),
                control<QLineEdit>(*l, "txtbutton3")->text(),
                control<QLineEdit>(*l, "txtbutton4")->text()};
    }

  private slots:
    void keyboardmode() {
        TestApp t;
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        // Dialogs from starting the lobby are dropped, so the comparisons below see only those
        // raised by the key window.
        t.dialogs->clear();
        lobby->cmdchangebuttons_Click();
        Form6* w = lobby->controllerwindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Controls"));
        QVERIFY(!control<QLabel>(*w, "Label2")->isVisible());
        // Opening the window in keyboard mode has already written device=keyboard to the file.
        QCOMPARE(INIread(t.path("settings.ini"), "controls", "device"), QStringLiteral("keyboard"));

        // The first accepted key fills slot 0 and makes Label2 visible.
        QTest::keyClick(w, Qt::Key_Q);
        QVERIFY(control<QLabel>(*w, "Label2")->isVisible());
        QCOMPARE(control<QLineEdit>(*w, "txtknop0")->text(), QStringLiteral("q"));
        QTest::keyClick(w, Qt::Key_Q); // already bound: ignored
        QCOMPARE(w->assigned, std::int16_t(1));
        // Return and the bracket each raise the same refusal and fill no slot. As the INI read
        // tests show, a bracket in a stored value would end the controls section for the keys
        // after it.
        QTest::keyClick(w, Qt::Key_Return); // cannot be stored
        QTest::keyClicks(w, "[");
        QCOMPARE(
            t.dialogs->texts(),
            QStringList({"This key cannot be used as an answer key, please press another one",
                         "This key cannot be used as an answer key, please press another one"}));
        QCOMPARE(w->assigned, std::int16_t(1));
        QTest::keyClick(w, Qt::Key_Shift); // no character at all
        QTest::keyClicks(w, "Q");          // a capital is another key
        QTest::keyClicks(w, "e");
        QVERIFY(w->isVisible());
        QTest::keyClicks(w, "r");
        // The fourth distinct key closes the window on its own.
        QVERIFY(!w->isVisible());
        QCOMPARE(keys(t), QStringList({"q", "Q", "e", "r"}));
        QCOMPARE(lobbyboxes(t), QStringList({"q", "Q", "e", "r"}));
        // Each new key is inserted directly under the header. The file therefore lists button4
        // first, and device, which was written before any button, last.
        QCOMPARE(readfile(t.path("settings.ini")),
                 QByteArray("[controls]\r\nbutton4=r\r\nbutton3=e\r\nbutton2=Q\r\nbutton1=q\r\n"
                            "device=keyboard\r\n"));

        // The next start takes the stored inputs without asking.
        TestApp again(OsVersion{}, t.app->config().programfolder);
        // A second TestApp on the same program folder reads the file written above.
        QVERIFY(startlobby(*again.app));
        QVERIFY(again.dialogs->shown.empty());
        QCOMPARE(keys(again), QStringList({"q", "Q", "e", "r"}));
    }

    void joystickmode() {
        TestApp t;
        VirtualJoystick pad;
        // A null stick means SDL could not create the virtual device; the SDL error text becomes
        // the failure message.
        QVERIFY2(pad.stick, SDL_GetError());
        QVERIFY(startlobby(*t.app));
        frmmulti* lobby = t.app->lobby();
        control<QRadioButton>(*lobby, "optjoystick")->setChecked(true);
        // setChecked emits no clicked signal, so the click handler is called directly; with a
        // device present it sets joystickon to 1.
        lobby->optjoystick_Click();
        QCOMPARE(int(t.app->game().joystickon), 1);
        // The device is in the file by the time the key window shows.
        QString deviceatshow;
        // The watcher reads the device setting at the moment the Form6 window is shown, so the
        // check below proves the value is written before the window appears.
        ShowWatcher watcher([&](QObject* shown) {
            if (qobject_cast<Form6*>(shown))
                deviceatshow = INIread(t.path("settings.ini"), "controls", "device");
        });
        lobby->cmdchangebuttons_Click();
        QCOMPARE(deviceatshow, QStringLiteral("joystick"));
        Form6* w = lobby->controllerwindow();
        // Its picture is drawn from a font that has it.
        const QFontMetrics metrics(control<QLabel>(*w, "Image1")->font());
        // Every code point of the picture label's text must exist in the label's font; a failure
        // prints the missing one in hex.
        for (const uint c : control<QLabel>(*w, "Image1")->text().toUcs4())
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QString::number(c, 16)));

        pad.set(5, true);
        pad.set(3, true); // two down: the lower first
        // Each clock advance lets the window's timer read the stick, and one tick binds at most
        // one button.
        t.clock->advance(1);
        QCOMPARE(control<QLineEdit>(*w, "txtknop0")->text(), QStringLiteral("3"));
        t.clock->advance(1); // 3 still held: skipped, 5 bound
        QCOMPARE(control<QLineEdit>(*w, "txtknop1")->text(), QStringLiteral("5"));
        t.clock->advance(5); // nothing new held
        // Five more ticks with 3 and 5 still held add nothing, since both are already bound.
        QCOMPARE(w->assigned, std::int16_t(2));
        pad.set(3, false);
        pad.set(5, false);
        // A short press is enough: button 0 binds during the tick it is held, and releasing it
        // afterwards changes nothing.
        pad.set(0, true);
        t.clock->advance(1);
        pad.set(0, false);
        t.clock->advance(3);
        QVERIFY(w->isVisible()); // four distinct buttons are needed
        pad.set(15, true);
        t.clock->advance(1);
        QVERIFY(!w->isVisible());
        QCOMPARE(keys(t), QStringList({"3", "5", "0", "15"}));
        QCOMPARE(lobbyboxes(t), QStringList({"3", "5", "0", "15"}));
        QCOMPARE(INIread(t.path("settings.ini"), "controls", "button4"), QStringLiteral("15"));
    }

    void nojoystick() {
        TestApp t;
        QVERIFY(startlobby(*t.app));
        t.dialogs->clear();
        control<QRadioButton>(*t.app->lobby(), "optjoystick")->setChecked(true);
        t.app->lobby()->optjoystick_Click();
        // Without a VirtualJoystick no device exists. Choosing joystick mode therefore shows one
        // message, falls back to the keyboard button and leaves joystickon at 0.
        QCOMPARE(t.dialogs->texts(), QStringList{"No joystick found"});
        QVERIFY(control<QRadioButton>(*t.app->lobby(), "optkeyboard")->isChecked());
        QCOMPARE(int(t.app->game().joystickon), 0);
    }

    // In a game only the lowest pressed button counts.
    void buzzerpolling() {
        TestApp t;
        VirtualJoystick pad;
        QVERIFY(startlobby(*t.app));
        GameState& game = t.app->game();
        // With these bindings, button 4 answers 1, button 6 answers 2 and button 7 answers 4; no
        // button can answer 3.
        game.isserver = 1;
        game.players[0].key1 = "4";
        game.players[0].key2 = "6";
        game.players[0].key3 = "a"; // a key of the keyboard never matches a button
        game.players[0].key4 = "7";
        game.roundtype = "music";
        game.answertimetext = "8";
        Form1& w = t.app->opengamewindow();
        w.hostgame().klokherstellen(); // a question's clock runs: presses answer
        w.hostgame().tmrKlok->setenabled(false);
        // Timer1 runs the button poll here; once an answer is taken it stops itself, as the last
        // check shows.
        control<ClockTimer>(w, "Timer1")->setenabled(true);
        pad.set(2, true);
        pad.set(6, true);
        // Buttons 2 and 6 are held. 2 is the lowest and is bound to nothing, so the held 6 counts
        // for nothing either.
        t.clock->advance(5);
        QCOMPARE(game.players[0].answer, std::int16_t(0));
        pad.set(2, false);
        pad.set(0, true);
        // With 2 released and 0 held, 0 becomes the lowest button, is still unbound, and keeps 6
        // masked.
        t.clock->advance(2);
        QCOMPARE(game.players[0].answer, std::int16_t(0)); // 0 is not "a"
        pad.set(0, false);
        QVERIFY(w.round().pause(t.clock->timegettime()));
        QVERIFY(control<QAction>(w, "mnuPause")->isChecked());
        // While the round is paused, ticks pass with 6 still held and no answer is taken.
        t.clock->advance(2);
        QCOMPARE(game.players[0].answer, std::int16_t(0));
        QVERIFY(w.round().resume(t.clock->timegettime()));
        t.clock->advance(1);
        // After resume, 6 is the only held button and so the lowest. It matches key2, giving
        // answer 2, the answer time of 8 as answerclock, one answered player, and a stopped
        // Timer1.
        QCOMPARE(game.players[0].answer, std::int16_t(2));
        QCOMPARE(game.players[0].answerclock, std::int16_t(8));
        QCOMPARE(game.answeredcount, std::int16_t(1));
        QVERIFY(!control<ClockTimer>(w, "Timer1")->enabled());
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
