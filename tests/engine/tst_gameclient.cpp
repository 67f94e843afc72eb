// The game client of a player who joins by address, against a game server played by the
// test over loopback: what the player sees and sends, message by message.
#include "app/automation.h"
#include "core/framer.h"
#include "core/wire.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "platform/desktop/mediaplayer.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QtTest>
#include <cstdio>

namespace {

constexpr int waitms = 10000;

// A game server played by the test: it takes one player, sends what the test says and
// cuts what the player sends with the server's own framer.
class ScriptedServer {
  public:
    QTcpServer listener;
    QPointer<QTcpSocket> peer;
    Framer framer{Role::server};
    QList<Piece> received;
    qsizetype taken = 0;

    bool listen() { return listener.listen(QHostAddress::LocalHost); }
    quint16 port() const { return listener.serverPort(); }
    bool accept() {
        if (!QTest::qWaitFor([this] { return listener.hasPendingConnections(); }, waitms))
            return false;
        peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer,
                         [this] { received += framer.feed(peer->readAll()); });
        return true;
    }
    void send(const QByteArray& bytes) {
        peer->write(bytes);
        peer->flush();
    }
    // The next piece the player sent, in order; empty when nothing comes.
    std::optional<Piece> next() {
        if (!QTest::qWaitFor([this] { return received.size() > taken; }, waitms))
            return std::nullopt;
        return received[taken++];
    }
    // The next piece must be this message with these fields.
    bool expect(MessageKind kind, const QStringList& fields) {
        const std::optional<Piece> piece = next();
        if (!piece) {
            qWarning("nothing came, expected %s", messageinfo(kind).tag);
            return false;
        }
        if (piece->kind != kind || piece->fields != fields) {
            qWarning("got %s, expected %s with %s", piece->raw.left(200).constData(),
                     messageinfo(kind).tag, qPrintable(fields.join('|')));
            return false;
        }
        return true;
    }
    bool peerclosed() {
        return QTest::qWaitFor(
            [this] { return !peer || peer->state() == QAbstractSocket::UnconnectedState; }, waitms);
    }
};

// The clip of a ten-second question (clipbytesfor("10")): every byte value, and texts
// that look like the protocol where a receiver that searches for tags would cut.
QByteArray tenSecondClip() {
    QByteArray clip(300000, '\0');
    for (qsizetype i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<char>((i * 7 + 3) % 256);
    const std::pair<qsizetype, QByteArray> marks[] = {{0, "klse"},
                                                      {100, "klseclos|klsecloseinde"},
                                                      {5000, "klsechat|x|klsechateinde"},
                                                      {70000, "|klseopen|klseopeneinde"},
                                                      {clip.size() - 4, "klse"}};
    for (const auto& [at, text] : marks)
        clip.replace(at, text.size(), text);
    return clip;
}

QStringList linesof(const QPlainTextEdit* box) {
    return box->toPlainText().split(QLatin1Char('\n'));
}

// The colour of the text of a line of the chat pane (black when it has none).
QColor colourofline(const QPlainTextEdit* box, int line) {
    const QTextBlock block = box->document()->findBlockByNumber(line);
    const QTextCharFormat format =
        block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                            : QColor(Qt::black);
}

QColor colourof(QWidget* w) {
    return w->property("klinkorcolour").value<QColor>();
}

const QString waitingtext = QStringLiteral("waiting for next question to join...");

} // namespace

class TestGameClient : public QObject {
    Q_OBJECT

    DbConnection admin;

    // A started copy with "ann" logged in.
    static std::unique_ptr<TestApp> loggedin(const QString& name = "ann") {
        auto t = loggedinapp(name);
        [&] { QVERIFY(!t->app->lobby()->loggedinuser.isEmpty()); }();
        return t;
    }

    static void typeaddress(frmmulti* lobby, const QString& host, const QString& port) {
        control<QLineEdit>(*lobby, "txthostnaam")->setText(host);
        control<QLineEdit>(*lobby, "txthostport")->setText(port);
    }

    // Joins the scripted server and goes through the welcome: klsestar with a ten-second
    // answer time, answered by klcluser.
    static void join(TestApp& t, ScriptedServer& server, int hostcountry = 20) {
        frmmulti* lobby = t.app->lobby();
        typeaddress(lobby, "127.0.0.1", QString::number(server.port()));
        lobby->Command1_Click();
        QVERIFY(server.accept());
        server.send(startmessage("10", hostcountry));
        QVERIFY(server.expect(MessageKind::klcluser,
                              {"ann", QString::number(lobby->usercountrynumber)}));
    }

