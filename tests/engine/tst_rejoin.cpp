// Players whose connection breaks during a game: the host keeps their slot and score
// while they are away, gives both back to the same name from the same address, and to
// nobody else; the player's copy offers to join again and does so with one click.
#include "core/framer.h"
#include "core/presence.h"
#include "core/wire.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int waitms = 10000;

const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));

} // namespace

class TestRejoin : public QObject {
    Q_OBJECT

    DbConnection admin;

    // A music game of ten-second questions hosted by ann through the lobby.
    static Form1* host(TestApp& t, quint16 port, const QString& maxplayers = "4") {
        frmmulti* lobby = t.app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        t.dialogs->fileanswers.push_back(makeplaylist(t.folder.path() + "/music", 6, 320000));
        lobby->Command9_Click();
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("ann's game");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QComboBox>(*lobby, "cmdservermaxplayers")->setCurrentText(maxplayers);
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
        t.random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        return t.app->gamewindow();
    }

    // The player's window has the clip of question q and plays it.
    static bool playing(TestApp& t, int q) {
        return waitfor([&] {
            Form1* w = t.app->gamewindow();
            return w &&
                   control<QLineEdit>(*w, "txthoofd")->text() == QString("Question %1").arg(q) &&
                   w->clientround().tmrKlok->enabled() && t.app->game().clientanswered == 0;
        });
    }

