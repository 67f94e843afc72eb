// Joining a game on the engine alone, as the lobby and the command line do: the checks, the
// directory, a private game's password and the connection to a real game server on
// loopback, with a real database and no widget linked.
#include "core/gamestate.h"
#include "core/sqlquote.h"
#include "engine/account.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/joining.h"
#include "enginesupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

class TestJoining : public QObject {
    Q_OBJECT

    DbConnection admin;
    DbConnection db;
    RecordingDialogs dialogs;
    ManualClock clock;
    // The player's copy and the host's: a game state each.
    GameState game;
    GameState hostgame;
    std::unique_ptr<GameClient> client;
    std::unique_ptr<Joining> joining;
    std::unique_ptr<GameServer> server;
    LoggedIn bob;
    quint16 port = 0;

    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    void adduser(int id, const QString& name) {
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                     "user_from) VALUES (") +
                      QString::number(id) + ", " + sqltext(name) + ", md5('pw'), 'Belgium')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // The game at 127.0.0.1:port in the directory, as its host publishes it.
    void publish(const QString& gametype = "music", const QString& password = QString()) {
        const PublishedServer row{"127.0.0.1", QString::number(port),
                                  "4",         "games",
                                  "4",         "Belgium",
                                  gametype,    password,
                                  "100",       {"ann", passwordhash("pw")}};
        admin.execute(publishserverstatement(row));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    JoinSettings settings(bool manual = false, bool listedprivate = false,
                          const QString& password = QString()) {
        JoinSettings s;
        s.address = "127.0.0.1";
        s.port = QString::number(port);
        s.manual = manual;
        s.listedprivate = listedprivate;
        s.password = password;
        return s;
    }
    // The host has welcomed the player and taken its name.
    bool welcomed() {
        return QTest::qWaitFor(
            [&] { return client->welcomed() && hostgame.players[1].name == "bob"; }, 10000);
    }

  private slots:
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        QVERIFY(TestDatabase::connectprogram(db));
    }

    void init() {
        TestDatabase::reset(admin);
        adduser(1, "ann");
        adduser(2, "bob");
        dialogs.clear();
        game = GameState{};
        hostgame = GameState{};
        client = std::make_unique<GameClient>(game, clock, ClientSettings{"folder", {}, 0});
        joining = std::make_unique<Joining>(game, *client, db, dialogs);
        server = std::make_unique<GameServer>(hostgame, clock, ServerSettings{4, 20});
        port = freeport();
        QVERIFY(server->listen(port));
        bob = {{"bob", passwordhash("pw")}, "Belgium", 20};
    }

    void cleanup() {
        joining.reset();
        client.reset();
        server.reset();
    }

