/*
 * Tests the lobby window's two trivia tabs end to end against a real test database: the tab for
 * sending in a new question, and the high-score tab with its bank counts and two ranking grids.
 * Each test starts from a database that init has reset. It seeds users and questions through the
 * admin connection, logs in a test app and drives widgets by object name. It then checks the
 * dialog texts shown, the rows written to klmp_triviaposts and the state the widgets are left in.
 * lastquestion carries question numbers across addquestions calls within one test, and init sets
 * it back to 0.
 */
#include "core/sqlquote.h"
#include "testsupport.h"
#include "ui/lobby/frmmulti.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Compared verbatim with dialog text, so it must match the window's wording letter for letter.
const QString fillin = QStringLiteral("fill in all answer fiels you have selected");

// Every row of a grid, header row included, as its cells after the fixed column joined
// by ",".
QStringList gridrows(const QTableWidget* grid) {
    // Column 0 is skipped here, so its width is checked apart in rankings; a cell with no item
    // becomes an empty string, so a row of three empty cells reads ",,".
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* item = grid->item(r, c);
            cells << (item ? item->text() : QString());
        }
        rows << cells.join(QLatin1Char(','));
    }
    return rows;
}

// Each U+1F600 lies outside the BMP and takes two UTF-16 units, so smileys(n) has length 2n but n
// characters; the post and refused rows use it to show that the limits count characters, with
// exactly triviaanswermax smileys accepted and one more refused.
QString smileys(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUcs4(U"\U0001F600");
    return text;
}

// The answer boxes that are shown while the tab is.
int visibleboxes(const frmmulti* lobby) {
    // isHidden rather than isVisible, so the count does not depend on the tab or window being
    // shown; answerboxes relies on this to count before selecting the tab.
    int visible = 0;
    for (int i = 0; i < frmmulti::triviaanswerboxes; ++i)
        visible += control<QLineEdit>(*lobby, QStringLiteral("txtpostanswers%1").arg(i))->isHidden()
                       ? 0
                       : 1;
    return visible;
}

// Reads every box, hidden ones too, so tests can see that texts in hidden boxes are kept or
// cleared.
QStringList boxtexts(const frmmulti* lobby) {
    QStringList texts;
    for (int i = 0; i < frmmulti::triviaanswerboxes; ++i)
        texts << control<QLineEdit>(*lobby, QStringLiteral("txtpostanswers%1").arg(i))->text();
    return texts;
}

// The question, n answers chosen, and a text in each of the first boxes (more boxes than
// n leave texts in hidden ones).
void fill(frmmulti* lobby, const QString& question, int n, const QStringList& boxes) {
    control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabexpanddb);
    // Items run "1" to "12", so index n - 1 picks n answers.
    control<QComboBox>(*lobby, "Combo1")->setCurrentIndex(n - 1);
    control<QLineEdit>(*lobby, "txtpostquestion")->setText(question);
    // Only the given boxes are written; any others keep what they held.
    for (int i = 0; i < boxes.size(); ++i)
        control<QLineEdit>(*lobby, QStringLiteral("txtpostanswers%1").arg(i))->setText(boxes.at(i));
}

} // namespace

// initTestCase opens the admin connection once, and every test slot shares it; each slot gets its
// own logged-in app from loggedin.
class TestTriviaTabs : public QObject {
    Q_OBJECT

    DbConnection admin;
    // Highest questionnr inserted so far in the current test; addquestions numbers on from it.
    int lastquestion = 0;

    QString scalar(const QString& query) { return TestDatabase::scalar(admin, query); }

