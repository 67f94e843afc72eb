// Players on a phone: a host's engine with its phone server on loopback, pages played by
// WebSocket clients that speak the page's JSON, beside a desktop player on the game wire.
#include "core/trivia.h"
#include "core/wire.h"
#include "engine/phones/phoneserver.h"
#include "enginehost.h"
#include "enginesupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>
#include <memory>

namespace {

// A host that only hosts, with phones allowed: its phone server on a free port beside the
// game server.
struct PhoneHost : HostOn<ManualClock> {
    PhoneServer phones{game, clock};

    explicit PhoneHost(int questions, const QString& kind = QStringLiteral("music"))
        : HostOn(kind, questions, 10) {
        phones.listen(0, port);
    }
    // The desktop player "bob" joins, and takes slot 1.
    bool bobjoins() { return bob.join(QStringLiteral("bob")) == 1; }

    Peer bob{port};
};

// A phone's page: what it sends and everything the host told it.
struct PhonePage {
    QWebSocket socket;
    QList<QJsonObject> messages;
    QList<QByteArray> clips;
    bool closed = false;

    explicit PhonePage(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& bytes) { clips << bytes; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }
    bool open() {
        return ::waitfor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QJsonObject& message) {
        socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    QList<QJsonObject> of(const QString& kind) const {
        QList<QJsonObject> found;
        for (const QJsonObject& m : messages)
            if (m.value("t").toString() == kind)
                found << m;
        return found;
    }
    bool waitfor(const QString& kind, int n = 1) {
        return ::waitfor([&] { return of(kind).size() >= n; });
    }
    // Joins as name (with a token of an earlier join); the message that answered.
    QJsonObject join(const QString& name, const QString& token = QString()) {
        const qsizetype before = of("welcome").size() + of("refused").size();
        send({{"t", "join"}, {"name", name}, {"token", token}});
        ::waitfor([&] { return of("welcome").size() + of("refused").size() > before; });
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            const QString kind = messages[i].value("t").toString();
            if (kind == QLatin1String("welcome") || kind == QLatin1String("refused"))
                return messages[i];
        }
        return {};
    }
};

// The desktop player "bob" takes slot 1, then the page joins as "pia" and takes slot 2.
bool bobandpiajoin(PhoneHost& h, PhonePage& pia) {
    return h.bobjoins() && pia.open() && pia.join("pia").value("slot").toInt() == 2;
}

} // namespace

class TestPhones : public QObject {
    Q_OBJECT

  private slots:
    // The page is served over HTTP on the phone port.
    void page() {
        PhoneHost h(1);
        QTcpSocket http;
        QByteArray reply;
        connect(&http, &QTcpSocket::readyRead, [&] { reply += http.readAll(); });
        http.connectToHost(QHostAddress::LocalHost, h.phones.port());
        QVERIFY(http.waitForConnected(10000));
        http.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY(waitfor([&] { return reply.contains("</html>"); }));
        QVERIFY(reply.startsWith("HTTP/1.1 200"));
        QVERIFY(reply.contains("text/html"));
        QVERIFY(reply.contains("<title>Klinkor</title>"));
    }

