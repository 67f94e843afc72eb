#include "core/floodlimit.h"
#include "core/inifile.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "core/sqlquote.h"
#include "engine/gameserver.h"
#include "linkrelay.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTextBlock>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString mailhint =
    QStringLiteral("mail to: help@klinkor.test don't forget to include your username - thx in "
                   "advance!");
const QString mailbody =
    QStringLiteral("\r\n\r\n - Detailed error description and pc information (Windows version, "
                   "language,...)");

QStringList linesof(const QPlainTextEdit* box) {
    const QString text = box->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Right-clicks line `line` of a box, as a user does; the menu that opens offers its
// commands (returned) and the one named `choose` is taken.
QStringList rightclick(QPlainTextEdit* box, int line, const QString& choose) {
    const QTextCursor at(box->document()->findBlockByNumber(line));
    const QPoint pos = box->cursorRect(at).center() + QPoint(4, 0);
    QStringList offered;
    QTimer::singleShot(0, box, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            offered << action->text();
            if (action->text() == choose)
                action->trigger();
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, box->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(box->viewport(), &event);
    return offered;
}

} // namespace

class TestLobby : public QObject {
    Q_OBJECT

    DbConnection admin;

    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    void adduser(int id, const QString& name, const QString& country = QString()) {
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                     "user_from) VALUES (%1, ")
                          .arg(id) +
                      sqltext(name) + ", md5('pw'), " + sqltext(country) + ")");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // A message written by someone else, by default at the server's present time.
    void say(const QString& van, const QString& bericht, const QString& servertime = "now()",
             qint64 id = 0) {
        admin.execute("INSERT INTO klmp_messages (" + QString(id ? "id," : "") +
                      "van, naar, bericht, servertime) VALUES (" +
                      (id ? QString::number(id) + "," : QString()) + sqltext(van) + ", 'all', " +
                      sqltext(bericht) + ", " + servertime + ")");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    void saymany(int from, int to) {
        admin.execute(QStringLiteral("INSERT INTO klmp_messages (van, naar, bericht, servertime) "
                                     "SELECT 'bob', 'all', concat('m', seq), now() FROM "
                                     "seq_%1_to_%2")
                          .arg(from)
                          .arg(to));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // A started copy with the user logged in: it is in the lobby, its first poll done.
    std::unique_ptr<TestApp> loggedin(const QString& name) {
        auto t = loggedinapp(name);
        [&] { QVERIFY(t->app->lobby()->inlobby); }();
        return t;
    }
    // One tick of the poll timer, once the poll that runs has ended; returns when the
    // poll it started has ended too.
    static void poll(TestApp& t) {
        frmmulti* lobby = t.app->lobby();
        settled(lobby);
        QSignalSpy ended(lobby, &frmmulti::pollended);
        t.clock->advance(frmmulti::lobbypollms);
        QTRY_COMPARE(ended.count(), 1);
    }
    // The poll that entering the lobby started has ended.
    static void settled(frmmulti* lobby) { QTRY_VERIFY(!lobby->polling()); }
    // What a statement on the lobby's own connection for polls reads.
    static QString workerscalar(TestApp& t, const QString& query) {
        QFuture<QString> f = t.app->dbworker().run(
            [query](DbConnection& db) { return TestDatabase::scalar(db, query); });
        f.waitForFinished();
        return f.result();
    }
    static void type(frmmulti* lobby, const QString& line) {
        control<QLineEdit>(*lobby, "txtlobbysturen")->setText(line);
        QTest::keyClick(control<QLineEdit>(*lobby, "txtlobbysturen"), Qt::Key_Return);
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        admin.execute("DROP TRIGGER IF EXISTS klinkortest_refuse");
        TestDatabase::reset(admin);
    }

    // Two players in the lobby see each other and each other's lines, and their own.
    void chatbetweentwo() {
        adduser(1, "ann");
        adduser(2, "bob");
        adduser(3, "cas");
        say("cas", "before anybody logged in", "now() - interval 1 hour");
        auto ann = loggedin("ann");
        auto bob = loggedin("bob");
        frmmulti* a = ann->app->lobby();
        frmmulti* b = bob->app->lobby();
        QVERIFY(control<ClockTimer>(*ann->app->lobby(), "tmrlobbychat")->enabled());
        QCOMPARE(control<QTabWidget>(*a, "SSTab1")->currentIndex(), int(frmmulti::tablobby));
        QVERIFY(control<QPlainTextEdit>(*a, "txtlobbychat")->toPlainText().isEmpty());
        QCOMPARE(control<QPlainTextEdit>(*a, "txtsystemmessages")->toPlainText(),
                 QStringLiteral("<none>"));

        poll(*ann);
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbyonline")),
                 QStringList({"<ann>", "<bob>"}));
        const QString line = QStringLiteral("it's a \\ test");
        type(a, line);
        QCOMPARE(control<QLineEdit>(*a, "txtlobbysturen")->text(), QString());
        QVERIFY(ann->dialogs->shown.empty());
        // It comes with the poll.
        QVERIFY(control<QPlainTextEdit>(*a, "txtlobbychat")->toPlainText().isEmpty());
        QTRY_COMPARE(scalar("select bericht from klmp_messages where van = 'ann'"), line);

        control<QLineEdit>(*b, "txtlobbysturen")->setText("hi ann");
        control<QPushButton>(*b, "cmdlobbysend")->click();
        QTRY_COMPARE(scalar("select count(*) from klmp_messages where van = 'bob'"), "1");
        poll(*ann);
        poll(*bob);
        const QStringList both = {"<ann> " + line, "<bob> hi ann"};
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbychat")), both);
        QCOMPARE(linesof(control<QPlainTextEdit>(*b, "txtlobbychat")), both);
        QCOMPARE(linesof(control<QPlainTextEdit>(*b, "txtlobbyonline")),
                 QStringList({"<ann>", "<bob>"}));

        // An empty line is not sent.
        type(a, QString());
        QCOMPARE(scalar("select count(*) from klmp_messages"), "3");

        // Bob leaves the lobby tab: Ann sees him go at her next poll.
        control<QTabWidget>(*b, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        poll(*ann);
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbyonline")), QStringList({"<ann>"}));
    }

    // A copy that logs in as soon as it has started, as --login has it, shows the lobby
    // before it connects to the community database and enters the lobby.
    void paintedbeforeconnecting() {
        adduser(1, "ann");
        TestApp t;
        writefile(t.path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                          "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
        bool connected = true, entered = true;
        LobbyFirstPaint paint([&] {
            connected = t.app->db().state() != DbConnection::stateclosed;
            entered = t.app->lobby()->inlobby;
        });
        QVERIFY(startlobby(*t.app));
        t.app->login("ann", "pw");
        QVERIFY(t.app->lobby()->inlobby);
        QTRY_VERIFY(paint.seen);
        QVERIFY(!connected);
        QVERIFY(!entered);
    }

    // What others wrote is shown as the letters they typed, never as markup, one message
    // a line.
    void literaltext_data() {
        QTest::addColumn<QString>("van");
        QTest::addColumn<QString>("bericht");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bold name") << "<b>"
                                   << "every line bold?"
                                   << "<<b>> every line bold?";
        QTest::newRow("image") << "eve"
                               << "<img src=\"file:///etc/passwd\">"
                               << "<eve> <img src=\"file:///etc/passwd\">";
        QTest::newRow("link and entity") << "<a href='x'>eve</a>"
                                         << "&lt;3 &amp; <br>"
                                         << "<<a href='x'>eve</a>> &lt;3 &amp; <br>";
        QTest::newRow("line breaks") << "eve"
                                     << "one\r\n<admin> fake\ttab\u2029end"
                                     << "<eve> one  <admin> fake tab end";
    }
    void literaltext() {
        QFETCH(QString, van);
        QFETCH(QString, bericht);
        QFETCH(QString, shown);
        adduser(1, "ann");
        adduser(2, van);
        admin.execute("UPDATE phpbb_users SET locatie = 'lobby' WHERE user_id = 2");
        admin.execute("INSERT INTO klmp_systemmessages (van, naar, bericht) VALUES (" +
                      sqltext(van) + ", 'ann', " + sqltext(bericht) + ")");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        say(van, bericht);
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")), QStringList{shown});
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtsystemmessages")), QStringList{shown});
        QVERIFY(
            linesof(control<QPlainTextEdit>(*lobby, "txtlobbyonline")).contains("<" + van + ">"));
    }

    // A poll appends what is new and leaves the rest of the box alone: no rewrite when
    // nothing changed, and the reader keeps the place scrolled to.
    void pollappends() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        for (int i = 1; i <= 80; ++i)
            say("bob", "line " + QString::number(i));
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")).size(), 80);
        QScrollBar* bar = control<QPlainTextEdit>(*lobby, "txtlobbychat")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum()); // the end is in view

        QSignalSpy chat(control<QPlainTextEdit>(*lobby, "txtlobbychat")->document(),
                        &QTextDocument::contentsChanged);
        QSignalSpy online(control<QPlainTextEdit>(*lobby, "txtlobbyonline")->document(),
                          &QTextDocument::contentsChanged);
        QSignalSpy system(control<QPlainTextEdit>(*lobby, "txtsystemmessages")->document(),
                          &QTextDocument::contentsChanged);
        poll(*t);
        poll(*t);
        QCOMPARE(chat.count(), 0);
        QCOMPARE(online.count(), 0);
        QCOMPARE(system.count(), 0);

        bar->setValue(3); // reading older lines
        say("bob", "line 81");
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")).size(), 81);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")).last(),
                 QStringLiteral("<bob> line 81"));
        QCOMPARE(bar->value(), 3);

        bar->setValue(bar->maximum());
        say("bob", "line 82");
        poll(*t);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")).size(), 82);
    }

    // A tick, or a return to the lobby tab, that comes while a poll runs (here: while it
    // shows a new line) starts no second poll: the poll asks the database as often as a
    // poll alone does, and the timer runs on after it.
    void onepollatatime() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        // Each reading is one select of its own, the same for both polls.
        const auto selects = [&] {
            return workerscalar(*t, "SELECT variable_value FROM "
                                    "information_schema.session_status WHERE "
                                    "variable_name = 'Com_select'")
                .toInt();
        };
        say("bob", "one");
        poll(*t); // the first poll finds where the chat starts
        say("bob", "two");
        int before = selects();
        poll(*t);
        const int alone = selects() - before;
        QVERIFY(alone > 1);

        say("bob", "three");
        bool nested = false;
        connect(control<QPlainTextEdit>(*lobby, "txtlobbychat"), &QPlainTextEdit::textChanged,
                lobby, [&] {
                    if (nested)
                        return;
                    nested = true;
                    lobby->tmrlobbychat_Timer();
                    control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
                    control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
                });
        before = selects();
        poll(*t);
        QVERIFY(nested);
        QCOMPARE(selects() - before, alone);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList({"<bob> one", "<bob> two", "<bob> three"}));
        QVERIFY(control<ClockTimer>(*lobby, "tmrlobbychat")->enabled());
    }

    // A message can become visible after one with a higher id (committed later): it is
    // still shown, and nothing is shown twice.
    void latecommits() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        say("bob", "first", "now()", 5000);
        poll(*t);
        say("bob", "committed late", "now()", 4990);
        poll(*t);
        poll(*t);
        say("bob", "next", "now()", 5001);
        poll(*t);
        poll(*t);
        // Further back than the ids read again, as a cluster's other server numbers it.
        say("bob", "from another server", "now()", 4900);
        poll(*t);
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList({"<bob> first", "<bob> committed late", "<bob> next",
                              "<bob> from another server"}));
    }

    // Many messages: the box holds the newest 500, in order, none lost or doubled.
    void backlog() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        saymany(1, 1234);
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        settled(lobby);
        QStringList expected;
        for (int i = 735; i <= 1234; ++i)
            expected << "<bob> m" + QString::number(i);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")), expected);

        // 350 new ones arrive at once; then more than one poll reads.
        saymany(1235, 1584);
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")).last(),
                 QStringLiteral("<bob> m1584"));
        saymany(1585, 4000);
        for (int i = 0; i < 4; ++i)
            poll(*t);
        expected.clear();
        for (int i = 3501; i <= 4000; ++i)
            expected << "<bob> m" + QString::number(i);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")), expected);
    }

    // The chat starts at the login: a message stamped with the login time is in it, an
    // older one is not, and without a login time nothing old is read.
    void chatsince() {
        adduser(1, "ann");
        say("bob", "yesterday", "now() - interval 1 day");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        say("bob", "at the login", sqltext(lobby->chatsince));
        say("bob", "a second before", sqltext(lobby->chatsince) + " - interval 1 second");
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList{"<bob> at the login"});
    }

    // Without the server's clock of the login the chat starts from the server's clock of
    // now, rather than from the first message ever written.
    void emptychatsince() {
        QCOMPARE(chatpollstatement(QString(), 0, 100), QString());
        QCOMPARE(chatstartstatement(QString(), 500), QString());
        adduser(1, "ann");
        say("bob", "yesterday", "now() - interval 1 day");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        lobby->chatsince.clear();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        settled(lobby);
        QVERIFY(QDateTime::fromString(lobby->chatsince, "yyyy-MM-dd HH:mm:ss").isValid());
        say("bob", "now");
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList{"<bob> now"});
    }

    void sendlimits_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("sent");
        const QString smiley = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("255 letters") << QString(255, 'a') << true;
        QTest::newRow("255 characters beyond 16 bits") << smiley.repeated(255) << true;
        QTest::newRow("255 with quotes") << QString("'\\").repeated(127) + "x" << true;
        QTest::newRow("256 letters") << QString(256, 'a') << false;
        QTest::newRow("256 characters beyond 16 bits") << smiley.repeated(256) << false;
    }
    // A line longer than the chat holds is refused before it is sent, and stays.
    void sendlimits() {
        QFETCH(QString, line);
        QFETCH(bool, sent);
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        type(lobby, line);
        if (sent) {
            QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
            QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), QString());
            QTRY_COMPARE(scalar("select bericht from klmp_messages"), line);
            QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
            poll(*t);
            QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                     QStringList{"<ann> " + line});
        } else {
            QCOMPARE(t->dialogs->texts(),
                     QStringList{QStringLiteral("A chat line holds at most 255 characters; this "
                                                "one has 256. Please make it shorter.")});
            QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), line);
            QCOMPARE(scalar("select count(*) from klmp_messages"), "0");
        }
    }

    // A line the database refuses stays in the input, and the box says why.
    void refusedline() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        {
            RefusedInserts refused(admin, "klmp_messages");
            QVERIFY(refused.ok);
            type(lobby, "keep me");
            QTRY_COMPARE(t->dialogs->texts(), QStringList{"Error 1644: refused by the test"});
            QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(),
                     QStringLiteral("keep me"));
        }
        control<QPushButton>(*lobby, "cmdlobbysend")->click();
        QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), QString());
        QTRY_COMPARE(scalar("select bericht from klmp_messages"), "keep me");
    }

    // The database checks the account with every line: a password changed since the login
    // (or a client of one's own sending another's name) is refused, and the box says so.
    void lineofanotheraccount() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        admin.execute("UPDATE phpbb_users SET user_password = md5('new') WHERE username = 'ann'");
        QCOMPARE(admin.error().number, 0);
        type(lobby, "still me?");
        QTRY_COMPARE(t->dialogs->texts(),
                     QStringList{"Error 1644: The user name and password do not "
                                 "match an account: log in again"});
        QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), QStringLiteral("still me?"));
        QCOMPARE(scalar("select count(*) from klmp_messages"), "0");
    }

    // System messages: read on entering the lobby and after "Clear all", not by the poll.
    void systemmessages() {
        adduser(1, "ann");
        admin.execute("INSERT INTO klmp_systemmessages (van, naar, bericht, gelezen) VALUES "
                      "('admin', 'ann', 'welcome', 'nee'), ('admin', 'ann', 'old news', 'ja'), "
                      "('mod', 'ann', 'be nice', 'nee'), ('admin', 'bob', 'not yours', 'nee')");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        const QStringList mine = {"<admin> welcome", "<mod> be nice"};
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtsystemmessages")), mine);
        admin.execute("INSERT INTO klmp_systemmessages (van, naar, bericht) VALUES "
                      "('admin', 'ann', 'later')");
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtsystemmessages")), mine);

        control<QPushButton>(*lobby, "Command12")->click();
        QVERIFY(t->dialogs->shown.empty());
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtsystemmessages")->toPlainText(),
                 QStringLiteral("<none>"));
        QCOMPARE(scalar("select count(*) from klmp_systemmessages where gelezen = 'nee'"), "1");
        QCOMPARE(scalar("select naar from klmp_systemmessages where gelezen = 'nee'"), "bob");
    }

    // Leaving the lobby, in every way, marks the user elsewhere and stops the poll.
    void leaving() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");
        poll(*t);
        QVERIFY(
            control<ClockTimer>(*lobby, "tmrlobbychat")->enabled()); // the poll armed the next one

        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        QCOMPARE(scalar("select locatie from phpbb_users"), "elders");
        QVERIFY(!control<ClockTimer>(*lobby, "tmrlobbychat")->enabled());
        say("bob", "while away");
        t->clock->advance(5000);
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtlobbychat")->toPlainText(), QString());

        // Back in the lobby the chat catches up at once.
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        settled(lobby);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList{"<bob> while away"});
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");

        // The program ends through leavelobby.
        lobby->leavelobby();
        QVERIFY(!lobby->inlobby);
        QVERIFY(!control<ClockTimer>(*lobby, "tmrlobbychat")->enabled());
        QCOMPARE(scalar("select locatie from phpbb_users"), "elders");
        // Not in the lobby: nothing is written.
        admin.execute("UPDATE phpbb_users SET locatie = 'lobby'");
        lobby->leavelobby();
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");

        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tablobby);
        control<QPushButton>(*lobby, "Command10")->click();
        QTRY_COMPARE(scalar("select locatie from phpbb_users"), "elders");
        QVERIFY(!control<ClockTimer>(*lobby, "tmrlobbychat")->enabled());
        QVERIFY(t->ended);
    }

    // The database stops answering while the lobby polls: the window goes on running and
    // taking typed keys, says after a while that the database does not answer, and is
    // itself again once it answers; Exit ends the program while a poll still waits.
    void stalleddatabase() {
        adduser(1, "ann");
        RelayThread relay;
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        auto t = loggedinapp("ann", relay.port());
        frmmulti* lobby = t->app->lobby();
        QVERIFY(lobby->inlobby);
        QLabel* note = control<QLabel>(*lobby, "lbllobbynote");
        say("bob", "before");
        poll(*t);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList{"<bob> before"});

        relay.stall(true);
        say("bob", "during");
        QSignalSpy ended(lobby, &frmmulti::pollended);
        t->clock->advance(frmmulti::lobbypollms);
        QVERIFY(lobby->polling());
        // The window's thread runs while the poll waits: its timers tick and keys land.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        QTest::keyClicks(control<QLineEdit>(*lobby, "txtlobbysturen"), "typed");
        QTRY_VERIFY(ticks >= 20);
        QCOMPARE(control<QLineEdit>(*lobby, "txtlobbysturen")->text(), QStringLiteral("typed"));
        QVERIFY(lobby->polling());
        QCOMPARE(ended.count(), 0);
        // A tick meanwhile starts no second poll.
        t->clock->advance(frmmulti::lobbypollms);
        QCOMPARE(note->text(), QString());
        t->clock->advance(frmmulti::dbsilencems);
        QCOMPARE(note->text(), frmmulti::databasesilent);

        // Answering again, the lobby catches up by itself.
        relay.stall(false);
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(linesof(control<QPlainTextEdit>(*lobby, "txtlobbychat")),
                 QStringList({"<bob> before", "<bob> during"}));
        QCOMPARE(note->text(), QString());
        QVERIFY(control<ClockTimer>(*lobby, "tmrlobbychat")->enabled());
        poll(*t);
        QCOMPARE(note->text(), QString());

        // Exit while a poll waits on the stalled database: the program ends at once; the
        // user is marked elsewhere after the poll, once the database answers.
        relay.stall(true);
        t->clock->advance(frmmulti::lobbypollms);
        QVERIFY(lobby->polling());
        control<QPushButton>(*lobby, "Command10")->click();
        QVERIFY(t->ended);
        QVERIFY(!lobby->isVisible());
        QVERIFY(lobby->polling());
        // The window's own connection was not made to wait on the stalled database.
        QCOMPARE(t->app->db().error().number, 0);
        QCOMPARE(t->app->db().state(), DbConnection::stateopen);
        QCOMPARE(scalar("select locatie from phpbb_users"), "lobby");
        relay.stall(false);
        QTRY_COMPARE(scalar("select locatie from phpbb_users"), "elders");
    }

    // Before login nothing can be stored: the report tells where to mail instead.
    void reportnotconnected() {
        auto t = std::make_unique<TestApp>();
        QVERIFY(startlobby(*t->app));
        t->dialogs->clear();
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepusername")->text(), QString());
        control<QLineEdit>(*lobby, "txtrepusername")->setText("ann");
        control<QPlainTextEdit>(*lobby, "txtrepdescription")->setPlainText("cannot log in");
        control<QPushButton>(*lobby, "Command3")->click();
        QCOMPARE(t->dialogs->texts(), QStringList{mailhint});
        for (int tab : {frmmulti::tabhost, frmmulti::tabjoin, frmmulti::tabcontrols})
            QVERIFY(!control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(tab));
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtrepdescription")->toPlainText(),
                 QStringLiteral("cannot log in"));
        QCOMPARE(scalar("select count(*) from klmp_reports"), "0");
    }

    void report() {
        adduser(1, "O'Neil");
        auto t = loggedin("O'Neil");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepusername")->text(), QStringLiteral("O'Neil"));
        control<QLineEdit>(*lobby, "txtrepemail")->setText("o'n@example.org");
        control<QPlainTextEdit>(*lobby, "txtrepdescription")
            ->setPlainText("The clip stops.\nC:\\music isn't read");
        control<QPushButton>(*lobby, "Command3")->click();
        QCOMPARE(t->dialogs->texts(), QStringList{"message sent"});
        QCOMPARE(scalar("select concat_ws('|', username, emailaddress, message, date, version) "
                        "from klmp_reports"),
                 "O'Neil|o'n@example.org|The clip stops.\nC:\\music isn't read|" +
                     QLocale().toString(QDate(2026, 12, 12), QLocale::ShortFormat) + "|4");
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepusername")->text(), QStringLiteral("O'Neil"));
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepemail")->text(), QString());
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtrepdescription")->toPlainText(), QString());
    }

    // A report the database refuses is not "sent": the error shows and the texts stay.
    void reportrefused() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        control<QLineEdit>(*lobby, "txtrepemail")->setText("a@x");
        control<QPlainTextEdit>(*lobby, "txtrepdescription")->setPlainText("long story");
        RefusedInserts refused(admin, "klmp_reports");
        QVERIFY(refused.ok);
        control<QPushButton>(*lobby, "Command3")->click();
        QCOMPARE(t->dialogs->texts(), QStringList{"Error 1644: refused by the test"});
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepemail")->text(), QStringLiteral("a@x"));
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtrepdescription")->toPlainText(),
                 QStringLiteral("long story"));
    }

    // The boxes hold what the columns hold, so a full report is stored whole.
    void reportlimits() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        const QString smiley = QString::fromUcs4(U"\U0001F600");
        control<QLineEdit>(*lobby, "txtrepusername")->setText(QString(40, 'u'));
        control<QLineEdit>(*lobby, "txtrepemail")->setText(QString(50, 'e'));
        control<QPlainTextEdit>(*lobby, "txtrepdescription")->setPlainText(QString(249, 'm'));
        control<QPlainTextEdit>(*lobby, "txtrepdescription")->moveCursor(QTextCursor::End);
        control<QPlainTextEdit>(*lobby, "txtrepdescription")
            ->insertPlainText(smiley + "more text pasted");
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepusername")->text(), QString(25, 'u'));
        QCOMPARE(control<QLineEdit>(*lobby, "txtrepemail")->text(), QString(35, 'e'));
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtrepdescription")->toPlainText(),
                 QString(249, 'm')); // no half smiley
        control<QPlainTextEdit>(*lobby, "txtrepdescription")->setPlainText(QString(300, 'x'));
        QCOMPARE(control<QPlainTextEdit>(*lobby, "txtrepdescription")->toPlainText(),
                 QString(250, 'x'));
        control<QPushButton>(*lobby, "Command3")->click();
        QCOMPARE(t->dialogs->texts(), QStringList{"message sent"});
        QCOMPARE(scalar("select concat_ws('|', username, emailaddress, message) from "
                        "klmp_reports"),
                 QString(25, 'u') + "|" + QString(35, 'e') + "|" + QString(250, 'x'));
    }

    void maillink_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "ann";
        QTest::newRow("not logged in") << "";
        QTest::newRow("ampersand") << "a&cc=boss@example.org&bcc=x@y";
        QTest::newRow("hash") << "b#fragment";
        QTest::newRow("question mark") << "c?subject=spam";
        QTest::newRow("encoded break") << "d%0D%0ABcc: x@y";
        QTest::newRow("plus and space") << "e + f";
        QTest::newRow("unicode") << QString::fromUtf8("Bj\xc3\xb6rk \xe2\x99\xab");
    }
    // The prepared mail has exactly a subject and a body, whatever the user's name holds.
    void maillink() {
        QFETCH(QString, name);
        auto t = std::make_unique<TestApp>();
        QVERIFY(startlobby(*t->app));
        t->dialogs->clear();
        frmmulti* lobby = t->app->lobby();
        lobby->loggedinuser = name;
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabproblems);
        lobby->Label8_Click();
        QCOMPARE(t->shell->opened.size(), size_t(1));
        const QUrl url = t->shell->opened.front();
        QVERIFY2(url.isValid(), qPrintable(url.errorString()));
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("help@klinkor.test"));
        QVERIFY(!url.hasFragment());
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].first, QStringLiteral("subject"));
        QCOMPARE(items[0].second, QStringLiteral("Problem username:"));
        QCOMPARE(items[1].first, QStringLiteral("body"));
        QCOMPARE(items[1].second, "Username: " + name + mailbody);
        QVERIFY(t->dialogs->shown.empty());
    }

    // A country as long as the forum allows is published with the server.
    void longcountry() {
        const QString country = QStringLiteral("The Independent and Sovereign Republic of the "
                                               "Far Away Islands Beyond the Western Horizon "
                                               "Dependency");
        QCOMPARE(country.size(), 100);
        adduser(1, "ann", country);
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        QCOMPARE(lobby->usercountry, country);

        const QString folder = t->folder.path() + "/music";
        QDir().mkpath(folder);
        QByteArray m3u = "#EXTM3U\r\n";
        for (int i = 0; i < 5; ++i) {
            writefile(folder + QStringLiteral("/song%1.mp3").arg(i), QByteArray(4000, 'a' + i));
            m3u += "#EXTINF:30,Artist - Title " + QByteArray::number(i) + "\r\nsong" +
                   QByteArray::number(i) + ".mp3\r\n";
        }
        writefile(folder + "/list.m3u", m3u);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        t->dialogs->fileanswers.push_back(folder + "/list.m3u");
        lobby->Command9_Click();
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("far away");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QRadioButton>(*lobby, "optinternet")->setChecked(true);
        clickhost(*lobby);
        QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        QTRY_COMPARE(scalar("select country from klmp_servers where active = '1'"), country);
        lobby->cmdStophost_Click();
        QTRY_COMPARE(scalar("select count(*) from klmp_servers where active = '1'"), "0");
    }

    // A burst of five lines at once, then one a second; the counting runs right across the
    // wrap of the millisecond clock.
    void floodlimit_data() {
        QTest::addColumn<quint32>("start");
        QTest::newRow("from 1 s") << quint32(1000);
        QTest::newRow("across the wrap") << quint32(0xffffff00u);
    }
    void floodlimit() {
        QFETCH(quint32, start);
        FloodLimit limit(frmmulti::chatburst, frmmulti::chatintervalms);
        for (int i = 0; i < 5; ++i)
            QVERIFY(limit.take(start));
        QVERIFY(!limit.take(start));
        QVERIFY(!limit.take(start + 999));
        QVERIFY(limit.take(start + 1000));
        QVERIFY(!limit.take(start + 1000));
        // A long silence earns one burst, not more.
        for (int i = 0; i < 5; ++i)
            QVERIFY(limit.take(start + 60000));
        QVERIFY(!limit.take(start + 60000));
    }

    // Typing faster than that: the line beyond the burst is not sent; it waits in the input
    // with a note, and goes once a second has passed.
    void sendflood() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* a = t->app->lobby();
        for (int i = 1; i <= 5; ++i)
            type(a, QStringLiteral("line %1").arg(i));
        QTRY_COMPARE(scalar("select count(*) from klmp_messages"), "5");
        QCOMPARE(control<QLabel>(*a, "lbllobbynote")->text(), QString());
        type(a, "line 6");
        QCOMPARE(scalar("select count(*) from klmp_messages"), "5");
        QCOMPARE(control<QLineEdit>(*a, "txtlobbysturen")->text(), "line 6");
        QVERIFY(!control<QLabel>(*a, "lbllobbynote")->text().isEmpty());
        QVERIFY(t->dialogs->shown.empty());
        t->clock->advance(999);
        control<QPushButton>(*a, "cmdlobbysend")->click();
        QCOMPARE(scalar("select count(*) from klmp_messages"), "5");
        t->clock->advance(1);
        control<QPushButton>(*a, "cmdlobbysend")->click();
        QTRY_COMPARE(scalar("select count(*) from klmp_messages"), "6");
        QCOMPARE(control<QLineEdit>(*a, "txtlobbysturen")->text(), QString());
        QCOMPARE(control<QLabel>(*a, "lbllobbynote")->text(), QString());
        QCOMPARE(scalar("select bericht from klmp_messages order by id desc limit 1"), "line 6");
    }

    // Ignoring a user hides that user's lines on this copy only, is kept for the next
    // start, and is undone the same way.
    void ignorelist() {
        adduser(1, "ann");
        adduser(2, "bob");
        adduser(3, "cas");
        auto ann = loggedin("ann");
        auto bob = loggedin("bob");
        frmmulti* a = ann->app->lobby();
        frmmulti* b = bob->app->lobby();
        poll(*ann);
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbyonline")),
                 QStringList({"<ann>", "<bob>"}));
        // Below the last name there is nobody to ignore.
        QVERIFY(!a->onlineusermenu(
            QPoint(4, control<QPlainTextEdit>(*a, "txtlobbyonline")->viewport()->height() - 2)));
        QCOMPARE(rightclick(control<QPlainTextEdit>(*a, "txtlobbyonline"), 1, "Ignore"),
                 QStringList{"Ignore"});
        QVERIFY(a->isignored("Bob"));
        QVERIFY(!a->isignored("ann"));
        QCOMPARE(INIread(ann->path("settings.ini"), "lobby", "ignore"), "bob");

        say("bob", "not for ann");
        say("cas", "for everybody");
        poll(*ann);
        poll(*bob);
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbychat")),
                 QStringList{"<cas> for everybody"});
        QCOMPARE(linesof(control<QPlainTextEdit>(*b, "txtlobbychat")),
                 QStringList({"<bob> not for ann", "<cas> for everybody"}));
        // Bob himself is still listed, so he can be heard again.
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbyonline")),
                 QStringList({"<ann>", "<bob>"}));

        // The next start of Ann's copy still ignores him; names that settings.ini cannot
        // hold as they are come back as they were.
        const QString odd = QStringLiteral("x,[y]%2C z");
        a->ignoreuser(odd);
        {
            TestApp again(OsVersion{}, ann->folder.path());
            QVERIFY(startlobby(*again.app));
            QVERIFY(again.app->lobby()->isignored("bob"));
            QVERIFY(again.app->lobby()->isignored(odd));
            QVERIFY(!again.app->lobby()->isignored("x"));
        }
        QCOMPARE(INIread(ann->path("settings.ini"), "controls", "button1"), "a");

        QCOMPARE(rightclick(control<QPlainTextEdit>(*a, "txtlobbyonline"), 1, "Stop ignoring"),
                 QStringList{"Stop ignoring"});
        QVERIFY(!a->isignored("bob"));
        say("bob", "heard again");
        poll(*ann);
        QCOMPARE(linesof(control<QPlainTextEdit>(*a, "txtlobbychat")),
                 QStringList({"<cas> for everybody", "<bob> heard again"}));
        a->stopignoring(odd);
        QCOMPARE(INIread(ann->path("settings.ini"), "lobby", "ignore"), QString());
    }

    // A music server without a playlist is told that the playlist is missing; a path typed
    // into the box is the playlist.
    void hostingplaylist() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("songs");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(freeport()));
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
        QCOMPARE(t->dialogs->texts(),
                 QStringList{"Select your M3U file (the playlist of the songs) to start a "
                             "server with music questions"});
        QCOMPARE(t->dialogs->shown[0].title, QStringLiteral("Required fields"));
        QVERIFY(!lobby->gameserver().listening());

        t->dialogs->clear();
        const QString playlist = makeplaylist(t->folder.path() + "/music", 6, 1000);
        QVERIFY(!control<QLineEdit>(*lobby, "txtpad")->isReadOnly());
        control<QLineEdit>(*lobby, "txtpad")->setFocus();
        QTest::keyClicks(control<QLineEdit>(*lobby, "txtpad"), playlist);
        QCOMPARE(control<QLineEdit>(*lobby, "txtpad")->text(), playlist);
        clickhost(*lobby);
        QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        QVERIFY(lobby->gameserver().listening());
        QCOMPARE(t->app->game().playlistfile, playlist);
        QVERIFY(t->app->game().songcount > 0);
        lobby->cmdStophost_Click();
    }

    // The last description, playlist, server type and network are there again at the next
    // start, also when they hold what settings.ini cannot hold as it is.
    void hostingremembered() {
        adduser(1, "ann");
        auto t = loggedin("ann");
        frmmulti* lobby = t->app->lobby();
        const QString playlist = makeplaylist(t->folder.path() + "/[my] 100% music", 6, 1000);
        const QString description = "Ann's [best] 100% songs";
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QLineEdit>(*lobby, "txtserverinfo")->setText(description);
        control<QLineEdit>(*lobby, "txtpad")->setText(playlist);
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(freeport()));
        control<QRadioButton>(*lobby, "optlan")->setChecked(true);
        clickhost(*lobby);
        QVERIFY2(t->dialogs->shown.empty(), qPrintable(t->dialogs->texts().join('\n')));
        lobby->cmdStophost_Click();
        // The other keys of the file stay readable.
        QCOMPARE(INIread(t->path("settings.ini"), "controls", "button4"), "f");
        QCOMPARE(INIread(t->path("settings.ini"), "host", "network"), "lan");

        TestApp again(OsVersion{}, t->folder.path());
        QVERIFY(startlobby(*again.app));
        frmmulti* next = again.app->lobby();
        QCOMPARE(control<QLineEdit>(*next, "txtserverinfo")->text(), description);
        QCOMPARE(control<QLineEdit>(*next, "txtpad")->text(), playlist);
        QCOMPARE(again.app->game().playlistfile, playlist);
        QVERIFY(control<QRadioButton>(*next, "optmusic")->isChecked());
        QVERIFY(control<QRadioButton>(*next, "optlan")->isChecked());

        // A trivia server for the Internet, as a file written by hand has it.
        writefile(t->path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                           "button2=s\r\nbutton3=d\r\nbutton4=f\r\n[host]\r\n"
                                           "servertype=trivia\r\nnetwork=internet\r\n");
        TestApp third(OsVersion{}, t->folder.path());
        QVERIFY(startlobby(*third.app));
        QVERIFY(control<QRadioButton>(*third.app->lobby(), "opttrivia")->isChecked());
        QVERIFY(control<QGroupBox>(*third.app->lobby(), "frmhostmusic")->isHidden());
        QCOMPARE(control<QComboBox>(*third.app->lobby(), "cmbtijd")->currentText(), "15");
        QVERIFY(control<QRadioButton>(*third.app->lobby(), "optinternet")->isChecked());
        QCOMPARE(control<QLineEdit>(*third.app->lobby(), "txtserverinfo")->text(), QString());
    }
};

QTEST_MAIN(TestLobby)
#include "tst_lobby.moc"