    void adduser(int id, const QString& name, const QString& country) {
        // Name and country go through sqltext, so a name such as d'Art is quoted; QVERIFY2 in a
        // void helper only leaves the helper, and the failure is still recorded for the test.
        admin.execute(QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                     "user_from) VALUES (%1, ")
                          .arg(id) +
                      sqltext(name) + ", md5('pw'), " + sqltext(country) + ")");
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    // count questions of the bank by poster, with fastest as their record holder.
    void addquestions(int count, const QString& poster, const QString& fastest) {
        // Zero or fewer questions inserts nothing and leaves lastquestion as it is.
        if (count < 1)
            return;
        // seq_1_to_N is the MariaDB sequence table giving 1..N; with lastquestion 3 and count 2 it
        // inserts numbers 4 and 5 as "question 1" and "question 2".
        admin.execute(QStringLiteral("INSERT INTO klmp_trivia (questionnr, question, poster, "
                                     "fastest) SELECT %1 + seq, concat('question ', seq), ")
                          .arg(lastquestion) +
                      sqltext(poster) + ", " + sqltext(fastest) +
                      QStringLiteral(" FROM seq_1_to_%1").arg(count));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
        lastquestion += count;
    }
    // The submitted rows: question, aantal, poster, answ1..answ15 and fastest, NULL as
    // "<NULL>".
    QList<QStringList> posts() {
        QList<QStringList> rows;
        auto rs =
            admin.execute("SELECT question, aantal, poster, answ1, answ2, answ3, answ4, "
                          "answ5, answ6, answ7, answ8, answ9, answ10, answ11, answ12, "
                          "answ13, answ14, answ15, fastest FROM klmp_triviaposts ORDER BY id");
        // QVERIFY2 returns void, which posts cannot; the immediately called lambda records the
        // failure and returns only from itself, and the next check then returns an empty list.
        [&] { QVERIFY2(rs, qPrintable(admin.error().description)); }();
        if (!rs)
            return rows;
        for (rs->movefirst(); !rs->eof(); rs->movenext()) {
            QStringList row;
            for (int i = 0; i < rs->fieldcount(); ++i)
                row << (rs->field(i).isnull() ? QStringLiteral("<NULL>") : rs->field(i).text());
            rows << row;
        }
        return rows;
    }

    std::unique_ptr<TestApp> loggedin(const QString& name = "ann") {
        auto t = loggedinapp(name);
        // Same lambda as in posts: a failed login is recorded, yet the app is still returned.
        [&] { QVERIFY(!t->app->lobby()->loggedinuser.isEmpty()); }();
        return t;
    }

  private slots:
    void initTestCase() { QVERIFY(TestDatabase::connectadmin(admin)); }
    void init() {
        // Every test starts with one user, id 1, from Belgium, and question numbers from 1.
        TestDatabase::reset(admin);
        lastquestion = 0;
        adduser(1, "ann", "Belgium");
    }