    static char key(int answer) { return "asdf"[(answer - 1) % 4]; }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands '), (2, 'bob', md5('pw'), "
                      "'Belgium '), (3, 'carl', md5('pw'), 'France '), (4, 'dan', md5('pw'), "
                      "'Spain ')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // Bob's network breaks at question 2. The others see his slot away; dan joins
    // meanwhile and gets another slot, and so does a "bob" from another address; once the
    // game is full, another name from bob's address is not let in. Bob's copy asks,
    // joins again with one click and is back in his slot with his total; he plays the
    // rest, and every copy's final results agree.
    void rejoingame() {
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        auto carl = loggedinapp("carl");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        GameServer& server = ann->app->lobby()->gameserver();
        hg.questioncount = 4;
        LoopbackRelay network;
        QVERIFY(network.listen(port));
        QVERIFY(joinbylobby(*bob, network.port()));
        QVERIFY(waitfor([&] { return hg.players[1].name == "bob"; }));
        Form1* cw = joinbylobby(*carl, port);
        QVERIFY(waitfor([&] { return hg.players[2].name == "carl"; }));

        // Question 1: bob right at once, carl wrong, the host right after a second.
        hw->Command8_Click();
        QVERIFY(playing(*bob, 1) && playing(*carl, 1));
        QTest::keyClick(control<QLineEdit>(*bob->app->gamewindow(), "Text1"),
                        key(hg.correctchoice));
        QTest::keyClick(control<QLineEdit>(*cw, "Text1"), key(hg.correctchoice + 1));
        QVERIFY(waitfor([&] { return hg.remoteanswered == 2; }));
        ann->clock->advance(1000);
        QTest::keyClick(control<QLineEdit>(*hw, "Text1"), key(hg.correctchoice));
        ann->clock->advance(20);
        QVERIFY(advanceuntil(*ann->clock, [&] { return hg.questionnumber == 2; }));
        QVERIFY(playing(*bob, 2) && playing(*carl, 2));
        const std::int16_t bobtotal = hg.players[1].totalscore;
        QCOMPARE(bobtotal, std::int16_t(10));

        // The network between bob and the host breaks; bob says yes, and waits at the relay.
        QPointer<Form1> bw = bob->app->gamewindow();
        bob->dialogs->questionanswers.push_back(true);
        network.holdnew = true;
        network.cut();
        QVERIFY(waitfor([&] { return server.away(1); }));
        QCOMPARE(hg.players[1].name, QStringLiteral("bob"));
        QCOMPARE(hg.players[1].totalscore, bobtotal);
        QCOMPARE(hg.clientcount, std::int16_t(1));
        QVERIFY(control<QLabel>(*hw, "awaylabel1")->isVisible() &&
                !control<QLabel>(*hw, "naam1")->isEnabled());
        QVERIFY(control<QLabel>(*hw, "naam1")->isVisible());
        QVERIFY(waitfor([&] { return control<QLabel>(*cw, "awaylabel1")->isVisible(); }));
        QVERIFY(!control<QLabel>(*cw, "naam1")->isEnabled());
        QVERIFY(waitfor([&] { return network.held() == 1; }));
        QCOMPARE(bob->dialogs->texts(), QStringList{"Connection lost. Rejoin?"});
        QVERIFY(waitfor([&] { return !bw; })); // a fresh window waits for the next question
        QCOMPARE(control<QLineEdit>(*bob->app->gamewindow(), "txthoofd")->text(),
                 QStringLiteral("waiting for next question to join..."));

        // Dan joins meanwhile: another slot, and he sees bob away.
        auto dan = loggedinapp("dan");
        Form1* dw = joinbylobby(*dan, port);
        QVERIFY(waitfor([&] { return hg.players[3].name == "dan"; }));
        QVERIFY(waitfor([&] { return control<QLabel>(*dw, "awaylabel1")->isVisible(); }));
        QCOMPARE(hg.players[1].name, QStringLiteral("bob"));
        // A "bob" from another address is somebody else: a slot of its own, no score.
        Peer other(port, elsewhere);
        QCOMPARE(other.join("bob"), 4);
        QCOMPARE(hg.players[4].totalscore, std::int16_t(0));
        QVERIFY(server.away(1));
        // Full now (the kept slot counts): another name from bob's address is not let in.
        Peer eve(port);
        QVERIFY(waitfor([&] { return eve.count(MessageKind::klsestar) == 1; }));
        eve.send(usermessage("eve", 3));
        QVERIFY(waitfor([&] { return !eve.connected(); }));
        QCOMPARE(eve.count(MessageKind::klseregi), 0);
        QVERIFY(server.away(1));
        QCOMPARE(hg.players[1].name, QStringLiteral("bob"));
        QCOMPARE(hg.clientcount, std::int16_t(3));

        // Bob's connection reaches the host: his slot and total are his again.
        network.release();
        QVERIFY(waitfor([&] { return !server.away(1) && hg.clientcount == 4; }));
        QCOMPARE(hg.players[1].totalscore, bobtotal);
        QCOMPARE(bob->app->lobby()->gameclient().myplayernr(), QStringLiteral("1"));
        QVERIFY(waitfor([&] {
            return !control<QLabel>(*cw, "awaylabel1")->isVisible() &&
                   control<QLabel>(*cw, "naam1")->isEnabled();
        }));
        QVERIFY(!control<QLabel>(*hw, "awaylabel1")->isVisible() &&
                control<QLabel>(*hw, "naam1")->isEnabled());
        QVERIFY(waitfor([&] { return other.chatseen(backline(1, "bob")); }));

        // He plays on from the next question.
        QVERIFY(advanceuntil(*ann->clock, [&] { return hg.questionnumber == 3; }));
        for (int q = 3; q <= 4; ++q) {
            QVERIFY(playing(*bob, q) && playing(*dan, q));
            QTest::keyClick(control<QLineEdit>(*bob->app->gamewindow(), "Text1"),
                            key(hg.correctchoice));
            QVERIFY(waitfor([&] { return hg.remoteanswered == 1; }));
            QVERIFY(advanceuntil(*ann->clock, [&] {
                return hg.questionnumber == q + 1 || (hw->results() && hw->results()->isVisible());
            }));
        }
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(control<QLabel>(*hw->results(), "score1")->text(), QString::number(bobtotal + 20));
        QCOMPARE(control<QLabel>(*hw->results(), "naam4")->text(), QStringLiteral("bob"));
        QCOMPARE(control<QLabel>(*hw->results(), "score4")->text(), QStringLiteral("0"));
        for (TestApp* t : {bob.get(), carl.get(), dan.get()}) {
            Form1* w = t->app->gamewindow();
            QVERIFY(waitfor([&] { return w->results() && w->results()->isVisible(); }));
            for (int i = 0; i <= 4; ++i) {
                QCOMPARE(control<QLabel>(*w->results(), QStringLiteral("naam%1").arg(i))->text(),
                         control<QLabel>(*hw->results(), QStringLiteral("naam%1").arg(i))->text());
                QCOMPARE(control<QLabel>(*w->results(), QStringLiteral("score%1").arg(i))->text(),
                         control<QLabel>(*hw->results(), QStringLiteral("score%1").arg(i))->text());
            }
        }
    }

