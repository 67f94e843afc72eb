/*
 * Tests for the lobby's server directory, from the ICMP ping code up to the join and host tabs of
 * a logged-in lobby. The ping tests drive IcmpPinger and sendecho two ways: through the system's
 * socket against loopback, and through ScriptedIcmpLayer, which fixes what every open, send and
 * receive returns. The other tests write klmp_servers, klmp_reclame and phpbb_users rows through
 * the admin connection, then log in a TestApp, act on the lobby's widgets by object name and read
 * back the grid, labels, dialogs and rows. initTestCase connects admin once, and init resets the
 * database and adds ann as user 1 before every test, so no test depends on rows left by another.
 */
#include "core/lobbystatements.h"
#include "core/sqlquote.h"
#include "engine/gameserver.h"
#include "linkrelay.h"
#include "platform/ping.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/lobby/frmmulti.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <deque>

namespace {

const std::uint32_t loopback = htonl(INADDR_LOOPBACK);

// An ICMP socket that answers as the test tells it: nothing at all (every echo times
// out), replies from the wrong host or for another request, or no socket at all.
class ScriptedIcmpLayer : public IcmpLayer {
  public:
    // One scripted answer: the host it claims to come from and the echo sequence number it
    // answers.
    struct Reply {
        std::uint32_t from;
        std::uint16_t sequence;
    };
    // What open() reports; false acts as a machine where no ICMP socket can be made.
    bool opens = true;
    // Consumed front first by receive(), each reply handed out once.
    std::deque<Reply> replies;
    // The replies come once this many requests went out, as late as the network likes.
    std::size_t holduntil = 0;
    // Every address passed to send(), in call order, kept for as long as the layer lives.
    std::vector<std::uint32_t> sent;
    // Where the requests are also written down, for a test that outlives the layer (the
    // pinger deletes its layer when it is done).
    std::vector<std::uint32_t>* record = nullptr;

    // Always returns the scripted result and opens nothing.
    bool open() override { return opens; }
    // Records the address in both lists and always reports success; the sequence number and
    // payload are ignored.
    bool send(std::uint32_t address, std::uint16_t, const QByteArray&) override {
        sent.push_back(address);
        if (record)
            record->push_back(address);
        return true;
    }
    // While no reply is queued, or fewer than holduntil requests have gone out, it sleeps the
    // whole wait and returns false, which the caller sees as a timeout. Otherwise it returns the
    // front reply with a fixed 5-byte payload and a ttl of 64. With holduntil 3, the first two
    // requests see nothing even when replies are queued.
    bool receive(int waitms, std::uint32_t& from, std::uint16_t& sequence, std::uint16_t& datasize,
                 std::uint8_t& ttl) override {
        if (replies.empty() || sent.size() < holduntil) {
            // std::max turns a negative wait into no sleep, rather than a huge unsigned value.
            QThread::msleep(static_cast<unsigned long>(std::max(0, waitms)));
            return false;
        }
        from = replies.front().from;
        sequence = replies.front().sequence;
        // Five bytes, as the real loopback echo in echoonloopback reports.
        datasize = 5;
        ttl = 64;
        replies.pop_front();
        return true;
    }
};

// Returns an empty string where the grid has no item, so callers need no null check.
QString cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Every row of the server list shows its ping time: the echoes have been answered.
bool pinged(const QTableWidget* grid) {
    // Row 0 of the list is the header row, so the data starts at row 1; column 3 holds the ping. A
    // grid with no data rows counts as pinged.
    for (int j = 1; j < grid->rowCount(); ++j)
        if (cell(grid, j, 3).isEmpty())
            return false;
    return true;
}

} // namespace

// Each private slot is one test. Most of them fill the database, log in, switch to the join tab
// through fillsgrids and then inspect fgData.
class TestDirectory : public QObject {
    Q_OBJECT

    DbConnection admin;
    // Owner of every row that publish() writes.
    const DbAccount ann{"ann", passwordhash("pw")};