    // "1" to "12" and nothing typed; exactly the first n boxes are shown.
    void answerboxes_data() {
        // The expected combo and box state is checked before and after picking n.
        QTest::addColumn<int>("n");
        for (int n : {1, 2, 7, 12})
            QTest::addRow("%d", n) << n;
    }
    void answerboxes() {
        QFETCH(int, n);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // The combo accepts no typed count, only its twelve items.
        QVERIFY(!control<QComboBox>(*lobby, "Combo1")->isEditable());
        QCOMPARE(control<QComboBox>(*lobby, "Combo1")->count(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(control<QComboBox>(*lobby, "Combo1")->itemText(i), QString::number(i + 1));
        QCOMPARE(control<QComboBox>(*lobby, "Combo1")->currentText(), "1");
        // Before the tab is selected, only the first box is not hidden.
        QCOMPARE(visibleboxes(lobby), 1);
        // The tab is selected first because isVisible below is true only when the parent tab is
        // shown.
        control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabexpanddb);
        control<QComboBox>(*lobby, "Combo1")->setCurrentIndex(n - 1);
        QCOMPARE(visibleboxes(lobby), n);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(
                control<QLineEdit>(*lobby, QStringLiteral("txtpostanswers%1").arg(i))->isVisible(),
                i < n);
        // Going back to one answer hides the other boxes again.
        control<QComboBox>(*lobby, "Combo1")->setCurrentIndex(0);
        QCOMPARE(visibleboxes(lobby), 1);
    }

    // What is typed is stored exactly; the box shows the statement first, then the thanks;
    // then one empty box is left.
    void post_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("statement"); // empty where too long to write out here
        // The expected statements show the quoting: an apostrophe becomes \' and a backslash \\,
        // so C:\temp\? is sent as C:\\temp\\?; only answ1 to answn are listed and fastest is
        // always 'nobody'.
        QTest::newRow("two answers")
            << "ann"
            << "Capital of France?" << 2 << QStringList{"Paris", "paris"}
            << "INSERT INTO klmp_triviaposts (question,aantal,poster,answ1,answ2,fastest) "
               "VALUES('Capital of France?',2,'ann','Paris','paris','nobody');";
        QTest::newRow("apostrophe and backslash")
            << "ann"
            << R"(Who's at C:\temp\?)" << 3 << QStringList{"O'Brien", R"(a\b)", R"(\')"}
            << R"(INSERT INTO klmp_triviaposts (question,aantal,poster,answ1,answ2,answ3,fastest) )"
               R"(VALUES('Who\'s at C:\\temp\\?',3,'ann','O\'Brien','a\\b','\\\'','nobody');)";
        QTest::newRow("name with apostrophe")
            << "d'Art"
            << "Q?" << 1 << QStringList{"A"}
            << R"(INSERT INTO klmp_triviaposts (question,aantal,poster,answ1,fastest) )"
               R"(VALUES('Q?',1,'d\'Art','A','nobody');)";
        // The whole text, statement and comment marker included, stays inside one quoted value.
        QTest::newRow("statement in the text")
            << "ann"
            << "x'); DROP TABLE klmp_triviaposts; -- " << 1 << QStringList{"y"}
            << R"(INSERT INTO klmp_triviaposts (question,aantal,poster,answ1,fastest) )"
               R"(VALUES('x\'); DROP TABLE klmp_triviaposts; -- ',1,'ann','y','nobody');)";
        // With one answer chosen, the texts typed into boxes 2 and 3 appear neither in the
        // statement nor in the row.
        QTest::newRow("hidden boxes not sent")
            << "ann"
            << "One?" << 1 << QStringList{"one", "two", "three"}
            << "INSERT INTO klmp_triviaposts (question,aantal,poster,answ1,fastest) "
               "VALUES('One?',1,'ann','one','nobody');";
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << QStringLiteral("answer %1").arg(i);
        QTest::newRow("twelve answers") << "ann"
                                        << "Twelve?" << 12 << twelve << QString();
        // Texts of exactly the maximum lengths are accepted, the answers once in ASCII and once in
        // smileys.
        QTest::newRow("longest texts") << "ann" << QString(frmmulti::triviaquestionmax, 'q') << 2
                                       << QStringList{QString(frmmulti::triviaanswermax, 'a'),
                                                      smileys(frmmulti::triviaanswermax)}
                                       << QString();
    }
    void post() {
        QFETCH(QString, user);
        QFETCH(QString, question);
        QFETCH(int, n);
        QFETCH(QStringList, boxes);
        QFETCH(QString, statement);
        // A user other than the default one is added with id 2 before logging in.
        if (user != "ann")
            adduser(2, user, "France");
        auto t = loggedin(user);
        frmmulti* lobby = t->app->lobby();
        fill(lobby, question, n, boxes);
        control<QPushButton>(*lobby, "cmdPostQuestion")->click();

        // A successful post shows two dialogs: the statement sent, then the thanks.
        const QStringList texts = t->dialogs->texts();
        QCOMPARE(texts.size(), 2);
        if (!statement.isEmpty())
            QCOMPARE(texts[0], statement);
        // Checked for every row, including those whose full statement is left empty.
        QVERIFY(texts[0].startsWith("INSERT INTO klmp_triviaposts (question,aantal,poster,answ1"));
        QCOMPARE(texts[1], "Thank you!\r\n\r\nA new question by " + user +
                               " was added to the list to be checked,\r\nyou will be informed by "
                               "a system message");

        const QList<QStringList> rows = posts();
        QCOMPARE(rows.size(), 1);
        // aantal is read back as text, unused answer columns are NULL and fastest is 'nobody'.
        QStringList expected = {question, QString::number(n), user};
        for (int i = 0; i < 15; ++i)
            expected << (i < n ? boxes.at(i) : QStringLiteral("<NULL>"));
        expected << "nobody";
        QCOMPARE(rows[0], expected);

        // After success the form is cleared: question empty, all boxes empty including hidden
        // ones, one answer chosen and one box shown.
        QCOMPARE(control<QLineEdit>(*lobby, "txtpostquestion")->text(), QString());
        QCOMPARE(boxtexts(lobby), QStringList(12, QString()));
        QCOMPARE(control<QComboBox>(*lobby, "Combo1")->currentText(), "1");
        QCOMPARE(visibleboxes(lobby), 1);
    }