    // The rules of a kept slot, with players the test plays: who gets it back, who gets
    // a slot of its own, who is not let in; and a player who never comes back keeps its
    // score in the final results.
    void keptslot_data() {
        QTest::addColumn<QString>("maxplayers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sameaddress");
        QTest::addColumn<bool>("open"); // bob's first connection is still open
        QTest::addColumn<int>("slot");  // the slot the newcomer gets; 0: not let in
        QTest::newRow("same name, same address") << "4"
                                                 << "bob" << true << false << 1;
        QTest::newRow("same name, another address") << "4"
                                                    << "bob" << false << false << 3;
        QTest::newRow("another name, same address") << "4"
                                                    << "dee" << true << false << 3;
        QTest::newRow("full: same name, same address") << "2"
                                                       << "bob" << true << false << 1;
        QTest::newRow("full: another name, same address") << "2"
                                                          << "dee" << true << false << 0;
        QTest::newRow("full: same name, another address") << "2"
                                                          << "bob" << false << false << 0;
        // A second copy of a player still here is not let in: the first one plays on.
        QTest::newRow("same address, the connection still open") << "4"
                                                                 << "bob" << true << true << 0;
        QTest::newRow("another address, the connection still open") << "4"
                                                                    << "bob" << false << true << 0;
        QTest::newRow("the same name in capitals, still open") << "4"
                                                               << "BOB" << true << true << 0;
    }
    void keptslot() {
        QFETCH(QString, maxplayers);
        QFETCH(QString, name);
        QFETCH(bool, sameaddress);
        QFETCH(bool, open);
        QFETCH(int, slot);
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, maxplayers);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        GameServer& server = ann->app->lobby()->gameserver();
        hg.questioncount = 2;
        auto bob = std::make_unique<Peer>(port);
        Peer cy(port);
        QCOMPARE(bob->join("bob"), 1);
        QCOMPARE(cy.join("cy"), 2);
        hw->Command8_Click();
        QVERIFY(waitfor([&] { return bob->count(MessageKind::klseclos) == 1; }));
        ann->clock->advance(3000);
        bob->send(answermessage(hg.correctchoice, 7));
        QVERIFY(waitfor([&] { return hg.players[1].totalscore == 7; }));
        if (!open) {
            bob->socket.abort();
            QVERIFY(waitfor([&] { return server.away(1); }));
            QVERIFY(waitfor([&] { return cy.chatseen(awayline(1, "bob")); }));
            QCOMPARE(hg.remoteanswered, std::int16_t(0));
            QCOMPARE(hg.clientcount, std::int16_t(1));
        }

