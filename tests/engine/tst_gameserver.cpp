// The game server as its players see it: a host hosting through the lobby, and players on
// real loopback connections that speak the protocol through the framer.
#include "app/automation.h"
#include "core/framer.h"
#include "core/wire.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Registers; true once the server has told the player its own joining.
bool join(Peer& peer, const QString& name, int country) {
    return peer.join(name, country) >= 0;
}

// A player that never reads: a plain socket with the smallest receive buffer, so its
// connection soon takes no more data.
struct DeafPeer {
    int fd = -1;
    explicit DeafPeer(quint16 port) : fd(loopbacksocket(port, 1024)) {}
    ~DeafPeer() {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const QByteArray& bytes) const {
        return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) == bytes.size();
    }
};

// Song bytes that look like the protocol all over: a clip taken by anything but its
// length comes apart.
QByteArray hostilesong(int size, int seed) {
    QByteArray song(size, '\0');
    for (int i = 0; i < size; ++i)
        song[i] = static_cast<char>((i * 7 + seed) % 256);
    const QByteArray marks[] = {"klseclos|klsecloseinde", "klsechat|x|klsechateinde", "klse", "|",
                                "klcl"};
    for (int at = 100, m = 0; at + 30 < size; at += 997, ++m)
        song.replace(at, marks[m % 5].size(), marks[m % 5]);
    return song;
}

int linecount(const Form1* w, const QString& line) {
    return static_cast<int>(
        control<QPlainTextEdit>(*w, "txtchat2")->toPlainText().split('\n').count(line));
}

const QString keys = QStringLiteral("asdf");

} // namespace

class TestGameServer : public QObject {
    Q_OBJECT

    DbConnection admin;
    quint16 port = 0;

    QString curplayers() {
        return TestDatabase::scalar(admin, "select curPlayers from klmp_servers where IPport = '" +
                                               QString::number(port) + "'");
    }

    // A logged-in copy of the program hosting a LAN music game of ten-second questions
    // (clips of 300000 bytes) through the lobby, its game window waiting for "Start!".
    // The directory lists the server with one player, the host.
    std::unique_ptr<TestApp> host(const QString& maxplayers = QStringLiteral("4")) {
        auto t = std::make_unique<TestApp>();
        writefile(t->path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                           "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        if (!startlobby(*t->app))
            return nullptr;
        frmmulti* lobby = t->app->lobby();
        control<QLineEdit>(*lobby, "txtusrlogin")->setText("ann");
        control<QLineEdit>(*lobby, "txtusrpassword")->setText("pw");
        lobby->Command5_Click();
        t->dialogs->clear();
        const QString folder = t->folder.path() + "/music";
        const QString playlist = makeplaylist(folder, 6, 320000);
        for (int i = 0; i < 6; ++i) {
            const QString song = folder + QString("/song%1.mp3").arg(i);
            writefile(song, hostilesong(320000, i) + readfile(song).right(128));
        }
        t->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        port = freeport();
        admin.execute("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, description, "
                      "curPlayers, maxPlayers, version, active, publisher) VALUES ('127.0.0.1', '" +
                      QString::number(port) + "', '20', '20', 'test', '1', '4', '4', '1', 'ann')");
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        t->dialogs->fileanswers.push_back(playlist);
        lobby->Command9_Click();
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("test server");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QComboBox>(*lobby, "cmdservermaxplayers")->setCurrentText(maxplayers);
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
        if (!t->app->gamewindow() || !lobby->gameserver().listening())
            return nullptr;
        return t;
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands ')");
    }

    void accepting_data() {
        QTest::addColumn<QString>("maxplayers");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("accepted");
        QTest::newRow("at most 2") << "2" << 3 << 2;
        QTest::newRow("at most 5: four connections") << "5" << 5 << 4;
    }

    // Players are accepted up to the maximum, each greeted with klsestar; once that many
    // have registered, a request beyond it is closed before anything is sent on it.
    void accepting() {
        QFETCH(QString, maxplayers);
        QFETCH(int, offered);
        QFETCH(int, accepted);
        auto t = host(maxplayers);
        QVERIFY(t);
        GameState& game = t->app->game();
        const QByteArray star = "klsestar|10|" +
                                QByteArray::number(t->app->lobby()->usercountrynumber) +
                                "|klsestareinde";
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < offered; ++i) {
            peers.push_back(std::make_unique<Peer>(port));
            Peer& peer = *peers.back();
            if (i < accepted) {
                QVERIFY(waitfor([&] { return peer.count(MessageKind::klsestar) == 1; }));
                QCOMPARE(peer.pieces.size(), 1);
                QCOMPARE(peer.pieces[0].raw, star);
                QCOMPARE(game.players[i + 1].slot, std::int16_t(i + 1));
                QCOMPARE(peer.join(QString("p%1").arg(i)), i + 1);
            } else {
                QVERIFY(waitfor(
                    [&] { return peer.socket.state() == QAbstractSocket::UnconnectedState; }));
                QVERIFY(peer.pieces.isEmpty());
            }
        }
        QCOMPARE(game.clientcount, std::int16_t(accepted));
        QCOMPARE(control<QLineEdit>(*t->app->gamewindow(), "txtaantalclients")->text(),
                 QString::number(accepted));
        QTRY_COMPARE(curplayers(), QString::number(1 + accepted));
        for (int i = 0; i < accepted; ++i)
            QVERIFY(peers[i]->connected());
    }

