// Hosting and logging in on the engine alone, as a host without windows does: a real
// database, a real listening socket, no widget linked.
#include "core/countries.h"
#include "core/gamestate.h"
#include "core/songdraw.h"
#include "core/sqlquote.h"
#include "core/wire.h"
#include "engine/account.h"
#include "engine/gameserver.h"
#include "engine/hosting.h"
#include "enginesupport.h"
#include "linkrelay.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Each test gets a freshly reset database and new server, worker and hosting objects from init().
// admin seeds and inspects tables directly, while db is the program's own connection handed to
// Hosting. Every dialog lands in dialogs, and the ManualClock only moves when a test advances it.
class TestHosting : public QObject {
    Q_OBJECT

    DbConnection admin;
    DbConnection db;
    RecordingDialogs dialogs;
    ManualClock clock;
    GameState game;
    std::unique_ptr<GameServer> server;
    std::unique_ptr<DbWorker> worker;
    std::unique_ptr<Hosting> hosting;
    LoggedIn ann;

    // Returns the first value of the query run on the admin connection, as text, so counts and
    // flags are compared as strings like "0" or "1".
    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    // The user id is fixed at 1 and the password is stored as md5('pw'), which loginright matches
    // by logging in with "pw". A failed QVERIFY2 in a helper records the failure and returns only
    // from this helper, not from the calling test.
    void adduser(const QString& name, const QString& country) {
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                     "user_from) VALUES (1, ") +
                      sqltext(name) + ", md5('pw'), " + sqltext(country) + ")");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // Adds exactly one question, so a hosted trivia game reports a bank of "1" (game.triviatotal),
    // and emptybank can empty it again.
    void addquestions() {
        admin.execute("INSERT INTO klmp_trivia (questionnr, question, answ1, poster, fastest) "
                      "VALUES (1, 'question', 'answer', 'ann', 'ann')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // The numbers come back through the game: answertime 15 gives answertimetext "15" and
    // clipbytes (15 + 2) * 25000 = 17 * 25000, the same rule RestartHost spells out for 20.
    // maxplayers 3 and questions 50 appear in the directory row as maxPlayers and quizlength.
    HostSettings trivia(quint16 port, bool internet) {
        HostSettings settings;
        settings.kind = "trivia";
        settings.description = "quiz night";
        settings.address = "10.1.2.3";
        settings.port = QString::number(port);
        settings.internet = internet;
        settings.maxplayers = 3;
        settings.questions = 50;
        settings.answertime = 15;
        return settings;
    }
    // Counts every row in the server directory table, whatever its address or state, so "0" means
    // nothing was published at all.
    QString rows() { return scalar("select count(*) from klmp_servers"); }

  private slots:
    void initTestCase() {
        QVERIFY(TestDatabase::connectadmin(admin));
        QVERIFY(TestDatabase::connectprogram(db));
    }

    // The country keeps its trailing space, "Belgium ", and ann's country number 20 must match
    // countrylist().at(20), as loginright checks. Hosting is built after the server and gets the
    // worker it writes through via setworker.
    void init() {
        TestDatabase::reset(admin);
        adduser("ann", "Belgium ");
        addquestions();
        dialogs.clear();
        game = GameState{};
        server = std::make_unique<GameServer>(game, clock);
        worker = std::make_unique<DbWorker>(TestDatabase::programworker());
        hosting = std::make_unique<Hosting>(game, *server, db, dialogs, clock);
        hosting->setworker(worker.get());
        ann = {{"ann", passwordhash("pw")}, "Belgium ", 20};
    }

    // Destroys the objects in the reverse order of init, so hosting goes before the worker and
    // server it refers to.
    void cleanup() {
        hosting.reset();
        worker.reset();
        server.reset();
    }

    // Every row is expected to be refused under the title "Required fields". Only the start of the
    // text is matched, so the box may say more after it.
    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("message");
        // Shared by the three rows that leave a field empty.
        const QString required = "fill in serverinfo, Ip and port to start a server";
        const QString portrange = "The port must be a number from 1 to 65535";
        QTest::newRow("no description") << "trivia"
                                        << ""
                                        << "10.1.2.3"
                                        << "6060"
                                        << "" << required;
        QTest::newRow("no address") << "trivia"
                                    << "quiz"
                                    << ""
                                    << "6060"
                                    << "" << required;
        QTest::newRow("no port") << "trivia"
                                 << "quiz"
                                 << "10.1.2.3"
                                 << ""
                                 << "" << required;
        // 0 and 65536 fall just outside 1..65535, and "60a" is refused with the same range message
        // because it does not parse as a number.
        QTest::newRow("port zero") << "trivia"
                                   << "quiz"
                                   << "10.1.2.3"
                                   << "0"
                                   << "" << portrange;
        QTest::newRow("port too high") << "trivia"
                                       << "quiz"
                                       << "10.1.2.3"
                                       << "65536"
                                       << "" << portrange;
        QTest::newRow("port not a number") << "trivia"
                                           << "quiz"
                                           << "10.1.2.3"
                                           << "60a"
                                           << "" << portrange;
        // A playlist of only spaces counts as no playlist.
        QTest::newRow("music without playlist")
            << "music"
            << "quiz"
            << "10.1.2.3"
            << "6060"
            << "  "
            << "Select your M3U file (the playlist of the songs) to start a server with music "
               "questions";
        // refused() writes this playlist for real, listing one 1000-byte song twice, so the
        // refusal comes from the song count and not from a missing file.
        QTest::newRow("mixed with too few songs") << "mixed"
                                                  << "quiz"
                                                  << "10.1.2.3"
                                                  << "6060"
                                                  << "few.m3u" << toofewsongs();
    }

    // Nothing is written and nothing listens; the one box says why.
    void refused() {
        QFETCH(QString, kind);
        QFETCH(QString, description);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, playlist);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // Only a name ending in ".m3u" becomes a real file inside the temporary folder, so the
        // blank playlist row stays blank.
        if (playlist.endsWith(".m3u")) {
            playlist = folder.filePath(playlist);
            QFile song(folder.filePath("a.mp3"));
            QVERIFY(song.open(QIODevice::WriteOnly));
            song.write(QByteArray(1000, 'x'));
            song.close();
            QFile list(playlist);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("#EXTM3U\na.mp3\na.mp3\n");
        }
        HostSettings settings;
        settings.kind = kind;
        settings.description = description;
        settings.address = address;
        settings.port = port;
        settings.playlist = playlist;
        settings.internet = true;
        // The spy must exist before host() is called, or an emission during the call would be
        // missed.
        QSignalSpy accepted(hosting.get(), &Hosting::accepted);
        QCOMPARE(hosting->host(settings, ann), Hosting::Start::refused);
        QVERIFY2(!dialogs.shown.empty(), "no box");
        QVERIFY2(dialogs.shown.back().text.startsWith(message),
                 qPrintable(dialogs.texts().join(" / ")));
        QCOMPARE(dialogs.shown.back().title, QStringLiteral("Required fields"));
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(game.isserver, std::int16_t(0));
        QVERIFY(!server->listening());
        QCOMPARE(rows(), "0");
    }

    // An Internet game's row names its publisher and what it plays; stop retires it.
    void internetgame() {
        // settled comes later than host() returns, because the directory write goes through the
        // worker, so it is awaited with QTRY. local is not emitted for an Internet game with a
        // public address.
        const quint16 port = freeport();
        QSignalSpy status(hosting.get(), &Hosting::statuschanged);
        QSignalSpy settled(hosting.get(), &Hosting::settled);
        QSignalSpy local(hosting.get(), &Hosting::local);
        QSignalSpy retired(hosting.get(), &Hosting::retired);
        QCOMPARE(hosting->host(trivia(port, true), ann), Hosting::Start::started);
        QTRY_COMPARE(settled.count(), 1);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(" / ")));
        QCOMPARE(local.count(), 0);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Server started"));
        QVERIFY(server->listening());
        QCOMPARE(server->port(), port);
        QVERIFY(hosting->seentimer().enabled());
        // The row is found by the address and port the settings named, not by the address the
        // socket actually binds.
        const QString where = " from klmp_servers where IPaddress = '10.1.2.3' and IPport = '" +
                              QString::number(port) + "'";
        // The fields read ann, active 1, trivia, 3 players, 50 questions, version 4, the
        // description and the country with its trailing space kept.
        QCOMPARE(scalar("select concat_ws(',', publisher, active, gtype, maxPlayers, quizlength, "
                        "version, description, country)" +
                        where),
                 "ann,1,trivia,3,50,4,quiz night,Belgium ");
        QCOMPARE(game.isserver, std::int16_t(1));
        QCOMPARE(game.answertimetext, QStringLiteral("15"));
        QCOMPARE(game.clipbytes, 17 * 25000.0);
        QCOMPARE(game.gametype, QStringLiteral("trivia"));
        QCOMPARE(game.roundtype, QStringLiteral("trivia"));
        QCOMPARE(game.triviatotal, QStringLiteral("1"));
        QCOMPARE(game.questioncount, std::int16_t(50));
        QCOMPARE(game.players[0].name, QStringLiteral("ann"));
        QCOMPARE(server->settings().maxplayers, 3);
        QCOMPARE(server->settings().hostcountry, 20);

        // The row stays fresh while the game runs.
        admin.execute("UPDATE klmp_servers SET lastseen = now() - interval 181 second");
        clock.advance(Hosting::serverseenms);
        QTRY_COMPARE(scalar("select lastseen > now() - interval 60 second" + where), "1");

        // Stopping marks the row inactive rather than deleting it, turns the seen timer off and
        // sets the status text back.
        hosting->stop(false);
        QTRY_COMPARE(retired.count(), 1);
        QVERIFY(dialogs.shown.empty());
        QCOMPARE(scalar("select active" + where), "0");
        QVERIFY(!server->listening());
        QVERIFY(!hosting->seentimer().enabled());
        QCOMPARE(game.isserver, std::int16_t(0));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("No server started"));
    }

    // The row counts the players who come and go, at the hosted address and port.
    void playercount() {
        // curPlayers counts the host, so it starts at "1" before anyone connects.
        const quint16 port = freeport();
        QCOMPARE(hosting->host(trivia(port, true), ann), Hosting::Start::started);
        const QString players = "select curPlayers from klmp_servers where IPaddress = "
                                "'10.1.2.3' and IPport = '" +
                                QString::number(port) + "'";
        // The host counts itself.
        QTRY_COMPARE(scalar(players), "1");
        QTcpSocket player;
        player.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(player.waitForConnected(10000));
        // The server speaks first, so the test waits for its greeting before sending the join
        // message for bob.
        QTRY_VERIFY_WITH_TIMEOUT(player.bytesAvailable() > 0, 10000);
        player.write(usermessage("bob", 5));
        QTRY_COMPARE_WITH_TIMEOUT(scalar(players), "2", 10000);
        // A player lost in the middle of a game leaves the count.
        server->begingame();
        player.abort();
        QTRY_VERIFY_WITH_TIMEOUT(server->away(1), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(scalar(players), "1", 10000);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(" / ")));
    }

    // A LAN game, and a home network's address, publish nothing; the game still runs.
    void lan_data() {
        QTest::addColumn<bool>("internet");
        QTest::addColumn<QString>("address");
        QTest::newRow("LAN game") << false << "10.1.2.3";
        QTest::newRow("home network") << true << "192.168.1.5";
    }
    // Both cases emit local once and write no row, and the seen timer stays off. A private 192.168
    // address counts as local even when internet is true.
    void lan() {
        QFETCH(bool, internet);
        QFETCH(QString, address);
        HostSettings settings = trivia(freeport(), internet);
        settings.address = address;
        QSignalSpy local(hosting.get(), &Hosting::local);
        QCOMPARE(hosting->host(settings, ann), Hosting::Start::started);
        QCOMPARE(local.count(), 1);
        QVERIFY(server->listening());
        QVERIFY(!hosting->seentimer().enabled());
        QCOMPARE(rows(), "0");
        QVERIFY(dialogs.shown.empty());
    }

    // Without questions in the bank a trivia game does not start and publishes nothing.
    void emptybank() {
        // Without a question the start is refused with that exact single message, and nothing is
        // published.
        admin.execute("DELETE FROM klmp_trivia");
        QCOMPARE(hosting->host(trivia(freeport(), true), ann), Hosting::Start::refused);
        QCOMPARE(dialogs.texts(),
                 QStringList{"Could not establish connection with trivia database, QUIT"});
        QVERIFY(!server->listening());
        QCOMPARE(rows(), "0");
    }

    // A port another program holds: the box says so, and stopping retires the row.
    void porttaken() {
        // Listening on port 0 lets the system pick a free port, which this socket then holds for
        // the rest of the test.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any));
        const QString port = QString::number(other.serverPort());
        // host() reports notlistening with one warning box. The text must run past "port N: ", so
        // the socket's own reason follows the colon.
        QCOMPARE(hosting->host(trivia(other.serverPort(), true), ann),
                 Hosting::Start::notlistening);
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QVERIFY2(
            dialogs.shown[0].text.startsWith("The server cannot listen on port " + port + ": "),
            qPrintable(dialogs.shown[0].text));
        QVERIFY(dialogs.shown[0].text.size() >
                QString("The server cannot listen on port : ").size() + port.size());
        QCOMPARE(dialogs.shown[0].icon, Dialogs::Icon::warning);
        QVERIFY(!server->listening());
        QSignalSpy retired(hosting.get(), &Hosting::retired);
        // A row was still written for this failed start, since stop() has one to retire and it
        // ends inactive.
        hosting->stop(false);
        QTRY_COMPARE(retired.count(), 1);
        QCOMPARE(scalar("select active from klmp_servers"), "0");
    }

    // With the database stalled the game starts and plays on: the window's thread never
    // waits on the directory's writes, which reach the database in their order once it
    // answers again.
    void stalleddirectory() {
        // The relay forwards to the test database, and the new worker connects through it so the
        // test can freeze the database link. The old worker is replaced before anything is hosted.
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        worker = std::make_unique<DbWorker>(TestDatabase::programworker(relay.port()));
        hosting->setworker(worker.get());
        QSignalSpy settled(hosting.get(), &Hosting::settled);
        QSignalSpy retired(hosting.get(), &Hosting::retired);
        relay.stall(true);
        // The 5 ms ticker counts event-loop turns. At least 20 ticks while the database is frozen
        // shows the loop kept running rather than waiting on a write.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        const quint16 port = freeport();
        QCOMPARE(hosting->host(trivia(port, true), ann), Hosting::Start::started);
        QVERIFY(server->listening());
        // This queues a seen refresh behind the stalled directory write.
        clock.advance(Hosting::serverseenms);
        QTcpSocket player;
        player.connectToHost(QHostAddress::LocalHost, port);
        QTRY_VERIFY_WITH_TIMEOUT(player.bytesAvailable() > 0, 10000);
        player.write(usermessage("bob", 5));
        QTRY_COMPARE(game.clientcount, std::int16_t(1));
        // Stopping during the stall adds a retire behind the earlier writes. Nothing is settled or
        // retired, and no row exists, until the relay lets traffic through again.
        hosting->stop(false);
        QTRY_VERIFY(ticks >= 20);
        QCOMPARE(settled.count(), 0);
        QCOMPARE(retired.count(), 0);
        QCOMPARE(rows(), "0");

        // Once released, the writes land in order: the row is created, its count rises to 2 for
        // the host and bob, and the retire sets active to 0.
        relay.stall(false);
        QTRY_COMPARE(retired.count(), 1);
        QCOMPARE(settled.count(), 1);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(" / ")));
        QCOMPARE(scalar("select concat_ws(',', active, curPlayers) from klmp_servers"), "0,2");
        // Hosting and its worker are destroyed while the local relay they connect through still
        // exists.
        hosting.reset();
        worker.reset();
    }

    void loginright() {
        // login opens its own connection with the given host and port, so each login test starts
        // from a closed, unused one.
        DbConnection fresh;
        const LoginResult result =
            login(fresh, dialogs, TestDatabase::host(), TestDatabase::port(), "ann", "pw");
        QCOMPARE(result.outcome, LoginResult::Outcome::loggedin);
        QCOMPARE(result.user.account.name, QStringLiteral("ann"));
        QCOMPARE(result.user.account.passwordhash, passwordhash("pw"));
        QCOMPARE(result.user.country, QStringLiteral("Belgium "));
        QCOMPARE(int(result.user.countrynumber), 20);
        QCOMPARE(countrylist().at(20), QStringLiteral("Belgium "));
        QVERIFY(dialogs.shown.empty());
        // recordlogin adds exactly one row to klmp_logins on the same connection.
        recordlogin(fresh, clock, result.user.account);
        QCOMPARE(fresh.error().number, 0);
        QCOMPARE(scalar("select count(*) from klmp_logins"), "1");
    }

    // A wrong password is refused without a box and leaves the connection open.
    void loginwrong() {
        DbConnection fresh;
        const LoginResult result =
            login(fresh, dialogs, TestDatabase::host(), TestDatabase::port(), "ann", "not pw");
        QCOMPARE(result.outcome, LoginResult::Outcome::refused);
        QVERIFY(result.user.account.name.isEmpty());
        QVERIFY(dialogs.shown.empty());
        QCOMPARE(fresh.state(), DbConnection::stateopen);
    }

    // A free port has no database behind it. The outcome is unreachable with error number 2002 and
    // a closed connection, and login itself shows no box.
    void loginunreachable() {
        DbConnection fresh;
        const LoginResult result =
            login(fresh, dialogs, TestDatabase::host(), freeport(), "ann", "pw");
        QCOMPARE(result.outcome, LoginResult::Outcome::unreachable);
        QCOMPARE(fresh.state(), DbConnection::stateclosed);
        QCOMPARE(fresh.error().number, 2002);
        QVERIFY(dialogs.shown.empty());
    }
};

// A core application without widgets still runs the event loop that the sockets, timers and QTRY
// waits depend on.
QTEST_GUILESS_MAIN(TestHosting)
#include "tst_hosting.moc"
