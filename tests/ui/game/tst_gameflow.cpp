// The course of a hosted music game around its edges: the end, the early end, the start
// button, input between questions, scores at their limit, and the game window's menus.
#include "core/m3u.h"
#include "core/songdraw.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "platform/desktop/mediaplayer.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// A remote player on a real loopback connection in slot k of the game server, as the
// server's accepting leaves it. The test's end of the connection never reads.
struct RemotePlayer {
    QTcpServer listener;
    QTcpSocket client;

    bool attach(App& app, int k, const QString& name) {
        if (!listener.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!listener.waitForNewConnection(5000) || !client.waitForConnected(5000))
            return false;
        GameServer& server = app.lobby()->gameserver();
        QTcpSocket* socket = listener.nextPendingConnection();
        socket->setParent(&server);
        server.server[k] = socket;
        server.connslots[k].connnumber = QString::number(k);
        GameState& game = app.game();
        game.players[k].name = name;
        game.players[k].slot = static_cast<std::int16_t>(k);
        ++game.clientcount;
        return true;
    }
};

// Shows which lines of the chat pane say something.
// Files of this process may grow no larger than a limit while it lives; writing past it
// fails as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
};

// A control a player works: a button or an input. Their inner parts (the scroll bars of a
// list, the line of a combo box) are reached through them and named by Qt.
bool isinput(QWidget* w, QWidget* window) {
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
        !qobject_cast<QTextEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w) &&
        !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w) &&
        !qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QAbstractItemView*>(w))
        return false;
    for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(up) || qobject_cast<QComboBox*>(up) ||
            qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QLineEdit*>(up) ||
            qobject_cast<QTabBar*>(up) || qobject_cast<QMenuBar*>(up))
            return false;
    return true;
}

int chatcount(Form1* w, const QString& line) {
    return control<QPlainTextEdit>(*w, "txtchat2")->toPlainText().split('\n').count(line);
}

} // namespace

class TestGameFlow : public QObject {
    Q_OBJECT