    // Connections that never register are no players: they fill no place and are closed
    // after the register bound; when every connection is taken, the oldest of them gives
    // way to a newcomer.
    void bareconnections() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        std::vector<std::unique_ptr<Peer>> bare;
        for (int i = 0; i < 4; ++i) {
            bare.push_back(std::make_unique<Peer>(port));
            QVERIFY(bare.back()->waitfor(MessageKind::klsestar));
        }
        QCOMPARE(game.clientcount, std::int16_t(0));
        QCOMPARE(control<QLineEdit>(*w, "txtaantalclients")->text(), QStringLiteral("0"));
        QTRY_COMPARE(curplayers(), QStringLiteral("1"));

        Peer bob(port);
        QCOMPARE(bob.join("bob"), 1);
        QVERIFY(waitfor([&] { return !bare[0]->connected(); }));
        QCOMPARE(game.clientcount, std::int16_t(1));
        QCOMPARE(control<QLineEdit>(*w, "txtaantalclients")->text(), QStringLiteral("1"));
        QTRY_COMPARE(curplayers(), QStringLiteral("2"));

        const int bound = t->app->lobby()->gameserver().settings().registerboundms;
        QVERIFY(bound <= 10000);
        t->clock->advance(static_cast<std::uint32_t>(bound + 1000));
        QVERIFY(waitfor([&] {
            return std::none_of(bare.begin(), bare.end(),
                                [](const auto& p) { return p->connected(); });
        }));
        QCOMPARE(game.clientcount, std::int16_t(1));
        QVERIFY(bob.connected());
    }

    // A player whose connection the system has taken when "Start!" is pressed (the host
    // has not yet) is asked the first question, and registers and plays it.
    void acceptedbeforestart() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer cy(port);
        QVERIFY(cy.socket.waitForConnected(10000));
        w->Command8_Click();
        QVERIFY(cy.waitfor(MessageKind::klseclos));
        QCOMPARE(cy.indexof(MessageKind::klsestar), 0);
        QCOMPARE(cy.of(MessageKind::klsekeuz)[0].fields.value(4), QStringLiteral("1"));
        QCOMPARE(cy.join("cy"), 1);
        QCOMPARE(control<QLineEdit>(*w, "txtaantalclients")->text(), QStringLiteral("1"));
        cy.send(answermessage(game.correctchoice, 9));
        QVERIFY(waitfor([&] { return game.players[1].totalscore == 9; }));
    }

    // "--start-when" counts registered players, not connections.
    void startwhen() {
        auto t = host();
        QVERIFY(t);
        Form1* w = t->app->gamewindow();
        AppConfig::Script script;
        script.startwhen = 1;
        Automation automation(*t->app, script);
        automation.begin();
        Peer bare(port);
        QVERIFY(bare.waitfor(MessageKind::klsestar));
        QVERIFY(!QTest::qWaitFor([&] { return !control<QPushButton>(*w, "Command8")->isEnabled(); },
                                 300));
        Peer bob(port);
        QCOMPARE(bob.join("bob"), 2);
        QVERIFY(bob.waitfor(MessageKind::klseclos));
        QCOMPARE(bob.of(MessageKind::klsekeuz)[0].fields.value(4), QStringLiteral("1"));
    }

    // A player's lines beyond the flood limit reach nobody; he is told once, and his
    // lines go on again once his allowance has come back.
    void chatflood() {
        auto t = host();
        QVERIFY(t);
        Peer bob(port), cy(port);
        QVERIFY(join(bob, "bob", 5) && join(cy, "cy", 6));
        const Form1* w = t->app->gamewindow();
        QByteArray flood;
        for (int i = 1; i <= 30; ++i)
            flood += clientchatmessage(QString("<bob> line %1").arg(i));
        bob.send(flood);
        QVERIFY(waitfor([&] { return bob.chatseen(GameServer::floodline()); }));
        // Two seconds give back five lines; they come after all the flood.
        t->clock->advance(2000);
        for (int i = 1; i <= 5; ++i)
            bob.send(clientchatmessage(QString("<bob> later %1").arg(i)));
        QVERIFY(waitfor([&] { return cy.chatseen("<bob> later 5"); }));
        for (int i = 1; i <= 30; ++i) {
            const QString line = QString("<bob> line %1").arg(i);
            QCOMPARE(cy.chatseen(line), i <= GameServer::chatburst);
            QCOMPARE(linecount(w, line), i <= GameServer::chatburst ? 1 : 0);
        }
        int told = 0;
        for (const Piece& p : bob.of(MessageKind::klsechat))
            told += chatunescape(p.fields[0]) == GameServer::floodline() ? 1 : 0;
        QCOMPARE(told, 1);
        QVERIFY(!cy.chatseen(GameServer::floodline()));
        QCOMPARE(linecount(w, GameServer::floodline()), 0);
    }

    // A registration goes to every player; a name may hold "_"; an empty name is refused.
    // Chat is relayed to everybody, escaped, and shown at the host.
    void registrationandchat() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port), cy(port);
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klsestar) == 1 && cy.count(MessageKind::klsestar) == 1;
        }));
        bob.send(usermessage("bob_the_great", 5));
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klseregi) == 1 && cy.count(MessageKind::klseregi) == 1;
        }));
        for (const Peer* p : {&bob, &cy})
            QCOMPARE(p->of(MessageKind::klseregi)[0].raw,
                     QByteArray("klseregi|bob_the_great|1|5|klseregieinde"));
        QCOMPARE(game.players[1].name, QStringLiteral("bob_the_great"));
        QCOMPARE(game.players[1].country, std::int16_t(5));
        QCOMPARE(control<QLabel>(*w, "naam1")->text(), QStringLiteral("bob_the_great"));
        QVERIFY(control<QLabel>(*w, "naam1")->isVisible() &&
                control<QLabel>(*w, "Imaget1")->isVisible());
        QVERIFY(!control<QLabel>(*w, "Imaget1")->pixmap().isNull());

        // Everything up to a "|" of the line travels; quotes and backslashes escaped.
        bob.send(clientchatmessage("<bob_the_great> it's a \\ test | not this"));
        const QString line = "<bob_the_great> it's a \\ test ";
        QVERIFY(waitfor([&] { return bob.chatseen(line) && cy.chatseen(line); }));
        QCOMPARE(cy.of(MessageKind::klsechat)[0].raw,
                 QByteArray("klsechat|<bob_the_great> it\\'s a \\\\ test |klsechateinde"));
        QCOMPARE(linecount(w, line), 1);

        // Nor is a name that plays already, the host's or a player's, in any case.
        for (const QString& name : {QStringLiteral("BOB_the_Great"), QStringLiteral("Ann")}) {
            Peer again(port);
            QVERIFY(waitfor([&] { return again.count(MessageKind::klsestar) == 1; }));
            again.send(usermessage(name, 3));
            QVERIFY(waitfor([&] { return !again.connected(); }));
            QCOMPARE(again.count(MessageKind::klseregi), 0);
        }
        QCOMPARE(game.players[1].name, QStringLiteral("bob_the_great"));
        QCOMPARE(game.clientcount, std::int16_t(1));
        QCOMPARE(bob.count(MessageKind::klseregi), 1);

        // A registration without a name closes that connection; nobody hears of it.
        cy.send(usermessage(QString(), 3));
        QVERIFY(waitfor([&] { return !cy.connected(); }));
        QVERIFY(game.players[2].name.isEmpty());
        QCOMPARE(bob.count(MessageKind::klseregi), 1);
        QVERIFY(bob.connected());
        QCOMPARE(linecount(w, "[system] player2 disconnected"), 1);
    }

    // Before "Start!" the waiting sweep frees the slot of a player who left, one slot per
    // tick, and the directory's count follows; the slot is then given to the next player.
    void waitingsweep() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        QVERIFY(w->hostgame().tmraantalplayersbegin->enabled());
        Peer bob(port), cy(port), dee(port);
        QVERIFY(join(bob, "bob", 1));
        QVERIFY(join(cy, "cy", 2));
        QVERIFY(join(dee, "dee", 3));
        QTRY_COMPARE(curplayers(), QStringLiteral("4"));
        bob.socket.disconnectFromHost();
        cy.socket.disconnectFromHost();
        QVERIFY(waitfor([&] { return linecount(w, "[system] player2 disconnected") == 1; }));
        QVERIFY(waitfor([&] { return linecount(w, "[system] player1 disconnected") == 1; }));
        QCOMPARE(game.clientcount, std::int16_t(3)); // until the sweep

        t->clock->advance(500);
        QCOMPARE(game.clientcount, std::int16_t(2));
        QVERIFY(game.players[1].name.isEmpty());
        QCOMPARE(game.players[2].name, QStringLiteral("cy"));
        QTRY_COMPARE(curplayers(), QStringLiteral("3"));
        t->clock->advance(500);
        QCOMPARE(game.clientcount, std::int16_t(1));
        QTRY_COMPARE(curplayers(), QStringLiteral("2"));
        QCOMPARE(control<QLineEdit>(*w, "txtaantalclients")->text(), QStringLiteral("1"));
        for (int k : {1, 2}) {
            QVERIFY(!control<QLabel>(*w, QStringLiteral("naam%1").arg(k))->isVisible() &&
                    !control<QLabel>(*w, QStringLiteral("score%1").arg(k))->isVisible());
            QVERIFY(!control<QLabel>(*w, QStringLiteral("Imaget%1").arg(k))->isVisible());
            QCOMPARE(control<QLabel>(*w, QStringLiteral("naam%1").arg(k))->text(), QString());
        }
        QCOMPARE(game.players[3].name, QStringLiteral("dee"));
        t->clock->advance(500);
        QCOMPARE(game.clientcount, std::int16_t(1));

        Peer eve(port);
        QVERIFY(join(eve, "eve", 4));
        QCOMPARE(eve.of(MessageKind::klseregi)[0].fields[1], QStringLiteral("1"));
        QCOMPARE(game.players[1].name, QStringLiteral("eve"));
        QCOMPARE(dee.of(MessageKind::klseregi).last().raw,
                 QByteArray("klseregi|eve|1|4|klseregieinde"));

        w->Command8_Click();
        QVERIFY(!w->hostgame().tmraantalplayersbegin->enabled());
    }

    // Two questions with two players: choices, the clip byte for byte, the answers
    // scored, the results of the first question before the second, the end to everybody.
    void musicgame() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port), cy(port);
        QVERIFY(join(bob, "bob_b", 5));
        QVERIFY(join(cy, "cy", 7));
        game.questioncount = 2;
        w->Command8_Click();
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klseclos) == 1 && cy.count(MessageKind::klseclos) == 1;
        }));
        const QByteArray clip = readfile(t->path("server.mp3"));
        QCOMPARE(clip.size(), 300000);
        QVERIFY(clip.contains("klseclos|klsecloseinde"));
        const QStringList choices = {game.choicetexts[1], game.choicetexts[2], game.choicetexts[3],
                                     game.choicetexts[4]};
        for (const auto& [peer, number] : {std::pair{&bob, 1}, std::pair{&cy, 2}}) {
            const QStringList fields = choices + QStringList{"1", QString::number(number)};
            QCOMPARE(peer->of(MessageKind::klsekeuz)[0].fields, fields);
            const qsizetype open = peer->indexof(MessageKind::klseopen);
            QVERIFY(peer->indexof(MessageKind::klsekeuz) < open);
            QCOMPARE(peer->pieces.value(open + 1).type, Piece::Type::clip);
            QCOMPARE(peer->pieces.value(open + 1).raw, clip);
            QCOMPARE(peer->indexof(MessageKind::klseclos), open + 2);
            QCOMPARE(peer->count(MessageKind::klsechat), 0);
        }
        QVERIFY(w->hostgame().questionrunning());

        // Bob right with 7 seconds left, Cy wrong, the host right.
        const std::int16_t first = game.correctchoice;
        const int wrong = first % 4 + 1;
        t->clock->advance(3000);
        bob.send(answermessage(first, 7));
        cy.send(answermessage(wrong, 7));
        QVERIFY(waitfor([&] { return game.remoteanswered == 2; }));
        QCOMPARE(game.players[1].totalscore, std::int16_t(7));
        QCOMPARE(game.players[2].totalscore, std::int16_t(0));
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), keys.at(first - 1).toLatin1());
        t->clock->advance(20); // everybody has answered: the early end
        QVERIFY(!w->hostgame().questionrunning());
        t->clock->advance(3100); // the pause; then the results and the second question
        QVERIFY(waitfor([&] { return game.questionnumber == 2; }));
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klseclos) == 2 && cy.count(MessageKind::klseclos) == 2;
        }));
        for (const auto& [peer, number] : {std::pair{&bob, 1}, std::pair{&cy, 2}}) {
            QCOMPARE(peer->count(MessageKind::klseantw), 1);
            QVERIFY(peer->indexof(MessageKind::klseantw) < peer->indexof(MessageKind::klsekeuz, 1));
            QCOMPARE(peer->of(MessageKind::klsekeuz)[1].fields.value(4), QStringLiteral("2"));
            QCOMPARE(peer->of(MessageKind::klsekeuz)[1].fields.value(5), QString::number(number));
            QCOMPARE(peer->pieces[peer->indexof(MessageKind::klseopen, 1) + 1].raw,
                     readfile(t->path("server.mp3")));
        }
        const QStringList results = bob.of(MessageKind::klseantw)[0].fields;
        QCOMPARE(results.size(), 6);
        QCOMPARE(results[5], QString());
        QCOMPARE(cy.of(MessageKind::klseantw)[0].raw, bob.of(MessageKind::klseantw)[0].raw);
        struct Want {
            int answer, clock, total;
            QString name;
            int country;
        };
        const Want want[] = {{first, 7, 7, "ann", t->app->lobby()->usercountrynumber},
                             {first, 7, 7, "bob_b", 5},
                             {wrong, 7, 0, "cy", 7},
                             {0, 0, 0, "", 0},
                             {0, 0, 0, "", 0}};
        for (int p = 0; p <= 4; ++p) {
            const std::optional<PlayerEntry> entry = parseplayerentry(results[p], true);
            QVERIFY(entry);
            QCOMPARE(entry->answer, std::int16_t(want[p].answer));
            QCOMPARE(entry->answerclock, std::int16_t(want[p].clock));
            QCOMPARE(entry->totalscore, std::int16_t(want[p].total));
            QCOMPARE(entry->name, want[p].name);
            QCOMPARE(entry->correctchoice, first);
            QCOMPARE(entry->country, std::int16_t(want[p].country));
        }

        // Nobody answers the second question; after it the game ends for everybody.
        t->clock->advance(16000);
        QVERIFY(w->results() && w->results()->isVisible());
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klseeind) == 1 && cy.count(MessageKind::klseeind) == 1;
        }));
        const Piece end = bob.of(MessageKind::klseeind)[0];
        QVERIFY(end.raw.endsWith("||klseeindeinde"));
        const std::optional<PlayerEntry> bobs = parseplayerentry(end.fields[1], false);
        QVERIFY(bobs);
        QCOMPARE(bobs->name, QStringLiteral("bob_b"));
        QCOMPARE(bobs->totalscore, std::int16_t(7));
        // The last question's results went out as it ended, before the end.
        QCOMPARE(bob.count(MessageKind::klseantw), 2);
        QVERIFY(bob.indexof(MessageKind::klseantw, 1) < bob.indexof(MessageKind::klseeind));
        QCOMPARE(bob.count(MessageKind::klsekeuz), 2);
    }

    void cheating_data() {
        QTest::addColumn<QString>("when"); // before, during (at once or 6 s in) or after the clock
        QTest::addColumn<QStringList>("answers"); // "answer,clock"; R: right, W: wrong
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("counted");
        QTest::newRow("honest") << "during" << QStringList{"R,9"} << 9 << 1;
        QTest::newRow("two answers") << "during" << QStringList{"R,9", "R,9"} << 9 << 1;
        QTest::newRow("wrong, then right") << "during" << QStringList{"W,9", "R,9"} << 0 << 1;
        QTest::newRow("answer 7") << "during" << QStringList{"7,9"} << 0 << 0;
        QTest::newRow("answer 0") << "during" << QStringList{"0,9"} << 0 << 0;
        QTest::newRow("clock 32000") << "during" << QStringList{"R,32000"} << 10 << 1;
        QTest::newRow("clock below 0") << "during" << QStringList{"R,-5"} << 0 << 1;
        QTest::newRow("clock not a number") << "during" << QStringList{"R,9s"} << 0 << 0;
        QTest::newRow("clock out of range") << "during" << QStringList{"R,99999999999"} << 0 << 0;
        // Six seconds into the question the host's clock shows 4: a player's clock may lag
        // by the allowance of a second, no more.
        QTest::newRow("6 s in, honest") << "6 s in" << QStringList{"R,4"} << 4 << 1;
        QTest::newRow("6 s in, a clock a moment late") << "6 s in" << QStringList{"R,5"} << 5 << 1;
        QTest::newRow("6 s in, claiming the whole clock")
            << "6 s in" << QStringList{"R,10"} << 5 << 1;
        QTest::newRow("before the question") << "before" << QStringList{"R,9"} << 0 << 0;
        QTest::newRow("after the clock ran out") << "after" << QStringList{"R,9"} << 0 << 0;
    }

    // No answer scores more than one honest answer could: the answer time, and no more
    // than the host's clock had left (with the allowance).
    void cheating() {
        QFETCH(QString, when);
        QFETCH(QStringList, answers);
        QFETCH(int, score);
        QFETCH(int, counted);
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port), cy(port);
        QVERIFY(join(bob, "bob", 5));
        QVERIFY(join(cy, "cy", 6));
        const auto sendanswers = [&] {
            for (const QString& a : answers) {
                QString choice = a.section(',', 0, 0);
                if (choice == "R")
                    choice = QString::number(game.correctchoice);
                else if (choice == "W")
                    choice = QString::number(game.correctchoice % 4 + 1);
                bob.send(wiremessage(MessageKind::klclantw, {choice, a.section(',', 1)}));
            }
            // Handled in order: once the chat line is back, so are the answers.
            const QString marker = "<bob> " + QString::number(bob.pieces.size());
            bob.send(clientchatmessage(marker));
            return waitfor([&] { return bob.chatseen(marker); });
        };
        if (when == "before")
            QVERIFY(sendanswers());
        w->Command8_Click();
        QVERIFY(waitfor([&] { return bob.count(MessageKind::klseclos) == 1; }));
        if (when == "after")
            t->clock->advance(11000);
        if (when == "6 s in") {
            t->clock->advance(6000);
            QCOMPARE(control<QLineEdit>(*w, "txtklok")->text(), QStringLiteral("4"));
        }
        QCOMPARE(w->hostgame().questionrunning(), when != "after");
        if (when != "before")
            QVERIFY(sendanswers());
        QCOMPARE(game.players[1].totalscore, std::int16_t(score));
        QCOMPARE(game.remoteanswered, std::int16_t(counted));
        QVERIFY(game.players[1].totalscore <= 10);
        if (counted == 0)
            QCOMPARE(game.players[1].answer, std::int16_t(0));
    }

    // A player whose connection takes nothing does not hold the others: a second after the
    // others' clips have arrived they start, and he is dropped once the send bound has
    // passed without his clip going. The other player's answer counts by the host's clock.
    void deafplayer() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port);
        QVERIFY(join(bob, "bob", 5));
        DeafPeer sam(port);
        QVERIFY(sam.fd >= 0);
        QVERIFY(sam.send(usermessage("sam", 3)));
        QVERIFY(waitfor([&] { return game.players[2].name == QLatin1String("sam"); }));
        QTRY_COMPARE(curplayers(), QStringLiteral("3"));

        bool sent = false;
        QObject::connect(&bob.socket, &QTcpSocket::readyRead, &bob.socket, [&] {
            if (bob.count(MessageKind::klseclos) != 1 || std::exchange(sent, true))
                return;
            bob.send(answermessage(game.correctchoice, 9));
        });
        const int bound = t->app->lobby()->gameserver().settings().sendboundms;
        QVERIFY(bound <= 10000 && bound > GameServer::slowstartms);
        const std::uint32_t start = t->clock->ms;
        w->Command8_Click();
        QVERIFY(waitfor([&] { return w->hostgame().questionrunning(); }));
        const std::uint32_t waited = t->clock->ms - start;
        QVERIFY2(waited >= static_cast<std::uint32_t>(GameServer::slowstartms) &&
                     waited < static_cast<std::uint32_t>(bound),
                 qPrintable(QString::number(waited)));
        QVERIFY(bob.waitfor(MessageKind::klseclos));
        QVERIFY(waitfor([&] { return game.remoteanswered == 1; }));
        QCOMPARE(game.players[1].answerclock, std::int16_t(9));
        QCOMPARE(game.clientcount, std::int16_t(2)); // Sam is still on his way

        t->clock->advance(static_cast<std::uint32_t>(bound) - waited + 1000);
        QCOMPARE(game.clientcount, std::int16_t(1));
        QVERIFY(game.players[2].name.isEmpty());
        QVERIFY(!control<QLabel>(*w, "naam2")->isVisible());
        QCOMPARE(linecount(w, "[system] player2 disconnected"), 1);
        QTRY_COMPARE(curplayers(), QStringLiteral("2"));

        // The host answers too: with Sam gone the question ends at once.
        QTest::keyClick(control<QLineEdit>(*w, "Text1"), 'a');
        t->clock->advance(20);
        QVERIFY(!w->hostgame().questionrunning());
        QCOMPARE(game.players[1].totalscore, std::int16_t(9));
    }

    void badclients_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("overflowlines");
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("garbage") << QByteArray(100000, 'x') << 1;
        QByteArray tags;
        while (tags.size() < 100000)
            tags += "klclxxxx|yy|klclxxxxeinde ";
        QTest::newRow("unknown tags") << tags << 1;
        QTest::newRow("a megabyte without an end tag")
            << QByteArray("klclchat|") + QByteArray(1 << 20, 'x') << 0;
    }

    // A connection that sends nothing, garbage, or a message without end is closed; the
    // other player is told of dropped text once and plays on.
    void badclients() {
        QFETCH(QByteArray, sent);
        QFETCH(int, overflowlines);
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port), bad(port);
        QVERIFY(join(bob, "bob", 5));
        QVERIFY(waitfor([&] { return bad.count(MessageKind::klsestar) == 1; }));
        if (sent.isEmpty()) {
            const int bound = t->app->lobby()->gameserver().settings().registerboundms;
            t->clock->advance(static_cast<std::uint32_t>(bound - 1000));
            QVERIFY(!QTest::qWaitFor([&] { return !bad.connected(); }, 200));
            t->clock->advance(2000);
        } else {
            bad.send(sent);
        }
        QVERIFY(waitfor([&] { return !bad.connected(); }));
        QVERIFY(bob.connected());
        QCOMPARE(linecount(w, "[system] player2 disconnected"), 1);
        const QString overflow = overflowtext(Role::server);
        bob.send(clientchatmessage("<bob> still here"));
        QVERIFY(waitfor([&] { return bob.chatseen("<bob> still here"); }));
        int told = 0;
        for (const Piece& p : bob.of(MessageKind::klsechat))
            told += chatunescape(p.fields[0]) == overflow ? 1 : 0;
        QCOMPARE(told, overflowlines);
        QCOMPARE(linecount(w, overflow), overflowlines);
        t->clock->advance(500);
        QCOMPARE(game.clientcount, std::int16_t(1));
        QCOMPARE(game.players[1].name, QStringLiteral("bob"));
    }

    // A kicked player hears klsekik1 before the next question's choices, and then nothing;
    // its slot is freed when the choices go out.
    void kick() {
        auto t = host();
        QVERIFY(t);
        GameState& game = t->app->game();
        Form1* w = t->app->gamewindow();
        Peer bob(port), cy(port);
        QVERIFY(join(bob, "bob", 5));
        QVERIFY(join(cy, "cy", 6));
        w->Command8_Click();
        QVERIFY(waitfor([&] { return bob.count(MessageKind::klseclos) == 1; }));
        control<QAction>(*w, "mnukickplayer0")->trigger();
        QCOMPARE(game.kickrequest, std::int16_t(1));
        t->clock->advance(15100); // the clock runs out, the results, the next question
        QVERIFY(waitfor([&] { return game.questionnumber == 2; }));
        QCOMPARE(game.kickrequest, std::int16_t(-1));
        QVERIFY(waitfor([&] { return cy.count(MessageKind::klseclos) == 2; }));
        QVERIFY(waitfor([&] { return !bob.connected(); }));
        QCOMPARE(bob.count(MessageKind::klsekik1), 1);
        QCOMPARE(bob.of(MessageKind::klsekik1)[0].raw, QByteArray("klsekik1|klsekik1einde"));
        QCOMPARE(bob.indexof(MessageKind::klsekik1), bob.pieces.size() - 1);
        QCOMPARE(bob.count(MessageKind::klsekeuz), 1);
        // The results of the question it played reached it before the kick.
        QCOMPARE(bob.count(MessageKind::klseantw), 1);
        QCOMPARE(cy.count(MessageKind::klseantw), 1);
        QCOMPARE(game.clientcount, std::int16_t(1));
        QVERIFY(game.players[1].name.isEmpty());
        QVERIFY(!control<QLabel>(*w, "naam1")->isVisible());
        QTRY_COMPARE(curplayers(), QStringLiteral("2"));
        QCOMPARE(linecount(w, "[system] player1 disconnected"), 0);
    }

    // The host's menus reach the players: a reset is said in the chat, and Exit tells
    // every player that the server stops.
    void hostmenus() {
        auto t = host();
        QVERIFY(t);
        Form1* w = t->app->gamewindow();
        Peer bob(port), cy(port);
        QVERIFY(join(bob, "bob", 5));
        QVERIFY(join(cy, "cy", 6));
        w->Command8_Click();
        control<QAction>(*w, "mnureset")->trigger();
        const QString reset = "server: -- GAME RESTARTED";
        QVERIFY(waitfor([&] { return bob.chatseen(reset) && cy.chatseen(reset); }));
        QCOMPARE(linecount(w, reset), 1);
        control<QAction>(*w, "mnuExit")->trigger();
        QVERIFY(!t->app->gamewindow());
        QVERIFY(waitfor([&] {
            return bob.count(MessageKind::klsestop) == 1 && cy.count(MessageKind::klsestop) == 1;
        }));
        QCOMPARE(bob.of(MessageKind::klsestop)[0].raw, QByteArray("klsestop||klsestopeinde"));
        QVERIFY(!t->app->lobby()->gameserver().listening());
    }
};

QTEST_MAIN(TestGameServer)
#include "tst_gameserver.moc"
