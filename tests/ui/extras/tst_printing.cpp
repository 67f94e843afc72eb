// Printing the results: the page as a PDF read back as text, the player lines, a printer
// that fails, and results that outlive the game window.
#include "testsupport.h"
#include "ui/extras/printing.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QtTest>

namespace {

// The text of a PDF as pdftotext lays it out in a fixed-pitch grid.
QStringList pdflines(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-fixed"),
                                          QStringLiteral("6"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        // A form feed ends each page.
        QString text = line;
        text.remove(QChar('\f'));
        if (!text.trimmed().isEmpty())
            lines << text.trimmed();
    }
    return lines;
}

int pdfpages(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    if (!p.waitForFinished(30000))
        return -1;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Fills the results window as the end of a game does: names in slots, the rest empty.
void fill(Form7& w, const QStringList& names, const QStringList& scores) {
    for (int i = 0; i < 5; ++i) {
        const QString name = names.value(i);
        QLabel* naam = control<QLabel>(w, QStringLiteral("naam%1").arg(i));
        QLabel* score = control<QLabel>(w, QStringLiteral("score%1").arg(i));
        naam->setText(name);
        score->setText(scores.value(i));
        naam->setVisible(!name.isEmpty());
        score->setVisible(!name.isEmpty());
    }
    control<QLabel>(w, "lbltijd")->setText(QStringLiteral("20"));
    control<QLabel>(w, "lblvragen")->setText(QStringLiteral("10"));
}

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

  private slots:
    void playerline_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        const QString ten(10, ' ');
        QTest::newRow("short") << "ann" << ten + "ann            SCORE: 7";
        QTest::newRow("15 characters") << "abcdefghijklmno" << ten + "abcdefghijklmnoSCORE: 7";
        QTest::newRow("16 characters") << "abcdefghijklmnop" << ten + "abcdefghijklmnop SCORE: 7";
        QTest::newRow("long") << QString(40, 'x') << ten + QString(40, 'x') + " SCORE: 7";
    }
    void playerline() {
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(playerprintline(name, "7"), line);
    }

    // The page of a three-player game as it comes out of the printer.
    void page() {
        TestApp t;
        Form7& w = t.app->resultswindow();
        // Slot 2 is empty: the three names print in slot order with no gap.
        fill(w, {"ann", "bob", "", "abcdefghijklmno", ""}, {"12", "0", "", "-3", ""});
        w.show();
        w.Command2_Click();
        QVERIFY(t.dialogs->shown.empty());
        QCOMPARE(pdfpages(t.printer->file), 1);
        const QLocale locale = QLocale::system();
        const QDateTime when = t.clock->now();
        const QStringList expected = {locale.toString(when.date(), QLocale::ShortFormat),
                                      locale.toString(when.time(), QLocale::ShortFormat),
                                      "m3u file:",
                                      "time to answer: 20seconds",
                                      "number of questions: 10",
                                      "ann            SCORE: 12",
                                      "bob            SCORE: 0",
                                      "abcdefghijklmnoSCORE: -3",
                                      "http://www.klinkor.test/"};
        QCOMPARE(pdflines(t.printer->file), expected);
        // Printing changes nothing and may be repeated.
        QVERIFY(w.isVisible());
        QFile::remove(t.printer->file);
        w.Command2_Click();
        QCOMPARE(pdflines(t.printer->file), expected);
    }

    // A name over 15 characters keeps a blank before the score on paper too.
    void longname() {
        TestApp t;
        Form7& w = t.app->resultswindow();
        fill(w, {"abcdefghijklmnopqrst"}, {"5"});
        w.Command2_Click();
        QVERIFY(pdflines(t.printer->file).contains("abcdefghijklmnopqrst SCORE: 5"));
    }

    // The players with a name are printed, whether or not the window shows their labels.
    void hiddenlabels() {
        TestApp t;
        Form7& w = t.app->resultswindow();
        fill(w, {"ann", "bob"}, {"1", "2"});
        control<QLabel>(w, "naam1")->setVisible(false);
        control<QLabel>(w, "score1")->setVisible(false);
        w.Command2_Click();
        const QStringList lines = pdflines(t.printer->file);
        QVERIFY(lines.contains("ann            SCORE: 1"));
        QVERIFY(lines.contains("bob            SCORE: 2"));
    }

    // A printer that cannot print says why; the window stays and printing works once
    // the printer is back.
    void failure_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer")
            << "no printer is installed" << QString() << "Printing failed: no printer is installed";
        QTest::newRow("page cannot start")
            << QString() << "/nonexistent-folder/printed.pdf"
            << "Printing failed: cannot start a page on /nonexistent-folder/printed.pdf";
    }
    void failure() {
        QFETCH(QString, missing);
        QFETCH(QString, file);
        QFETCH(QString, message);
        TestApp t;
        Form7& w = t.app->resultswindow();
        fill(w, {"ann"}, {"4"});
        w.show();
        const QString good = t.printer->file;
        t.printer->missing = missing;
        if (!file.isEmpty())
            t.printer->file = file;
        w.Command2_Click();
        QCOMPARE(t.dialogs->texts(), QStringList{message});
        QVERIFY(w.isVisible());
        QVERIFY(!QFile::exists(good));
        t.printer->missing.clear();
        t.printer->file = good;
        w.Command2_Click();
        QCOMPARE(t.dialogs->texts().size(), 1);
        QVERIFY(pdflines(good).contains("ann            SCORE: 4"));
    }

    // The results of a game stay printable after its window closed and a new game
    // window opened.
    void outlivesgame() {
        TestApp t;
        Form1& game = t.app->opengamewindow();
        t.app->game().serveranswertime = "15";
        game.preparemusicquestion("8");
        std::array<std::optional<PlayerEntry>, 5> entries;
        entries[0] = PlayerEntry{};
        entries[0]->name = "host";
        entries[0]->totalscore = 30;
        entries[1] = PlayerEntry{};
        entries[1]->name = "guest";
        entries[1]->totalscore = 11;
        game.showendresults(entries);
        Form7* results = t.app->results();
        QVERIFY(results && results->isVisible());
        t.app->closegamewindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!t.app->gamewindow());
        t.app->opengamewindow();
        QCOMPARE(t.app->results(), results);
        results->Command2_Click();
        const QStringList lines = pdflines(t.printer->file);
        QVERIFY(lines.contains("time to answer: 15seconds"));
        QVERIFY(lines.contains("number of questions: 8"));
        QVERIFY(lines.contains("host           SCORE: 30"));
        QVERIFY(lines.contains("guest          SCORE: 11"));
    }

    // --print-to-pdf puts the page in that file in place of the printer.
    void printtopdfoption() {
        QTemporaryDir dir;
        AppConfig config;
        QCOMPARE(AppConfig::parse({"--folder", dir.path(), "--print-to-pdf", dir.filePath("r.pdf")},
                                  QProcessEnvironment(), config),
                 QString());
        App::Services services;
        services.dialogs = std::make_unique<RecordingDialogs>();
        services.clock = std::make_unique<ManualClock>();
        App app(config, std::move(services));
        Form7& w = app.resultswindow();
        fill(w, {"ann"}, {"9"});
        w.Command2_Click();
        QVERIFY(pdflines(dir.filePath("r.pdf")).contains("ann            SCORE: 9"));
    }

    // The logo is a picture of its own, not an empty one.
    void logo() {
        const QImage logo = klinkorlogo();
        QVERIFY(!logo.isNull());
        QVERIFY(logo.pixel(5 + logo.width() / 2, logo.height() / 2) != logo.pixel(0, 0));
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
