// Mixed games: a host and two players over loopback play music and trivia questions in
// turn, in the share the host chose; each question is played as one of its kind, and the
// scores of both kinds add up to one game's results on every copy. And a host that runs a
// game without playing in it.
#include "core/mixed.h"
#include "core/sqlquote.h"
#include "engine/clientround.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "linkrelay.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

namespace {

constexpr int waitms = 10000;

// The question the window shows in its heading.
QString heading(Form1* w) {
    return control<QLineEdit>(*w, "txthoofd")->text();
}

void type(Form1* w, const QString& text) {
    control<QLineEdit>(*w, "txtchat1")->setText(text);
    w->txtchat1_KeyPress(13);
}

QStringList chatlines(Form1* w) {
    return control<QPlainTextEdit>(*w, "txtchat2")->toPlainText().split('\n');
}

// The text of a PDF, line by line, as pdftotext lays it out.
QStringList pdflines(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// The kinds of the first questions of a share: M music, T trivia.
QString pattern(MusicShare share, int questions) {
    QString kinds;
    for (int q = 1; q <= questions; ++q)
        kinds += mixedmusicquestion(q, share) ? 'M' : 'T';
    return kinds;
}

} // namespace

class TestMixedGame : public QObject {
    Q_OBJECT
    DbConnection admin;

    // A mixed game hosted through the lobby on a free port: ten-second questions, a
    // playlist of six songs and the given share of music questions.
    static Form1* host(TestApp& t, quint16 port, const QString& share, bool internet = false,
                       bool hostonly = false) {
        frmmulti* lobby = t.app->lobby();
        control<QCheckBox>(*lobby, "chkhostonly")->setChecked(hostonly);
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QRadioButton>(*lobby, "optmixed")->setChecked(true);
        lobby->optmixed_Click();
        t.dialogs->fileanswers.push_back(makeplaylist(t.folder.path() + "/music", 6, 320000));
        lobby->Command9_Click();
        auto* musicshare = control<QComboBox>(*lobby, "cmbmusicshare");
        musicshare->setCurrentIndex(musicshare->findData(share));
        control<QComboBox>(*lobby, "cmbtijd")->setCurrentText("10");
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("music and more");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        (internet ? control<QRadioButton>(*lobby, "optinternet")
                  : control<QRadioButton>(*lobby, "optlan"))
            ->setChecked(true);
        clickhost(*lobby);
        return t.app->gamewindow();
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        TestDatabase::reset(admin);
        admin.execute("INSERT INTO phpbb_users (user_id, username, user_password, user_from) "
                      "VALUES (1, 'ann', md5('pw'), 'Netherlands '), (2, 'bob', md5('pw'), "
                      "'Belgium '), (3, 'carl', md5('pw'), 'France ')");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // Which questions are music questions: the music ones first in each cycle; a share
    // that is not offered plays every second question.
    void shares_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("every second question") << "1/2"
                                               << "MTMTMTMTMT";
        QTest::newRow("one in three") << "1/3"
                                      << "MTTMTTMTTM";
        QTest::newRow("two in three") << "2/3"
                                      << "MMTMMTMMTM";
    }
    void shares() {
        QFETCH(QString, text);
        QFETCH(QString, kinds);
        const std::optional<MusicShare> share = parsemusicshare(text);
        QVERIFY(share);
        QCOMPARE(musicsharetext(*share), text);
        QCOMPARE(pattern(*share, 10), kinds);
        for (const char* other : {"", "1/1", "3/3", "0/2", "1/4", "1 / 2", "2/3 "})
            QVERIFY2(!parsemusicshare(QString::fromLatin1(other)), other);
        QCOMPARE(pattern(MusicShare{3, 7}, 4), QStringLiteral("MTMT"));
        QCOMPARE(pattern(MusicShare{0, 0}, 4), QStringLiteral("MTMT"));
    }