    // Nothing is sent, and every box keeps its text to be mended.
    void refused_data() {
        // An empty question is refused with no dialog at all; an empty chosen answer gives fillin
        // even when an earlier answer is also too long, as in "empty before too long".
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("empty question") << QString() << 2 << QStringList{"a", "b"} << QStringList();
        QTest::newRow("third answer empty")
            << "Q?" << 3 << QStringList{"a", "b", ""} << QStringList{fillin};
        QTest::newRow("only answer empty") << "Q?" << 1 << QStringList{""} << QStringList{fillin};
        QTest::newRow("empty before too long")
            << "Q?" << 2 << QStringList{QString(300, 'x'), ""} << QStringList{fillin};
        QTest::newRow("question too long")
            << QString(frmmulti::triviaquestionmax + 1, 'q') << 1 << QStringList{"a"}
            << QStringList{"The question is too long: at most 1000 characters, please shorten it"};
        QTest::newRow("answer too long")
            << "Q?" << 2 << QStringList{"a", QString(frmmulti::triviaanswermax + 1, 'x')}
            << QStringList{"Answer 2 is too long: at most 255 characters, please shorten it"};
        QTest::newRow("answer too long in smileys")
            << "Q?" << 1 << QStringList{smileys(frmmulti::triviaanswermax + 1)}
            << QStringList{"Answer 1 is too long: at most 255 characters, please shorten it"};
        QTest::newRow("separator in question")
            << "A|B?" << 1 << QStringList{"a"}
            << QStringList{"The question cannot contain the character |"};
        QTest::newRow("separator in answer")
            << "Q?" << 3 << QStringList{"a", "b", "c|d"}
            << QStringList{"Answer 3 cannot contain the character |"};
    }
    void refused() {
        QFETCH(QString, question);
        QFETCH(int, n);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, messages);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        fill(lobby, question, n, boxes);
        // Taken before the click so that every box, hidden or not, can be compared afterwards.
        const QStringList typed = boxtexts(lobby);
        control<QPushButton>(*lobby, "cmdPostQuestion")->click();
        QCOMPARE(t->dialogs->texts(), messages);
        QCOMPARE(posts().size(), 0);
        QCOMPARE(control<QLineEdit>(*lobby, "txtpostquestion")->text(), question);
        QCOMPARE(boxtexts(lobby), typed);
        // The chosen count and the boxes shown stay as they were, so the user can mend and send
        // again.
        QCOMPARE(control<QComboBox>(*lobby, "Combo1")->currentText(), QString::number(n));
        QCOMPARE(visibleboxes(lobby), n);
    }

    // A submission the database does not take: its error is shown, no thanks, and what
    // was typed stays to be posted again.
    void databaserefuses_data() {
        // trigger picks a refusal set up through RefusedInserts; otherwise the app's own
        // connection is killed from the admin side before the click.
        QTest::addColumn<bool>("trigger");
        QTest::addColumn<QString>("error");
        // The anchors require the whole error text to be exactly this line.
        QTest::newRow("refused row") << true << "^Error 1644: refused by the test$";
        // 2006 and 2013 are the client errors for a server gone away or a connection lost
        // mid-query; which one comes depends on when the client notices.
        QTest::newRow("connection lost") << false << "^Error (2006|2013): ";
    }
    void databaserefuses() {
        QFETCH(bool, trigger);
        QFETCH(QString, error);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        fill(lobby, "Still here?", 2, {"yes", "no"});
        // The optional holds the refusal only in the trigger case and lets it go when the test
        // returns.
        std::optional<RefusedInserts> refusing;
        if (trigger) {
            refusing.emplace(admin, "klmp_triviaposts");
            QVERIFY(refusing->ok);
        } else {
            // The id is read on the app's connection, so KILL ends that connection and not the
            // admin one.
            const QString id = TestDatabase::scalar(t->app->db(), "select connection_id()");
            admin.execute("KILL " + id);
            QCOMPARE(admin.error().number, 0);
        }
        control<QPushButton>(*lobby, "cmdPostQuestion")->click();
        const QStringList texts = t->dialogs->texts();
        QCOMPARE(texts.size(), 2);
        // The statement is still shown before the error, which takes the place of the thanks.
        QVERIFY(texts[0].startsWith("INSERT INTO klmp_triviaposts"));
        QVERIFY2(QRegularExpression(error).match(texts[1]).hasMatch(), qPrintable(texts[1]));
        QCOMPARE(posts().size(), 0);
        QCOMPARE(control<QLineEdit>(*lobby, "txtpostquestion")->text(), "Still here?");
        // Only the two chosen boxes were filled, so only those are compared.
        QCOMPARE(boxtexts(lobby).mid(0, 2), QStringList({"yes", "no"}));
        QCOMPARE(control<QComboBox>(*lobby, "Combo1")->currentText(), "2");
        QCOMPARE(visibleboxes(lobby), 2);
    }

    // The highest question number stands for the size of the bank; an empty bank counts 0.
    void statistics_data() {
        // bank is the number of questions, norecord how many of them have 'nobody' as fastest.
        QTest::addColumn<int>("bank");
        QTest::addColumn<int>("norecord");
        QTest::addColumn<QStringList>("shown"); // in the bank, with, without a record
        QTest::newRow("empty bank") << 0 << 0 << QStringList{"0", "0", "0"};
        // The second label shows bank minus norecord, 500 - 120 = 380, and the third shows
        // norecord, 120.
        QTest::newRow("500, 120 without") << 500 << 120 << QStringList{"500", "380", "120"};
        QTest::newRow("all with a record") << 7 << 0 << QStringList{"7", "7", "0"};
        QTest::newRow("none with a record") << 3 << 3 << QStringList{"3", "0", "3"};
    }
    void statistics() {
        QFETCH(int, bank);
        QFETCH(int, norecord);
        QFETCH(QStringList, shown);
        // norecord questions are added first, so those with a record hold the highest numbers and
        // the bank size is read from the last one.
        addquestions(norecord, "klinkor", "nobody");
        addquestions(bank - norecord, "klinkor", "ann");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // Selecting the tab fills both ranking grids, the 2 that fillsgrids waits for.
        QVERIFY(fillsgrids(*lobby, 2, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
        }));
        const auto labels = [&] {
            return QStringList{control<QLabel>(*lobby, "lblscoreaantalindatabase")->text(),
                               control<QLabel>(*lobby, "lblscoreaantalzonderrecord")->text(),
                               control<QLabel>(*lobby, "lblscoreaantalmetrecord")->text()};
        };
        QCOMPARE(labels(), shown);
        QVERIFY(t->dialogs->texts().isEmpty());
        QCOMPARE(control<QLabel>(*lobby, "lblstatus")->text(), QString());

        // "Refresh list" reads the bank again.
        addquestions(10, "klinkor", "nobody");
        QVERIFY(fillsgrids(*lobby, 2,
                           [&] { control<QPushButton>(*lobby, "cmdrefreshlist2")->click(); }));
        // After 10 more questions without a record, the 500/120 row reads 510, 380 and 130.
        QCOMPARE(labels(),
                 QStringList({QString::number(bank + 10), QString::number(bank - norecord),
                              QString::number(norecord + 10)}));
    }

    // Ranked by count, numbered in the order shown; the house's questions and the records
    // of users who are gone are left out.
    void rankings() {
        // Records are held by ann 1, cas 2, gone 4 and bob 3; posted are ann 3, gone 4, bob 5, cas
        // 1 and klinkor 6, 19 questions in all.
        adduser(2, "bob", "Netherlands");
        adduser(3, "cas", "France");
        // Added so that numbering before sorting would give other numbers.
        addquestions(1, "ann", "ann");
        addquestions(2, "ann", "cas");
        addquestions(4, "gone", "gone");
        addquestions(3, "bob", "bob");
        addquestions(2, "bob", "nobody");
        addquestions(1, "cas", "nobody");
        addquestions(6, "klinkor", "nobody");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // Set up before the tab switch, so any join status change during filling is counted.
        QSignalSpy joinstatus(lobby, &frmmulti::joinstatuschanged);
        QVERIFY(fillsgrids(*lobby, 2, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
        }));
        // gone has no user row and 'nobody' is no user, so neither appears among record holders.
        QCOMPARE(gridrows(control<QTableWidget>(*lobby, "fgdata2")),
                 QStringList({"rank,username,records,country", "1,bob,3,Netherlands",
                              "2,cas,2,France", "3,ann,1,Belgium"}));
        // gone's posted questions still count, but klinkor's are left out.
        QCOMPARE(gridrows(control<QTableWidget>(*lobby, "fgdata3")),
                 QStringList({"rank,user,questions", "1,bob,5", "2,gone,4", "3,ann,3", "4,cas,1"}));
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalindatabase")->text(), "19");
        // 19 questions less the 9 with 'nobody' as fastest (2 of bob, 1 of cas, 6 of klinkor)
        // gives 10.
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalzonderrecord")->text(), "10");
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalmetrecord")->text(), "9");

        // The widths of the record tables, in twips of 15 to a pixel.
        const QList<int> widths2 = {650, 1850, 780, 1200}, widths3 = {650, 2650};
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(control<QTableWidget>(*lobby, "fgdata2")->columnWidth(i), widths2[i - 1] / 15);
        for (int i = 1; i <= 2; ++i)
            QCOMPARE(control<QTableWidget>(*lobby, "fgdata3")->columnWidth(i), widths3[i - 1] / 15);
        // Column 0 is not set from a twip width; both grids must only agree on it.
        QCOMPARE(control<QTableWidget>(*lobby, "fgdata3")->columnWidth(0),
                 control<QTableWidget>(*lobby, "fgdata2")->columnWidth(0));
        // The server list's texts are not the record tables' business.
        QCOMPARE(joinstatus.count(), 0);
        QVERIFY(t->dialogs->texts().isEmpty());
    }

    // Whatever the counts and ties, the numbers run 1, 2, 3, ... down the sorted list.
    void rankingnumbers_data() {
        // Each user posts count questions and holds every record of them, so both grids rank the
        // same counts.
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("one") << QList<int>{5};
        QTest::newRow("rising") << QList<int>{1, 2, 3, 4};
        QTest::newRow("ties") << QList<int>{2, 5, 2, 1, 5, 2};
        QList<int> many;
        for (int i = 0; i < 60; ++i)
            many << (i * 37) % 11 + 1;
        QTest::newRow("sixty") << many;
    }
    void rankingnumbers() {
        QFETCH(QList<int>, counts);
        for (int i = 0; i < counts.size(); ++i) {
            const QString name = QStringLiteral("user%1").arg(i);
            adduser(10 + i, name, "Belgium");
            addquestions(counts[i], name, name);
        }
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 2, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
        }));
        QList<int> sorted = counts;
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        for (QTableWidget* grid :
             {control<QTableWidget>(*lobby, "fgdata2"), control<QTableWidget>(*lobby, "fgdata3")}) {
            // One header row plus one row per user.
            QCOMPARE(grid->rowCount(), counts.size() + 1);
            QStringList names;
            for (int r = 1; r < grid->rowCount(); ++r) {
                QCOMPARE(grid->item(r, 1)->text(), QString::number(r));
                // Only the count is compared at each place, so tied users may come in either
                // order.
                QCOMPARE(grid->item(r, 3)->text(), QString::number(sorted[r - 1]));
                const QString name = grid->item(r, 2)->text();
                // mid(4) drops "user" to get the index back; an unknown name reads -1 instead of
                // running past the list.
                QCOMPARE(counts.value(name.mid(4).toInt(), -1), sorted[r - 1]);
                names << name;
            }
            // No name may appear twice, so each user is listed exactly once.
            names.removeDuplicates();
            QCOMPARE(names.size(), counts.size());
        }
    }

    // The record tables are filled as the server list is, without its texts and its ping
    // column.
    void twins_data() {
        // Each query goes straight to runquerytogrid2 and runquerytogrid3, bypassing the tab's own
        // queries.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("status");
        const QString failed = QStringLiteral("An error occured during the update.");
        QTest::newRow("third column as any other")
            << "SELECT 'a' as one, 'b' as two, 'c' as three"
            << QStringList{"one,two,three", "a,b,c"} << QString();
        // A NULL cell shows as "<-NULL->" in the grid.
        QTest::newRow("null") << "SELECT NULL as n, 1 as m" << QStringList{"n,m", "<-NULL->,1"}
                              << QString();
        // With several statements only the last result is left in the grid.
        QTest::newRow("last statement shown")
            << "SELECT 1 as first; SELECT 2 as second;" << QStringList{"second", "2"} << QString();
        QTest::newRow("line breaks") << "SELECT 1\r\nas x" << QStringList{"x", "1"} << QString();
        // An empty result leaves no header row either.
        QTest::newRow("no rows") << "SELECT 1 as x FROM klmp_trivia" << QStringList() << QString();
        QTest::newRow("nothing") << " \r\n " << QStringList() << QString();
        QTest::newRow("error") << "SELECT nosuchcolumn FROM klmp_trivia" << QStringList() << failed;
        // After an error the later statement is not run, and the grid stays empty.
        QTest::newRow("error stops the rest")
            << "SELECT nosuchcolumn FROM klmp_trivia; SELECT 1 as x" << QStringList() << failed;
    }
    void twins() {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        QFETCH(QString, status);
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        // The tab is filled once first, so each run below replaces grids that already hold
        // rankings.
        QVERIFY(fillsgrids(*lobby, 2, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
        }));
        const QString joinstatus = control<QLabel>(*lobby, "lblstatusjoin")->text();
        QSignalSpy joinstatuses(lobby, &frmmulti::joinstatuschanged);
        // Pointers to members let the same checks run through both fill methods in turn.
        const std::pair<void (frmmulti::*)(const QString&), QTableWidget*> twins[] = {
            {&frmmulti::runquerytogrid2, control<QTableWidget>(*lobby, "fgdata2")},
            {&frmmulti::runquerytogrid3, control<QTableWidget>(*lobby, "fgdata3")}};
        for (const auto& [fill, grid] : twins) {
            // Cleared before each run so a status left by the first grid cannot pass for the
            // second.
            control<QLabel>(*lobby, "lblstatus")->clear();
            // Each method fills only its own grid, so fillsgrids waits for 1.
            QVERIFY(fillsgrids(*lobby, 1, [&] { (lobby->*fill)(query); }));
            QCOMPARE(gridrows(grid), rows);
            QCOMPARE(control<QLabel>(*lobby, "lblstatus")->text(), status);
            QVERIFY(grid->isVisibleTo(lobby));
        }
        // The join status label and its signal stay untouched, unlike the server list that the
        // grids are filled like.
        QCOMPARE(control<QLabel>(*lobby, "lblstatusjoin")->text(), joinstatus);
        QCOMPARE(joinstatuses.count(), 0);
    }

    // Counts that cannot be read on a lost connection are reported and the ones shown
    // stay; the tables that follow are read on the connection opened again.
    void statisticsfailure() {
        // Five questions without a record make the first reading 5, 0 and 5.
        addquestions(5, "klinkor", "nobody");
        auto t = loggedin();
        frmmulti* lobby = t->app->lobby();
        QVERIFY(fillsgrids(*lobby, 2, [&] {
            control<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
        }));
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalindatabase")->text(), "5");
        const QString id = TestDatabase::scalar(t->app->db(), "select connection_id()");
        // The app's connection is killed after the first fill, so the refresh runs on a dead
        // connection.
        admin.execute("KILL " + id);
        // These five records are held by the default user, so a fresh reading of the rankings
        // shows them.
        addquestions(5, "klinkor", "ann");
        QVERIFY(fillsgrids(*lobby, 2,
                           [&] { control<QPushButton>(*lobby, "cmdrefreshlist2")->click(); }));
        const QStringList texts = t->dialogs->texts();
        // Only the counts report the lost connection, in a single dialog.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(QRegularExpression("^Error (2006|2013): ").match(texts[0]).hasMatch(),
                 qPrintable(texts[0]));
        // The labels keep 5, 0 and 5 rather than 10, 5 and 5, since the failed counts leave what
        // was shown.
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalindatabase")->text(), "5");
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalzonderrecord")->text(), "0");
        QCOMPARE(control<QLabel>(*lobby, "lblscoreaantalmetrecord")->text(), "5");
        // The rankings are read all the same, beside the window.
        QCOMPARE(control<QLabel>(*lobby, "lblstatus")->text(), QString());
        // ann ranks first with 5 records, which proves the rankings were read on a reopened
        // connection after the kill.
        QCOMPARE(gridrows(control<QTableWidget>(*lobby, "fgdata2")).value(1),
                 QStringLiteral("1,ann,5,Belgium"));
    }
};

// Builds a test application object and runs every private slot in order, calling init before each.
QTEST_MAIN(TestTriviaTabs)
#include "tst_triviatabs.moc"