    void refused_data() { joinrefusalrows(); }
    // The address and port as typed are checked before anything else; nothing changes.
    void refused() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, shown);
        JoinSettings s;
        s.address = host;
        s.port = port;
        game.isserver = 1;
        QSignalSpy accepted(joining.get(), &Joining::accepted);
        QCOMPARE(joining->join(s, bob), Joining::Join::refused);
        QCOMPARE(dialogs.texts(), QStringList{shown});
        QCOMPARE(dialogs.shown[0].title, QStringLiteral("Required fields"));
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(game.isserver, std::int16_t(1));
        QVERIFY(!client->active());
    }

    // A listed public game picked in the list, and a game the list does not have, typed by
    // hand: both are joined, and the host welcomes the player under its name.
    void publicgame_data() {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("manual");
        QTest::newRow("listed, picked") << true << false;
        QTest::newRow("not listed, typed") << false << true;
    }
    void publicgame() {
        QFETCH(bool, listed);
        QFETCH(bool, manual);
        if (listed)
            publish();
        QCOMPARE(joining->lookup("127.0.0.1", QString::number(port)).listed, listed);
        game.isserver = 1;
        game.players[3].name = "left over";
        game.players[0].totalscore = 7;
        QSignalSpy accepted(joining.get(), &Joining::accepted);
        QSignalSpy connecting(joining.get(), &Joining::connecting);
        QCOMPARE(joining->join(settings(manual), bob), Joining::Join::connecting);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(" / ")));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(connecting.count(), 1);
        QCOMPARE(game.isserver, std::int16_t(0));
        QVERIFY(game.players[3].name.isEmpty());
        QCOMPARE(game.players[0].totalscore, std::int16_t(0));
        QCOMPARE(client->host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(client->port(), port);
        QCOMPARE(client->settings().loginname, QStringLiteral("bob"));
        QCOMPARE(client->settings().programfolder, QStringLiteral("folder"));
        QVERIFY(welcomed());
        QCOMPARE(hostgame.players[1].country, std::int16_t(20));
        // A second join while this one plays does nothing.
        QCOMPARE(joining->join(settings(manual), bob), Joining::Join::busy);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(dialogs.shown.empty());
    }

    // A running game of either list, its address typed by hand in any case or with blanks
    // around it, must be picked from the list.
    void typedlisted_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("gametype");
        QTest::addColumn<QString>("password");
        QTest::newRow("as listed") << "127.0.0.1"
                                   << "music" << QString();
        QTest::newRow("blanks") << " 127.0.0.1 "
                                << "trivia" << QString();
        QTest::newRow("private") << "127.0.0.1"
                                 << "music"
                                 << "Secret";
    }
    void typedlisted() {
        QFETCH(QString, typed);
        QFETCH(QString, gametype);
        QFETCH(QString, password);
        publish(gametype, password);
        JoinSettings s = settings(true);
        s.address = typed;
        QCOMPARE(joining->join(s, bob), Joining::Join::refused);
        QCOMPARE(dialogs.texts(), QStringList{"This server exists, select it from the list"});
        QVERIFY(!client->active());
    }

    // A private game needs its exact password, asked for when none was given; a wrong one
    // is refused. Picked from the list, or a public row picked and its port changed to the
    // private game's: the directory says which it is.
    void privategame_data() {
        QTest::addColumn<bool>("listedprivate");
        QTest::newRow("picked private") << true;
        QTest::newRow("port changed") << false;
    }
    void privategame() {
        QFETCH(bool, listedprivate);
        publish("trivia", "Secret");
        const Joining::Listing listing = joining->lookup("127.0.0.1", QString::number(port));
        QVERIFY(listing.listed && listing.privategame);
        QSignalSpy accepted(joining.get(), &Joining::accepted);
        QCOMPARE(joining->join(settings(false, listedprivate), bob), Joining::Join::needspassword);
        QVERIFY(dialogs.shown.empty());
        for (const QString& wrong :
             QStringList{"secret", "Secret ", "' or '1'='1", QString(30, 'S')}) {
            QCOMPARE(joining->join(settings(false, listedprivate, wrong), bob),
                     Joining::Join::refused);
            QCOMPARE(dialogs.texts(), QStringList{"incorrect password"});
            dialogs.clear();
        }
        QCOMPARE(accepted.count(), 0);
        QVERIFY(!client->active());
        QCOMPARE(joining->join(settings(false, listedprivate, "Secret"), bob),
                 Joining::Join::connecting);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(" / ")));
        QCOMPARE(accepted.count(), 1);
        QVERIFY(welcomed());
    }

    // The password of a game the host has hosted anew is the new one only.
    void newpassword() {
        publish("music", "Old");
        admin.execute(
            retireserverstatement({"ann", passwordhash("pw")}, "127.0.0.1", QString::number(port)));
        publish("music", "New");
        const QString p = QString::number(port);
        QVERIFY(!joining->checkpassword("127.0.0.1", p, "Old"));
        QVERIFY(joining->checkpassword("127.0.0.1", p, "New"));
        QVERIFY(dialogs.shown.empty());
    }

    // The prompt the lobby shows for a private game's password.
    void askpassword() {
        dialogs.inputanswers.push_back("Secret");
        QCOMPARE(askjoinpassword(dialogs), QStringLiteral("Secret"));
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QCOMPARE(dialogs.shown[0].title, QStringLiteral("Private game"));
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Fill in password:"));
    }
};

QTEST_GUILESS_MAIN(TestJoining)
#include "tst_joining.moc"