    // A phone takes a free slot like a desktop player: the desktop player is told of it,
    // with the phone's country. A name in use, or one the rules refuse, is not let in, and
    // the page may try again.
    void join() {
        PhoneHost h(1);
        QVERIFY(h.bobjoins());
        PhonePage pia(h.phones.port());
        QVERIFY(pia.open());
        const QJsonObject welcome = pia.join("pia");
        QCOMPARE(welcome.value("t").toString(), "welcome");
        QCOMPARE(welcome.value("slot").toInt(), 2);
        QCOMPARE(welcome.value("token").toString().size(), 32);
        QCOMPARE(h.game.players[2].name, "pia");
        QCOMPARE(h.game.players[2].country, std::int16_t(PhoneServer::phonecountry));
        QCOMPARE(h.game.clientcount, 2);
        QVERIFY(waitfor([&] {
            for (const Piece& p : h.bob.of(MessageKind::klseregi))
                if (p.fields[0] == "pia" && p.fields[1] == "2" &&
                    p.fields[2] == QString::number(PhoneServer::phonecountry))
                    return true;
            return false;
        }));

        PhonePage other(h.phones.port());
        QVERIFY(other.open());
        const struct {
            QString name;
            QString text;
        } refused[] = {
            {"PIA", PhoneServer::nametakentext()},
            {"bob", PhoneServer::nametakentext()},
            {"", PhoneServer::namewrongtext()},
            {QString(26, 'x'), PhoneServer::namewrongtext()},
            {"a|b", PhoneServer::namewrongtext()},
            // Another page's token is not the page's own: the name is still refused.
            {"pia", PhoneServer::nametakentext()},
        };
        for (const auto& r : refused) {
            const QJsonObject answer = other.join(r.name, r.name == "pia" ? "0123" : QString());
            QCOMPARE(answer.value("t").toString(), "refused");
            QCOMPARE(answer.value("text").toString(), r.text);
        }
        QCOMPARE(h.game.clientcount, 2);
        const QJsonObject second = other.join(QString(25, 'z'));
        QCOMPARE(second.value("t").toString(), "welcome");
        QCOMPARE(second.value("slot").toInt(), 3);
        // A page hears of the players who were there when it joined and of those who join
        // after it, the phones marked.
        const auto told = [&](int slot, bool phone) {
            const QList<QJsonObject> shown = pia.of("player");
            return std::any_of(shown.cbegin(), shown.cend(), [&](const QJsonObject& p) {
                return p.value("slot").toInt() == slot && p.value("phone").toBool() == phone;
            });
        };
        QVERIFY(told(1, false));
        QVERIFY(waitfor([&] { return told(3, true); }));
    }