    // A host and two players play a whole mixed game through their windows. Every
    // question is shown in its own frame on every copy with its own clock and pause; the
    // music answers and the typed trivia answers score as in games of one kind, and the
    // final results are their sums everywhere.
    void mixedgame_data() {
        QTest::addColumn<QString>("share");
        QTest::addColumn<int>("questions");
        QTest::newRow("every second question, ten questions") << "1/2" << 10;
        QTest::newRow("two in three, six questions") << "2/3" << 6;
    }
    void mixedgame() {
        QFETCH(QString, share);
        QFETCH(int, questions);
        const QString kinds = pattern(*parsemusicshare(share), questions);
        QVERIFY(addtriviaquestions(admin, static_cast<int>(kinds.count('T'))));
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        auto carl = loggedinapp("carl");
        ann->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, share);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        QCOMPARE(hg.gametype, QStringLiteral("mixed"));
        hg.questioncount = static_cast<std::int16_t>(questions);
        Form1* bw = joinbylobby(*bob, port);
        Form1* cw = joinbylobby(*carl, port);
        QVERIFY(bw && cw);
        QVERIFY(QTest::qWaitFor([&] { return hg.clientcount == 2 && hg.players[2].name == "carl"; },
                                waitms));

        // What each player earns per question: the host answers a music question after a
        // second, bob at once, carl wrongly; trivia is typed after 2 (bob) and 3 seconds.
        const int musicpoints[] = {9, 10, 0};
        const int triviapoints[] = {6, 8, 7};
        int totals[] = {0, 0, 0};
        TestApp* apps[] = {ann.get(), bob.get(), carl.get()};
        hw->Command8_Click();
        for (int q = 1; q <= questions; ++q) {
            const bool music = kinds[q - 1] == 'M';
            const QString kind = music ? "music" : "trivia";
            QVERIFY(playuntil(*ann->clock,
                              [&] { return heading(hw).startsWith(QString::number(q) + " ~ "); }));
            QCOMPARE(hg.roundtype, kind);
            QCOMPARE(control<QWidget>(*hw, "frmmuziek")->isVisible(), music);
            QCOMPARE(control<QWidget>(*hw, "frmtrivia")->isVisible(), !music);
            QCOMPARE(hw->hostgame().tmrdelay->interval(), music ? 1000 : 3300);
            QVERIFY(waitfor([&] { return hw->questionopen(); }));
            for (TestApp* player : {bob.get(), carl.get()}) {
                Form1* w = player->app->gamewindow();
                GameState& g = player->app->game();
                if (music)
                    QVERIFY2(QTest::qWaitFor(
                                 [&] {
                                     return heading(w) == QString("Question %1").arg(q) &&
                                            w->clientround().tmrKlok->enabled() &&
                                            g.clientanswered == 0;
                                 },
                                 waitms),
                             qPrintable(QString("question %1: %2").arg(q).arg(heading(w))));
                else
                    QVERIFY2(QTest::qWaitFor(
                                 [&] {
                                     return heading(w).startsWith(
                                                QString("%1 ~ Trivia question ").arg(q)) &&
                                            w->clientround().tmrmilliklok2->enabled();
                                 },
                                 waitms),
                             qPrintable(QString("question %1: %2").arg(q).arg(heading(w))));
                QCOMPARE(g.roundtype, kind);
                QCOMPARE(control<QWidget>(*w, "frmmuziek")->isVisible(), music);
                QCOMPARE(control<QWidget>(*w, "frmtrivia")->isVisible(), !music);
                // The results of the question before have arrived, whatever its kind.
                for (int p = 0; p <= 2; ++p)
                    QCOMPARE(control<QLabel>(*w, QStringLiteral("score%1").arg(p))->text(),
                             QString::number(totals[p]));
            }
            // The keys answer a music question; a trivia question is typed into the chat line.
            for (Form1* w : {hw, bw, cw})
                QCOMPARE(w->focusWidget(), music ? control<QLineEdit>(*w, "Text1")
                                                 : control<QLineEdit>(*w, "txtchat1"));
            if (music) {
                for (int i = 1; i <= 4; ++i)
                    QCOMPARE(control<QLineEdit>(*bw, QStringLiteral("keuze%1").arg(i))->text(),
                             hg.choicetexts[i]);
                QCOMPARE(readfile(bob->path("temp.mp3")), readfile(ann->path("server.mp3")));
                const char right = "asdf"[hg.correctchoice - 1];
                const char wrong = "asdf"[hg.correctchoice % 4];
                QTest::keyClick(control<QLineEdit>(*bw, "Text1"), right);
                QTest::keyClick(control<QLineEdit>(*cw, "Text1"), wrong);
                QVERIFY(QTest::qWaitFor([&] { return hg.remoteanswered == 2; }, waitms));
                ann->clock->advance(1000);
                QTest::keyClick(control<QLineEdit>(*hw, "Text1"), right);
                ann->clock->advance(20); // everybody has answered: the early end
                QVERIFY(!hw->questionopen());
            } else {
                const QString answer = "answer" + heading(hw).section("Trivia question ", 1);
                const QString question = control<QLineEdit>(*bw, "txttriviavraag")->text();
                QVERIFY(question.startsWith("question number "));
                for (TestApp* t : apps)
                    t->clock->advance(2000);
                type(bw, answer);
                QVERIFY(QTest::qWaitFor([&] { return hg.players[1].questionpoints > 0; }, waitms));
                for (TestApp* t : apps)
                    t->clock->advance(1000);
                type(cw, answer);
                QVERIFY(QTest::qWaitFor([&] { return hg.players[2].questionpoints > 0; }, waitms));
                type(hw, answer.toUpper());
                // The buzzer answers nothing in a trivia question.
                QTest::keyClick(control<QLineEdit>(*hw, "Text1"), 'a');
                QCOMPARE(hg.answeredcount, std::int16_t(0));
                QVERIFY(advanceuntil(*ann->clock, [&] { return !hw->questionopen(); }));
            }
            for (int p = 0; p <= 2; ++p) {
                totals[p] += music ? musicpoints[p] : triviapoints[p];
                QCOMPARE(hg.players[p].totalscore, std::int16_t(totals[p]));
            }
        }
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QCOMPARE(hg.questionnumber, std::int16_t(questions));
        const int musiccount = static_cast<int>(kinds.count('M'));
        const int triviacount = questions - musiccount;
        const QStringList names = {"ann", "bob", "carl"};
        for (TestApp* t : apps) {
            Form1* w = t->app->gamewindow();
            QVERIFY(
                QTest::qWaitFor([&] { return w->results() && w->results()->isVisible(); }, waitms));
            Form7* r = w->results();
            for (int p = 0; p <= 2; ++p) {
                QCOMPARE(control<QLabel>(*r, QStringLiteral("naam%1").arg(p))->text(), names[p]);
                QCOMPARE(
                    control<QLabel>(*r, QStringLiteral("score%1").arg(p))->text(),
                    QString::number(musiccount * musicpoints[p] + triviacount * triviapoints[p]));
            }
            QVERIFY(control<QLabel>(*r, "naam3")->text().isEmpty());
            QCOMPARE(control<QLabel>(*r, "lblvragen")->text(), QString::number(questions));
            QCOMPARE(control<QLabel>(*r, "lbltijd")->text(), QStringLiteral("10"));
        }
    }