    // Sends a music question whose clip the scripted server cuts into odd arrivals, and
    // waits until the player's window plays it.
    static void question(TestApp& t, ScriptedServer& server, const QByteArray& clip, int number,
                         int playernumber) {
        Form1* w = t.app->gamewindow();
        const std::array<QString, 5> choices = {"", "Abba - SOS", "Blur - Song 2", "Cher - Believe",
                                                "Dido - Thank You"};
        // The choices and the start of the clip in one arrival, then odd pieces.
        const QByteArray stream =
            choicesmessage(choices, number, playernumber) + songmessages(clip);
        const qsizetype clipstart = stream.size() - clip.size() - closemessage().size();
        const qsizetype sizes[] = {clipstart + 3, 1, 7, 4096, 13, 65536, 2, 30001, 99999};
        qsizetype sent = 0;
        for (int i = 0; sent < stream.size(); ++i) {
            const qsizetype size = std::min(sizes[i % std::size(sizes)], stream.size() - sent);
            server.send(stream.mid(sent, size));
            sent += size;
            // Each piece arrives by itself: the bar shows what of the clip has come, and
            // goes once the clip has been written and the question begins.
            const qint64 clipsent = std::clamp<qint64>(sent - clipstart, 0, clip.size());
            if (sent < stream.size())
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return control<QProgressBar>(*w, "pgmuziekclient")->isVisible() &&
                               control<QProgressBar>(*w, "pgmuziekclient")->value() >= clipsent;
                    },
                    waitms));
            else
                QVERIFY(QTest::qWaitFor(
                    [&] { return !control<QProgressBar>(*w, "pgmuziekclient")->isVisible(); },
                    waitms));
            QVERIFY(control<QProgressBar>(*w, "pgmuziekclient")->value() <=
                    control<QProgressBar>(*w, "pgmuziekclient")->maximum());
        }
        QVERIFY(w->clientround().tmrKlok->enabled());
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands '), (2, 'bob', md5('pw'), "
                      "'Belgium ')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // Two copies of the program in one process, one hosting and one joining by address,
    // play a question through their windows to the end of the game.
    void hostandclient() {
        auto host = loggedin();
        QVERIFY(host);
        auto player = loggedin("bob");
        QVERIFY(player);
        host->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        frmmulti* hostlobby = host->app->lobby();
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        control<QTabWidget>(*hostlobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        host->dialogs->fileanswers.push_back(
            makeplaylist(host->folder.path() + "/music", 6, 320000));
        hostlobby->Command9_Click();
        control<QLineEdit>(*hostlobby, "txtserverinfo")->setText("ann's game");
        control<QLineEdit>(*hostlobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*hostlobby, "txtserverport")->setText(QString::number(port));
        control<QRadioButton>(*hostlobby, "optlan")->setChecked(true);
        clickhost(*hostlobby);
        Form1* hostwindow = host->app->gamewindow();
        QVERIFY(hostwindow);
        GameState& hostgame = host->app->game();
        hostgame.questioncount = 1;

        frmmulti* lobby = player->app->lobby();
        typeaddress(lobby, "127.0.0.1", QString::number(port));
        lobby->Command1_Click();
        Form1* w = player->app->gamewindow();
        QVERIFY(w);
        QVERIFY(QTest::qWaitFor([&] { return hostgame.players[1].name == "bob"; }, waitms));
        QVERIFY(
            QTest::qWaitFor([&] { return control<QLabel>(*w, "naam1")->text() == "bob"; }, waitms));
        QCOMPARE(hostgame.players[1].country, std::int16_t(lobby->usercountrynumber));

        hostwindow->Command8_Click();
        QVERIFY(QTest::qWaitFor([&] { return w->clientround().tmrKlok->enabled(); }, waitms));
        QCOMPARE(readfile(player->path("temp.mp3")), readfile(host->path("server.mp3")));
        QCOMPARE(readfile(player->path("temp.mp3")).size(), 300000);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QLineEdit>(*w, QStringLiteral("keuze%1").arg(i))->text(),
                     hostgame.choicetexts[i]);
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), QStringLiteral("Question 1"));

        // Both answer right: the player at once, the host after two seconds.
        const char right = "asdf"[hostgame.correctchoice - 1];
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), right);
        // Each sees its own choice at once.
        QVERIFY(control<QFrame>(*w, "border1")->isVisible());
        QCOMPARE(colourof(control<QFrame>(*w, "border1")), answercolour(hostgame.correctchoice));
        QVERIFY(!control<QFrame>(*w, "border0")->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return hostgame.remoteanswered == 1; }, waitms));
        QCOMPARE(hostgame.players[1].answer, hostgame.correctchoice);
        host->clock->advance(2000);
        QTest::keyClick(control<QLineEdit>(*hostwindow, "Text1"), right);
        QVERIFY(control<QFrame>(*hostwindow, "border0")->isVisible());
        QCOMPARE(colourof(control<QFrame>(*hostwindow, "border0")),
                 answercolour(hostgame.correctchoice));
        host->clock->advance(20); // the early end
        // The player gets the results as the host shows them, for the whole pause.
        QVERIFY(hostwindow->hostgame().tmrdelay->enabled());
        QVERIFY(
            QTest::qWaitFor([&] { return control<QLabel>(*w, "bonus1")->isVisible(); }, waitms));
        QCOMPARE(control<QLabel>(*w, "score1")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLabel>(*w, "score0")->text(), QStringLiteral("8"));
        QVERIFY(control<QFrame>(*w, "border0")->isVisible());
        QVERIFY(!w->clientround().tmrKlok->enabled());
        host->clock->advance(2000);
        QVERIFY(control<QLabel>(*w, "bonus1")->isVisible());
        host->clock->advance(2980); // the rest of the pause, and the end of the game
        Form7* hostresults = hostwindow->results();
        QVERIFY(hostresults && hostresults->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
        Form7* results = w->results();
        for (int i = 0; i <= 4; ++i) {
            QCOMPARE(control<QLabel>(*results, QStringLiteral("naam%1").arg(i))->text(),
                     control<QLabel>(*hostresults, QStringLiteral("naam%1").arg(i))->text());
            QCOMPARE(control<QLabel>(*results, QStringLiteral("score%1").arg(i))->text(),
                     control<QLabel>(*hostresults, QStringLiteral("score%1").arg(i))->text());
            QCOMPARE(control<QLabel>(*results, QStringLiteral("naam%1").arg(i))->isVisible(),
                     control<QLabel>(*hostresults, QStringLiteral("naam%1").arg(i))->isVisible());
        }
        QCOMPARE(control<QLabel>(*results, "naam1")->text(), QStringLiteral("bob"));
        QCOMPARE(control<QLabel>(*results, "score0")->text(), QStringLiteral("8"));
        QCOMPARE(control<QLabel>(*results, "score1")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLabel>(*results, "lbltijd")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLabel>(*results, "lblvragen")->text(), QStringLiteral("1"));

        // The host leaves: the player is told and is back in the lobby.
        control<QAction>(*hostwindow, "mnuExit")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !player->app->gamewindow(); }, waitms));
        QCOMPARE(player->dialogs->texts(),
                 QStringList{"Disconnected from server. Reason: Server stopped"});
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
    }

    // Connect opens the waiting window; the server's welcome is answered with the
    // player's name and country; players who join show up.
    void joining() {
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        typeaddress(lobby, "127.0.0.1", QString::number(server.port()));
        lobby->Command1_Click();
        Form1* w = t->app->gamewindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), waitingtext);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("??"));
        QVERIFY(!control<QLabel>(*w, "Image5")->isVisible());
        QVERIFY(control<QWidget>(*w, "Frame1")->isVisible());
        QVERIFY(!control<QGroupBox>(*w, "frmserver")->isVisible());
        QVERIFY(!control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(!control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QCOMPARE(t->app->game().isserver, std::int16_t(0));
        QCOMPARE(t->app->game().players[0].key3, QStringLiteral("d"));
        QVERIFY(server.accept());

        // The start sound plays once the connection stands.
        QVERIFY(QTest::qWaitFor([&] { return lobby->gameclient().connected(); }, waitms));
        t->clock->advance(200);
        QVERIFY(!control<ClockTimer>(*w, "tmrclientstart")->enabled());
        QCOMPARE(control<MediaPlayer>(*w, "WindowsMediaPlayer2")->file(), t->path("start.wav"));

        server.send(startmessage("10", 150));
        QVERIFY(server.expect(MessageKind::klcluser,
                              {"ann", QString::number(lobby->usercountrynumber)}));
        QCOMPARE(t->app->game().serveranswertime, QStringLiteral("10"));
        QCOMPARE(control<QProgressBar>(*w, "pgmuziekclient")->maximum(), 300000);
        QCOMPARE(control<QLabel>(*w, "Imaget0")->pixmap().toImage(), lobby->flag(150).toImage());
        QVERIFY(control<QLabel>(*w, "Imaget0")->pixmap().toImage() != lobby->flag(20).toImage());

        // The player itself, then another one whose name holds markup and "_".
        server.send(registrationmessage("ann", 2, lobby->usercountrynumber) +
                    registrationmessage("<b>bob</b>_x", 3, 20));
        QVERIFY(QTest::qWaitFor([&] { return !control<QLabel>(*w, "naam3")->text().isEmpty(); },
                                waitms));
        QCOMPARE(control<QLabel>(*w, "naam2")->text(), QStringLiteral("ann"));
        QCOMPARE(control<QLabel>(*w, "naam3")->text(), QStringLiteral("<b>bob</b>_x"));
        QCOMPARE(control<QLabel>(*w, "naam3")->textFormat(), Qt::PlainText);
        QVERIFY(control<QLabel>(*w, "Imaget3")->isVisible() &&
                control<QLabel>(*w, "score3")->isVisible());
        QCOMPARE(control<QLabel>(*w, "Imaget3")->pixmap().toImage(), lobby->flag(20).toImage());
        QCOMPARE(t->app->game().players[3].name, QStringLiteral("<b>bob</b>_x"));
        QCOMPARE(t->app->game().players[3].country, std::int16_t(20));
        // Until the next question, the number is that of the player who joined last.
        QCOMPARE(lobby->gameclient().myplayernr(), QStringLiteral("3"));
        // A registration for a slot that does not exist changes nothing.
        server.send(registrationmessage("eve", 7, 1) + chatmessage("after"));
        QVERIFY(QTest::qWaitFor(
            [&] { return linesof(control<QPlainTextEdit>(*w, "txtchat2")).contains("after"); },
            waitms));
        QCOMPARE(lobby->gameclient().myplayernr(), QStringLiteral("3"));
        QCOMPARE(t->app->game().players[5].name, QString());
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), waitingtext);
    }

    // A clip that has come whole is written and loaded before its klseclos, which then only
    // starts it; the question itself waits for the klseclos.
    void clipreadybeforeclose() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        auto* media = control<MediaPlayer>(*w, "WindowsMediaPlayer1");
        const QByteArray clip = tenSecondClip();
        const std::array<QString, 5> choices = {"", "a", "b", "c", "d"};
        server.send(choicesmessage(choices, 1, 1) + openmessage() + clip);
        QVERIFY(QTest::qWaitFor([&] { return media->prepared(t->path("temp.mp3")); }, waitms));
        QCOMPARE(readfile(t->path("temp.mp3")), clip);
        QVERIFY(!media->isplaying());
        QVERIFY(control<QLineEdit>(*w, "keuze3")->text().isEmpty()); // the question waits
        server.send(closemessage());
        QVERIFY(QTest::qWaitFor([&] { return control<QLineEdit>(*w, "keuze3")->text() == "c"; },
                                waitms));
        QVERIFY(!media->prepared(t->path("temp.mp3")));
        QCOMPARE(media->file(), t->path("temp.mp3"));
        QCOMPARE(readfile(t->path("temp.mp3")), clip);
    }

    // One question: the choices, the clip written byte for byte however it arrives, the
    // answer sent with the clock, and everybody's results.
    void playingaquestion() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        GameState& game = t->app->game();
        // A key before the first clip records nothing and sends nothing.
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        QCOMPARE(game.clientanswered, std::int16_t(0));

        const QByteArray clip = tenSecondClip();
        question(*t, server, clip, 4, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readfile(t->path("temp.mp3")), clip);
        QCOMPARE(control<QLineEdit>(*w, "txthoofd")->text(), QStringLiteral("Question 4"));
        QCOMPARE(game.roundtype, QStringLiteral("music"));
        QCOMPARE(t->app->lobby()->gameclient().myplayernr(), QStringLiteral("2"));
        QCOMPARE(control<QLineEdit>(*w, "keuze3")->text(), QStringLiteral("Cher - Believe"));
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("10"));
        QCOMPARE(control<MediaPlayer>(*w, "WindowsMediaPlayer1")->file(), t->path("temp.mp3"));
        QVERIFY(!control<QProgressBar>(*w, "pgmuziekclient")->isVisible());
        QVERIFY(control<QPushButton>(*w, "cmdchat")->isEnabled());

        // Three seconds in, the third answer; a second key changes nothing.
        t->clock->advance(3000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("7"));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'd');
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        QVERIFY(server.expect(MessageKind::klclantw, {"3", "7"}));
        QCOMPARE(game.players[2].answer, std::int16_t(3));
        QCOMPARE(game.players[2].answerclock, std::int16_t(7));
        QCOMPARE(colourof(control<QFrame>(*w, "border2")), answercolour(3));
        QCOMPARE(control<QLabel>(*w, "answermark2")->text(), QStringLiteral("3"));
        control<QLineEdit>(*w, "txtchat1")->setText("marker");
        w->cmdchat_Click();
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> marker"}));

        // The results of the question: the host right, ann right, bob wrong, a free slot.
        server.send(wiremessage(MessageKind::klseantw,
                                {"3_9_9_9_host_3_20", "0_0_0_0__3_0", "3_7_7_17_ann_3_150",
                                 "1_4_0_12_bob_x_3_30", "0_0_0_0__3_0", ""}));
        QVERIFY(
            QTest::qWaitFor([&] { return control<QLabel>(*w, "score3")->text() == "12"; }, waitms));
        QCOMPARE(control<QLabel>(*w, "naam3")->text(), QStringLiteral("bob_x"));
        QCOMPARE(control<QLabel>(*w, "score2")->text(), QStringLiteral("17"));
        QCOMPARE(control<QLabel>(*w, "bonus2")->text(), QStringLiteral("7"));
        QVERIFY(control<QLabel>(*w, "bonus2")->isVisible());
        QVERIFY(!control<QLabel>(*w, "bonus3")->isVisible());
        QCOMPARE(colourof(control<QFrame>(*w, "border3")), answercolour(1));
        QCOMPARE(colourof(control<QFrame>(*w, "border0")), answercolour(3));
        QVERIFY(control<QFrame>(*w, "border0")->isVisible());
        QVERIFY(!control<QLabel>(*w, "naam1")->isVisible() &&
                !control<QFrame>(*w, "border1")->isVisible());
        QCOMPARE(colourof(control<QLineEdit>(*w, "keuze3")), bgrcolour(0x80FF80));
        // The same as marks that read without colour.
        const QString right = QStringLiteral("\u2713"), wrong = QStringLiteral("\u2717");
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QLabel>(*w, QStringLiteral("keuzemark%1").arg(i))->text(),
                     i == 3 ? right : QString());
        QCOMPARE(control<QLabel>(*w, "answermark0")->text(), "3 " + right);
        QCOMPARE(control<QLabel>(*w, "answermark2")->text(), "3 " + right);
        QCOMPARE(control<QLabel>(*w, "answermark3")->text(), "1 " + wrong);
        QVERIFY(control<QLabel>(*w, "answermark3")->isVisible() &&
                !control<QLabel>(*w, "answermark1")->isVisible());
        QCOMPARE(control<QLabel>(*w, "Imaget3")->pixmap().toImage(),
                 t->app->lobby()->flag(30).toImage());

        // The next question clears the marks and plays its own clip.
        QByteArray second = clip;
        std::reverse(second.begin(), second.end());
        question(*t, server, second, 5, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readfile(t->path("temp.mp3")), second);
        QVERIFY(!colourof(control<QLineEdit>(*w, "keuze3")).isValid());
        QVERIFY(!control<QLabel>(*w, "bonus2")->isVisible() &&
                !control<QFrame>(*w, "border2")->isVisible());
        QCOMPARE(control<QLabel>(*w, "keuzemark3")->text(), QString());
        QVERIFY(!control<QLabel>(*w, "answermark2")->isVisible() &&
                control<QLabel>(*w, "answermark2")->text().isEmpty());
        QCOMPARE(game.clientanswered, std::int16_t(0));
        // The clock runs out: no key counts after that.
        t->clock->advance(11000);
        QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("0"));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 's');
        control<QLineEdit>(*w, "txtchat1")->setText("late");
        w->cmdchat_Click();
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> late"}));
    }

    // A joystick button answers on a client as a key does.
    void joystickanswer() {
        VirtualJoystick pad;
        QVERIFY(pad.stick);
        auto t = loggedin();
        QVERIFY(t);
        GameState& game = t->app->game();
        game.keyboardon = 0;
        game.joystickon = 1;
        frmmulti* lobby = t->app->lobby();
        const char* buttons[] = {"2", "5", "7", "9"};
        QLineEdit* boxes[] = {
            control<QLineEdit>(*lobby, "txtbutton1"), control<QLineEdit>(*lobby, "txtbutton2"),
            control<QLineEdit>(*lobby, "txtbutton3"), control<QLineEdit>(*lobby, "txtbutton4")};
        for (int i = 0; i < 4; ++i)
            boxes[i]->setText(buttons[i]);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        question(*t, server, tenSecondClip(), 1, 1);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        t->clock->advance(2000);
        pad.set(5, true);
        t->clock->advance(5);
        pad.set(5, false);
        QVERIFY(server.expect(MessageKind::klclantw, {"2", "8"}));
        QVERIFY(!control<ClockTimer>(*w, "Timer1")->enabled());
        pad.set(2, true);
        t->clock->advance(5);
        pad.set(2, false);
        control<QLineEdit>(*w, "txtchat1")->setText("only one");
        w->cmdchat_Click();
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> only one"}));
    }

    // The last question's end: the results window with the host's totals.
    void endresults() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        question(*t, server, tenSecondClip(), 3, 1);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        server.send(
            wiremessage(MessageKind::klseeind, {"1_0_0_31_host_2", "2_5_5_45_ann_2", "0_0_0_0__2",
                                                "4_1_0_3_<i>cas</i>_2", "garbage", ""}));
        QVERIFY(QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
        Form7* results = w->results();
        QCOMPARE(control<QLabel>(*results, "naam0")->text(), QStringLiteral("host"));
        QCOMPARE(control<QLabel>(*results, "score0")->text(), QStringLiteral("31"));
        QCOMPARE(control<QLabel>(*results, "score1")->text(), QStringLiteral("45"));
        QCOMPARE(control<QLabel>(*results, "naam3")->text(), QStringLiteral("<i>cas</i>"));
        QCOMPARE(control<QLabel>(*results, "naam3")->textFormat(), Qt::PlainText);
        QCOMPARE(control<QLabel>(*results, "score3")->text(), QStringLiteral("3"));
        QVERIFY(!control<QLabel>(*results, "naam2")->isVisible());
        QVERIFY(!control<QLabel>(*results, "naam4")->isVisible());
        QCOMPARE(control<QLabel>(*results, "lbltijd")->text(), QStringLiteral("10"));
        QCOMPARE(control<QLabel>(*results, "lblvragen")->text(), QStringLiteral("3"));
        QVERIFY(control<QLabel>(*w, "Image5")->isVisible() &&
                !control<QWidget>(*w, "Frame1")->isVisible());
        QVERIFY(!w->clientround().tmrKlok->enabled());
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        QCOMPARE(t->app->game().clientanswered, std::int16_t(0));
    }

    // Chat both ways: the server's escaping undone, coloured announcements, a line cut at
    // "|", text that can never be a message, and a line typed while a clip arrives.
    void chat() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        QPlainTextEdit* pane = control<QPlainTextEdit>(*w, "txtchat2");
        const int first = pane->document()->blockCount() - (pane->toPlainText().isEmpty() ? 1 : 0);

        server.send(chatmessage("<bob> it's a \\ test") +
                    colouredchatmessage(MessageKind::klsecha2, "bob found the answer (+5)") +
                    colouredchatmessage(MessageKind::klsecha3, "The answer was: 'x'") +
                    colouredchatmessage(MessageKind::klsecha4, "") +
                    colouredchatmessage(MessageKind::klsecha4, "A new record!") +
                    chatmessage("<b>plain</b>") + "klsexxxx|what|klsexxxxeinde" +
                    chatmessage("<bob> again"));
        QVERIFY(QTest::qWaitFor([&] { return linesof(pane).contains("<bob> again"); }, waitms));
        const QStringList lines = linesof(pane).mid(first);
        QCOMPARE(lines, QStringList({"<bob> it's a \\ test", "bob found the answer (+5)",
                                     "The answer was: 'x'", "A new record!", "<b>plain</b>",
                                     overflowtext(Role::client), "<bob> again"}));
        QCOMPARE(colourofline(pane, first), QColor(Qt::black));
        QCOMPARE(colourofline(pane, first + 1), QColor(0, 192, 0));
        QCOMPARE(colourofline(pane, first + 2), QColor(0, 0, 255));
        QCOMPARE(colourofline(pane, first + 3), QColor(255, 0, 0));
        QCOMPARE(colourofline(pane, first + 4), QColor(Qt::black));
        // A line the window adds itself after a coloured one is black too.
        server.send(colouredchatmessage(MessageKind::klsecha2, "green"));
        QVERIFY(QTest::qWaitFor([&] { return linesof(pane).last() == "green"; }, waitms));
        w->systemline("after green");
        QCOMPARE(colourofline(pane, pane->document()->blockCount() - 1), QColor(Qt::black));

        // The player's own lines go unescaped; a "|" cuts the line for the receiver.
        control<QLineEdit>(*w, "txtchat1")->setText("it's \\ mine | rest");
        QTest::keyClick(control<QLineEdit>(*w, "txtchat1"), Qt::Key_Return);
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> it's \\ mine ", " rest"}));
        QVERIFY(control<QLineEdit>(*w, "txtchat1")->text().isEmpty());

        // A clip is arriving: the line waits, says so, and goes once the question is there.
        const QByteArray clip = tenSecondClip();
        const std::array<QString, 5> choices = {"", "a", "b", "c", "d"};
        const QByteArray stream = choicesmessage(choices, 1, 1) + songmessages(clip);
        server.send(stream.left(stream.size() - 1000));
        QVERIFY(QTest::qWaitFor([&] { return !control<QPushButton>(*w, "cmdchat")->isEnabled(); },
                                waitms));
        control<QLineEdit>(*w, "txtchat1")->setText("wait for me");
        QTest::keyClick(control<QLineEdit>(*w, "txtchat1"), Qt::Key_Return);
        QCOMPARE(control<QLineEdit>(*w, "txtchat1")->text(),
                 QStringLiteral("message waiting to be sent - transferring quiz data"));
        QVERIFY(control<QLineEdit>(*w, "txtchat1")->isReadOnly());
        server.send(stream.right(1000));
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> wait for me"}));
        QVERIFY(w->clientround().tmrKlok->enabled());
        QCOMPARE(readfile(t->path("temp.mp3")), clip);
        QVERIFY(control<QLineEdit>(*w, "txtchat1")->text().isEmpty());
        QVERIFY(!control<QLineEdit>(*w, "txtchat1")->isReadOnly());
    }

    // Names, chat lines and trivia texts from the server show control characters as
    // blanks: a line stays one line in the chat pane and cannot pass for the window's own.
    void controlcharacters() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        QPlainTextEdit* pane = control<QPlainTextEdit>(*w, "txtchat2");
        server.send(registrationmessage("bo\nb\tx", 3, 20) +
                    chatmessage("<bob> hi\n[system] disconnected from server") +
                    colouredchatmessage(MessageKind::klsecha2, "green\r\nline"));
        QVERIFY(QTest::qWaitFor([&] { return linesof(pane).last() == "green  line"; }, waitms));
        QCOMPARE(control<QLabel>(*w, "naam3")->text(), QStringLiteral("bo b x"));
        QVERIFY(linesof(pane).contains("<bob> hi [system] disconnected from server"));
        QVERIFY(!linesof(pane).contains("[system] disconnected from server"));

        TriviaMessage trivia;
        trivia.questionnr = "7";
        trivia.question = "Which\ncity?";
        trivia.answercount = 1;
        trivia.mask = "*\u0007***";
        trivia.poster = "quiz\u2028master";
        trivia.number = 1;
        trivia.fastest = "e\u001bve";
        trivia.fastesttime = 3.5;
        trivia.hint = "p\ta";
        server.send(triviamessage(trivia, QChar(u'.')));
        QVERIFY(QTest::qWaitFor([&] { return w->clientround().tmrmilliklok2->enabled(); }, waitms));
        QCOMPARE(control<QLineEdit>(*w, "txttriviavraag")->text(), QStringLiteral("Which city?"));
        QCOMPARE(control<QLineEdit>(*w, "txttriviamask")->text(), QStringLiteral("* ***"));
        QCOMPARE(control<QLineEdit>(*w, "txttriviaposter")->text(), QStringLiteral("quiz master"));
        QCOMPARE(control<QLineEdit>(*w, "txttriviafastest")->text(), QStringLiteral("e ve"));

        server.send(wiremessage(MessageKind::klseeind,
                                {"0_0_0_4_h\nost_1", "0_0_0_2_ann_1", "", "", "", ""}));
        QVERIFY(QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
        QCOMPARE(control<QLabel>(*w->results(), "naam0")->text(), QStringLiteral("h ost"));
    }

    // The chat line waits for a transfer that never ends only so long, then goes.
    void chatwaitisbounded() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        Form1* w = t->app->gamewindow();
        server.send(openmessage() + "part of a clip");
        QVERIFY(QTest::qWaitFor([&] { return !control<QPushButton>(*w, "cmdchat")->isEnabled(); },
                                waitms));
        const std::uint32_t before = t->clock->ms;
        control<QLineEdit>(*w, "txtchat1")->setText("stuck");
        w->txtchat1_KeyPress(13);
        QVERIFY(server.expect(MessageKind::klclchat, {"<ann> stuck"}));
        // 199 rounds of waiting, then the last pause.
        QCOMPARE(t->clock->ms - before, std::uint32_t(199 * Form1::chatwaitms + 50));
        QVERIFY(!control<QLineEdit>(*w, "txtchat1")->isReadOnly());
    }

    // The host's chat line goes to the players and shows in its own pane.
    void hostchat() {
        auto t = loggedin();
        QVERIFY(t);
        GameState& game = t->app->game();
        game.isserver = 1;
        game.gametype = game.roundtype = "music";
        Form1& w = t->app->opengamewindow();
        control<QLineEdit>(w, "txtchat1")->setText("hello 'all'");
        w.cmdchat_Click();
        QCOMPARE(linesof(control<QPlainTextEdit>(w, "txtchat2")).count("<server> hello 'all'"), 1);
        QVERIFY(control<QLineEdit>(w, "txtchat1")->text().isEmpty());
    }

    // An address no connection can even start to (TCP refuses a broadcast address before
    // anything is sent): the lobby says so at once and stays ready to join again.
    void cantconnect() {
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        typeaddress(lobby, "255.255.255.255", "6060");
        lobby->Command1_Click();
        QCOMPARE(t->dialogs->texts(), QStringList{"Can't connect to server"});
        QVERIFY(!t->app->gamewindow());
        QVERIFY(!lobby->gameclient().active());
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
    }

    // Kicked, stopped, refused: the message, the window closed, and the lobby ready to
    // host or join again.
    void endings_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        QTest::newRow("kicked") << kickmessage() << "You have been kicked by the server"
                                << "Not in a game";
        QTest::newRow("stopped") << stopmessage()
                                 << "Disconnected from server. Reason: Server stopped"
                                 << "Not in a game";
        // A message that never ends: the client gives up on that server.
        QTest::newRow("flood") << QByteArray("klsechat|") + QByteArray(200000, 'x')
                               << "No connection with server"
                               << "Could not connect to 127.0.0.1 on port %1";
        QTest::newRow("refused") << QByteArray() << "No connection with server"
                                 << "Could not connect to 127.0.0.1 on port %1";
    }
    void endings() {
        QFETCH(QByteArray, message);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        quint16 port = server.port();
        if (message.isEmpty()) {
            server.listener.close(); // nobody listens there any more
            typeaddress(lobby, "127.0.0.1", QString::number(port));
            lobby->Command1_Click();
        } else {
            join(*t, server);
            if (QTest::currentTestFailed())
                return;
            question(*t, server, tenSecondClip(), 1, 1);
            if (QTest::currentTestFailed())
                return;
            server.send(message);
        }
        QPointer<Form1> w = t->app->gamewindow();
        QVERIFY(QTest::qWaitFor([&] { return !t->app->gamewindow(); }, waitms));
        QCOMPARE(t->dialogs->texts(), QStringList{shown});
        QVERIFY(!w || !w->isVisible());
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(),
                 label.contains("%1") ? label.arg(port) : label);
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QVERIFY(!lobby->gameclient().active());
        if (!message.isEmpty())
            QVERIFY(server.peerclosed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);

        // Joining again works.
        ScriptedServer again;
        QVERIFY(again.listen());
        t->dialogs->clear();
        join(*t, again);
    }

    // A server that takes the connection but refuses the player (a full game closes it at
    // once) or never welcomes it: the join has failed, the player is told and is back in
    // the lobby, free to join again. Silence counts on the player's own clock.
    void refusedjoin_data() {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed before the welcome") << true;
        QTest::newRow("never welcomed") << false;
    }
    void refusedjoin() {
        QFETCH(bool, closed);
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        typeaddress(lobby, "127.0.0.1", QString::number(server.port()));
        lobby->Command1_Click();
        QVERIFY(server.accept());
        QVERIFY(QTest::qWaitFor([&] { return lobby->gameclient().connected(); }, waitms));
        if (closed) {
            server.peer->abort();
        } else {
            t->clock->advance(GameClient::silenceboundms - 1);
            QVERIFY(t->app->gamewindow());
            QVERIFY(t->dialogs->texts().isEmpty());
            t->clock->advance(1);
        }
        QVERIFY(QTest::qWaitFor([&] { return !t->app->gamewindow(); }, waitms));
        QCOMPARE(t->dialogs->texts(), QStringList{"No connection with server"});
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(),
                 QStringLiteral("Could not connect to 127.0.0.1 on port %1").arg(server.port()));
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QVERIFY(!lobby->gameclient().active());
        QVERIFY(server.peerclosed());

        ScriptedServer again;
        QVERIFY(again.listen());
        t->dialogs->clear();
        join(*t, again);
    }

    // A server that falls silent in the middle of a clip is taken for gone once it has said
    // nothing for the bound: while bytes keep coming the player waits, however long.
    void silentinclip() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        QPointer<Form1> w = t->app->gamewindow();
        const std::array<QString, 5> choices = {"", "a", "b", "c", "d"};
        const QByteArray stream = choicesmessage(choices, 1, 1) + songmessages(tenSecondClip());
        server.send(stream.left(5000));
        QVERIFY(QTest::qWaitFor(
            [&] { return control<QProgressBar>(*w, "pgmuziekclient")->isVisible(); }, waitms));
        for (int part = 1; part <= 3; ++part) {
            t->clock->advance(GameClient::silenceboundms - 1);
            const qint64 before = control<QProgressBar>(*w, "pgmuziekclient")->value();
            server.send(stream.mid(5000 * part, 5000));
            QVERIFY(QTest::qWaitFor(
                [&] { return control<QProgressBar>(*w, "pgmuziekclient")->value() > before; },
                waitms));
        }
        QVERIFY(t->app->lobby()->gameclient().connected());
        QVERIFY(t->dialogs->texts().isEmpty());
        t->clock->advance(GameClient::silenceboundms);
        QVERIFY(QTest::qWaitFor([&] { return !t->app->gamewindow(); }, waitms));
        QCOMPARE(t->dialogs->texts(), QStringList{"Connection lost. Rejoin?"});
        QVERIFY(!t->app->lobby()->gameclient().active());
        QVERIFY(server.peerclosed());
    }

    // Exit on a client: back in the lobby, not in a game, free to connect.
    void exit() {
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        control<QLabel>(*lobby, "lblstatusjoin")->setText("something else");
        control<QAction>(*t->app->gamewindow(), "mnuExit")->trigger();
        QVERIFY(!t->app->gamewindow());
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), QStringLiteral("Not in a game"));
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QVERIFY(!lobby->gameclient().active());
        QVERIFY(server.peerclosed());
        QVERIFY(t->dialogs->texts().isEmpty());
    }

    // A server that goes away without a word during a game: the loss shows at once, the
    // player is asked whether to join again, and No leads back to the lobby. After the end
    // of the game nobody asks: the next chat line finds the server gone.
    void serverwentaway_data() {
        QTest::addColumn<bool>("ended");
        QTest::newRow("during the game") << false;
        QTest::newRow("after the end") << true;
    }
    void serverwentaway() {
        QFETCH(bool, ended);
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        question(*t, server, tenSecondClip(), 1, 1);
        if (QTest::currentTestFailed())
            return;
        QPointer<Form1> w = t->app->gamewindow();
        // What the window shows when the player is asked.
        QString lastline;
        bool idle = false;
        t->dialogs->whenasked = [&] {
            lastline = w ? linesof(control<QPlainTextEdit>(*w, "txtchat2")).last() : QString();
            idle = w && control<QLabel>(*w, "Image5")->isVisible() &&
                   !control<QWidget>(*w, "Frame1")->isVisible() &&
                   !control<QPushButton>(*w, "cmdchat")->isEnabled() &&
                   !w->clientround().tmrKlok->enabled();
        };
        if (ended) {
            server.send(wiremessage(MessageKind::klseeind,
                                    {"0_0_0_0_host_1", "0_0_0_4_ann_1", "", "", "", ""}));
            QVERIFY(
                QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
        }
        server.peer->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return !lobby->gameclient().connected(); }, waitms));
        if (ended) {
            QTest::qWait(100);
            QVERIFY(t->dialogs->texts().isEmpty());
            control<QLineEdit>(*w, "txtchat1")->setText("hello?");
            w->cmdchat_Click();
            QCOMPARE(linesof(control<QPlainTextEdit>(*w, "txtchat2")).last(),
                     QStringLiteral("[system] disconnected from server"));
            QVERIFY(!control<QPushButton>(*w, "cmdchat")->isEnabled());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !t->app->gamewindow(); }, waitms));
        QCOMPARE(t->dialogs->texts(), QStringList{"Connection lost. Rejoin?"});
        QCOMPARE(lastline, QStringLiteral("[system] disconnected from server"));
        QVERIFY(idle);
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), QStringLiteral("Not in a game"));
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QVERIFY(!lobby->gameclient().active());
        // Nobody came back to the server.
        QVERIFY(!QTest::qWaitFor([&] { return server.listener.hasPendingConnections(); }, 200));
    }

    // A bad address or port is refused before anything changes.
    void refusals_data() { joinrefusalrows(); }
    void refusals() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, shown);
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        typeaddress(lobby, host, port);
        lobby->Command1_Click();
        QCOMPARE(t->dialogs->texts(), QStringList{shown});
        QVERIFY(!t->app->gamewindow());
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        QVERIFY(!lobby->gameclient().active());
    }

    // A second Connect while the first one is under way does nothing.
    void secondconnect() {
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        ScriptedServer server;
        QVERIFY(server.listen());
        typeaddress(lobby, "127.0.0.1", QString::number(server.port()));
        lobby->Command1_Click();
        QPointer<Form1> w = t->app->gamewindow();
        lobby->Command1_Click();
        QCOMPARE(t->app->gamewindow(), w.data());
        QVERIFY(server.accept());
        server.send(startmessage("10", 20));
        QVERIFY(server.expect(MessageKind::klcluser,
                              {"ann", QString::number(lobby->usercountrynumber)}));
        lobby->Command1_Click(); // connected now
        server.send(chatmessage("still here"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return w && linesof(control<QPlainTextEdit>(*w, "txtchat2")).contains("still here");
            },
            waitms));
        QVERIFY(!server.listener.hasPendingConnections());
        QCOMPARE(t->app->gamewindow(), w.data());
        QVERIFY(t->dialogs->texts().isEmpty());
    }

    // Typing the address marks it as typed by hand.
    void typedaddress() {
        auto t = loggedin();
        QVERIFY(t);
        frmmulti* lobby = t->app->lobby();
        control<QLineEdit>(*lobby, "txtmetpaswoord")->setText("yes");
        QCOMPARE(lobby->manualaddress, QStringLiteral("no"));
        QTest::keyClicks(control<QLineEdit>(*lobby, "txthostnaam"), "10.0.0.7");
        QCOMPARE(lobby->manualaddress, QStringLiteral("yes"));
        QCOMPARE(control<QLineEdit>(*lobby, "txtmetpaswoord")->text(), QStringLiteral("no"));
        QCOMPARE(control<QLineEdit>(*lobby, "txthostport")->text(), QStringLiteral("6060"));
        QCOMPARE(control<QPushButton>(*lobby, "Command1")->text(), QStringLiteral("Connect"));
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), QStringLiteral("Not in a game"));
    }

    // The program playing by itself reports the final results also when the server stops
    // right after them, and the game window has closed before it looked.
    void resultsafterstop() {
        auto t = loggedin();
        QVERIFY(t);
        ScriptedServer server;
        QVERIFY(server.listen());
        join(*t, server);
        if (QTest::currentTestFailed())
            return;
        AppConfig::Script script;
        script.quitafterresults = true;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        QVERIFY(out);
        Automation automation(*t->app, script, out.get());
        automation.begin();
        server.send(wiremessage(MessageKind::klseeind,
                                {"0_0_0_4_host_1", "0_0_0_2_ann_1", "", "", "", ""}) +
                    stopmessage());
        QVERIFY(QTest::qWaitFor([&] { return t->ended; }, waitms));
        QVERIFY(!t->app->gamewindow());
        std::rewind(out.get());
        char printed[100] = {};
        QCOMPARE(std::fread(printed, 1, sizeof printed - 1, out.get()), size_t(13));
        QCOMPARE(QByteArray(printed), QByteArray("host\t4\nann\t2\n"));
    }
};

QTEST_MAIN(TestGameClient)
#include "tst_gameclient.moc"