        Peer newcomer(port, sameaddress ? QHostAddress(QHostAddress::LocalHost) : elsewhere);
        if (slot == 0) {
            QVERIFY(waitfor([&] {
                return newcomer.count(MessageKind::klsestar) == 1 ||
                       newcomer.socket.state() == QAbstractSocket::UnconnectedState;
            }));
            // With room in the game it is let in, and refused for its name.
            if (open)
                QCOMPARE(newcomer.count(MessageKind::klsestar), 1);
            newcomer.send(usermessage(name, 3));
            QVERIFY(waitfor([&] { return !newcomer.connected(); }));
            QCOMPARE(newcomer.count(MessageKind::klseregi), 0);
            QCOMPARE(server.away(1), !open);
            if (open) {
                QVERIFY(bob->connected());
                QCOMPARE(hg.clientcount, std::int16_t(2));
                QCOMPARE(cy.count(MessageKind::klseregi), 2);
            }
        } else {
            QCOMPARE(newcomer.join(name), slot);
            QCOMPARE(hg.players[slot].name, name);
            if (slot == 1) {
                QCOMPARE(hg.players[1].totalscore, std::int16_t(7));
                QVERIFY(!server.away(1));
                QCOMPARE(hg.clientcount, std::int16_t(2));
                // The others hear of it.
                QVERIFY(waitfor([&] {
                    return cy.of(MessageKind::klseregi).last().raw ==
                           QByteArray("klseregi|bob|1|5|klseregieinde");
                }));
                QVERIFY(waitfor([&] { return cy.chatseen(backline(1, "bob")); }));
            } else {
                QCOMPARE(hg.players[slot].totalscore, std::int16_t(0));
                QVERIFY(server.away(1));
                QCOMPARE(hg.players[1].name, QStringLiteral("bob"));
                // A newcomer is told who is away.
                QVERIFY(newcomer.chatseen(awayline(1, "bob")));
            }
        }
        QCOMPARE(hg.players[1].name, QStringLiteral("bob"));

        // The game ends; bob's slot and score are in the final results either way.
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(control<QLabel>(*hw->results(), "naam1")->text(), QStringLiteral("bob"));
        QCOMPARE(control<QLabel>(*hw->results(), "score1")->text(), QStringLiteral("7"));
        QVERIFY(waitfor([&] { return cy.count(MessageKind::klseeind) == 1; }));
        const std::optional<PlayerEntry> entry =
            parseplayerentry(cy.of(MessageKind::klseeind)[0].fields[1], false);
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("bob"));
        QCOMPARE(entry->totalscore, std::int16_t(7));
        // After the end a leaving player is gone, not away.
        cy.socket.abort();
        QTest::qWait(100);
        QVERIFY(!server.away(2));
    }

    // Before "Start!" nothing is kept: a player who leaves frees the slot.
    void notbeforethestart() {
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        auto bob = std::make_unique<Peer>(port);
        QCOMPARE(bob->join("bob"), 1);
        bob.reset();
        ann->clock->advance(500);
        QVERIFY(waitfor([&] { return hg.players[1].name.isEmpty(); }));
        QVERIFY(!ann->app->lobby()->gameserver().away(1));
        Peer again(port);
        QCOMPARE(again.join("bob"), 1);
        QCOMPARE(hg.clientcount, std::int16_t(1));
    }

    // A chat line that says a player is away comes from the host only.
    void presencelines() {
        QCOMPARE(awayline(2, "bo b"), QStringLiteral("[system] player2 (bo b) is away"));
        QCOMPARE(backline(4, "x"), QStringLiteral("[system] player4 (x) is back"));
        const std::optional<Presence> away = parsepresence(awayline(3, "a (b) c"));
        QVERIFY(away && away->player == 3 && away->away);
        const std::optional<Presence> back = parsepresence(backline(1, ""));
        QVERIFY(back && back->player == 1 && !back->away);
        for (const char* line : {"[system] player5 (x) is away", "[system] player0 (x) is back",
                                 "<bob> [system] player1 (x) is away",
                                 "[system] player1 (x) is gone", "[system] player1 x is away"})
            QVERIFY2(!parsepresence(QString::fromLatin1(line)), line);

        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        QVERIFY(host(*ann, port));
        Peer bob(port), cy(port);
        QCOMPARE(bob.join("bob"), 1);
        QCOMPARE(cy.join("cy"), 2);
        bob.send(clientchatmessage(awayline(2, "cy")));
        bob.send(clientchatmessage("<bob> hello"));
        QVERIFY(waitfor([&] { return cy.chatseen("<bob> hello"); }));
        QVERIFY(!cy.chatseen(awayline(2, "cy")));
    }
};

QTEST_MAIN(TestRejoin)
#include "tst_rejoin.moc"