    // The joystick answers music questions only: pressed in a trivia question it answers
    // nothing, on the host nor on a player; in the next music question it answers again.
    void joystickintrivia() {
        VirtualJoystick pad;
        QVERIFY(pad.stick);
        QVERIFY(addtriviaquestions(admin, 1));
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        for (TestApp* t : {ann.get(), bob.get()}) {
            frmmulti* lobby = t->app->lobby();
            QLineEdit* boxes[] = {
                control<QLineEdit>(*lobby, "txtbutton1"), control<QLineEdit>(*lobby, "txtbutton2"),
                control<QLineEdit>(*lobby, "txtbutton3"), control<QLineEdit>(*lobby, "txtbutton4")};
            for (int i = 0; i < 4; ++i)
                boxes[i]->setText(QString::number(i));
            control<QRadioButton>(*lobby, "optjoystick")->setChecked(true);
            lobby->optjoystick_Click();
            QCOMPARE(int(t->app->game().joystickon), 1);
        }
        ann->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, "1/2");
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        hg.questioncount = 3;
        Form1* bw = joinbylobby(*bob, port);
        QVERIFY(bw);
        GameState& bg = bob->app->game();
        QVERIFY(QTest::qWaitFor([&] { return hg.players[1].name == "bob"; }, waitms));
        const auto press = [&](int button) {
            pad.set(button, true);
            ann->clock->advance(5);
            bob->clock->advance(5);
            pad.set(button, false);
        };
        hw->Command8_Click();
        // Question 1, music, runs out unanswered; question 2 is trivia.
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw).startsWith("2 ~ "); }));
        QCOMPARE(hg.roundtype, QStringLiteral("trivia"));
        QVERIFY(waitfor([&] { return heading(bw).startsWith("2 ~ Trivia question"); }));
        QVERIFY(control<ClockTimer>(*hw, "Timer1")->enabled() &&
                control<ClockTimer>(*bw, "Timer1")->enabled());
        press(0);
        QCOMPARE(hg.players[0].answer, std::int16_t(0));
        QCOMPARE(hg.answeredcount, std::int16_t(0));
        QCOMPARE(bg.clientanswered, std::int16_t(0));
        QCOMPARE(bg.answeredcount, std::int16_t(0));

        QVERIFY(advanceuntil(*ann->clock, [&] { return heading(hw).startsWith("3 ~ "); }));
        QCOMPARE(hg.roundtype, QStringLiteral("music"));
        QVERIFY(waitfor(
            [&] { return heading(bw) == "Question 3" && bw->clientround().tmrKlok->enabled(); }));
        press(1);
        QCOMPARE(hg.players[0].answer, std::int16_t(2));
        QCOMPARE(bg.clientanswered, std::int16_t(1));
        QVERIFY(waitfor([&] { return hg.players[1].answer == 2; }));
    }

    // A host that does not play: slot 0 stays empty on every copy, in the results and on
    // the printed page; a music question ends as soon as both players answered; the host's
    // keys answer nothing and its typed lines in a trivia question are chat. The game
    // starts with "Start!" all the same.
    void hostonly() {
        QVERIFY(addtriviaquestions(admin, 1));
        auto ann = loggedinapp("ann");
        auto bob = loggedinapp("bob");
        auto carl = loggedinapp("carl");
        ann->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        const quint16 port = freeport();
        Form1* hw = host(*ann, port, "1/2", false, true);
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        hg.questioncount = 2;
        QVERIFY(hg.hostonly);
        QVERIFY(hg.players[0].name.isEmpty());
        for (QWidget* w : {static_cast<QWidget*>(control<QLabel>(*hw, "naam0")),
                           static_cast<QWidget*>(control<QLabel>(*hw, "score0")),
                           static_cast<QWidget*>(control<QLabel>(*hw, "Imaget0"))})
            QVERIFY(!w->isVisible());
        Form1* bw = joinbylobby(*bob, port);
        QVERIFY(waitfor([&] { return hg.players[1].name == "bob"; }));
        QVERIFY(waitfor([&] { return bob->app->lobby()->gameclient().myplayernr() == "1"; }));
        Form1* cw = joinbylobby(*carl, port);
        QVERIFY(waitfor([&] { return hg.players[2].name == "carl"; }));
        for (Form1* w : {bw, cw}) {
            QVERIFY(waitfor([&] {
                return control<QLabel>(*w, "naam2")->text() == "carl" &&
                       !control<QLabel>(*w, "score0")->isVisible();
            }));
            QVERIFY(!control<QLabel>(*w, "Imaget0")->isVisible() &&
                    !control<QLabel>(*w, "naam0")->isVisible());
        }

        QVERIFY(control<QPushButton>(*hw, "Command8")->isEnabled());
        hw->Command8_Click();
        QVERIFY(waitfor([&] { return hw->questionopen(); }));
        QCOMPARE(hg.roundtype, QStringLiteral("music"));
        QVERIFY(waitfor([&] {
            return bw->clientround().tmrKlok->enabled() && cw->clientround().tmrKlok->enabled();
        }));
        // The host's keys answer nothing.
        for (char k : {'a', 's', 'd', 'f'})
            QTest::keyClick(control<QLineEdit>(*hw, "Text1"), k);
        QCOMPARE(hg.players[0].answer, std::int16_t(0));
        QCOMPARE(hg.answeredcount, std::int16_t(0));
        QTest::keyClick(control<QLineEdit>(*bw, "Text1"), "asdf"[hg.correctchoice - 1]);
        QVERIFY(waitfor([&] { return hg.remoteanswered == 1; }));
        ann->clock->advance(2000);
        QVERIFY(hw->questionopen()); // carl has not answered yet
        QTest::keyClick(control<QLineEdit>(*cw, "Text1"), "asdf"[hg.correctchoice % 4]);
        QVERIFY(waitfor([&] { return hg.remoteanswered == 2; }));
        ann->clock->advance(20); // both answered: the question ends at once
        QVERIFY(!hw->questionopen());
        QCOMPARE(hg.players[1].totalscore, std::int16_t(10));

        // The trivia question: the host's lines are chat, the answer stays on its screen.
        QVERIFY(advanceuntil(*ann->clock, [&] { return hg.questionnumber == 2; }));
        QCOMPARE(hg.roundtype, QStringLiteral("trivia"));
        QVERIFY(waitfor([&] { return bw->clientround().tmrmilliklok2->enabled(); }));
        type(hw, "Good luck");
        type(hw, "answer1");
        QVERIFY(waitfor([&] { return chatlines(bw).contains("<server> good luck"); }));
        QVERIFY(chatlines(hw).contains("<server> answer1"));
        QCOMPARE(hg.players[0].totalscore, std::int16_t(0));
        QVERIFY(!chatlines(hw).join(QLatin1Char('\n')).contains(" found the answer"));
        QVERIFY(
            advanceuntil(*ann->clock, [&] { return hw->results() && hw->results()->isVisible(); }));
        QVERIFY(!chatlines(bw).contains("<server> answer1"));

        // Nobody in slot 0, anywhere.
        for (Form1* w : {hw, bw, cw}) {
            QVERIFY(waitfor([&] { return w->results() && w->results()->isVisible(); }));
            QVERIFY(control<QLabel>(*w->results(), "naam0")->text().isEmpty());
            QVERIFY(!control<QLabel>(*w->results(), "naam0")->isVisible() &&
                    !control<QLabel>(*w->results(), "score0")->isVisible());
            QCOMPARE(control<QLabel>(*w->results(), "naam1")->text(), QStringLiteral("bob"));
            QCOMPARE(control<QLabel>(*w->results(), "score1")->text(), QStringLiteral("10"));
            QCOMPARE(control<QLabel>(*w->results(), "naam2")->text(), QStringLiteral("carl"));
            QVERIFY(!control<QLabel>(*w, "score0")->isVisible());
        }
        hw->results()->Command2_Click();
        const QStringList page = pdflines(ann->printer->file);
        QVERIFY2(page.join('\n').contains("bob"), qPrintable(page.join('\n')));
        QCOMPARE(page.filter("SCORE:").size(), 2);
        QVERIFY(page.filter("ann").isEmpty());
    }

    // A mixed game needs a playlist and questions in the bank; it is listed with the
    // music games, so that every copy's list shows it.
    void hosting() {
        auto ann = loggedinapp("ann");
        frmmulti* lobby = ann->app->lobby();
        // The share list belongs to a mixed game.
        lobby->show();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QRadioButton>(*lobby, "optmusic")->click();
        QVERIFY(!control<QComboBox>(*lobby, "cmbmusicshare")->isVisible());
        control<QRadioButton>(*lobby, "optmixed")->click();
        QVERIFY(control<QComboBox>(*lobby, "cmbmusicshare")->isVisible());
        QCOMPARE(control<QComboBox>(*lobby, "cmbmusicshare")->currentData().toString(),
                 QStringLiteral("1/2"));

        // No questions in the bank: refused, nothing listens.
        QVERIFY(!host(*ann, freeport(), "1/3", true));
        QCOMPARE(ann->dialogs->texts(),
                 QStringList{"Could not establish connection with trivia database, QUIT"});
        QVERIFY(!lobby->gameserver().listening());
        lobby->cmdStophost_Click();

        // No playlist: the required field is named.
        QVERIFY(addtriviaquestions(admin, 1));
        ann->dialogs->clear();
        control<QLineEdit>(*lobby, "txtpad")->clear();
        lobby->Command9_Click(); // the dialog is cancelled: no file
        control<QLineEdit>(*lobby, "txtpad")->clear();
        clickhost(*lobby);
        QCOMPARE(ann->dialogs->texts(),
                 QStringList{"Select your M3U file (the playlist of the songs) to start a server "
                             "with music questions"});
        QCOMPARE(ann->dialogs->shown[0].title, QStringLiteral("Required fields"));

        ann->dialogs->clear();
        const quint16 port = freeport();
        Form1* w = host(*ann, port, "1/3", true);
        QVERIFY(w);
        QVERIFY2(ann->dialogs->texts().isEmpty(), qPrintable(ann->dialogs->texts().join('\n')));
        QCOMPARE(ann->app->game().musicshare, (MusicShare{1, 3}));
        QCOMPARE(TestDatabase::scalar(admin, "SELECT gtype FROM klmp_servers WHERE IPport = '" +
                                                 QString::number(port) + "' AND active = '1'"),
                 QStringLiteral("music"));
        for (QWidget* option : {static_cast<QWidget*>(control<QRadioButton>(*lobby, "optmixed")),
                                static_cast<QWidget*>(control<QComboBox>(*lobby, "cmbmusicshare"))})
            QVERIFY(!option->isEnabled());
    }
    // A trivia question's record that waits on a database that does not answer holds back
    // the music question after it: its answers are revealed first, once the bank answers.
    void revealbeforemusic() {
        QVERIFY(addtriviaquestions(admin, 1));
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        auto ann = loggedinapp("ann", relay.port());
        ann->random->values = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f, 0.6f, 0.4f, 0.8f};
        Form1* hw = host(*ann, freeport(), "1/2");
        QVERIFY(hw);
        GameState& hg = ann->app->game();
        hg.questioncount = 3;
        hw->Command8_Click();
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw).startsWith("2 ~ "); }));
        ann->clock->advance(1000);
        type(hw, "answer1");
        QVERIFY(chatlines(hw).join('\n').contains("ann found the answer"));
        relay.stall(true);
        // The question ends, its pause runs out: the record still waits.
        ann->clock->advance(25000);
        QVERIFY(heading(hw).startsWith("2 ~ "));
        QVERIFY(!chatlines(hw).join('\n').contains("The answer was"));
        relay.stall(false);
        QVERIFY(playuntil(*ann->clock, [&] { return heading(hw).startsWith("3 ~ "); }));
        QCOMPARE(hg.roundtype, QStringLiteral("music"));
        const QStringList lines = chatlines(hw);
        QVERIFY2(lines.indexOf(QRegularExpression("A new record! for question 1 by ann.*")) <
                     lines.indexOf(QRegularExpression("The answer was.*")),
                 qPrintable(lines.join('\n')));
    }
};

QTEST_MAIN(TestMixedGame)
#include "tst_mixedgame.moc"