    // A music question on a phone: the four choices, the clip the desktop player gets,
    // then the start; one answer, scored by the host's clock, only for the phone's slot;
    // a second answer is not taken; the results and the final results follow.
    void musicquestion() {
        PhoneHost h(1);
        PhonePage pia(h.phones.port());
        QVERIFY(bobandpiajoin(h, pia));
        QVERIFY(h.phones.resultsowed());
        QVERIFY(h.host.start());
        QVERIFY(pia.waitfor("play"));
        const QJsonObject question = pia.of("question").value(0);
        const QJsonArray choices = question.value("choices").toArray();
        QCOMPARE(choices.size(), 4);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(choices[i - 1].toString(), h.game.choicetexts[i]);
        QCOMPARE(pia.clips.size(), 1);
        QCOMPARE(pia.clips[0], readfile(h.folder.filePath("server.mp3")));
        QCOMPARE(pia.of("play")[0].value("seconds").toInt(), 10);
        // The start moment on the host's clock, the klseclos's: the page reports when its
        // clip started against it, once a question.
        const double start = pia.of("play")[0].value("start").toDouble();
        QVERIFY(start > 0 && start <= h.phones.hostms());
        QSignalSpy started(&h.phones, &PhoneServer::clipstartreported);
        for (const double late : {4.5, 9.0})
            pia.send({{"t", "started"},
                      {"at", start + late},
                      {"wall", double(QDateTime::currentMSecsSinceEpoch())}});
        QVERIFY(started.wait());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].toInt(), 2);
        QCOMPARE(started[0][1].toDouble(), 4.5);
        // The clip came before the start.
        const auto index = [&](const QString& kind) {
            for (qsizetype i = 0; i < pia.messages.size(); ++i)
                if (pia.messages[i].value("t").toString() == kind)
                    return i;
            return qsizetype(-1);
        };
        QVERIFY(index("question") < index("play"));

        const int right = h.game.correctchoice;
        const int wrong = right % 4 + 1;
        h.clock.advance(3000);
        // Not a number 1..4, and the other fields of an answer: nothing is taken.
        for (const QJsonValue& bad :
             {QJsonValue(0), QJsonValue(5), QJsonValue(2.5), QJsonValue("1"), QJsonValue()})
            pia.send({{"t", "answer"}, {"choice", bad}});
        pia.send({{"t", "answer"}, {"choice", right}, {"slot", 1}});
        QVERIFY(pia.waitfor("answered"));
        pia.send({{"t", "answer"}, {"choice", wrong}});
        QVERIFY(waitfor([&] { return h.game.remoteanswered == 1; }));
        QCOMPARE(h.game.players[2].answer, std::int16_t(right));
        QCOMPARE(h.game.players[1].answer, std::int16_t(0));
        QCOMPARE(h.game.players[2].totalscore, std::int16_t(7));
        h.bob.send(answermessage(wrong, 7));
        QVERIFY(waitfor([&] { return h.game.remoteanswered == 2; }));
        h.clock.advance(20); // the last answer: the early end
        QVERIFY(pia.waitfor("result", 5));
        QCOMPARE(pia.of("answered").size(), 1);
        QCOMPARE(h.game.players[2].answer, std::int16_t(right));
        QCOMPARE(h.game.players[2].totalscore, std::int16_t(7));
        bool seen = false;
        for (const QJsonObject& r : pia.of("result"))
            if (r.value("slot").toInt() == 2) {
                seen = true;
                QCOMPARE(r.value("name").toString(), "pia");
                QCOMPARE(r.value("answer").toInt(), right);
                QCOMPARE(r.value("total").toInt(), 7);
                QCOMPARE(r.value("right").toInt(), right);
            }
        QVERIFY(seen);

        QVERIFY(playuntil(h.clock, [&] { return !pia.of("end").isEmpty(); }));
        QVERIFY(!h.phones.resultsowed());
        const QJsonArray final = pia.of("end")[0].value("players").toArray();
        QCOMPARE(final.size(), 2);
        QVERIFY(h.bob.waitfor(MessageKind::klseeind));
        const std::optional<PlayerEntry> entry =
            parseplayerentry(h.bob.of(MessageKind::klseeind)[0].fields[2], false);
        QVERIFY(entry);
        for (const QJsonValue& p : final)
            if (p.toObject().value("slot").toInt() == 2)
                QCOMPARE(p.toObject().value("total").toInt(), int(entry->totalscore));
    }

    // A trivia question on a phone: the question, its author, its record and mask, then the
    // hint; a typed line is checked by the host as a desktop player's is, in lower case and
    // scored by the host's clock; the results of the question and the final results follow.
    void triviaquestion() {
        DbConnection admin;
        QVERIFY(TestDatabase::connectadmin(admin));
        TestDatabase::reset(admin);
        QVERIFY(addtriviaquestions(admin, 1));
        PhoneHost h(1, QStringLiteral("trivia"));
        PhonePage pia(h.phones.port());
        QVERIFY(bobandpiajoin(h, pia));
        QVERIFY(h.host.start());
        QVERIFY(pia.waitfor("trivia"));
        const QJsonObject trivia = pia.of("trivia")[0];
        QCOMPARE(trivia.value("number").toInt(), 1);
        QCOMPARE(trivia.value("questionnr").toString(), "1");
        QCOMPARE(trivia.value("question").toString(), h.game.triviaquestion);
        QCOMPARE(trivia.value("poster").toString(), h.game.triviaposter);
        QCOMPARE(trivia.value("mask").toString(), "******^");
        QCOMPARE(trivia.value("fastest").toString(), "");
        QCOMPARE(trivia.value("seconds").toInt(), 10);

        h.clock.advance(3000);
        pia.send({{"t", "line"}, {"text", "Answer1"}});
        QVERIFY(waitfor([&] { return h.game.players[2].totalscore > 0; }));
        QCOMPARE(h.game.players[2].totalscore, std::int16_t(triviapoints(10, 3.0)));
        QCOMPARE(h.game.players[1].totalscore, std::int16_t(0));
        QVERIFY(playuntil(h.clock, [&] { return !pia.of("hint").isEmpty(); }));
        QCOMPARE(pia.of("hint")[0].value("mask").toString(), "**s**r^");
        QVERIFY(playuntil(h.clock, [&] { return !pia.of("end").isEmpty(); }));
        const QList<QJsonObject> results = pia.of("triviaresult");
        QCOMPARE(results.size(), 1);
        const QJsonArray players = results[0].value("players").toArray();
        QCOMPARE(players.size(), 2);
        for (const QJsonValue& p : players) {
            const QJsonObject o = p.toObject();
            const Player& host = h.game.players[static_cast<std::size_t>(o.value("slot").toInt())];
            QCOMPARE(o.value("name").toString(), host.name);
            QCOMPARE(o.value("total").toInt(), int(host.totalscore));
        }
        const QJsonArray final = pia.of("end")[0].value("players").toArray();
        QCOMPARE(final.size(), 2);
    }

    // A page sets its clock by the host's: a ping is answered at once with the host's clock
    // and the page's own time given back; a ping without a sound number gets nothing, and
    // pings take nothing of what the page may send for its game.
    void ping() {
        PhoneHost h(1);
        PhonePage pia(h.phones.port());
        QVERIFY(pia.open());
        for (const QJsonValue& bad : {QJsonValue("1"), QJsonValue(1e20), QJsonValue()})
            pia.send({{"t", "ping"}, {"sent", bad}});
        const double before = h.phones.hostms();
        pia.send({{"t", "ping"}, {"sent", 12.25}});
        QVERIFY(pia.waitfor("pong"));
        QCOMPARE(pia.of("pong").size(), 1);
        const QJsonObject pong = pia.of("pong")[0];
        QCOMPARE(pong.value("sent").toDouble(), 12.25);
        QVERIFY(pong.value("host").toDouble() >= before);
        QVERIFY(pong.value("host").toDouble() <= h.phones.hostms());
        // Pings have a bound of their own: a page that has used it up still joins.
        for (int i = 0; i < PhoneServer::pingburst; ++i)
            pia.send({{"t", "ping"}, {"sent", i}});
        QCOMPARE(pia.join("pia").value("t").toString(), "welcome");
        QVERIFY(pia.of("pong").size() <= PhoneServer::pingburst);
    }

    // Chat both ways: a page's line goes to the others as its player's line, bounded and in
    // one field; the lines of the game come to the page, the coloured ones with their colour.
    void chat() {
        PhoneHost h(1);
        PhonePage pia(h.phones.port());
        QVERIFY(bobandpiajoin(h, pia));
        pia.send({{"t", "line"}, {"text", "hello | all"}});
        QVERIFY(waitfor([&] { return h.bob.chatseen("<pia> hello / all"); }));
        pia.send({{"t", "line"}, {"text", QString(400, 'x')}});
        QVERIFY(waitfor(
            [&] { return h.bob.chatseen("<pia> " + QString(PhoneServer::maxlinelength, 'x')); }));
        h.bob.send(clientchatmessage("<bob> hi pia"));
        h.server.sendcoloured(MessageKind::klsecha2, "bob found the answer (+9)");
        const auto shown = [&](const QString& text, const QString& colour) {
            const QList<QJsonObject> lines = pia.of("chat");
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QJsonObject& m) {
                return m.value("text").toString() == text && m.value("colour").toString() == colour;
            });
        };
        QVERIFY(waitfor([&] { return shown("<bob> hi pia", ""); }));
        QVERIFY(waitfor([&] { return shown("bob found the answer (+9)", "found"); }));
    }

    // A page that leaves during the game comes back into its kept slot with its token;
    // without the token its name is not let in.
    void rejoin() {
        PhoneHost h(3);
        QVERIFY(h.bobjoins());
        auto pia = std::make_unique<PhonePage>(h.phones.port());
        QVERIFY(pia->open());
        const QString token = pia->join("pia").value("token").toString();
        QVERIFY(h.host.start());
        QVERIFY(pia->waitfor("play"));
        pia.reset();
        QVERIFY(waitfor([&] { return h.server.away(2); }));
        PhonePage thief(h.phones.port());
        QVERIFY(thief.open());
        QCOMPARE(thief.join("pia").value("text").toString(), PhoneServer::nametakentext());
        PhonePage back(h.phones.port());
        QVERIFY(back.open());
        const QJsonObject welcome = back.join(QString(), token);
        QCOMPARE(welcome.value("t").toString(), "welcome");
        QCOMPARE(welcome.value("slot").toInt(), 2);
        QCOMPARE(welcome.value("name").toString(), "pia");
        QVERIFY(!h.server.away(2));
        QCOMPARE(h.game.clientcount, 2);
    }

    // A page that floods, one that sends more than a message may hold, one that sends
    // bytes are closed; pages beyond the bound make room, the oldest that has not joined
    // first, so a crowd of idle pages keeps out no phone. The phone that plays goes on.
    void flood() {
        PhoneHost h(1);
        PhonePage pia(h.phones.port());
        QVERIFY(bobandpiajoin(h, pia));

        PhonePage flooder(h.phones.port());
        QVERIFY(flooder.open());
        for (int i = 0; i < 1000 && !flooder.closed; ++i)
            flooder.send({{"t", "answer"}, {"choice", 1}});
        QVERIFY(waitfor([&] { return flooder.closed; }));

        PhonePage big(h.phones.port());
        QVERIFY(big.open());
        big.socket.sendTextMessage(QString(PhoneServer::maxmessagebytes + 1, 'b'));
        QVERIFY(waitfor([&] { return big.closed; }));
        PhonePage bytes(h.phones.port());
        QVERIFY(bytes.open());
        bytes.socket.sendBinaryMessage("abc");
        QVERIFY(waitfor([&] { return bytes.closed; }));

        std::vector<std::unique_ptr<PhonePage>> crowd;
        for (int i = 0; i < PhoneServer::maxpages + 4; ++i)
            crowd.push_back(std::make_unique<PhonePage>(h.phones.port()));
        QVERIFY(waitfor([&] {
            int settled = 0;
            for (const auto& p : crowd)
                settled += p->closed || p->socket.state() == QAbstractSocket::ConnectedState;
            return settled == static_cast<int>(crowd.size());
        }));
        QVERIFY(h.phones.pagecount() <= PhoneServer::maxpages);
        QVERIFY(std::count_if(crowd.cbegin(), crowd.cend(),
                              [](const auto& p) { return p->closed; }) >= 4);
        QVERIFY(waitfor([&] { return h.phones.pagecount() == PhoneServer::maxpages; }));
        QVERIFY(crowd.front()->closed && !crowd.back()->closed);
        PhonePage late(h.phones.port());
        QVERIFY(late.open());
        QCOMPARE(late.join("lea").value("slot").toInt(), 3);

        QVERIFY(!pia.closed);
        QCOMPARE(h.game.players[2].name, "pia");
        QCOMPARE(h.game.clientcount, 3);
    }

    // A real page in a headless Chromium joins and answers a music question; its final
    // results are the host's.
    void browser() {
        PhoneHost h(1);
        QVERIFY(h.bobjoins());
        QProcess page;
        page.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString shown;
        connect(&page, &QProcess::readyReadStandardOutput,
                [&] { shown += QString::fromUtf8(page.readAllStandardOutput()); });
        page.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(KLINKOR_SOURCE_DIR "/tests/engine/phonepage.py"),
                    QStringLiteral("http://127.0.0.1:%1/").arg(h.phones.port()),
                    QStringLiteral("pia"), qEnvironmentVariable("KLINKOR_PHONE_SCREENSHOT")});
        const auto running = [&] { return page.state() != QProcess::NotRunning; };
        // The page says it has joined once it has shown the welcome.
        QVERIFY(QTest::qWaitFor([&] { return shown.contains("joined\n") || !running(); }, 90000));
        QCOMPARE(h.game.clientcount, 2);
        QCOMPARE(h.game.players[2].name, "pia");
        QVERIFY(h.host.start());
        // The host's clock stands still until the page has answered.
        QVERIFY(QTest::qWaitFor([&] { return h.game.remoteanswered == 1 || !running(); }, 90000));
        QCOMPARE(h.game.players[2].answer, std::int16_t(1));
        h.bob.send(answermessage(2, 9));
        QVERIFY(waitfor([&] { return h.game.remoteanswered == 2; }));
        QVERIFY(advanceuntil(h.clock, [&] { return h.bob.count(MessageKind::klseeind) == 1; }));
        QVERIFY(QTest::qWaitFor([&] { return !running(); }, 90000));
        QCOMPARE(page.exitStatus(), QProcess::NormalExit);
        QCOMPARE(page.exitCode(), 0);
        QStringList finals;
        shown += QString::fromUtf8(page.readAllStandardOutput());
        for (const QString& line : shown.split('\n'))
            if (line.startsWith("final\t"))
                finals << line;
        finals.sort();
        const QStringList want = {
            QStringLiteral("final\tbob\t%1\tdesktop").arg(h.game.players[1].totalscore),
            QStringLiteral("final\tpia\t%1\tphone").arg(h.game.players[2].totalscore)};
        QCOMPARE(finals, want);
    }
};

QTEST_GUILESS_MAIN(TestPhones)
#include "tst_phones.moc"
