/*
 * Drives the game windows end to end from the lobby and checks what a player sees and what the
 * server database holds. Time, random draws and dialogs come from the test support: the clock
 * moves only when a test advances it, draws come from a scripted list, and dialogs are recorded
 * instead of shown. Before each test the database is reset and one user, ann, is inserted, so
 * every logged-in app acts as ann; the host helper fills the lobby's host form and presses its
 * button. The tests cover a solo game traced second by second, refusals to host, publishing an
 * Internet game with its advertisements, leaving or stopping mid-game, and the QR code shown for
 * phones.
 */
#include "core/id3.h"
#include "core/inifile.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "engine/phones/phoneserver.h"
#include "platform/desktop/mediaplayer.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/game/qrcode.h"
#include "ui/lobby/frmmulti.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <qrencode.h>

namespace {

// A widget that never had the property set yields a default QColor, so comparing with QColor()
// checks that no colour is applied.
QColor colourof(QWidget* w) {
    return w->property("klinkorcolour").value<QColor>();
}

} // namespace

class TestGame : public QObject {
    Q_OBJECT

    DbConnection admin;

    // The check sits in a lambda because QVERIFY returns from the enclosing function on failure,
    // and this function does not return void; a failure is recorded and the app is still returned.
    std::unique_ptr<TestApp> loggedin() {
        auto t = loggedinapp();
        [&] { QVERIFY(!t->app->lobby()->loggedinuser.isEmpty()); }();
        return t;
    }

    // Fills the host form for a LAN music game on a playlist and presses "Start server".
    static void host(TestApp& t, const QString& playlist, quint16 port) {
        // The playlist is queued in the dialog recorder before Command9_Click, so the file dialog
        // that click opens receives it as its answer.
        frmmulti* lobby = t.app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        t.dialogs->fileanswers.push_back(playlist);
        lobby->Command9_Click();
        // The apostrophes and backslash test that the description survives quoting; directoryrow
        // reads the same text back from the database.
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("Ann's 'test' \\ server");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        // The trailing space in user_from is kept on purpose: directoryrow expects "Netherlands "
        // with that space as the host's country and matches advertisement rows against it.
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
    }

    // A whole solo game of three questions through the real timers, time moved by the
    // test clock: a right answer, a wrong one, and none.
    void sologame() {
        auto t = loggedin();
        const QString playlist = makeplaylist(t->folder.path() + "/music", 6, 320000);
        // Fixed draws make the asked song and the choice order repeatable; the first draw picks
        // song 0.
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        const quint16 port = freeport();
        host(*t, playlist, port);
        // On failure the recorded dialog texts are printed, showing why hosting did not start.
        QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        frmmulti* lobby = t->app->lobby();
        QCOMPARE(control<QLabel>(*lobby, "lblstatushost")->text(),
                 QStringLiteral("Server started"));
        QVERIFY(lobby->gameserver().listening());
        QVERIFY(!control<QPushButton>(*lobby, "cmdHost")->isEnabled());
        QVERIFY(control<QPushButton>(*lobby, "cmdStophost")->isEnabled());
        QVERIFY(!control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabjoin));
        // A LAN game is never published, so the servers table stays empty.
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"), "0"); // LAN

        GameState& game = t->app->game();
        QCOMPARE(game.clipbytes, 300000.0);
        QCOMPARE(game.questioncount, std::int16_t(100));
        QCOMPARE(game.playlist.count(), 6);
        Form1* w = t->app->gamewindow();
        QVERIFY(w && w->isVisible());
        QVERIFY(control<QGroupBox>(*w, "frmserver")->isVisible());
        QCOMPARE(control<QLabel>(*w, "naam0")->text(), QStringLiteral("ann"));
        QVERIFY(!control<QLabel>(*w, "naam1")->isVisible());
        QVERIFY(control<QLabel>(*w, "Image5")->isVisible());
        QVERIFY(!control<QWidget>(*w, "Frame1")->isVisible());
        // Cutting the game to three questions after hosting makes it end after question 3; hosting
        // again restores 100.
        game.questioncount = 3;

