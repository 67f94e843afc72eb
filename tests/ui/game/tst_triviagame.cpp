// Trivia games: a host and its players over loopback, questions from a test bank in the
// real community database, typed answers, records, and players who do not play fair.
#include "core/framer.h"
#include "core/sqlquote.h"
#include "core/trivia.h"
#include "core/wire.h"
#include "engine/gameserver.h"
#include "engine/triviabank.h"
#include "linkrelay.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <optional>

namespace {

constexpr int waitms = 10000;

// The text of every coloured or plain chat line a player was sent, in order.
QStringList lines(const Peer& player, MessageKind kind) {
    QStringList list;
    for (const Piece& p : player.of(kind))
        list << (kind == MessageKind::klsechat ? chatunescape(p.fields[0]) : p.fields[0]);
    return list;
}

// The chat pane of the window.
const QTextDocument* chat(Form1* w) {
    return control<QPlainTextEdit>(*w, "txtchat2")->document();
}

// The question the window shows in its heading.
QString heading(Form1* w) {
    return control<QLineEdit>(*w, "txthoofd")->text();
}

QStringList chatlines(Form1* w) {
    QStringList lines;
    for (QTextBlock b = chat(w)->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// Counts the ticks of a 5 ms timer of the window's thread: it ticks while nothing blocks it.
struct Ticker {
    int ticks = 0;
    QTimer timer;
    Ticker() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(5);
    }
};

// The id of the connection the worker of the copy runs its statements on.
QString workerconnection(TestApp& t) {
    return t.app->dbworker()
        .run([](DbConnection& db) { return TestDatabase::scalar(db, "select connection_id()"); })
        .result();
}

QColor linecolour(Form1* w, const QString& text) {
    for (QTextBlock b = chat(w)->begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b.charFormat().foreground().color();
    return QColor();
}

void type(Form1* w, const QString& text) {
    control<QLineEdit>(*w, "txtchat1")->setText(text);
    w->txtchat1_KeyPress(13);
}

} // namespace

class TestTriviaGame : public QObject {
    Q_OBJECT
    DbConnection admin;

    void addquestion(int nr, const QString& question, const QStringList& answers,
                     const QString& fastest = "nobody", const QString& time = "", int active = 1,
                     int count = -1) {
        QString columns = "questionnr, question, aantal, active, poster, fastest, fastesttime";
        QString values = QString("%1, %2, %3, %4, 'quizmaster', %5, %6")
                             .arg(nr)
                             .arg(sqltext(question))
                             .arg(count < 0 ? answers.size() : count)
                             .arg(active)
                             .arg(sqltext(fastest), sqltext(time));
        for (int i = 0; i < answers.size(); ++i) {
            columns += QString(", answ%1").arg(i + 1);
            values += ", " + sqltext(answers[i]);
        }
        admin.execute("INSERT INTO klmp_trivia (" + columns + ") VALUES (" + values + ")");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // A trivia game hosted on a free port with the given answer time.
    static Form1* host(TestApp& t, quint16 port, const QString& answertime = "15") {
        frmmulti* lobby = t.app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QRadioButton>(*lobby, "opttrivia")->setChecked(true);
        lobby->opttrivia_Click();
        control<QComboBox>(*lobby, "cmbtijd")->setCurrentText(answertime);
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("quiz night");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
        return t.app->gamewindow();
    }

    // A game of two ten-second questions hosted by ann: "capital of france?" (paris), then
    // the second question given; eve, played by the test, has joined and has question 1
    // (unless the game is left to the test to start). The community database on dbport, or
    // the test's. No window when any of it failed.
    struct TwoQuestions {
        std::unique_ptr<TestApp> ann;
        Form1* window = nullptr;
        std::unique_ptr<Peer> eve;
    };
    TwoQuestions twoquestiongame(const QString& question, const QString& answer, quint16 dbport = 0,
                                 bool start = true) {
        TwoQuestions game;
        addquestion(1, "capital of france?", {"paris"});
        addquestion(2, question, {answer});
        game.ann = loggedinapp("ann", dbport);
        game.ann->random->values = {0.1f, 0.9f};
        const quint16 port = freeport();
        Form1* w = host(*game.ann, port, "10");
        if (!w)
            return game;
        GameState& g = game.ann->app->game();
        g.questioncount = 2;
        game.eve = std::make_unique<Peer>(port);
        if (game.eve->join("eve", 20) < 0 ||
            !QTest::qWaitFor([&] { return g.players[1].name == "eve"; }, waitms))
            return game;
        if (!start) {
            game.window = w;
            return game;
        }
        w->Command8_Click();
        if (game.eve->waitfor(MessageKind::klsetriv))
            game.window = w;
        return game;
    }

    QString stored(int nr, const char* column) {
        return TestDatabase::scalar(
            admin, QString("SELECT %1 FROM klmp_trivia WHERE questionnr = %2").arg(column).arg(nr));
    }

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

    // A host and two players through their windows play two questions; a third player
    // joins in between. Found answers, chat, results, the record and the reveal reach
    // every copy, and the final results agree.
    void twoquestions() {
        addquestion(1, "What is the Capital of France?", {"Paris"});
        addquestion(2, "Name the colours of the Dutch flag besides white", {"red", "blue"});
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        auto carl = loggedinapp("carl");
        ann->random->values = {0.1f, 0.6f}; // question 1, then question 2
        const quint16 port = freeport();
        Form1* hw = host(*ann, port);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        hg.questioncount = 2;
        Form1* bw = joinbylobby(*bob, port);
        Form1* cw = joinbylobby(*carl, port);
        QVERIFY(bw && cw);
        QVERIFY(QTest::qWaitFor(
            [&] { return hg.clientcount == 2 && !hg.players[2].name.isEmpty(); }, waitms));

        hw->Command8_Click();
        for (Form1* w : {hw, bw, cw})
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return control<QLineEdit>(*w, "txttriviavraag")->text() ==
                           "what is the capital of france?";
                },
                waitms));
        for (Form1* w : {bw, cw}) {
            QCOMPARE(heading(w), QStringLiteral("1 ~ Trivia question 1"));
            QCOMPARE(control<QLineEdit>(*w, "txttriviamask")->text(), QStringLiteral("*****"));
            QCOMPARE(control<QLineEdit>(*w, "txttriviaposter")->text(),
                     QStringLiteral("quizmaster"));
            QCOMPARE(control<QLineEdit>(*w, "txttriviafastest")->text(), QStringLiteral("-"));
            QCOMPARE(control<QLineEdit>(*w, "txttriviafastesttime")->text(),
                     QStringLiteral("0 sec."));
            QVERIFY(control<QWidget>(*w, "frmtrivia")->isVisible() &&
                    !control<QWidget>(*w, "frmmuziek")->isVisible());
        }
        QCOMPARE(heading(hw), QStringLiteral("1 ~ Trivia question 1"));
        // Answers are typed: the chat line has the focus on every copy, the host's too.
        for (Form1* w : {hw, bw, cw})
            QCOMPARE(w->focusWidget(), control<QLineEdit>(*w, "txtchat1"));

        // Bob answers after two seconds (his clock and the host's agree).
        bob->clock->advance(2000);
        ann->clock->advance(2000);
        type(bw, "Paris");
        const QString bobfound = "bob found the answer (+13)";
        for (Form1* w : {hw, bw, cw})
            QVERIFY(QTest::qWaitFor([&] { return chatlines(w).contains(bobfound); }, waitms));
        QCOMPARE(linecolour(cw, bobfound), QColor(0, 192, 0));
        QCOMPARE(hg.players[1].totalscore, std::int16_t(13));
        // A wrong answer is chat; a line that tells the answer reaches only its sender.
        type(cw, "London");
        type(cw, "is it paris?");
        type(cw, "last line");
        for (Form1* w : {hw, bw, cw})
            QVERIFY(
                QTest::qWaitFor([&] { return chatlines(w).contains("<carl> last line"); }, waitms));
        QVERIFY(chatlines(bw).contains("<carl> london"));
        QVERIFY(chatlines(cw).contains("<carl> is it paris?"));
        QVERIFY(!chatlines(bw).contains("<carl> is it paris?"));
        QVERIFY(!chatlines(hw).contains("<carl> is it paris?"));
        // The host types in capitals one second later: it scores what its clock shows.
        ann->clock->advance(1000);
        type(hw, "PARIS");
        QVERIFY(chatlines(hw).contains("ann found the answer (+11)"));
        // Typing it again earns nothing and shows nothing.
        type(hw, "paris");
        QCOMPARE(hg.players[0].totalscore, std::int16_t(11));

        // The clock runs out: results, then the record and the reveal.
        ann->clock->advance(12000);
        for (Form1* w : {bw, cw}) {
            QVERIFY(QTest::qWaitFor([&] { return control<QLabel>(*w, "bonus1")->isVisible(); },
                                    waitms));
            QCOMPARE(control<QLabel>(*w, "bonus1")->text(), QStringLiteral("13+"));
            QCOMPARE(control<QLabel>(*w, "score1")->text(), QStringLiteral("13"));
            QCOMPARE(control<QLabel>(*w, "bonus0")->text(), QStringLiteral("11+"));
            QVERIFY(!control<QLabel>(*w, "bonus2")->isVisible());
        }
        const QString record = "A new record! for question 1 by bob in 2 seconds!";
        const QString reveal = "The answer was: 'paris'";
        QVERIFY(playuntil(*ann->clock, [&] { return chatlines(hw).contains(reveal); }));
        for (Form1* w : {hw, bw, cw}) {
            QVERIFY(QTest::qWaitFor([&] { return chatlines(w).contains(reveal); }, waitms));
            QVERIFY(chatlines(w).contains(record));
            QCOMPARE(linecolour(w, record), QColor(255, 0, 0));
            QCOMPARE(linecolour(w, reveal), QColor(0, 0, 255));
        }
        QCOMPARE(stored(1, "fastest"), QStringLiteral("bob"));
        QCOMPARE(stored(1, "fastesttime"), QStringLiteral("2"));

        // Dan joins during the pause: the next question shows its number in the game.
        auto dan = loggedinapp("dan");
        Form1* dw = joinbylobby(*dan, port);
        QVERIFY(QTest::qWaitFor([&] { return hg.players[3].name == "dan"; }, waitms));
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw) == "2 ~ Trivia question 2"; }));
        for (Form1* w : {bw, cw, dw})
            QVERIFY(QTest::qWaitFor([&] { return heading(w) == "2 ~ Trivia question 2"; }, waitms));
        QCOMPARE(control<QLineEdit>(*bw, "txttriviamask")->text(), QStringLiteral("2 answers!"));

        // Two answers: each adds its own points, the bonus shows their sum.
        bob->clock->advance(1000);
        ann->clock->advance(1000);
        type(bw, "Red");
        bob->clock->advance(5000);
        ann->clock->advance(5000);
        type(bw, "blue");
        QVERIFY(QTest::qWaitFor([&] { return chatlines(cw).contains("bob found an answer (+9)"); },
                                waitms));
        QVERIFY(chatlines(cw).contains("bob found the answer (+14)"));
        QCOMPARE(hg.players[1].totalscore, std::int16_t(13 + 14 + 9));
        QCOMPARE(hg.players[1].questionpoints, std::int16_t(23));
        const auto hr = [&] { return hw->results(); };
        // Five seconds before the end the mask of several answers stays.
        ann->clock->advance(4500);
        QCOMPARE(control<QLineEdit>(*hw, "txttriviamask")->text(), QStringLiteral("2 answers!"));

        // The end of the question and of the game.
        QVERIFY(advanceuntil(*ann->clock, [&] { return hr() && hr()->isVisible(); }));
        for (Form1* w : {bw, cw, dw})
            QVERIFY(
                QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
        QVERIFY(chatlines(bw).contains("The answers were: 'red','blue'"));
        QCOMPARE(control<QLabel>(*hr(), "score1")->text(), QStringLiteral("36"));
        for (Form1* w : {bw, cw, dw}) {
            for (int i = 0; i <= 4; ++i) {
                QCOMPARE(control<QLabel>(*w->results(), QStringLiteral("naam%1").arg(i))->text(),
                         control<QLabel>(*hr(), QStringLiteral("naam%1").arg(i))->text());
                QCOMPARE(control<QLabel>(*w->results(), QStringLiteral("score%1").arg(i))->text(),
                         control<QLabel>(*hr(), QStringLiteral("score%1").arg(i))->text());
            }
        }
    }

    // What a player claims about its clock never earns more than an honest line at that
    // moment, and never a record faster than the host measured less the allowance.
    void claimedtimes_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("points"); // -1: not found
        QTest::newRow("honest") << "6" << 6;
        QTest::newRow("15 left of 10") << "15" << 6;
        QTest::newRow("infinite") << "inf" << -1;
        QTest::newRow("not a number") << "nan" << -1;
        QTest::newRow("huge") << "1e10" << 6;
        QTest::newRow("negative") << "-5" << -1;
        QTest::newRow("comma") << "9,5" << 6;
        QTest::newRow("empty") << "" << -1;
    }
    void claimedtimes() {
        QFETCH(QString, time);
        QFETCH(int, points);
        addquestion(1, "capital of france?", {"paris"});
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, "10");
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        Peer eve(port);
        QVERIFY(eve.join("eve", 20) >= 0);
        QVERIFY(QTest::qWaitFor([&] { return hg.players[1].name == "eve"; }, waitms));
        hw->Command8_Click();
        QVERIFY(eve.waitfor(MessageKind::klsetriv));
        ann->clock->advance(4000);
        eve.send("klcltriv|paris|" + time.toUtf8() + "|klcltriveinde");
        // A line with a field too many is not looked at.
        eve.send("klcltriv|paris|5|x|klcltriveinde");
        eve.send(clientchatmessage("<eve> done"));
        QVERIFY(eve.waitfor(MessageKind::klsechat));
        const QStringList found = lines(eve, MessageKind::klsecha2);
        if (points < 0) {
            QCOMPARE(found, QStringList());
            QCOMPARE(hg.players[1].totalscore, std::int16_t(0));
        } else {
            QCOMPARE(found, QStringList{QString("eve found the answer (+%1)").arg(points)});
            QCOMPARE(hg.players[1].totalscore, std::int16_t(points));
        }
        // Nothing of the lines that matched went out as chat.
        QCOMPARE(lines(eve, MessageKind::klsechat), QStringList{"<eve> done"});
        // After the clock a line counts for nothing, and is not chat either.
        QVERIFY(advanceuntil(*ann->clock, [&] { return !hw->questionopen(); }));
        eve.send(triviaanswermessage("paris", 1, u'.'));
        QVERIFY(playuntil(*ann->clock, [&] { return eve.count(MessageKind::klsecha3) > 0; }));
        QCOMPARE(hg.players[1].totalscore, std::int16_t(std::max(points, 0)));
        QCOMPARE(lines(eve, MessageKind::klsechat), QStringList{"<eve> done"});
        if (points >= 0) {
            const double record = stored(1, "fastesttime").toDouble();
            QVERIFY2(record >= 4.0 - triviaallowance - 0.005 && record <= 4.0,
                     qPrintable(stored(1, "fastesttime")));
            QCOMPARE(stored(1, "fastest"), QStringLiteral("eve"));
        } else {
            QCOMPARE(stored(1, "fastest"), QStringLiteral("nobody"));
        }
    }

    // Until the reveal no byte the host sends holds an accepted answer, whatever the
    // players type; a buzzer answer in trivia counts for nothing.
    void answersstaysecret() {
        addquestion(1, "which city is the capital of the netherlands?", {"amsterdam"});
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        Peer dan(port), eve(port);
        QVERIFY(dan.join("dan", 20) >= 0);
        QVERIFY(eve.join("eve", 20) >= 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return hg.clientcount == 2 && !hg.players[2].name.isEmpty(); }, waitms));
        hw->Command8_Click();
        QVERIFY(dan.waitfor(MessageKind::klsetriv));
        ann->clock->advance(3000);
        eve.send(clientchatmessage("<eve> AMSTERDAM, of course"));
        eve.send(triviaanswermessage("it's amsterdam", 12, u'.'));
        eve.send(triviaanswermessage("Amsterdam!", 12, u'.'));
        eve.send(answermessage(1, 12));
        type(hw, "amsterdam i guess");
        eve.send(clientchatmessage("<eve> bye"));
        QVERIFY(dan.waitfor(MessageKind::klsechat));
        QCOMPARE(hg.remoteanswered, std::int16_t(0));
        QVERIFY(playuntil(*ann->clock, [&] { return dan.count(MessageKind::klsecha3) > 0; }));
        const QByteArray before = dan.bytes.left(dan.bytes.indexOf("klsecha3|"));
        QVERIFY2(!before.toLower().contains("amsterdam"), before.constData());
        QVERIFY(lines(dan, MessageKind::klsecha3).contains("The answer was: 'amsterdam'"));
        QCOMPARE(lines(dan, MessageKind::klsecha2), QStringList{"eve found the answer (+12)"});
        // The lines that told the answer went back to their sender alone.
        QVERIFY(lines(eve, MessageKind::klsechat).contains("<eve> AMSTERDAM, of course"));
        QVERIFY(lines(eve, MessageKind::klsechat).contains("<eve> it's amsterdam"));
        QVERIFY(chatlines(hw).contains("<server> amsterdam i guess"));
        QVERIFY(!chatlines(hw).contains("<eve> it's amsterdam"));
        // After the reveal the answer may be spoken.
        eve.send(clientchatmessage("<eve> amsterdam was easy"));
        QVERIFY(QTest::qWaitFor(
            [&] { return lines(dan, MessageKind::klsechat).contains("<eve> amsterdam was easy"); },
            waitms));
    }

    // Texts from the question bank and chat from the players show control characters as
    // blanks on the host: one line stays one line.
    void controlcharacters() {
        addquestion(1, "which city\nis the capital?", {"paris"}, "e\tve", "3.5");
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        Peer dan(port);
        QVERIFY(dan.join("dan", 20) >= 0);
        QVERIFY(QTest::qWaitFor([&] { return hg.clientcount == 1; }, waitms));
        hw->Command8_Click();
        QVERIFY(dan.waitfor(MessageKind::klsetriv));
        QCOMPARE(control<QLineEdit>(*hw, "txttriviavraag")->text(),
                 QStringLiteral("which city is the capital?"));
        QCOMPARE(control<QLineEdit>(*hw, "txttriviafastest")->text(), QStringLiteral("e ve"));
        dan.send(clientchatmessage("<dan> hi\r\n[system] disconnected from server"));
        QVERIFY(QTest::qWaitFor(
            [&] { return chatlines(hw).contains("<dan> hi  [system] disconnected from server"); },
            waitms));
        QVERIFY(!chatlines(hw).contains("[system] disconnected from server"));
    }

    // A slower time never replaces a record, neither in this game nor from another host.
    void records() {
        // A "|" in the question would shift the fields of the message.
        addquestion(1, "capital of france? (a|b)", {"paris"}, "zed", "1.5");
        auto ann = loggedinapp("ann");
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, "10");
        QVERIFY(hw);
        Peer eve(port);
        QVERIFY(eve.join("eve", 20) >= 0);
        QVERIFY(
            QTest::qWaitFor([&] { return !ann->app->game().players[1].name.isEmpty(); }, waitms));
        hw->Command8_Click();
        QVERIFY(eve.waitfor(MessageKind::klsetriv));
        const Piece& trivia = eve.pieces.last();
        QCOMPARE(trivia.fields.size(), 10);
        QCOMPARE(trivia.fields[1], QStringLiteral("capital of france? (a/b)"));
        QCOMPARE(trivia.fields[7], QStringLiteral("zed"));
        QCOMPARE(parsedecimal(trivia.fields[8]).value_or(0), 1.5);
        ann->clock->advance(3000);
        eve.send(triviaanswermessage("paris", 7, u'.'));
        QVERIFY(playuntil(*ann->clock, [&] { return eve.count(MessageKind::klsecha4) > 0; }));
        QCOMPARE(lines(eve, MessageKind::klsecha4), QStringList{""});
        QCOMPARE(stored(1, "fastest"), QStringLiteral("zed"));
        QCOMPARE(stored(1, "fastesttime"), QStringLiteral("1.5"));

        // The bank keeps the better of two hosts' times, each vouched for by a host's account.
        const DbAccount host{"ann", passwordhash("pw")};
        DbConnection program;
        QVERIFY(TestDatabase::connectprogram(program));
        const struct {
            QString holder;
            double time;
            long long stored;
        } attempts[] = {{"late", 2.0, 0}, {"quick", 1.25, 1}, {"tie", 1.25, 0}, {"x'y", 0.5, 1}};
        for (const auto& a : attempts) {
            long long affected = -1;
            program.execute(triviarecordstatement(host, a.holder, a.time, 1), affected);
            QVERIFY2(program.error().number == 0, qPrintable(program.error().description));
            QCOMPARE(affected, a.stored);
        }
        QCOMPARE(stored(1, "fastest"), QStringLiteral("x'y"));
        QCOMPARE(stored(1, "fastesttime"), QStringLiteral("0.5"));
        // A stored time that is no number is no record.
        admin.execute("UPDATE klmp_trivia SET fastesttime = 'soon' WHERE questionnr = 1");
        long long affected = 0;
        program.execute(triviarecordstatement(host, "bob", 9, 1), affected);
        QCOMPARE(affected, 1LL);
    }

    // Two questions in a row with the same answer: what was found in the first counts
    // nothing in the second, where the same answer is found and scored anew.
    void sameanswertwice() {
        TwoQuestions game = twoquestiongame("city of the eiffel tower?", "paris");
        QVERIFY(game.window);
        TestApp* ann = game.ann.get();
        Form1* hw = game.window;
        GameState& hg = ann->app->game();
        Peer& eve = *game.eve;
        ann->clock->advance(2000);
        eve.send(triviaanswermessage("paris", 8, u'.'));
        QVERIFY(eve.waitfor(MessageKind::klsecha2, 1));
        ann->clock->advance(1000);
        type(hw, "paris");
        QVERIFY(eve.waitfor(MessageKind::klsecha2, 2));
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw) == "2 ~ Trivia question 2"; }));
        for (const Player& p : hg.players) {
            QCOMPARE(p.foundanswers[1], QStringLiteral("0"));
            QCOMPARE(p.triviatimes[1], 0.0);
        }
        QVERIFY(eve.waitfor(MessageKind::klsetriv, 2));
        ann->clock->advance(4000);
        eve.send(triviaanswermessage("paris", 6, u'.'));
        QVERIFY(eve.waitfor(MessageKind::klsecha2, 3));
        ann->clock->advance(1000);
        type(hw, "paris");
        QVERIFY(eve.waitfor(MessageKind::klsecha2, 4));
        // The host scores the whole seconds its clock box shows.
        QCOMPARE(lines(eve, MessageKind::klsecha2),
                 QStringList({"eve found the answer (+8)", "ann found the answer (+6)",
                              "eve found the answer (+6)", "ann found the answer (+4)"}));
        QCOMPARE(hg.players[1].totalscore, std::int16_t(14));
        QCOMPARE(hg.players[0].totalscore, std::int16_t(10));
        QVERIFY(playuntil(*ann->clock, [&] { return eve.count(MessageKind::klsecha4) == 2; }));
        QCOMPARE(stored(2, "fastest"), QStringLiteral("eve"));
        QCOMPARE(stored(2, "fastesttime"), QStringLiteral("4"));
    }

    // A record the question bank refuses, or cannot take because the connection is gone,
    // is said in the host's chat and kept; the game goes on, and the record is stored as
    // soon as the bank takes statements again.
    void recordkept_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << true << "Error 1644: refused by the test";
        QTest::newRow("connection lost") << false << "Error 20";
    }
    void recordkept() {
        QFETCH(bool, refused);
        QFETCH(QString, error);
        TwoQuestions game = twoquestiongame("capital of italy?", "rome");
        QVERIFY(game.window);
        TestApp* ann = game.ann.get();
        Form1* hw = game.window;
        GameState& hg = ann->app->game();
        Peer& eve = *game.eve;
        ann->clock->advance(3000);
        eve.send(triviaanswermessage("paris", 7, u'.'));
        QVERIFY(QTest::qWaitFor([&] { return hg.players[1].totalscore == 7; }, waitms));
        std::optional<RefusedInserts> refusing;
        if (refused) {
            refusing.emplace(admin, "klmp_trivia", "UPDATE");
            QVERIFY(refusing->ok);
        } else {
            admin.execute("KILL " + workerconnection(*ann));
            QCOMPARE(admin.error().number, 0);
        }
        QVERIFY(playuntil(*ann->clock, [&] { return eve.count(MessageKind::klsecha4) > 0; }));
        const QString said = "[system] the record of eve for question 1 (3 seconds) could not be "
                             "stored (" +
                             error;
        QVERIFY2(chatlines(hw).filter(said).size() == 1, qPrintable(chatlines(hw).join('\n')));
        QVERIFY(chatlines(hw).filter(said).first().endsWith(
            "); it is kept and stored when the database takes it"));
        QCOMPARE(lines(eve, MessageKind::klsecha4), QStringList{""});
        QCOMPARE(stored(1, "fastest"), QStringLiteral("nobody"));

        // The bank takes statements again: the next question stores it first.
        refusing.reset();
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw) == "2 ~ Trivia question 2"; }));
        QVERIFY(chatlines(hw).contains("[system] the record of eve for question 1 is stored now"));
        QCOMPARE(stored(1, "fastest"), QStringLiteral("eve"));
        QCOMPARE(stored(1, "fastesttime"), QStringLiteral("3"));
        QVERIFY(eve.waitfor(MessageKind::klsetriv, 2));
    }

    // A record still refused when the game ends is said to be lost, not dropped silently.
    void recordlostatend() {
        addquestion(1, "capital of france?", {"paris"});
        auto ann = loggedinapp("ann");
        Form1* hw = host(*ann, freeport(), "10");
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        hg.questioncount = 1;
        hw->Command8_Click();
        QTRY_COMPARE(heading(hw), QStringLiteral("1 ~ Trivia question 1"));
        ann->clock->advance(2000);
        RefusedInserts refusing(admin, "klmp_trivia", "UPDATE");
        QVERIFY(refusing.ok);
        type(hw, "paris");
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(chatlines(hw).filter("[system] the record of ann for question 1 (").size(), 1);
        QVERIFY(chatlines(hw).contains("[system] 1 record(s) of this game could not be stored "
                                       "(Error 1644: refused by the test)"));
        QCOMPARE(stored(1, "fastest"), QStringLiteral("nobody"));
    }

    // With the question bank far away or not answering, the window's thread runs while the
    // draw and the record wait on it; the players get the record before the reveal and the
    // next question after both, and the game plays to its results once the bank answers.
    void distantdatabase_data() {
        QTest::addColumn<int>("delayms");
        QTest::addColumn<bool>("stall");
        QTest::newRow("100 ms away") << 100 << false;
        QTest::newRow("stalled") << 0 << true;
    }
    void distantdatabase() {
        QFETCH(int, delayms);
        QFETCH(bool, stall);
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), delayms));
        TwoQuestions game = twoquestiongame("capital of italy?", "rome", relay.port(), false);
        QVERIFY(game.window);
        TestApp* ann = game.ann.get();
        Form1* hw = game.window;
        GameState& hg = ann->app->game();
        Peer& eve = *game.eve;
        Ticker ticker;
        relay.stall(stall);
        hw->Command8_Click();
        if (stall) {
            QTRY_VERIFY(ticker.ticks >= 20);
            QCOMPARE(eve.count(MessageKind::klsetriv), 0);
            QCOMPARE(heading(hw), QStringLiteral("0 ~ Trivia question "));
            relay.stall(false);
        }
        QVERIFY(eve.waitfor(MessageKind::klsetriv));
        QTRY_COMPARE(heading(hw), QStringLiteral("1 ~ Trivia question 1"));

        ann->clock->advance(3000);
        eve.send(triviaanswermessage("paris", 7, u'.'));
        QVERIFY(QTest::qWaitFor([&] { return hg.players[1].totalscore == 7; }, waitms));
        if (stall) {
            // The question ends and its pause runs out while the record waits: nothing goes
            // out before it.
            relay.stall(true);
            const int before = ticker.ticks;
            ann->clock->advance(25000);
            QTRY_VERIFY(ticker.ticks >= before + 20);
            QCOMPARE(eve.count(MessageKind::klsecha4), 0);
            QCOMPARE(eve.count(MessageKind::klsecha3), 0);
            QCOMPARE(eve.count(MessageKind::klsetriv), 1);
            relay.stall(false);
        }
        QVERIFY(
            playuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QVERIFY(eve.indexof(MessageKind::klsecha4) < eve.indexof(MessageKind::klsecha3));
        QVERIFY(eve.indexof(MessageKind::klsecha3) < eve.indexof(MessageKind::klsetriv, 1));
        QVERIFY(lines(eve, MessageKind::klsecha4)
                    .first()
                    .startsWith("A new record! for question 1 by eve"));
        QCOMPARE(stored(1, "fastest"), QStringLiteral("eve"));
        QCOMPARE(control<QLabel>(*hw->results(), "lblvragen")->text(), QStringLiteral("2"));
    }

    // The question bank stops answering during a game: the window runs on, and once the
    // connection is gone the game says why it cannot draw its next question and ends.
    void databasestops() {
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        TwoQuestions game = twoquestiongame("capital of italy?", "rome", relay.port());
        QVERIFY(game.window);
        TestApp* ann = game.ann.get();
        Form1* hw = game.window;
        Peer& eve = *game.eve;
        QTRY_COMPARE(heading(hw), QStringLiteral("1 ~ Trivia question 1"));
        relay.stall(true);
        Ticker ticker;
        QVERIFY(playuntil(*ann->clock, [&] { return eve.count(MessageKind::klsecha3) > 0; }));
        ann->clock->advance(15000);
        QTRY_VERIFY(ticker.ticks >= 20);
        // The next question waits on the bank: the game has not given up on it.
        QCOMPARE(eve.count(MessageKind::klsetriv), 1);
        QVERIFY(!hw->results());
        QVERIFY(!chatlines(hw).join('\n').contains("no trivia question"));
        // The chat goes on meanwhile.
        type(hw, "still there?");
        QTRY_VERIFY(eve.chatseen("<server> still there?"));

        relay.cut();
        QVERIFY(
            playuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(control<QLabel>(*hw->results(), "lblvragen")->text(), QStringLiteral("1"));
        const QStringList said =
            chatlines(hw).filter("[system] no trivia question could be drawn from the question "
                                 "bank (Error 20");
        QVERIFY2(said.size() == 1, qPrintable(chatlines(hw).join('\n')));
        QVERIFY(eve.waitfor(MessageKind::klseeind));
        QCOMPARE(eve.count(MessageKind::klsetriv), 1);
    }

    // The draw: over every number up to the highest, no question twice while others
    // remain, rows that cannot be played skipped, a sparse bank found all the same.
    void draws() {
        DbConnection program;
        QVERIFY(TestDatabase::connectprogram(program));
        SequenceRandom random;
        TriviaDraw draw(program, random);
        QVERIFY(!draw.draw()); // an empty bank

        addquestion(1, "one?", {"1"});
        addquestion(2, "two?", {"2"});
        random.values = {0.99f};
        QCOMPARE(draw.draw()->questionnr, QStringLiteral("2")); // the highest can be drawn
        QCOMPARE(draw.draw()->questionnr, QStringLiteral("1")); // not twice while one remains
        QCOMPARE(draw.draw()->questionnr, QStringLiteral("2")); // then again

        TestDatabase::reset(admin);
        addquestion(3, "none?", {}, "nobody", "", 1, 0);
        addquestion(4, "too many?", {"a"}, "nobody", "", 1, 16);
        addquestion(5, "empty answer?", {"", "b"});
        addquestion(6, "inactive?", {"x"}, "nobody", "", 0);
        addquestion(900, "The one?", {"Yes"}, "bob", "4.25");
        draw.newgame();
        random.values = {0.0f, 0.5f, 0.9f};
        for (int i = 0; i < 3; ++i) {
            const std::optional<TriviaQuestion> q = draw.draw();
            QVERIFY(q);
            QCOMPARE(q->questionnr, QStringLiteral("900"));
            QCOMPARE(q->question, QStringLiteral("the one?"));
            QCOMPARE(q->answers[0], QStringLiteral("yes"));
            QCOMPARE(q->fastest, QStringLiteral("bob"));
            QCOMPARE(q->fastesttime, 4.25);
        }
        program.close();
        QVERIFY(!draw.draw()); // the database is gone
    }

    // Hosting with an empty bank is refused; a bank that empties during the game ends it.
    void emptybank() {
        auto ann = loggedinapp("ann");
        QVERIFY(!host(*ann, freeport()));
        QCOMPARE(ann->dialogs->texts(),
                 QStringList{"Could not establish connection with trivia database, QUIT"});
        QVERIFY(!ann->app->lobby()->gameserver().listening());

        addquestion(1, "capital of france?", {"paris"});
        ann->dialogs->clear();
        Form1* hw = host(*ann, freeport(), "10");
        QVERIFY(hw);
        // A hosted game's kind cannot change under it.
        for (QRadioButton* option : {control<QRadioButton>(*ann->app->lobby(), "optmusic"),
                                     control<QRadioButton>(*ann->app->lobby(), "opttrivia")})
            QVERIFY(!option->isEnabled());
        hw->Command8_Click();
        QTRY_COMPARE(heading(hw), QStringLiteral("1 ~ Trivia question 1"));
        admin.execute("DELETE FROM klmp_trivia");
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(control<QLabel>(*hw->results(), "lblvragen")->text(), QStringLiteral("1"));
        QVERIFY(chatlines(hw).contains(
            "[system] no trivia question could be drawn from the question bank"));
    }
};

QTEST_MAIN(TestTriviaGame)
#include "tst_triviagame.moc"