    // The query's single value as text, so checks compare against strings such as "1" or "0 1".
    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    // The password is stored as md5('pw') in the database, and name and country go through sqltext
    // quoting.
    void adduser(int id, const QString& name, const QString& country) {
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                     "user_from) VALUES (%1, ")
                          .arg(id) +
                      sqltext(name) + ", md5('pw'), " + sqltext(country) + ")");
        // A failed QVERIFY2 marks the test as failed but only returns from this helper.
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // A running game as hosting publishes it (ann's); a retired one with active = '0'.
    void publish(const QString& address, int port, const QString& gametype = "music",
                 const QString& password = QString(), const QString& description = "games") {
        // Only address, port, game type, password and description vary between calls; the country
        // is always Belgium and the owner is always ann.
        PublishedServer row{address,  QString::number(port),
                            "4",      description,
                            "4",      "Belgium",
                            gametype, password,
                            "100",    ann};
        // Written with the same statement builder that hosting uses, so the rows look like real
        // ones.
        admin.execute(publishserverstatement(row));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    void publishmany(int count, const QString& gametype = "music") {
        // Writes count rows in one statement from the database's seq_1_to_N sequence table: ports
        // 6000 + n, descriptions "game n", all active, all from 127.0.0.1. With count 3 the ports
        // are 6001, 6002 and 6003, which stalerows relies on.
        admin.execute(QStringLiteral("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, "
                                     "version, description, curPlayers, maxPlayers, country, "
                                     "active, gtype, password, quizlength) SELECT '127.0.0.1', "
                                     "6000 + seq, '0', '20', '4', concat('game ', seq), '1', '4', "
                                     "'Belgium', '1', %1, 'no', '100' FROM seq_1_to_%2")
                          .arg(sqltext(gametype))
                          .arg(count));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }

    // An Internet music game hosted by the user of t at port; its game window.
    static Form1* hostinternet(TestApp& t, quint16 port) {
        frmmulti* lobby = t.app->lobby();
        // Fills the host tab as a user would (playlist, description, address, port, Internet)
        // before clicking host.
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
        control<QLineEdit>(*lobby, "txtpad")
            ->setText(makeplaylist(t.folder.path() + "/music", 6, 1000));
        control<QLineEdit>(*lobby, "txtserverinfo")->setText("ann's game");
        control<QLineEdit>(*lobby, "txtserverip")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txtserverport")->setText(QString::number(port));
        control<QRadioButton>(*lobby, "optinternet")->setChecked(true);
        clickhost(*lobby);
        // A dialog here is printed to help find the cause, not failed on; callers fail on the
        // nullptr result instead.
        if (!t.dialogs->shown.empty())
            qWarning("%s", qPrintable(t.dialogs->texts().join('\n')));
        // The row is published beside the window: the refreshes start once it is.
        const bool published =
            QTest::qWaitFor([lobby] { return lobby->hosting().seentimer().enabled(); }, 10000);
        // Waits up to 10 seconds for the seen timer and returns nullptr on timeout, so every
        // caller wraps the call in QVERIFY.
        return published ? t.app->gamewindow() : nullptr;
    }

    std::unique_ptr<TestApp> loggedin(const QString& name = "ann") {
        auto t = loggedinapp(name);
        // QVERIFY returns from the enclosing function, which here must return a value; the
        // immediately called void lambda gives it a function to return from. On failure t is still
        // returned and the test is already marked failed.
        [&] { QVERIFY(!t->app->lobby()->loggedinuser.isEmpty()); }();
        return t;
    }

  private slots:
    // Runs once, before the first test.
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    // Runs before every test: each one starts from TestDatabase::reset's state with ann as user 1,
    // the user that loggedin() uses by default.
    void init() {
        TestDatabase::reset(admin);
        adduser(1, "ann", "Belgium");
    }

    // Each listed status code with its text. 11019 lies between known codes and -1 is no code at
    // all; both fall back to "Unknown Response".
    void statustexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Success!";
        QTest::newRow("11001") << 11001 << "Buffer Too Small";
        QTest::newRow("11002") << 11002 << "Destination Net Unreachable";
        QTest::newRow("11003") << 11003 << "Destination Host Unreachable";
        QTest::newRow("11004") << 11004 << "Destination Protocol Unreachable";
        QTest::newRow("11005") << 11005 << "Destination Port Unreachable";
        QTest::newRow("11006") << 11006 << "No Resources";
        QTest::newRow("11007") << 11007 << "Bad Option";
        QTest::newRow("11008") << 11008 << "Hardware Error";
        QTest::newRow("11009") << 11009 << "Packet Too Big";
        QTest::newRow("11010") << 11010 << "Request Timed Out";
        QTest::newRow("11011") << 11011 << "Bad Request";
        QTest::newRow("11012") << 11012 << "Bad Route";
        QTest::newRow("11013") << 11013 << "TimeToLive Expired Transit";
        QTest::newRow("11014") << 11014 << "TimeToLive Expired Reassembly";
        QTest::newRow("11015") << 11015 << "Parameter Problem";
        QTest::newRow("11016") << 11016 << "Source Quench";
        QTest::newRow("11017") << 11017 << "Option Too Big";
        QTest::newRow("11018") << 11018 << "Bad Destination";
        QTest::newRow("11032") << 11032 << "Negotiating IPSEC";
        QTest::newRow("11050") << 11050 << "General Failure";
        QTest::newRow("between") << 11019 << "Unknown Response";
        QTest::newRow("not sent") << -1 << "Unknown Response";
    }
    // Every row of the table above goes through icmpstatustext once.
    void statustexts() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(icmpstatustext(status), text);
    }

    // A real echo to this machine's loopback address, through the system's socket.
    void echoonloopback() {
        // This uses the system's own layer, so the test needs a machine where an ICMP socket can
        // be opened; the message says so when it cannot.
        SystemIcmpLayer layer;
        QVERIFY2(layer.open(), "no ICMP socket of either kind");
        EchoReply reply;
        // A direct echo: it succeeds, comes back from loopback with status 0, and carries the
        // 5-byte payload.
        QCOMPARE(sendecho(layer, "127.0.0.1", reply), ipsuccess);
        QCOMPARE(reply.address, loopback);
        QCOMPARE(reply.status, 0u);
        QCOMPARE(reply.datasize, 5);

        IcmpPinger pinger;
        // pingall returns a future, and result() blocks until it is ready. There is one text per
        // address, in input order, and the duplicate loopback entry is pinged on its own.
        const QStringList texts = pinger
                                      .pingall({"127.0.0.1", "not.an.address", "127.0.0.1",
                                                "0.0.0.0", "255.255.255.255", ""})
                                      .result();
        QCOMPARE(texts.size(), 6);
        const QRegularExpression ms("^\\d+$");
        // 999 is the text for an echo that got no answer (see timeoutsandstrayreplies), so any
        // other number means loopback replied.
        QVERIFY2(ms.match(texts[0]).hasMatch() && texts[0] != "999", qPrintable(texts[0]));
        QVERIFY2(ms.match(texts[2]).hasMatch() && texts[2] != "999", qPrintable(texts[2]));
        // Nothing is sent to what is not a dotted address: the empty record says 0.
        QCOMPARE(texts[1], "0");
        QCOMPARE(texts[3], "0");
        QCOMPARE(texts[4], "0");
        QCOMPARE(texts[5], "0");
        // The same pinger can be used again after a finished pingall.
        QCOMPARE(pinger.pingall({"127.0.0.1"}).result().value(0).toInt() < 999, true);
    }

    // Replies that never come, come from another host or answer another request: each
    // address that got no answer of its own says 999.
    void timeoutsandstrayreplies() {
        std::vector<std::uint32_t> sent;
        // The pinger takes a factory for its layer and a wait in milliseconds, and owns the layer
        // it makes; that is why the sent addresses are also written to the local vector.
        IcmpPinger pinger(
            [&] {
                auto l = std::make_unique<ScriptedIcmpLayer>();
                l->record = &sent;
                // Nothing is answered until all three requests are out, so every reply is weighed
                // against all three requests.
                l->holduntil = 3;
                l->replies = {{htonl(0x7f000002), 0}, // the wrong host for request 0
                              {loopback, 7},          // a request never made
                              {loopback, 1},          // the answer to request 1
                              {loopback, 1}};         // and again
                return l;
            },
            200);
        const QStringList texts = pinger.pingall({"127.0.0.1", "127.0.0.1", "127.0.0.1"}).result();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0], "999");
        QVERIFY(texts[1] != "999");
        QCOMPARE(texts[2], "999");
        // Each address gets exactly one request; none is sent again after a timeout.
        QCOMPARE(sent.size(), 3u);

        // With nothing queued, receive() only ever times out: sendecho reports iptimedout after
        // the 100 ms wait, and its status maps to the timeout text.
        ScriptedIcmpLayer silent;
        EchoReply reply;
        QCOMPARE(sendecho(silent, "127.0.0.1", reply, 100), iptimedout);
        QCOMPARE(icmpstatustext(static_cast<int>(reply.status)), "Request Timed Out");
    }

    // The echoes are awaited beside the window: the call returns at once, the texts come
    // when the time is up.
    void eventsrunwhilewaiting() {
        // This layer never answers, so the only way the future can finish is the 300 ms wait
        // running out.
        IcmpPinger pinger([] { return std::make_unique<ScriptedIcmpLayer>(); }, 300);
        QFuture<QStringList> texts = pinger.pingall({"127.0.0.1"});
        // pingall returns before the wait is over, so the future is still running here.
        QVERIFY(!texts.isFinished());
        // QTRY_VERIFY keeps the event loop turning while it polls, for up to its default timeout.
        QTRY_VERIFY(texts.isFinished());
        QCOMPARE(texts.result(), QStringList{"999"});
    }

    void nosocket() {
        // A layer that fails to open gives "err" for every address, however many there are.
        IcmpPinger pinger([] {
            auto l = std::make_unique<ScriptedIcmpLayer>();
            l->opens = false;
            return l;
        });
        // Two addresses give two "err" texts, one per entry.
        QCOMPARE(pinger.pingall({"127.0.0.1", "127.0.0.1"}).result(), QStringList({"err", "err"}));
        ScriptedIcmpLayer closed;
        closed.opens = false;
        EchoReply reply;
        // Without an open socket sendecho returns -1 and sends nothing.
        QCOMPARE(sendecho(closed, "127.0.0.1", reply), -1);
        QVERIFY(closed.sent.empty());
    }

    // The progress text comes every ninth row; the last text says how long the list took.
    void progress_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("progress");
        // Fewer than nine rows give no progress text at all.
        QTest::newRow("8") << 8 << QStringList();
        QTest::newRow("9") << 9 << QStringList{"updating server list... record9 of 9"};
        // With 20 rows the texts come at rows 9 and 18 and name the total.
        QTest::newRow("20") << 20
                            << QStringList{"updating server list... record9 of 20",
                                           "updating server list... record18 of 20"};
        // The texts for 120 rows are only counted: 120 / 9 = 13 texts.
        QTest::newRow("120") << 120 << QStringList();
    }
    void progress() {
        QFETCH(int, rows);
        QFETCH(QStringList, progress);
        publishmany(rows);
        // Rows from the other list, so the test also checks that only the music rows are listed.
        publishmany(3, "trivia");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QSignalSpy shown(lobby, &frmmulti::joinstatuschanged);
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // One extra row because row 0 holds the headers.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), rows + 1);
        // Column 0 has no field, and the 11 fields follow it.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->columnCount(), 12);
        QStringList texts;
        for (const QList<QVariant>& s : shown)
            texts << s.at(0).toString();
        QVERIFY(texts.size() >= 2);
        // The first text is always the one shown while the query runs, before any row arrives.
        QCOMPARE(texts.first(), "Executing query...");
        // For 120 rows: the first text, 13 progress texts and the final one, 15 in all.
        if (rows == 120)
            QCOMPARE(texts.size(), 2 + 120 / 9);
        else
            QCOMPARE(texts.mid(1, texts.size() - 2), progress);
        // The final text is a two-digit time of the form hh:mm followed by the elapsed seconds
        // with three decimals.
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d: List updated in \\d+\\.\\d\\d\\d seconds$")
                     .match(texts.last())
                     .hasMatch(),
                 qPrintable(texts.last()));
        // The join tab's label is left showing the final text.
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), texts.last());
        QVERIFY(t->dialogs->texts().isEmpty());
    }

    // Headers as the result names them, "?" in place of the stored ping, "<-NULL->" for
    // a missing value, widths that fit headers and cells.
    void gridcontents() {
        publish("127.0.0.1", 6061, "music", QString(), "a rather long description here");
        // A NULL country is what makes the grid show its missing-value text in column 9.
        admin.execute("UPDATE klmp_servers SET country = NULL");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        QTableWidget* grid = control<QTableWidget>(*lobby, "fgData");
        const QStringList headers = {"ipaddress",   "ipport",     "ipping",  "user",
                                     "description", "quizlength", "current", "max",
                                     "country",     "version",    "password"};
        QCOMPARE(grid->rowCount(), 2);
        // Each width must fit the header with 33 pixels to spare and the cell with 8, measured in
        // the lobby's font.
        for (int i = 1; i <= 11; ++i) {
            QCOMPARE(cell(grid, 0, i), headers[i - 1]);
            const QFontMetrics metrics(lobby->font());
            QVERIFY(grid->columnWidth(i) >= metrics.horizontalAdvance(headers[i - 1]) + 33);
            QVERIFY(grid->columnWidth(i) >= metrics.horizontalAdvance(cell(grid, 1, i)) + 8);
        }
        // Column 0 of the header row stays empty.
        QCOMPARE(cell(grid, 0, 0), QString());
        QCOMPARE(cell(grid, 1, 1), "127.0.0.1");
        QCOMPARE(cell(grid, 1, 2), "6061");
        // The stored ping is never shown; "?" takes its place until the row is pinged.
        QCOMPARE(cell(grid, 1, 3), "?");
        QCOMPARE(cell(grid, 1, 5), "a rather long description here");
        QCOMPARE(cell(grid, 1, 9), "<-NULL->");
        QCOMPARE(cell(grid, 1, 11), "no");
        // Column 4 is left aligned, whatever its content.
        QCOMPARE(grid->item(1, 4)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }

    // Every column of the list is in view, the private one last: at the lobby's own size
    // each keeps the width its header asks for, and a long description gives way (elided)
    // before the others; in a narrower window they all still fit. A cell is one line.
    void columnsinview() {
        // Forty w's make a description wider than its column can be, and a password makes the last
        // column show "yes".
        publish("127.0.0.1", 6061, "music", "secret", QString(40, QLatin1Char('w')));
        // A description with a newline, to check that each cell stays on one line.
        publish("127.0.0.1", 6062, "music", QString(), "two\nlines");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        QTableWidget* grid = control<QTableWidget>(*lobby, "fgData");
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(cell(grid, 0, 11), QStringLiteral("password"));
        QCOMPARE(cell(grid, 1, 11), QStringLiteral("yes"));
        // A cell is one line: a control character shows as a blank.
        QCOMPARE(cell(grid, 2, 5), QStringLiteral("two lines"));
        const QFontMetrics metrics(lobby->font());
        // True when the right edge of the last column is inside the viewport, so nothing needs
        // horizontal scrolling.
        const auto inview = [grid] {
            const int last = grid->columnCount() - 1;
            return grid->columnViewportPosition(last) + grid->columnWidth(last) <=
                   grid->viewport()->width();
        };
        QVERIFY(inview());
        for (int i = 1; i <= 11; ++i)
            QVERIFY(grid->columnWidth(i) >= metrics.horizontalAdvance(cell(grid, 0, i)) + 33);
        // The description column is narrower than its full text, so the text is cut short.
        QVERIFY(grid->columnWidth(5) < metrics.horizontalAdvance(cell(grid, 1, 5)));
        const int wide = grid->viewport()->width();
        // Narrows the lobby to its smallest width; the layout settles after later events, hence
        // the QTRY wait for the viewport to shrink by over 200 pixels.
        lobby->resize(lobby->minimumSizeHint().width(), lobby->height());
        QTRY_VERIFY(grid->viewport()->width() < wide - 200);
        QVERIFY(inview());
        for (int i = 1; i <= 11; ++i)
            QVERIFY(grid->columnWidth(i) > 0);
    }

    // Checking one list unchecks the other; unchecking the checked one keeps the grid.
    void listpair() {
        // Two music rows and one trivia row, so each list can be told apart by its row count.
        publishmany(2);
        publish("127.0.0.1", 7001, "trivia");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // The header plus the two music rows.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 3);
        // chkprivate switches the grid to the trivia rows and unchecks chkPublic.
        QVERIFY(fillsgrids(*lobby, 1, [&] { control<QCheckBox>(*lobby, "chkprivate")->click(); }));
        QVERIFY(!control<QCheckBox>(*lobby, "chkPublic")->isChecked());
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 2);
        QCOMPARE(cell(control<QTableWidget>(*lobby, "fgData"), 1, 2), "7001");
        // No fill is awaited here: unchecking refills nothing, and the grid keeps the trivia rows.
        control<QCheckBox>(*lobby, "chkprivate")->click(); // unchecked: the trivia list stays
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 2);
        // A second trivia row, added after the list was filled, shows only once the list is
        // refreshed.
        publish("127.0.0.1", 7002, "trivia");
        // The list chosen last, refreshed.
        QVERIFY(
            fillsgrids(*lobby, 1, [&] { control<QPushButton>(*lobby, "cmdVernieuwen")->click(); }));
        // The refresh button lists the trivia rows again, now the header plus both.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 3);
        // Back to the music list, which unchecks chkprivate.
        QVERIFY(fillsgrids(*lobby, 1, [&] { control<QCheckBox>(*lobby, "chkPublic")->click(); }));
        QVERIFY(!control<QCheckBox>(*lobby, "chkprivate")->isChecked());
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 3);
        QCOMPARE(cell(control<QTableWidget>(*lobby, "fgData"), 1, 5), "game 1");
        // Leaving and entering the tab lists the music servers again.
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabinfo);
        // With every music row retired, the music list comes back empty.
        admin.execute("UPDATE klmp_servers SET active = '0' WHERE gtype = 'music'");
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // An empty result leaves no header row either, and the label says no servers were found.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 0);
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), "No Klinkor servers found");
    }

    // With the database stalled the list is asked for and the window runs on: its timers
    // tick and keys land; the rows come once the database answers.
    void stalledlist() {
        publishmany(2);
        RelayThread relay;
        // The relay forwards to the test database, so the test can hold that traffic back on
        // demand.
        QVERIFY(relay.listen(static_cast<quint16>(TestDatabase::port()), 0));
        // This lobby talks to the database through the relay's port, not directly.
        auto t = loggedinapp("ann", relay.port());
        frmmulti* lobby = t->app->lobby();
        QVERIFY(!lobby->loggedinuser.isEmpty());
        QSignalSpy filled(lobby, &frmmulti::gridfilled);
        // From here on the database gets nothing until the stall is lifted.
        relay.stall(true);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        // A 5 ms timer: twenty ticks show the event loop ran for about 100 ms while the query was
        // waiting.
        ticker.start(5);
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), "Executing query...");
        QTest::keyClicks(control<QLineEdit>(*lobby, "txthostnaam"), "typed");
        // The typed keys must reach the line edit while the list is still waiting.
        QTRY_VERIFY(ticks >= 20);
        QCOMPARE(control<QLineEdit>(*lobby, "txthostnaam")->text(), QStringLiteral("typed"));
        // No fill happened while the database was stalled.
        QCOMPARE(filled.count(), 0);
        relay.stall(false);
        // Once the traffic flows, exactly one fill arrives, with the two rows and the header.
        QTRY_COMPARE(filled.count(), 1);
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 3);
        QVERIFY(t->dialogs->texts().isEmpty());
    }

    void failingquery() {
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // listquery is the statement behind the list; a column that does not exist makes it fail.
        lobby->listquery = "select nosuchcolumn from klmp_servers";
        // Running the query by hand still ends in a fill, one that empties the grid.
        QVERIFY(fillsgrids(*lobby, 1, [&] { lobby->runquerytogrid(); }));
        // The error goes to lblstatus, not to the join tab's label, and no dialog is shown.
        QCOMPARE(control<QLabel>(*lobby, "lblstatus")->text(),
                 "An error occured during the update.");
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 0);
    }

    // Every listed server pinged at once; only loopback is listed here, and a host name
    // is never looked up.
    void pingcolumn() {
        // Five loopback rows and one whose address is a host name.
        publishmany(5);
        publish("localhost.invalid", 6070);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // Ticking the ping box refills the list and then pings every row.
        QVERIFY(fillsgrids(*lobby, 1, [&] { control<QCheckBox>(*lobby, "chkpingtime")->click(); }));
        QTableWidget* grid = control<QTableWidget>(*lobby, "fgData");
        // Six rows and the header.
        QCOMPARE(grid->rowCount(), 7);
        QTRY_VERIFY(pinged(grid));
        int names = 0;
        for (int j = 1; j <= 6; ++j) {
            if (cell(grid, j, 1) == "localhost.invalid") {
                // The host name is never looked up, so its ping text is "err".
                QCOMPARE(cell(grid, j, 3), "err");
                ++names;
                continue;
            }
            const QString text = cell(grid, j, 3);
            QVERIFY2(QRegularExpression("^\\d+ ms$").match(text).hasMatch(), qPrintable(text));
            // "999 ms" would mean loopback never answered.
            QVERIFY2(text != "999 ms", "loopback did not answer");
        }
        QCOMPARE(names, 1);
        QVERIFY(control<QLabel>(*lobby, "lblstatusjoin")->text().contains(": List updated in "));
    }

    // A row whose host has not refreshed it for three minutes is left out of both lists:
    // its host was killed or lost its network.
    void stalerows() {
        publishmany(3);
        publish("127.0.0.1", 7001, "trivia");
        publish("127.0.0.1", 7002, "trivia");
        // 181 seconds is just past the three-minute limit, so port 6001 and port 7001 drop out.
        admin.execute("UPDATE klmp_servers SET lastseen = now() - interval 181 second WHERE "
                      "IPport in ('6001', '7001')");
        // 170 seconds is still inside the limit, so port 6002 stays.
        admin.execute("UPDATE klmp_servers SET lastseen = now() - interval 170 second WHERE "
                      "IPport = '6002'");
        QCOMPARE(admin.error().number, 0);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        QTableWidget* grid = control<QTableWidget>(*lobby, "fgData");
        // The header plus ports 6002 and 6003.
        QCOMPARE(grid->rowCount(), 3);
        QStringList ports;
        for (int j = 1; j < grid->rowCount(); ++j)
            ports << cell(grid, j, 2);
        ports.sort();
        QCOMPARE(ports, QStringList({"6002", "6003"}));
        // In the trivia list only port 7002 is left.
        QVERIFY(fillsgrids(*lobby, 1, [&] { control<QCheckBox>(*lobby, "chkprivate")->click(); }));
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(cell(grid, 1, 2), "7002");
    }

    // The host of an Internet game refreshes its row every minute, with the database's
    // clock, while it is published; "Stop server" ends that.
    void hostrefreshesrow() {
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(hostinternet(*t, freeport()));
        // Hosting publishes a running row whose lastseen is within ten seconds of the database
        // clock.
        QTRY_COMPARE(scalar("select count(*) from klmp_servers where active = '1' and lastseen >= "
                            "now() - interval 10 second"),
                     "1");
        // Moves lastseen 150 seconds back, so a later refresh shows as a fresh value again.
        const auto setback = [&] {
            admin.execute("UPDATE klmp_servers SET lastseen = now() - interval 150 second");
            QCOMPARE(admin.error().number, 0);
        };
        // Hosting took a moment of the clock: the first refresh comes within the minute.
        setback();
        // t->clock is the app's test clock: advancing it by one interval makes the seen timer
        // refresh the row.
        t->clock->advance(frmmulti::serverseenms);
        QTRY_COMPARE(scalar("select lastseen >= now() - interval 10 second from klmp_servers"),
                     "1");
        setback();
        // 300 ms short of a full interval after the last refresh, the row is still stale.
        t->clock->advance(frmmulti::serverseenms - 300);
        QTRY_COMPARE(scalar("select lastseen < now() - interval 100 second from klmp_servers"),
                     "1");
        // The last 300 ms complete the interval, and the row is refreshed again.
        t->clock->advance(300);
        QTRY_COMPARE(scalar("select lastseen >= now() - interval 10 second from klmp_servers"),
                     "1");

        // Stopping turns the timer off at once.
        lobby->cmdStophost_Click();
        QVERIFY(!lobby->hosting().seentimer().enabled());
        setback();
        // Two whole intervals later the row is retired ('0') and its lastseen was never refreshed.
        t->clock->advance(2 * frmmulti::serverseenms);
        QTRY_COMPARE(scalar("select concat(active, ' ', lastseen < now() - interval 100 second) "
                            "from klmp_servers"),
                     "0 1");
    }

    // Every way a host ends takes its game out of the lists at once, as "Stop server" does.
    void hostendretires_data() {
        QTest::addColumn<QString>("how");
        // Each row names one way to end the host: lobby Exit, the login tab's Exit, terminate from
        // outside, or closing the game window.
        QTest::newRow("lobby Exit") << "exit";
        QTest::newRow("Exit of the login tab") << "exit8";
        QTest::newRow("asked from outside") << "terminate";
        QTest::newRow("game window closed") << "window";
    }
    void hostendretires() {
        QFETCH(QString, how);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // The game window is kept, so the "window" case can close it by its own menu.
        Form1* window = hostinternet(*t, freeport());
        QVERIFY(window);
        QTRY_COMPARE(scalar("select count(*) from klmp_servers where active = '1'"), "1");
        // Each case ends the host in its own way; all of them must retire the row, stop the game
        // server and stop the seen timer.
        if (how == "exit")
            lobby->Command10_Click();
        else if (how == "exit8")
            lobby->Command8_Click();
        else if (how == "terminate")
            t->app->terminate();
        else
            window->mnuExit_Click();
        QTRY_COMPARE(scalar("select count(*) from klmp_servers where active = '1'"), "0");
        QVERIFY(!lobby->gameserver().listening());
        QVERIFY(!lobby->hosting().seentimer().enabled());
        // Only closing the game window leaves the program running.
        QCOMPARE(t->ended, how != "window");
    }

    // curPlayers counts the players who are there: one whose program is killed in the
    // middle of a game leaves the count, and is counted again when back.
    void curplayersfollowsleaving() {
        auto t = loggedin();
        // The same port is used by the host and by each peer that joins it.
        const quint16 port = freeport();
        QVERIFY(hostinternet(*t, port));
        GameServer& server = t->app->lobby()->gameserver();
        const QString players = "select curPlayers from klmp_servers where active = '1'";
        // The host counts as the first player.
        QTRY_COMPARE(scalar(players), "1");
        auto bob = std::make_unique<Peer>(port);
        // join returns the player number given out, 1 for the first peer.
        QCOMPARE(bob->join("bob"), 1);
        QTRY_COMPARE(scalar(players), "2");
        Peer cas(port);
        QCOMPARE(cas.join("cas"), 2);
        QTRY_COMPARE(scalar(players), "3");
        // The game is running when bob's connection is cut, so the cut counts as leaving a game in
        // progress.
        server.begingame();
        bob->socket.abort();
        bob.reset();
        // The server marks player 1 as away rather than removing it.
        QTRY_VERIFY(server.away(1));
        QTRY_COMPARE(scalar(players), "2");
        Peer back(port);
        // A new connection under bob's name gets player number 1 again and is no longer away.
        QCOMPARE(back.join("bob"), 1);
        QTRY_VERIFY(!server.away(1));
        QTRY_COMPARE(scalar(players), "3");
    }

    void pick() {
        // A private row, so picking it fills the password field with "yes".
        publish("127.0.0.1", 6061, "music", "Secret");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        control<QLineEdit>(*lobby, "txthostnaam")->setText("typed");
        // manualaddress is set by hand, to see that picking a row sets it to "no".
        lobby->manualaddress = "yes";
        // Any column of the row will do; here column 4.
        control<QTableWidget>(*lobby, "fgData")->setCurrentCell(1, 4);
        lobby->fgData_Click();
        QCOMPARE(control<QLineEdit>(*lobby, "txthostnaam")->text(), "127.0.0.1");
        QCOMPARE(control<QLineEdit>(*lobby, "txthostport")->text(), "6061");
        QCOMPARE(control<QLineEdit>(*lobby, "txtmetpaswoord")->text(), "yes");
        // Picking a row marks the address as taken from the list.
        QCOMPARE(lobby->manualaddress, "no");
        QVERIFY(control<QPushButton>(*lobby, "Command1")->isEnabled());
        // The header row is no server.
        control<QLineEdit>(*lobby, "txthostnaam")->setText("x");
        // A click on the header row changes nothing in the fields.
        control<QTableWidget>(*lobby, "fgData")->setCurrentCell(0, 1);
        lobby->fgData_Click();
        QCOMPARE(control<QLineEdit>(*lobby, "txthostnaam")->text(), "x");
    }

    // A typed address of a running game, of either kind, listed or not, must be picked
    // from the list.
    void typedaddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("gametype");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("retire");
        // The address of a running music row, typed exactly as listed.
        QTest::newRow("as listed") << "127.0.0.1"
                                   << "music" << true << "";
        // A trailing blank still matches the row.
        QTest::newRow("trailing blank") << "127.0.0.1 "
                                        << "music" << true << "";
        // A row of the other list still counts as an existing server.
        QTest::newRow("other list") << "127.0.0.1"
                                    << "trivia" << true << "";
        // A retired row does not count.
        QTest::newRow("retired") << "127.0.0.1"
                                 << "music" << false << "active = '0'";
        // A row not refreshed for 181 seconds does not count either.
        QTest::newRow("not refreshed")
            << "127.0.0.1"
            << "music" << false << "lastseen = now() - interval 181 second";
    }
    void typedaddress() {
        QFETCH(QString, typed);
        QFETCH(QString, gametype);
        QFETCH(bool, active);
        QFETCH(QString, retire);
        // Something listening at the port, so a join the lobby lets through has a server to
        // connect to.
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        // Private, so a join that were treated as a pick from the list would bring up a password
        // box.
        publish("127.0.0.1", game.serverPort(), gametype, "Secret");
        // The update applies to every row, which here is the single published one.
        if (!retire.isEmpty())
            admin.execute("UPDATE klmp_servers SET " + retire);
        QCOMPARE(admin.error().number, 0);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        QTest::keyClicks(control<QLineEdit>(*lobby, "txthostnaam"), typed);
        control<QLineEdit>(*lobby, "txthostport")->setText(QString::number(game.serverPort()));
        // Command1 is the join button: with a running row at that address it refuses with a
        // message and starts no client.
        lobby->Command1_Click();
        if (active) {
            QCOMPARE(t->dialogs->texts(),
                     QStringList{"This server exists, select it from the list"});
            QVERIFY(!lobby->gameclient().active());
        } else {
            // A row that is not running is ignored entirely: no message, no password box, and the
            // client starts.
            QVERIFY(t->dialogs->texts().isEmpty());
            QVERIFY(lobby->gameclient().active());
        }
    }

    // A private game takes its exact password, of its running row only.
    void privatepassword_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("joins");
        // Only the exact password joins.
        QTest::newRow("exact") << "Secret" << true;
        QTest::newRow("lower") << "secret" << false;
        QTest::newRow("upper") << "SECRET" << false;
        QTest::newRow("trailing blanks") << "Secret   " << false;
        QTest::newRow("accent") << "Secrét" << false;
        QTest::newRow("injection") << "' or '1'='1" << false;
        QTest::newRow("backslash") << "Secret\\" << false;
        QTest::newRow("old password") << "Old" << false;
        // 300 characters, a length well beyond the stored password.
        QTest::newRow("too long") << QString(300, 'S') << false;
    }
    void privatepassword() {
        QFETCH(QString, typed);
        QFETCH(bool, joins);
        // The game server that a successful join connects to.
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        const QString port = QString::number(game.serverPort());
        // The first hosting, with "Old", is retired before hosting again with "Secret" at the same
        // address and port.
        publish("127.0.0.1", game.serverPort(), "music", "Old");
        // The host hosts again with a new password: the old row is retired.
        admin.execute(retireserverstatement(ann, "127.0.0.1", port));
        // The retired row stays in the table, so the password check must use the running row only.
        publish("127.0.0.1", game.serverPort(), "music", "Secret");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // Only the running row is listed: the header plus one.
        QCOMPARE(control<QTableWidget>(*lobby, "fgData")->rowCount(), 2);
        control<QTableWidget>(*lobby, "fgData")->setCurrentCell(1, 1);
        lobby->fgData_Click();
        // The scripted answer the password box will return.
        t->dialogs->inputanswers.push_back(typed);
        lobby->Command1_Click();
        // The password box always comes first.
        QCOMPARE(t->dialogs->shown.front().title, "Private game");
        QCOMPARE(t->dialogs->shown.front().text, "Fill in password:");
        // A join shows nothing more than the box, starts the client and disables the host tab.
        if (joins) {
            QCOMPARE(t->dialogs->texts().size(), 1);
            QVERIFY(lobby->gameclient().active());
            QVERIFY(!control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        } else {
            // A wrong password ends with "incorrect password", starts no client and leaves the
            // host tab usable.
            QCOMPARE(t->dialogs->texts().last(), "incorrect password");
            QVERIFY(!lobby->gameclient().active());
            QVERIFY(control<QTabWidget>(*lobby, "SSTab1")->isTabEnabled(frmmulti::tabhost));
        }
    }

    // A public row picked, its port then changed to a private game's: still asked.
    void portchangedafterpick() {
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        // A public music row, and below it a private trivia row listening at the test server's
        // port.
        publish("127.0.0.1", 6061);
        // This is the port the join will actually go to.
        publish("127.0.0.1", game.serverPort(), "trivia", "Secret");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        control<QTableWidget>(*lobby, "fgData")->setCurrentCell(1, 1);
        lobby->fgData_Click();
        // The picked row was public, so the password field says "no".
        QCOMPARE(control<QLineEdit>(*lobby, "txtmetpaswoord")->text(), "no");
        // After the pick only the port changes, to the private game's.
        control<QLineEdit>(*lobby, "txthostport")->setText(QString::number(game.serverPort()));
        lobby->Command1_Click(); // cancelled password box
        // The box was still shown, from the port typed after the pick; with no scripted answer it
        // is cancelled and no other text follows.
        QCOMPARE(t->dialogs->texts(), QStringList{"Fill in password:"});
        QVERIFY(!lobby->gameclient().active());
    }

    void addressoption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        // The command line that hosts an Internet music game; PLAYLIST is replaced by a real file
        // in the test.
        const QStringList host = {"--login",    "ann",      "--host",    "music",
                                  "--playlist", "PLAYLIST", "--internet"};
        // A dotted loopback address is kept as given.
        QTest::newRow("loopback") << (host + QStringList{"--address", "127.0.0.1"}) << "127.0.0.1"
                                  << true;
        QTest::newRow("none") << host << QString() << true;
        // --address is refused without --host.
        QTest::newRow("without host")
            << QStringList{"--login", "ann", "--address", "127.0.0.1"} << QString() << false;
        // Twenty-one characters is too long for an address.
        QTest::newRow("too long") << (host + QStringList{"--address", QString(21, '1')})
                                  << QString() << false;
        // An address containing a blank is refused.
        QTest::newRow("blank") << (host + QStringList{"--address", "127.0.0.1 x"}) << QString()
                               << false;
        // A quote in the address is refused.
        QTest::newRow("quote") << (host + QStringList{"--address", "1'"}) << QString() << false;
    }
    void addressoption() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QTemporaryDir folder;
        // The playlist must exist as a file for parse to accept the host options.
        const QString playlist = folder.filePath("list.m3u");
        // Just the M3U header line, with no tracks.
        writefile(playlist, "#EXTM3U\r\n");
        // The placeholder is replaced by the file's real path.
        arguments.replaceInStrings("PLAYLIST", playlist);
        AppConfig config;
        QProcessEnvironment env;
        env.insert("KLINKOR_PASSWORD", "pw");
        // parse returns an error text, empty when the arguments are accepted; the password comes
        // from the environment, not from the arguments.
        const QString error = AppConfig::parse(arguments, env, config);
        QVERIFY2(error.isEmpty() == accepted, qPrintable(error));
        if (accepted)
            QCOMPARE(config.script.address, address);
    }

    // Two games hosted for the Internet with --address 127.0.0.1 by two programs of their
    // own show in a third copy's list with their ping times; one is joined from the list.
    // A private game hosted anew with another password takes only the new one.
    void hostedgamesinlist() {
        // bob hosts the second game and cas joins from the list, so both must be users.
        adduser(2, "bob", "Belgium");
        adduser(3, "cas", "Belgium");
        QTemporaryDir root;
        // One playlist for both hosting programs.
        const QString playlist = makeplaylist(root.filePath("music"), 6, 320000);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KLINKOR_PASSWORD", "pw");
        // Each hosting program gets its own free port.
        const quint16 ports[] = {freeport(), freeport()};
        // A separate program per host, kept so it can be restarted with other options and
        // terminated at the end.
        std::unique_ptr<QProcess> hosts[2];
        // Hosts as the program, until its game's row is in the list.
        const auto host = [&](int i, const QString& password) {
            // Each host gets a folder of its own, so the two programs keep apart.
            const QString folder = root.filePath(QStringLiteral("host%1").arg(i));
            // The same host options that addressoption accepts, plus the test database and the
            // port.
            QStringList arguments = {"--folder",   folder,
                                     "--dbhost",   TestDatabase::host(),
                                     "--dbport",   QString::number(TestDatabase::port()),
                                     "--login",    i == 0 ? "ann" : "bob",
                                     "--host",     "music",
                                     "--playlist", playlist,
                                     "--port",     QString::number(ports[i]),
                                     "--internet", "--address",
                                     "127.0.0.1"};
            // Only a private game passes --server-password.
            if (!password.isEmpty())
                arguments << "--server-password" << password;
            // Hosting anew ends the earlier program first, waiting up to 10 seconds for it to
            // finish.
            if (hosts[i]) {
                hosts[i]->terminate();
                hosts[i]->waitForFinished(10000);
            }
            hosts[i] = std::make_unique<QProcess>();
            hosts[i]->setProcessEnvironment(env);
            hosts[i]->start(KLINKORBIN, arguments);
            // The host counts as ready once exactly one running row has its port and the expected
            // password, NULL for a public game.
            const QString published =
                QString("SELECT count(*) FROM klmp_servers WHERE active = "
                        "'1' AND IPport = '%1' AND serverpassword %2")
                    .arg(ports[i])
                    .arg(password.isEmpty() ? "IS NULL" : "= " + sqltext(password));
            // Waits up to 20 seconds for the row, while the new program starts and publishes it.
            return QTest::qWaitFor([&] { return scalar(published) == "1"; }, 20000);
        };
        QVERIFY(host(0, QString()));
        QVERIFY(host(1, QString()));
        // Both games are published from 127.0.0.1.
        QCOMPARE(scalar("SELECT count(*) FROM klmp_servers WHERE active = '1' AND "
                        "IPaddress = '127.0.0.1'"),
                 "2");
        // A third copy, run inside the test, that lists and joins the games.
        auto cas = loggedin("cas");
        frmmulti* lobby = cas->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // Ticking the ping box makes both rows show ping times.
        QVERIFY(fillsgrids(*lobby, 1, [&] { control<QCheckBox>(*lobby, "chkpingtime")->click(); }));
        QTableWidget* grid = control<QTableWidget>(*lobby, "fgData");
        QCOMPARE(grid->rowCount(), 3);
        // Both rows must show a time other than 999 ms, proof that each echo was answered.
        QTRY_VERIFY(pinged(grid));
        for (int j = 1; j <= 2; ++j) {
            QCOMPARE(cell(grid, j, 1), "127.0.0.1");
            QVERIFY2(QRegularExpression("^\\d+ ms$").match(cell(grid, j, 3)).hasMatch() &&
                         cell(grid, j, 3) != "999 ms",
                     qPrintable(cell(grid, j, 3)));
        }
        // Row 2 is picked; either game may be listed second.
        grid->setCurrentCell(2, 1);
        lobby->fgData_Click();
        lobby->Command1_Click();
        QVERIFY(cas->dialogs->texts().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return lobby->gameclient().connected(); }, 10000));
        // The port filled in by the pick says which game was joined.
        const quint16 joined =
            static_cast<quint16>(control<QLineEdit>(*lobby, "txthostport")->text().toInt());
        QVERIFY(joined == ports[0] || joined == ports[1]);

        // bob hosts again, privately, first with one password, then with another.
        QVERIFY(host(1, "Secret"));
        QVERIFY(host(1, "Neu"));
        // A second lobby, so the list is read fresh after the new hosting.
        auto dan = loggedin("cas");
        frmmulti* other = dan->app->lobby();
        QVERIFY(fillsgrids(*other, 1, [&] {
            control<QTabWidget>(*other, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        // Stays 0 when no row has bob's port, which the check below fails on.
        int row = 0;
        for (int j = 1; j < control<QTableWidget>(*other, "fgData")->rowCount(); ++j)
            if (cell(control<QTableWidget>(*other, "fgData"), j, 2) == QString::number(ports[1]))
                row = j;
        QVERIFY(row > 0);
        // bob's row shows as private.
        QCOMPARE(cell(control<QTableWidget>(*other, "fgData"), row, 11), "yes");
        // Tries the old password first and then the new one.
        for (const char* typed : {"Secret", "Neu"}) {
            control<QTableWidget>(*other, "fgData")->setCurrentCell(row, 1);
            other->fgData_Click();
            // Cleared before each try, so after the last try only that try's dialogs remain.
            dan->dialogs->clear();
            dan->dialogs->inputanswers.push_back(typed);
            other->Command1_Click();
            // The old password is refused.
            if (QLatin1String(typed) == QLatin1String("Secret"))
                QCOMPARE(dan->dialogs->texts().last(), "incorrect password");
        }
        // The new password joined: only its password box was shown, with no error after it.
        QCOMPARE(dan->dialogs->texts(), QStringList{"Fill in password:"});
        QVERIFY(QTest::qWaitFor([&] { return other->gameclient().connected(); }, 10000));
        // Both hosting programs must end within 10 seconds.
        for (auto& p : hosts) {
            p->terminate();
            QVERIFY(p->waitForFinished(10000));
        }
    }

    // Joining loads the advertisements; rows after the 21st are counted, not stored.
    void advertisements() {
        // Twenty-five banners: odd numbers for 'ALL', even ones for Belgium, ann's country.
        admin.execute("INSERT INTO klmp_reclame (locatie, url, reclametype, country) SELECT "
                      "concat('ad', seq, '.jpg'), concat('http://ads.test/', seq), 'banner', "
                      "IF(seq % 2, 'ALL', 'Belgium') FROM seq_1_to_25");
        // One more row, for the Netherlands, which a Belgian user should not get.
        admin.execute("INSERT INTO klmp_reclame (locatie, url, country) VALUES ('nl.jpg', "
                      "'http://nl.test/', 'Netherlands')");
        // A server to join, typed in by hand because it is not listed.
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 1, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
        }));
        control<QLineEdit>(*lobby, "txthostnaam")->setText("127.0.0.1");
        control<QLineEdit>(*lobby, "txthostport")->setText(QString::number(game.serverPort()));
        // Joining loads the advertisements.
        lobby->Command1_Click();
        QVERIFY(lobby->gameclient().active());
        // 25 counts the 'ALL' and Belgium rows; the Netherlands row is not counted.
        QCOMPARE(lobby->adcount, 25);
        // Index 0 plus 21 stored locations; the other four rows are counted but not kept.
        QCOMPARE(lobby->adlocations.size(), 22);
        // The stored entries start at index 1.
        QStringList stored = lobby->adlocations.mid(1);
        stored.sort();
        // None of them is the Netherlands row, and none has an empty location or an empty URL.
        QVERIFY(!stored.contains("nl.jpg"));
        QVERIFY(!stored.contains(QString()));
        QCOMPARE(lobby->adurls.mid(1).count(QString()), 0);
    }
};

// Runs every private slot as a test, calling initTestCase once first and init before each test.
QTEST_MAIN(TestDirectory)
#include "tst_directory.moc"