        w->Command8_Click();
        QVERIFY(!control<QPushButton>(*w, "Command8")->isEnabled());
        QVERIFY(control<QWidget>(*w, "Frame1")->isVisible());
        QCOMPARE(game.questionnumber, std::int16_t(1));
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), QStringLiteral("1 ~ artist/song?"));
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("10"));
        QStringList shown;
        for (int i = 1; i <= 4; ++i)
            shown << control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(i))->text();
        // Four distinct texts show that no choice is repeated among the answer boxes.
        QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 4);
        // correctchoice is 1-based, so its box is keuze1 to keuze4 and its text is at index
        // correctchoice - 1.
        QCOMPARE(shown.at(game.correctchoice - 1), game.playlist.name(0)); // the first draw: 0
        // The clip written for playing is clipbytes long, 300000, cut from the 320000-byte song
        // drawn.
        QCOMPARE(readfile(t->path("server.mp3")), QByteArray(300000, 'a'));
        QCOMPARE(control<QLineEdit>(*w, "txtTrack1")->text(), QStringLiteral("Title 0"));
        // The tag names the answer: hidden until the results.
        QVERIFY(!control<QGroupBox>(*w, "frmtag")->isVisible());

        // Question 1: the right answer with 7 seconds on the clock.
        t->clock->advance(3000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));
        // Keys a, s, d and f answer choices 1 to 4; a correctchoice of 3 presses 'd'.
        const QString keys = "asdf";
        QTest::keyClick(control<QLineEdit>(*w, "Text1"),
                        keys.at(game.correctchoice - 1).toLatin1());
        QCOMPARE(control<QLineEdit>(*w, "Text1")->text(), QString());
        // The answer records the seconds left on the clock, 7 after 3000 ms of a 10-second clock,
        // and that number becomes the points.
        QCOMPARE(game.players[0].answerclock, std::int16_t(7));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a'); // a second press changes nothing
        QCOMPARE(game.players[0].answer, game.correctchoice);
        // The 20 ms let the timers tick once more and see that every player has answered.
        t->clock->advance(20); // early end: everybody has answered
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("7"));
        QCOMPARE(control<QLabel>(*w, "bonus0")->text(), QStringLiteral("7+"));
        QVERIFY(control<QGroupBox>(*w, "frmtag")->isVisible());
        QVERIFY(control<QLabel>(*w, "bonus0")->isVisible());
        // The player's border takes the colour of the chosen answer, while the right answer's box
        // turns light green whoever was right.
        QCOMPARE(colourof(control<QFrame>(*w, "border0")), answercolour(game.correctchoice));
        QCOMPARE(
            colourof(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(game.correctchoice))),
            QColor(0x80, 0xFF, 0x80));
        QCOMPARE(game.players[0].totalscore, std::int16_t(7));
        // The clock stopped.
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));

        // The pause of three ticks, then question 2 at the watcher's next look.
        t->clock->advance(3040);
        QCOMPARE(game.questionnumber, std::int16_t(2));
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("10"));
        QVERIFY(!control<QLabel>(*w, "bonus0")->isVisible());
        QCOMPARE(colourof(control<QLineEdit>(*w, "keuze1")), QColor());

        // Question 2: a wrong answer at 9.
        t->clock->advance(1000);
        // Gives a choice that is never the right one: 1 maps to 2, 2 to 3, 3 to 4 and 4 wraps to
        // 1.
        const int wrong = game.correctchoice % 4 + 1;
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), keys.at(wrong - 1).toLatin1());
        t->clock->advance(20);
        QCOMPARE(colourof(control<QFrame>(*w, "border0")), answercolour(wrong));
        QCOMPARE(
            colourof(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(game.correctchoice))),
            QColor(0x80, 0xFF, 0x80));
        // A wrong answer adds nothing, so the score stays at the 7 of question 1.
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("7"));
        QVERIFY(!control<QLabel>(*w, "bonus0")->isVisible());

        // Question 3: no answer; the clock turns red at 5 and runs out.
        t->clock->advance(3040);
        QCOMPARE(game.questionnumber, std::int16_t(3));
        // The clock counts down from 10: 4000 ms show 6 still uncoloured, the next 1000 ms show 5
        // in red, and 5000 more reach 0.
        t->clock->advance(4000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("6"));
        QCOMPARE(colourof(control<QLineEdit>(*w, "txtklok")), QColor());
        t->clock->advance(1000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("5"));
        QCOMPARE(colourof(control<QLineEdit>(*w, "txtklok")), QColor(255, 0, 0));
        t->clock->advance(5000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("0"));
        // At 0 the question is not over yet, so the pause timer is still off.
        QVERIFY(!w->hostgame().tmrdelay->enabled());
        t->clock->advance(1000); // the tick after 0 ends the question
        QVERIFY(w->hostgame().tmrdelay->enabled());
        t->clock->advance(1000); // first pause tick: the results, without points
        // answercolour(0) is the colour for a player who gave no answer.
        QCOMPARE(colourof(control<QFrame>(*w, "border0")), answercolour(0));
        QCOMPARE(
            colourof(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(game.correctchoice))),
            QColor(0x80, 0xFF, 0x80));
        QCOMPARE(game.players[0].totalscore, std::int16_t(7));

        // After the pause the game is over.
        t->clock->advance(3000);
        Form7* results = w->results();
        QVERIFY(results && results->isVisible());
        QCOMPARE(control<QLabel>(*results, "naam0")->text(), QStringLiteral("ann"));
        QCOMPARE(control<QLabel>(*results, "score0")->text(), QStringLiteral("7"));
        QVERIFY(!control<QLabel>(*results, "naam1")->isVisible());
        // lbltijd shows the answer time of 10 seconds, lblvragen the three questions played.
        QCOMPARE(control<QLabel>(*results, "lbltijd")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLabel>(*results, "lblvragen")->text(), QStringLiteral("3"));
        QVERIFY(control<QLabel>(*w, "Image5")->isVisible());
        QVERIFY(!control<QWidget>(*w, "Frame1")->isVisible());
        // The question number stays at the last question asked rather than moving past it.
        QCOMPARE(game.questionnumber, std::int16_t(3));
        results->Command1_Click();
        QVERIFY(!results->isVisible());

        // Stopping the server frees the port and the form.
        lobby->cmdStophost_Click();
        QVERIFY(!lobby->gameserver().listening());
        // The host button is enabled again only later, so the check retries until it holds.
        QTRY_VERIFY(control<QPushButton>(*lobby, "cmdHost")->isEnabled());
        QCOMPARE(game.isserver, std::int16_t(0));

        // Hosting again opens a new game window, ready to start.
        clickhost(*lobby);
        QVERIFY(t->app->gamewindow() &&
                control<QPushButton>(*t->app->gamewindow(), "Command8")->isEnabled());
        QCOMPARE(game.questioncount, std::int16_t(100));
        lobby->Command10_Click();
        // Command10_Click ends the whole app, which also removes the game window.
        QVERIFY(t->ended);
        QVERIFY(!t->app->gamewindow());
    }

    // Clicking an answer box gives no answer; pause blocks keys; a song too short for the
    // clip is replaced by another draw.
    void shortsongsandclicks() {
        auto t = loggedin();
        const QString folder = t->folder.path() + "/music";
        const QString playlist = makeplaylist(folder, 6, 320000);
        // A 1000-byte song is shorter than the 300000-byte clip, so a draw that picks it is
        // replaced.
        writefile(folder + "/song0.mp3", QByteArray(1000, 'x')); // too short
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.45f, 0.9f, 0.2f, 0.65f, 0.05f};
        host(*t, playlist, freeport());
        Form1* w = t->app->gamewindow();
        GameState& game = t->app->game();
        w->Command8_Click();
        QCOMPARE(game.questionnumber, std::int16_t(1));
        QVERIFY(game.currentsong.endsWith("song2.mp3"));
        // The clip now comes from song2, whose bytes are 'c' as song0's are 'a'.
        QCOMPARE(readfile(t->path("server.mp3")), QByteArray(300000, 'c'));
        QCOMPARE(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(game.correctchoice))->text(),
                 game.playlist.name(2));

        // A click in an answer box must not count as an answer; the check after the pause covers
        // it too.
        QTest::mouseClick(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(game.correctchoice)),
                          Qt::LeftButton);
        control<QAction>(*w, "mnuPause")->trigger();
        QVERIFY(w->round().paused());
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        // After 40 ms of timer ticks neither the click nor the key pressed during the pause has
        // given an answer.
        t->clock->advance(40);
        QCOMPARE(game.players[0].answer, std::int16_t(0));
        QCOMPARE(game.answeredcount, std::int16_t(0));
    }

    // Exit leaves a running game and frees the server; hosting again plays again; "Stop
    // server" in the middle of a game closes its window instead of freezing it.
    void leaveandhostagain() {
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        host(*t, makeplaylist(t->folder.path() + "/music", 6, 320000), freeport());
        QPointer<Form1> first = t->app->gamewindow();
        QVERIFY(first);
        // Said once per run when there is nothing to play sound on.
        const QString nosound = "[system] No sound output found: the game plays without sound";
        // The message appears once when no sound output exists and never when one does, so the
        // count is 0 or 1.
        const int told = MediaPlayer::soundoutputavailable() ? 0 : 1;
        QCOMPARE(
            control<QPlainTextEdit>(*first, "txtchat2")->toPlainText().split('\n').count(nosound),
            told);
        first->Command8_Click();
        QCOMPARE(t->app->game().questionnumber, std::int16_t(1));
        t->clock->advance(2000);
        control<QAction>(*first, "mnuExit")->trigger();
        QVERIFY(!t->app->gamewindow());
        // The window is deleted later; delivering the deferred deletes lets the QPointer show that
        // it is really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(control<QLabel>(*lobby, "lblstatushost")->text(),
                 QStringLiteral("No server started"));
        QTRY_VERIFY(control<QPushButton>(*lobby, "cmdHost")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabjoin));
        QVERIFY(!lobby->gameserver().listening());
        QCOMPARE(t->app->game().isserver, std::int16_t(0));
        // Five seconds on the clock let any timer the closed game left behind fire before hosting
        // again.
        t->clock->advance(5000);

        clickhost(*lobby);
        QPointer<Form1> second = t->app->gamewindow();
        QVERIFY(second && second->isVisible());
        // The second window does not repeat the no-sound message, as it is said once per run.
        QVERIFY(!control<QPlainTextEdit>(*second, "txtchat2")->toPlainText().contains(nosound));
        second->Command8_Click();
        QCOMPARE(t->app->game().questionnumber, std::int16_t(1));
        t->clock->advance(3000);
        QCOMPARE(control<QLineEdit>(*second, "txtklok")->text(), QStringLiteral("7"));
        lobby->cmdStophost_Click();
        QVERIFY(!t->app->gamewindow());
        QVERIFY(!second->isVisible());
        // The question clock and the answer display timer are stopped, so nothing ticks on in the
        // closed window.
        QVERIFY(!second->hostgame().tmrKlok->enabled());
        QVERIFY(!second->hostgame().tmrAntwoordenTonen->enabled());
        // 15000 ms run past the rest of the question and its pause before the deletion check.
        t->clock->advance(15000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!second);
    }

    // The lobby's Exit while the new game window still warms its player up.
    void exitduringwarmup() {
        auto t = loggedin();
        host(*t, makeplaylist(t->folder.path() + "/music", 6, 60000), freeport());
        QPointer<Form1> w = t->app->gamewindow();
        QVERIFY(w && control<MediaPlayer>(*w, "WindowsMediaPlayer1")->warmingup());
        // The exit is posted to the event loop so it runs while the player is still warming up,
        // not before.
        QTimer::singleShot(0, t->app->lobby(), [&] { t->app->lobby()->Command10_Click(); });
        QTest::qWait(50);
        QVERIFY(t->ended);
        QVERIFY(!w);
        // The event loop keeps running past the warm-up's bound, so anything it scheduled still
        // fires while the test runs.
        QTest::qWait(3500); // past the warm-up's own bound
    }

    void refusals() {
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // Missing fields.
        control<QLineEdit>(*lobby, "txtserverinfo")->clear();
        clickhost(*lobby);
        QCOMPARE(t->dialogs->texts(),
                 QStringList{"fill in serverinfo, Ip and port to start a server"});
        QCOMPARE(t->dialogs->shown[0].title, QStringLiteral("Required fields"));
        // Too few songs: refused before anything starts.
        t->dialogs->clear();
        // Four songs are refused: a music game needs at least five entries, as the message says.
        host(*t, makeplaylist(t->folder.path(), 4, 1000), freeport());
        QCOMPARE(t->dialogs->texts(),
                 QStringList{"The playlist has too few songs for a music game: it needs at "
                             "least five entries (the last entry is never asked)."});
        QVERIFY(!lobby->gameserver().listening());
        QVERIFY(!t->app->gamewindow());
        QCOMPARE(t->app->game().isserver, std::int16_t(0));
        // A port already taken.
        t->dialogs->clear();
        QTcpServer taken;
        // Listening on any address holds the port, so the game server's own listen on it fails.
        QVERIFY(taken.listen(QHostAddress::Any));
        host(*t, makeplaylist(t->folder.path(), 6, 1000), taken.serverPort());
        QCOMPARE(t->dialogs->texts().size(), 1);
        // Only the prefix is compared, since the rest of the message depends on the socket error.
        QVERIFY(t->dialogs->texts()[0].startsWith(
            QString("The server cannot listen on port %1: ").arg(taken.serverPort())));
        QVERIFY(control<QPushButton>(*lobby, "cmdHost")->isEnabled());
        QCOMPARE(t->app->game().isserver, std::int16_t(0));
    }

    // An Internet game is published with its description as typed; 192 addresses never are.
    void directoryrow() {
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        const QString playlist = makeplaylist(t->folder.path(), 6, 1000);
        // ann's row of an earlier game at this address and port.
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version, active, publisher) VALUES ('127.0.0.1', '" +
                      QString::number(6070) + "', '6070', '20', 'old', '1', '4', '4', '1', 'ann')");
        // Twenty-four advertisement rows: row 2 is Belgian, row 3 is for ann's country and the
        // others are for all countries.
        for (int i = 1; i <= 24; ++i)
            admin.execute(QString("INSERT INTO klmp_reclame (locatie, url, country) VALUES "
                                  "('banner%1.jpg', 'http://ads.test/%1', '%2')")
                              .arg(i)
                              .arg(i == 2   ? "Belgium "
                                   : i == 3 ? "Netherlands "
                                            : "ALL"));
        t->dialogs->fileanswers.push_back(playlist);
        lobby->Command9_Click();
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("Ann's 'test' \\ server");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText("6070");
        control<QLineEdit>(*lobby, "txtserverpassword")->setText("se'cret");
        // "unlimited" is stored as the quiz length and becomes a question count of 32000.
        control<QComboBox>(*lobby, "cmbaantalvragen")->setCurrentText("unlimited");
        control<QRadioButton>(*lobby, "optinternet")->setChecked(true);
        clickhost(*lobby);
        QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        // Publishing happens after the click returns, so the query is retried until both rows
        // show.
        QTRY_COMPARE(TestDatabase::scalar(admin, "select group_concat(active order by serverID) "
                                                 "from klmp_servers"),
                     "0,1");
        // The row is read as one '|'-joined string: the description and password come back exactly
        // as typed, and the country is ann's with its trailing space.
        QCOMPARE(TestDatabase::scalar(
                     admin, "select concat_ws('|', description, IPping, user, curPlayers, "
                            "maxPlayers, version, country, gtype, password, serverpassword, "
                            "quizlength) from klmp_servers where active = '1'"),
                 "Ann's 'test' \\ server|6070|20|1|4|4|Netherlands |music|yes|se'cret|unlimited");
        QCOMPARE(t->app->game().questioncount, std::int16_t(32000));
        // The advertisements of everywhere and of the host's country, 21 kept at most.
        QCOMPARE(lobby->adcount, 23);
        QCOMPARE(lobby->adlocations.value(1), QStringLiteral("banner1.jpg"));
        QCOMPARE(lobby->adurls.value(21), QStringLiteral("http://ads.test/22")); // row 2 is Belgian
        // The lists are read from index 1, so 21 kept entries give a size of 22.
        QCOMPARE(lobby->adlocations.size(), 22);
        // The game type cannot be changed while the server runs.
        QVERIFY(!control<QRadioButton>(*lobby, "optmusic")->isEnabled());
        lobby->cmdStophost_Click();
        QTRY_COMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers where "
                                                 "active = '1'"),
                     "0");

        t->dialogs->clear();
        // An address beginning with 192 switches the game back to LAN, and the servers table keeps
        // its two rows.
        control<QLineEdit>(*lobby, "txtserverip")->setText("192.168.1.5");
        control<QRadioButton>(*lobby, "optinternet")->setChecked(true);
        clickhost(*lobby);
        QVERIFY(control<QRadioButton>(*lobby, "optlan")->isChecked());
        QCOMPARE(TestDatabase::scalar(admin, "select count(*) from klmp_servers"), "2");
        lobby->cmdStophost_Click();
    }

    // A host serving phones shows in its game window where they join: the address, and a
    // QR code of it whose every module is the encoder's for that address. It goes when the
    // phones' page stops.
    void phoneaddress() {
        TestApp t;
        // The game server must listen before phones can be served.
        QVERIFY(t.app->gameserver().listen(freeportpair()));
        Form1& window = t.app->opengamewindow();
        t.app->servephones(true);
        const QString address = t.app->phoneserver().address();
        QVERIFY(address.startsWith("http://"));
        QVERIFY(control<QGroupBox>(window, "frmphones")->isVisibleTo(&window));
        QCOMPARE(control<QLabel>(window, "lblphones")->text(), address);
        const QImage shown = control<QLabel>(window, "imgphones")->pixmap().toImage();
        // The address is encoded again with libqrencode, automatic version, error level M and
        // 8-bit mode, so every module can be compared with the image; QRcode_free releases it.
        const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
            QRcode_encodeString(address.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
            &QRcode_free);
        QVERIFY(code);
        // The image holds the code plus a quiet zone of qrquietzone modules on each side, so a
        // 25-module code with a zone of 4 spans 33 modules.
        const int modules = code->width + 2 * qrquietzone;
        QVERIFY(!shown.isNull() && shown.width() == shown.height());
        // Each module must be a whole square of pixels; side is that square's edge.
        QCOMPARE(shown.width() % modules, 0);
        const int side = shown.width() / modules;
        const auto dark = [&](int x, int y) {
            // The centre pixel of each module decides it, dark when its grey level is below 128.
            return qGray(shown.pixel(x * side + side / 2, y * side + side / 2)) < 128;
        };
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x) {
                const int cx = x - qrquietzone;
                const int cy = y - qrquietzone;
                const bool inside = cx >= 0 && cy >= 0 && cx < code->width && cy < code->width;
                // Bit 0 of each libqrencode data byte marks a dark module; the quiet zone must
                // stay light.
                const bool want = inside && (code->data[cy * code->width + cx] & 1);
                QVERIFY2(dark(x, y) == want, qPrintable(QString("module %1,%2").arg(cx).arg(cy)));
            }
        // Stopping the phones' page hides the address and code again.
        t.app->servephones(false);
        QVERIFY(!control<QGroupBox>(window, "frmphones")->isVisibleTo(&window));
    }
};

QTEST_MAIN(TestGame)
#include "tst_game.moc"