    // A copy of the program hosting a music game of ten-second questions on a playlist
    // of songs of the given size, its game window open and waiting for "Start!".
    static std::unique_ptr<TestApp> readyhost(int songbytes = 60000, int songs = 6) {
        auto t = std::make_unique<TestApp>();
        writefile(t->path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                           "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        if (!startlobby(*t->app))
            return nullptr;
        GameState& game = t->app->game();
        LoadM3U(makeplaylist(t->folder.path() + "/music", songs, songbytes), game.playlist,
                *t->dialogs);
        game.songcount = songcountof(game.playlist);
        game.isserver = 1;
        game.gametype = game.roundtype = "music";
        game.answertimetext = "10";
        game.clipbytes = 50000;
        game.kickrequest = -1;
        game.keyboardon = 1;
        Player& me = game.players[0];
        me.name = "ann";
        me.key1 = "a";
        me.key2 = "s";
        me.key3 = "d";
        me.key4 = "f";
        Form1& w = t->app->opengamewindow();
        w.show();
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        return t;
    }

    static char rightkey(const GameState& game) { return "asdf"[game.correctchoice - 1]; }

  private slots:
    // After the last question no input scores and the end comes once.
    void endsonce() {
        auto t = readyhost();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        game.questioncount = 1;
        w->Command8_Click();
        t->clock->advance(2000);
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(3100);
        Form7* results = w->results();
        QVERIFY(results && results->isVisible());
        QCOMPARE(control<QLabel>(*results, "score0")->text(), QStringLiteral("8"));
        results->Command1_Click();

        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(10000);
        QCOMPARE(game.players[0].totalscore, std::int16_t(8));
        QCOMPARE(game.answeredcount, std::int16_t(0));
        QVERIFY(!results->isVisible());
        QCOMPARE(game.questionnumber, std::int16_t(1));
        QVERIFY(!w->gamerunning());
    }

    // The host answered, the clock ran out, and the remote answer came in the pause: the
    // next question still runs its whole clock and nobody is scored twice.
    void earlyendonce() {
        auto t = readyhost();
        QVERIFY(t);
        RemotePlayer bob;
        QVERIFY(bob.attach(*t->app, 1, "bob"));
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        t->clock->advance(2000);
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(9000); // the clock runs out: bob has not answered
        QVERIFY(w->hostgame().tmrdelay->enabled());
        t->clock->advance(1000); // results
        QCOMPARE(game.players[0].totalscore, std::int16_t(8));
        game.players[1].answer = 1; // bob's answer arrives late
        ++game.remoteanswered;
        t->clock->advance(2100); // the pause ends and the next question is sent
        QCOMPARE(game.questionnumber, std::int16_t(2));
        QCOMPARE(game.players[0].totalscore, std::int16_t(8));
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("8"));
        QVERIFY(w->questionopen());
        QVERIFY(w->hostgame().tmrKlok->enabled());
        t->clock->advance(3100);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));
    }

    // "Start!" pressed again while the first start still sends its question.
    void startsonce() {
        auto t = readyhost();
        QVERIFY(t);
        RemotePlayer bob;
        QVERIFY(bob.attach(*t->app, 1, "bob"));
        Form1* w = t->app->gamewindow();
        QTimer::singleShot(0, w, [w] { w->Command8_Click(); });
        w->Command8_Click();
        t->clock->advance(500);
        QCOMPARE(t->app->game().questionnumber, std::int16_t(1));
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("10"));
        QVERIFY(!control<QPushButton>(*w, "Command8")->isEnabled());
    }

    // A joystick press between questions is ignored; polling stays on for the next one.
    void joystickbetweenquestions() {
        VirtualJoystick pad;
        QVERIFY(pad.stick);
        auto t = readyhost();
        QVERIFY(t);
        RemotePlayer bob;
        QVERIFY(bob.attach(*t->app, 1, "bob"));
        GameState& game = t->app->game();
        game.keyboardon = 0;
        game.joystickon = 1;
        Player& me = game.players[0];
        me.key1 = "0";
        me.key2 = "1";
        me.key3 = "2";
        me.key4 = "3";
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        pad.set(0, true);
        t->clock->advance(5);
        pad.set(0, false);
        QCOMPARE(game.players[0].answer, std::int16_t(1));
        QVERIFY(!control<ClockTimer>(*w, "Timer1")->enabled());
        t->clock->advance(11000); // bob never answers: the clock runs out; results
        // Held from now until the next question's clock starts: only the restart's
        // waits between see it.
        pad.set(3, true);
        auto release = connect(control<QLineEdit>(*w, "txtklok"), &QLineEdit::textChanged, w, [&] {
            if (control<QLineEdit>(*w, "txtklok")->text() == QLatin1String("10"))
                pad.set(3, false);
        });
        t->clock->advance(3100);
        disconnect(release);
        QCOMPARE(game.questionnumber, std::int16_t(2));
        QCOMPARE(game.players[0].answer, std::int16_t(0));
        QVERIFY(control<ClockTimer>(*w, "Timer1")->enabled());
        pad.set(1, true);
        t->clock->advance(5);
        pad.set(1, false);
        QCOMPARE(game.players[0].answer, std::int16_t(2));
    }

    // When no song of the playlist can be cut the game ends once, with its message.
    void noplayablesong() {
        auto t = readyhost(1000);
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        const QString message = "[system] no playable song found in the playlist";
        QCOMPARE(chatcount(w, message), 1);
        QVERIFY(!w->gamerunning());
        QVERIFY(w->results() && w->results()->isVisible());
        QCOMPARE(control<QLabel>(*w->results(), "lblvragen")->text(), QStringLiteral("0"));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        t->clock->advance(5000);
        QCOMPARE(chatcount(w, message), 1);
        QCOMPARE(game.questionnumber, std::int16_t(0));
        QCOMPARE(game.players[0].answer, std::int16_t(0));
    }

    // A program folder that takes no clip (a folder in the way, a disk that is full) is
    // named as the fault, not the playlist; the game ends as when no song plays.
    void clipnotwritten_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("folder in the way") << false;
        QTest::newRow("full") << true;
    }
    void clipnotwritten() {
        QFETCH(bool, full);
        auto t = readyhost();
        QVERIFY(t);
        Form1* w = t->app->gamewindow();
        const QString clip = t->path("server.mp3");
        if (!full)
            QVERIFY(QDir().mkpath(clip + "/inside"));
        {
            // No file of this process grows past 1000 bytes meanwhile, as on a full disk.
            std::optional<FileSizeLimit> limit;
            if (full)
                limit.emplace(1000);
            w->Command8_Click();
        }
        const QString said = "[system] the clip could not be written to " + clip + " (";
        const QStringList lines =
            control<QPlainTextEdit>(*w, "txtchat2")->toPlainText().split('\n');
        QVERIFY2(lines.filter(said).size() == 1 && lines.filter(said).first().startsWith(said),
                 qPrintable(lines.join('\n')));
        QCOMPARE(chatcount(w, "[system] no playable song found in the playlist"), 0);
        QVERIFY(!w->gamerunning());
        QVERIFY(w->results() && w->results()->isVisible());
    }

    // A total at the top of its range stays there.
    void scoressaturate() {
        auto t = readyhost();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        game.players[0].totalscore = 32760;
        control<QLabel>(*w, "score0")->setText("32760");
        t->clock->advance(1000);
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(20);
        QCOMPARE(game.players[0].totalscore, std::int16_t(32767));
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("32767"));
    }

    // The results read without their colours: "✓" beside the right answer's box and, in
    // each slot, the number of the player's answer with "✓" or "✗". The next question
    // clears them.
    void answermarks_data() {
        QTest::addColumn<bool>("bobanswers");
        QTest::newRow("wrong answer") << true;
        QTest::newRow("no answer") << false;
    }
    void answermarks() {
        QFETCH(bool, bobanswers);
        const QString right = QStringLiteral("\u2713"), wrong = QStringLiteral("\u2717");
        auto t = readyhost();
        QVERIFY(t);
        RemotePlayer bob;
        QVERIFY(bob.attach(*t->app, 1, "bob"));
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QLabel>(*w, QStringLiteral("keuzemark%1").arg(i))->text(), QString());
        t->clock->advance(2000);
        const int correct = game.correctchoice;
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        // The player's own choice shows at once: by number as well as by colour.
        QCOMPARE(control<QLabel>(*w, "answermark0")->text(), QString::number(correct));
        QVERIFY(control<QLabel>(*w, "answermark0")->isVisible());
        QVERIFY(!control<QLabel>(*w, "answermark1")->isVisible());

        const int other = correct % 4 + 1;
        if (bobanswers) {
            game.players[1].answer = static_cast<std::int16_t>(other);
            game.players[1].answerclock = 7;
            ++game.remoteanswered;
            t->clock->advance(20); // everybody has answered: the results
        } else {
            t->clock->advance(10000); // the clock runs out: the results
        }
        QVERIFY(w->hostgame().resultsshown());
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QLabel>(*w, QStringLiteral("keuzemark%1").arg(i))->text(),
                     i == correct ? right : QString());
        QVERIFY(control<QLabel>(*w, QStringLiteral("keuzemark%1").arg(correct))->isVisible());
        QCOMPARE(control<QLabel>(*w, "answermark0")->text(),
                 QString::number(correct) + " " + right);
        QCOMPARE(control<QLabel>(*w, "answermark1")->text(),
                 bobanswers ? QString::number(other) + " " + wrong : wrong);
        QVERIFY(control<QLabel>(*w, "answermark0")->isVisible() &&
                control<QLabel>(*w, "answermark1")->isVisible());
        QVERIFY(!control<QLabel>(*w, "answermark2")->isVisible());
        // The font the window shows them in has both glyphs.
        const QFontMetrics metrics(control<QLabel>(*w, "answermark1")->font());
        QVERIFY(metrics.inFontUcs4(0x2713) && metrics.inFontUcs4(0x2717));

        t->clock->advance(3100); // the pause ends: the next question
        QCOMPARE(game.questionnumber, std::int16_t(2));
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QLabel>(*w, QStringLiteral("keuzemark%1").arg(i))->text(), QString());
        for (int i = 0; i <= 1; ++i) {
            QCOMPARE(control<QLabel>(*w, QStringLiteral("answermark%1").arg(i))->text(), QString());
            QVERIFY(!control<QLabel>(*w, QStringLiteral("answermark%1").arg(i))->isVisible());
        }
    }

    // Every button and input of the lobby and the game window has a name a screen reader
    // reads: its accessible name, or for a button the text it shows (Qt's accessibility
    // gives that as its name).
    void accessiblenames() {
        auto t = readyhost();
        QVERIFY(t);
        QStringList unnamed;
        int inputs = 0;
        for (QWidget* window : {static_cast<QWidget*>(t->app->lobby()),
                                static_cast<QWidget*>(t->app->gamewindow())}) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!isinput(w, window))
                    continue;
                ++inputs;
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
                QVERIFY(face);
                const bool named = qobject_cast<QAbstractButton*>(w)
                                       ? !face->text(QAccessible::Name).trimmed().isEmpty()
                                       : !w->accessibleName().trimmed().isEmpty();
                if (!named)
                    unnamed << QStringLiteral("%1 %2 \"%3\"")
                                   .arg(window->metaObject()->className(),
                                        w->metaObject()->className(),
                                        face->text(QAccessible::Value));
            }
        }
        QVERIFY(inputs > 50);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
    }

    void menutree() {
        auto t = readyhost();
        QVERIFY(t);
        Form1* w = t->app->gamewindow();
        QStringList top;
        for (QAction* a : control<QMenuBar>(*w, "menubar")->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{"&File", "&Options", "Hostoptions", "Sounds"}));
        QStringList file;
        for (QAction* a : control<QMenu>(*w, "mnuFile")->actions())
            file << a->text() + (a->isEnabled() ? "" : " (off)");
        QCOMPARE(file, (QStringList{"Pause", "&Info (off)", "E&xit"}));
        QVERIFY(!control<QMenu>(*w, "mnuEdit")->isEnabled());
        QVERIFY(control<QAction>(*w, "mnuRandom")->isChecked());
        QVERIFY(!control<QAction>(*w, "mnuyear")->isVisible() &&
                !control<QAction>(*w, "mnuGenre")->isVisible());
        QVERIFY(control<QAction>(*w, "mnu20sec")->isChecked());
        QVERIFY(!control<QMenu>(*w, "mnuTimer")->isEnabled() &&
                !control<QAction>(*w, "mnuWizard")->isEnabled());
        QVERIFY(control<QMenu>(*w, "mnuhostoptions")->menuAction()->isVisible());
        QCOMPARE(control<QAction>(*w, "mnukickplayer3")->text(), QStringLiteral("Kick player 4"));
        QVERIFY(!control<QAction>(*w, "mnukickplayertell")->isEnabled());
        QVERIFY(control<QAction>(*w, "mnusoundfx")->isChecked());

        control<QAction>(*w, "mnukickplayer2")->trigger();
        QCOMPARE(t->app->game().kickrequest, std::int16_t(3));
        control<QAction>(*w, "mnusoundfx")->trigger();
        QVERIFY(!control<QAction>(*w, "mnusoundfx")->isChecked());
    }

    // Pause stops the clock and the keys; continue restarts exactly what ran.
    void pauseandcontinue() {
        auto t = readyhost();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        control<QAction>(*w, "mnuPause")->trigger(); // no game yet: nothing, not even the mark
        QVERIFY(!control<QAction>(*w, "mnuPause")->isChecked());

        w->Command8_Click();
        t->clock->advance(2000);
        control<QAction>(*w, "mnuPause")->trigger();
        QVERIFY(control<QAction>(*w, "mnuPause")->isChecked());
        QVERIFY(!w->hostgame().tmrKlok->enabled());
        t->clock->advance(5000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("8"));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        QCOMPARE(game.players[0].answer, std::int16_t(0));
        control<QAction>(*w, "mnuPause")->trigger();
        QVERIFY(!control<QAction>(*w, "mnuPause")->isChecked());
        t->clock->advance(1000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        QCOMPARE(game.players[0].answerclock, std::int16_t(7));
        t->clock->advance(20);
        QCOMPARE(game.players[0].totalscore, std::int16_t(7));

        // In the pause between questions there is no clock to stop: nothing changes.
        QVERIFY(w->hostgame().tmrdelay->enabled());
        control<QAction>(*w, "mnuPause")->trigger();
        QVERIFY(!control<QAction>(*w, "mnuPause")->isChecked());
        t->clock->advance(3100);
        QCOMPARE(game.questionnumber, std::int16_t(2));
        QVERIFY(control<QAction>(*w, "mnuPause")->isEnabled());

        // Continuing restarts the clock that ran, never the other one.
        t->clock->advance(2000);
        control<QAction>(*w, "mnuPause")->trigger();
        control<QAction>(*w, "mnuPause")->trigger();
        QVERIFY(w->hostgame().tmrKlok->enabled());
        QVERIFY(!w->hostgame().tmrmilliklok2->enabled());
    }

    // Reset zeroes the scores and the count; the question goes on.
    void resetgame() {
        auto t = readyhost();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        w->Command8_Click();
        t->clock->advance(1000);
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(3100);
        QCOMPARE(game.questionnumber, std::int16_t(2));
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("9"));
        t->clock->advance(2000);
        control<QAction>(*w, "mnureset")->trigger();
        QCOMPARE(game.questionnumber, std::int16_t(1));
        QCOMPARE(game.players[0].totalscore, std::int16_t(0));
        for (int i = 0; i <= 4; ++i)
            QCOMPARE(control<QLabel>(*w, QStringLiteral("score%1").arg(i))->text(),
                     QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), QStringLiteral("1 ~ artist/song?"));
        QCOMPARE(chatcount(w, "server: -- GAME RESTARTED"), 1);
        QVERIFY(w->hostgame().tmrKlok->enabled());
        t->clock->advance(1000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));
    }

    // The slider sets the volume and hands the keys back to the game two ticks later.
    void volumeslider() {
        auto t = readyhost();
        QVERIFY(t);
        Form1* w = t->app->gamewindow();
        QCOMPARE(control<QSlider>(*w, "slider1")->value(),
                 control<MediaPlayer>(*w, "WindowsMediaPlayer1")->volume());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        control<QLineEdit>(*w, "txtchat1")->setFocus();
        control<QSlider>(*w, "slider1")->setValue(40);
        QCOMPARE(control<MediaPlayer>(*w, "WindowsMediaPlayer1")->volume(), 40);
        QVERIFY(control<ClockTimer>(*w, "tmrslider")->enabled());
        t->clock->advance(1);
        QVERIFY(!control<QLineEdit>(*w, "Text1")->hasFocus());
        t->clock->advance(1);
        QVERIFY(control<QLineEdit>(*w, "Text1")->hasFocus());
        QVERIFY(!control<ClockTimer>(*w, "tmrslider")->enabled());
        // Clicking a name, a score, the heading or the clock does the same at once.
        for (QWidget* box : {static_cast<QWidget*>(control<QLabel>(*w, "naam0")),
                             static_cast<QWidget*>(control<QLabel>(*w, "score0")),
                             static_cast<QWidget*>(control<QLineEdit>(*w, "txthoofd")),
                             static_cast<QWidget*>(control<QLineEdit>(*w, "txtklok"))}) {
            control<QLineEdit>(*w, "txtchat1")->setFocus();
            QTest::mouseClick(box, Qt::LeftButton);
            QVERIFY(control<QLineEdit>(*w, "Text1")->hasFocus());
        }
    }

    // On a screen of 1280 x 1024 the game window and the results window open inside it,
    // over the window they belong to, and stay inside when they grow at an edge: the game
    // window when a mixed game shows its trivia frame and the song's tag, the results
    // window when long names widen it.
    void windowsinscreen() {
        auto t = readyhost();
        QVERIFY(t);
        const auto inside = [](const QWidget* w) {
            return w->screen()->availableGeometry().contains(w->frameGeometry());
        };
        Form1& w = t->app->opengamewindow();
        QVERIFY(w.screen()->availableGeometry().width() >= 1280);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(inside(&w));
        QCOMPARE(w.frameGeometry().center().x(), t->app->lobby()->frameGeometry().center().x());
        const QRect area = w.screen()->availableGeometry();
        w.move(area.right() - w.frameGeometry().width() + 1,
               area.bottom() - w.frameGeometry().height() + 1);
        QTRY_COMPARE(w.frameGeometry().bottom(), area.bottom());
        w.Command8_Click();
        const int before = w.height();
        control<QWidget>(w, "frmtrivia")->setVisible(true);
        control<QGroupBox>(w, "frmtag")->setVisible(true);
        QTRY_VERIFY(w.height() > before);
        QTRY_VERIFY(inside(&w));

        Form7& results = t->app->resultswindow();
        for (int i = 0; i <= 4; ++i) {
            QLabel* name = control<QLabel>(results, QStringLiteral("naam%1").arg(i));
            name->setText(QStringLiteral("player %1 ").arg(i) + QString(30, 'w'));
            name->setVisible(true);
        }
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        QVERIFY(inside(&results));
        QCOMPARE(results.frameGeometry().center(), w.frameGeometry().center());
        results.move(area.right() - results.frameGeometry().width() + 1,
                     area.bottom() - results.frameGeometry().height() + 1);
        QTRY_COMPARE(results.frameGeometry().right(), area.right());
        const int narrow = results.width();
        for (int i = 0; i <= 4; ++i)
            control<QLabel>(results, QStringLiteral("naam%1").arg(i))
                ->setText(QStringLiteral("player %1 ").arg(i) + QString(60, 'w'));
        QTRY_VERIFY(results.width() > narrow);
        QTRY_VERIFY(inside(&results));
    }

    // Exit pressed while the restart waits for a send: the window goes once the restart
    // has left it, and nothing touches it afterwards.
    void exitduringwait() {
        auto t = readyhost();
        QVERIFY(t);
        RemotePlayer bob;
        QVERIFY(bob.attach(*t->app, 1, "bob"));
        GameState& game = t->app->game();
        QPointer<Form1> w = t->app->gamewindow();
        w->Command8_Click();
        t->clock->advance(1000);
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), rightkey(game));
        t->clock->advance(10000);
        // The next restart sends bob the results and waits; Exit comes in that wait.
        connect(w->hostgame().tmrdelay, &ClockTimer::tick, w, [&] {
            if (game.delayticks == 0)
                QTimer::singleShot(0, t->app->lobby(), [&] { t->app->lobby()->Command10_Click(); });
        });
        t->clock->advance(3000);
        QVERIFY(t->ended);
        QVERIFY(!t->app->gamewindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
        t->clock->advance(2000);
    }
};

// The windows are measured on a screen of 1280 x 1024, the smallest the game is made for:
// the offscreen platform gets one of that size.
int main(int argc, char* argv[]) {
    QTemporaryDir folder;
    const QString screens = folder.filePath(QStringLiteral("screens.json"));
    writefile(screens, R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280,
                          "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestGameFlow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gameflow.moc"
