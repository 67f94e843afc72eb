/*
 * Tests the country list the lobby offers, its lookup by name, the flag image for each list
 * position, and the phone mark that takes a flag's place. A position in countrylist is the common
 * key: countryposition and frmmulti::zoeklandop turn a name into it, and flagimagelist and
 * countryflagcode are indexed by it. Position 242, one past the last country, stands for an
 * unknown land and holds the neutral flag. Each lookup row checks the free function and the
 * lobby's filled list widget against the same expected position.
 */
#include "engine/phones/phoneserver.h"
#include "testsupport.h"
#include "ui/game/form1.h"
#include "ui/lobby/countries.h"
#include "ui/lobby/frmmulti.h"

#include <QLabel>
#include <QListWidget>
#include <QtTest>

class TestCountries : public QObject {
    Q_OBJECT

  private slots:
    void list() {
        const QStringList list = countrylist();
        // The list has 242 entries, and many keep a trailing blank as part of the stored text, so
        // comparisons here must include it.
        QCOMPARE(list.size(), 242);
        QCOMPARE(list.first(), QStringLiteral("Afghanistan"));
        QCOMPARE(list.last(), QStringLiteral("Zimbabwe "));
        int blanks = 0;
        for (const QString& s : list)
            blanks += s.endsWith(QLatin1Char(' ')) ? 1 : 0;
        // 153 of the 242 entries end in a blank; lookups must match them with or without it.
        QCOMPARE(blanks, 153);
        // Spot checks of the trailing blank, in list positions counted from 1.
        QCOMPARE(list.at(15 - 1), QStringLiteral("Azores"));
        QCOMPARE(list.at(16 - 1), QStringLiteral("Bahamas "));
        QCOMPARE(list.at(21 - 1), QStringLiteral("Belgium "));
        QCOMPARE(list.at(54 - 1), QStringLiteral("Cote D'Ivoire"));
        QCOMPARE(list.at(57 - 1), QStringLiteral("curacao"));
        QCOMPARE(list.at(86 - 1), QStringLiteral("Great Britain(UK) "));
        QCOMPARE(list.at(239 - 1), QStringLiteral("Western Sahara "));
    }

    void lookup_data() {
        QTest::addColumn<QString>("land");
        QTest::addColumn<int>("position");
        // Lookup ignores case and surrounding blanks: "belgium", "Belgium " and "  netherlands"
        // find positions 20, 20 and 153.
        QTest::newRow("lowercase") << "belgium" << 20;
        QTest::newRow("stored blank") << "Belgium " << 20;
        QTest::newRow("first") << "Afghanistan" << 0;
        QTest::newRow("last") << "Zimbabwe" << 241;
        QTest::newRow("leading blanks") << "  netherlands" << 153;
        // A name not in the list and the empty name both give 242, one past the last position.
        QTest::newRow("unknown") << "Atlantis" << 242;
        QTest::newRow("empty") << "" << 242;
    }
    void lookup() {
        QFETCH(QString, land);
        QFETCH(int, position);
        QCOMPARE(int(countryposition(countrylist(), land)), position);

        // The lobby must be filled by vullanden before zoeklandop can select anything; the found
        // position is also stored in usercountrynumber.
        TestApp t;
        frmmulti lobby(*t.app);
        lobby.vullanden();
        QCOMPARE(int(lobby.zoeklandop(land)), position);
        QCOMPARE(int(lobby.usercountrynumber), position);
        // The selection rests on the match, or on the last entry.
        QCOMPARE(control<QListWidget>(lobby, "List1")->currentRow(), std::min(position, 241));
    }

    // vullanden does not clear List1 first: a second call appends the 242 names again, giving 484
    // rows, with Afghanistan again at row 242.
    void fillingtwiceappends() {
        TestApp t;
        frmmulti lobby(*t.app);
        lobby.vullanden();
        lobby.vullanden();
        QCOMPARE(control<QListWidget>(lobby, "List1")->count(), 484);
        QCOMPARE(control<QListWidget>(lobby, "List1")->item(242)->text(),
                 QStringLiteral("Afghanistan"));
    }

    void flags() {
        const QString folder = QStringLiteral("/usr/share/flags/countries/16x11");
        const QList<QPixmap> images = flagimagelist(folder);
        // 243 images: one per country position plus the neutral flag at 242 for an unknown land.
        QCOMPARE(images.size(), 243);
        const QImage neutral = neutralflag().toImage();
        const QImage belgium(folder + QStringLiteral("/be.png"));
        QVERIFY(!belgium.isNull());
        // Both sides are converted to ARGB32 so the comparison does not depend on the format each
        // image was loaded in.
        QCOMPARE(images.at(20).toImage().convertToFormat(QImage::Format_ARGB32),
                 belgium.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(images.at(242).toImage(), neutral);                                      // unknown
        // Azores has no flag file of its own and so gets the neutral image.
        QCOMPARE(images.at(countryposition(countrylist(), "Azores")).toImage(), neutral); // no flag
        int own = 0;
        for (int i = 0; i < 242; ++i) {
            const QString code = countryflagcode(i);
            // An empty code means the country has no own flag and is skipped.
            if (code.isEmpty())
                continue;
            ++own;
            QVERIFY2(QFile::exists(folder + "/" + code + ".png"), qPrintable(code));
            QVERIFY(images.at(i).toImage() != neutral);
        }
        // At least 230 of the 242 countries must have a flag file of their own.
        QVERIFY(own >= 230);
    }

    // A player on a phone shows a phone in the game window where a flag would be.
    void phonemark() {
        const QImage mark = ::phonemark().toImage();
        QCOMPARE(mark.size(), neutralflag().size());
        QVERIFY(mark != neutralflag().toImage());
        TestApp t;
        // The phone country number given to flag yields the phone mark instead of a country flag.
        QCOMPARE(t.app->flag(PhoneServer::phonecountry).toImage(), mark);
        Form1& window = t.app->opengamewindow();
        window.showplayerflag(2, QStringLiteral("pia"), PhoneServer::phonecountry);
        QCOMPARE(control<QLabel>(window, "Imaget2")->pixmap().toImage(), mark);
        // Country 20 (Belgium) shows its own flag, not the phone mark.
        window.showplayerflag(3, QStringLiteral("bob"), 20);
        QVERIFY(control<QLabel>(window, "Imaget3")->pixmap().toImage() != mark);
    }
};

QTEST_MAIN(TestCountries)
#include "tst_countries.moc"
