// The rules of a trivia question, without windows, sockets or a database.
#include "core/trivia.h"

#include <QtTest>

namespace {

// Copies at most maxtriviaanswers entries, each into the slot of the same index; any further
// entries are dropped and unfilled slots keep their default value.
TriviaAnswers answers(const QStringList& list) {
    TriviaAnswers a;
    for (int i = 0; i < list.size() && i < maxtriviaanswers; ++i)
        a[static_cast<std::size_t>(i)] = list[i];
    return a;
}

// A player who found answers 1..times.size() after those times.
Player finder(const QString& name, const QList<double>& times) {
    Player p;
    p.name = name;
    // Slots are numbered from 1: answer n gets times[n - 1], so finder("carl", {5.0, 4.0}) marks
    // answers 1 and 2 as found at 5.0 and 4.0 seconds, and slot 0 keeps its default.
    for (int n = 1; n <= times.size(); ++n) {
        p.foundanswers[static_cast<std::size_t>(n)] = QStringLiteral("1");
        p.triviatimes[static_cast<std::size_t>(n)] = times[n - 1];
    }
    return p;
}

} // namespace

// Checks the trivia functions directly, mostly through data rows whose columns give the input and
// the expected result, run without an application object.
class TestTrivia : public QObject {
    Q_OBJECT
  private slots:
    // The rows expect letters to be masked as '*', blanks as '_', digits as '^' and punctuation to
    // stay as it is; the hint reveals the characters at indices 2, 5, 8 and so on.
    void masks_data() {
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("hint");
        // Every third character, a blank among them, as it is.
        QTest::newRow("new york 2") << QStringList{"new york 2"} << "***_****_^"
                                    << "**w_*o** ^";
        // More than one accepted answer gives a count instead of a mask, and no hint at all.
        QTest::newRow("three answers") << QStringList{"a", "b", "c"} << "3 answers!"
                                       << "";
        QTest::newRow("accents are letters") << QStringList{"café"} << "****"
                                             << "**f*";
        QTest::newRow("digits") << QStringList{"1984"} << "^^^^"
                                << "^^8^";
        // The third character would be one of two letters: half the answer.
        QTest::newRow("half is too much") << QStringList{"a.b"} << "*.*"
                                          << "*.*";
        // Two characters have no index 2, so nothing is revealed and the hint equals the mask.
        QTest::newRow("short") << QStringList{"ab"} << "**"
                               << "**";
        // The '/' at index 2 is already visible in the mask, and index 5 lies past the end, so
        // again the hint adds nothing.
        QTest::newRow("punctuation shows") << QStringList{"ac/dc"} << "**/**"
                                           << "**/**";
        // 'É' counts as a letter, and the revealed 'r' keeps its own case.
        QTest::newRow("capitals") << QStringList{"Éire"} << "****"
                                  << "**r*";
    }
    void masks() {
        QFETCH(QStringList, accepted);
        // The answer count is the list's size, so the three-answer row reaches the count text
        // while the others test masking.
        const TriviaMasks m = triviamasks(answers(accepted), static_cast<int>(accepted.size()));
        QFETCH(QString, mask);
        QFETCH(QString, hint);
        QCOMPARE(m.mask, mask);
        QCOMPARE(m.hint, hint);
    }

    // However long, a hint never shows half of what it hides.
    void hintsnevergiveaway() {
        // Only letters and digits count as hidden; "abc" hides 3 and reveals at most the 'c', and
        // 2 * 1 < 3 passes.
        for (const QString& answer :
             {QStringLiteral("abc"), QStringLiteral("a b c d"), QStringLiteral("x-y-z-w"),
              QStringLiteral("the quick brown fox"), QStringLiteral("1 2 3 4 5 6")}) {
            const TriviaMasks m = triviamasks(answers({answer}), 1);
            int hidden = 0, shown = 0;
            for (qsizetype i = 0; i < answer.size(); ++i) {
                if (!answer[i].isLetterOrNumber())
                    continue;
                ++hidden;
                if (m.hint[i] == answer[i])
                    ++shown;
            }
            // Strictly less than half: revealing 2 of 4 hidden characters would fail.
            QVERIFY2(2 * shown < hidden, qPrintable(answer + " -> " + m.hint));
        }
    }

    void normalising_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normal");
        // The rows expect lower case, single blanks, no accents, no punctuation, '&' read as
        // "and", number words as digits, and a leading article dropped only when words follow it.
        QTest::newRow("case and blanks") << "  New   YORK "
                                         << "new york";
        QTest::newRow("leading article") << "The Beatles"
                                         << "beatles";
        QTest::newRow("a") << "a horse"
                           << "horse";
        QTest::newRow("an") << "An apple"
                            << "apple";
        QTest::newRow("article alone stays") << "a"
                                             << "a";
        QTest::newRow("article inside stays") << "gone with the wind"
                                              << "gone with the wind";
        QTest::newRow("accents") << "Crème brûlée"
                                 << "creme brulee";
        QTest::newRow("punctuation dropped") << "rock'n'roll!"
                                             << "rocknroll";
        QTest::newRow("dots") << "St. Louis"
                              << "st louis";
        // A hyphen becomes a blank between words, while the apostrophes in "rock'n'roll" vanish
        // without one.
        QTest::newRow("hyphen parts words") << "Spider-Man"
                                            << "spider man";
        QTest::newRow("ampersand") << "Rock & Roll"
                                   << "rock and roll";
        QTest::newRow("number words") << "Seven"
                                      << "7";
        QTest::newRow("twenty") << "twenty"
                                << "20";
        QTest::newRow("number words in a phrase") << "the seven seas"
                                                  << "7 seas";
        // Each number word becomes its own number; "twenty one" is not summed to 21.
        QTest::newRow("twenty one stays two words") << "twenty one"
                                                    << "20 1";
        QTest::newRow("nothing left") << "?!"
                                      << "";
    }
    void normalising() {
        QFETCH(QString, typed);
        QFETCH(QString, normal);
        QCOMPARE(normaliseanswer(typed), normal);
    }

    void matching_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<bool>("matches");
        // matches means the whole line is the answer; mentions means the answer appears as whole
        // words inside the line.
        QTest::addColumn<bool>("mentions");
        QTest::newRow("exact") << "paris"
                               << "paris" << true << true;
        QTest::newRow("capitals") << "PARIS"
                                  << "paris" << true << true;
        QTest::newRow("no typo tolerance") << "pariss"
                                           << "paris" << false << false;
        QTest::newRow("a part is not the answer") << "pari"
                                                  << "paris" << false << false;
        QTest::newRow("digits for words") << "7 seas"
                                          << "the seven seas" << true << true;
        QTest::newRow("inside a sentence") << "is it paris?"
                                           << "paris" << false << true;
        // The answer must stand as a word, so "paris" inside "comparison" is neither a match nor a
        // mention.
        QTest::newRow("inside a word") << "comparison"
                                       << "paris" << false << false;
        QTest::newRow("words of an answer") << "i love new york city"
                                            << "new york" << false << true;
        QTest::newRow("article in a chat line") << "the beatles rule"
                                                << "the beatles" << false << true;
        // An empty accepted answer never matches or is mentioned, even by an empty line.
        QTest::newRow("empty accepted") << ""
                                        << "" << false << false;
    }
    void matching() {
        QFETCH(QString, typed);
        QFETCH(QString, accepted);
        QFETCH(bool, matches);
        QFETCH(bool, mentions);
        QCOMPARE(answermatches(typed, accepted), matches);
        QCOMPARE(mentionsanswer(typed, accepted), mentions);
    }

    // The host takes the longer of the claimed time and its own measure less the
    // allowance; an honest player keeps its own time.
    void elapsed_data() {
        QTest::addColumn<double>("claimedleft"); // NaN: unreadable
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("points");
        // For a 10 second question the rows imply an allowance of 0.3 seconds: claimed 7.5 left
        // means 2.5 elapsed, and 2.79 - 0.3 = 2.49 stays below it, so 2.5 counts; 2.5 elapsed
        // scores 7 points.
        QTest::newRow("honest, quick line") << 7.5 << 2.6 << 2.5 << 7;
        QTest::newRow("honest, slow line") << 7.5 << 2.79 << 2.5 << 7;
        // A claim of more time left than the question has means negative elapsed time, so the
        // measure wins: 4.0 - 0.3 = 3.7, which scores 6.
        QTest::newRow("15 left of 10") << 15.0 << 4.0 << 3.7 << 6;
        QTest::newRow("claims no time at all") << 10.0 << 4.0 << 3.7 << 6;
        // An unreadable, infinite or negative claim counts as the full 10 seconds and scores
        // nothing.
        QTest::newRow("unreadable") << qQNaN() << 1.0 << 10.0 << 0;
        QTest::newRow("infinite") << qInf() << 1.0 << 10.0 << 0;
        QTest::newRow("minus infinite") << -qInf() << 1.0 << 10.0 << 0;
        // A claim of 0 elapsed with 0.1 - 0.3 below zero gives 0 and the full 10 points.
        QTest::newRow("huge") << 1e10 << 0.1 << 0.0 << 10;
        QTest::newRow("negative left") << -5.0 << 1.0 << 10.0 << 0;
        // 11.0 - 0.3 = 10.7 is capped at the question's 10 seconds.
        QTest::newRow("late") << 0.5 << 11.0 << 10.0 << 0;
    }
    void elapsed() {
        QFETCH(double, claimedleft);
        QFETCH(double, measured);
        QFETCH(double, elapsed);
        QFETCH(int, points);
        const std::optional<double> claim =
            std::isnan(claimedleft) ? std::nullopt : std::optional<double>(claimedleft);
        const double e = triviaelapsed(claim, 10, measured);
        // A tolerance, not an exact compare, because 4.0 - 0.3 is not exactly 3.7 in floating
        // point.
        QVERIFY2(std::abs(e - elapsed) < 1e-9, qPrintable(QString::number(e)));
        QCOMPARE(triviapoints(10, e), points);
    }

    void records() {
        // Players left at their defaults have found nothing, so only the players filled below take
        // part.
        std::array<Player, playercount> players{};
        // Nobody found everything: no record.
        players[1] = finder("bob", {2.0});
        QCOMPARE(findrecord(players, 2, 100).player, -1);
        // The moment of the last answer counts.
        players[1] = finder("bob", {2.0, 6.5});
        // Carl's later moment, 5.0, beats Bob's 6.5, although Carl's second answer came at 4.0.
        players[2] = finder("carl", {5.0, 4.0});
        TriviaRecord r = findrecord(players, 2, 100);
        QCOMPARE(r.player, 2);
        QCOMPARE(r.time, 5.0);
        // Not below the stored record: nothing.
        QCOMPARE(findrecord(players, 2, 5.0).player, -1);
        // A tie keeps the earlier player.
        players[0] = finder("ann", {5.0, 1.0});
        // Ann's latest moment is also 5.0, and the earlier index wins; an answer count of 0 or 16
        // gives no record.
        QCOMPARE(findrecord(players, 2, 100).player, 0);
        QCOMPARE(findrecord(players, 0, 100).player, -1);
        QCOMPARE(findrecord(players, 16, 100).player, -1);
    }

    void texts() {
        QCOMPARE(foundtext("bob", 7, 1), QStringLiteral("bob found the answer (+7)"));
        // The third argument is the number of answers: 1 gives "the answer", 2 gives "an answer".
        QCOMPARE(foundtext("bob", 3, 2), QStringLiteral("bob found an answer (+3)"));
        // The time is rounded to two decimals and written with the separator that is passed in.
        QCOMPARE(recordannouncement("812", "bob", 9.514, u','),
                 QStringLiteral("A new record! for question 812 by bob in 9,51 seconds!"));
        QCOMPARE(recordtime(2.5, u'.'), QStringLiteral("2.5"));
        QCOMPARE(revealtext(answers({"paris"}), 1), QStringLiteral("The answer was: 'paris'"));
        QCOMPARE(revealtext(answers({"paris", "london"}), 2),
                 QStringLiteral("The answers were: 'paris','london'"));
        QCOMPARE(revealtext(answers({"paris"}), 0), QString());
        QCOMPARE(wirefield("a|b||c"), QStringLiteral("a/b//c"));
        QCOMPARE(storedrecordtime("bob", "9.51"), 9.51);
        QCOMPARE(storedrecordtime("bob", "9,51"), 9.51);
        // A time that cannot be read, or no record holder, both give 100.0, the same "no record"
        // value the record test uses as its stored record.
        QCOMPARE(storedrecordtime("bob", "soon"), 100.0);
        QCOMPARE(storedrecordtime("nobody", "1.5"), 100.0);
    }

    void statements() {
        QCOMPARE(triviaquestionstatement(812),
                 QStringLiteral("select questionnr,question,answ1,answ2,answ3,answ4,answ5,answ6,"
                                "answ7,answ8,answ9,answ10,answ11,answ12,answ13,answ14,answ15,"
                                "aantal,active,poster,fastest,fastesttime from klmp_trivia where "
                                "questionnr = 812 and active=1"));
        QCOMPARE(triviacountstatement(),
                 QStringLiteral("select count(questionnr) from klmp_trivia"));
        // Quotes and backslashes in the strings are escaped with a backslash, the time is rounded
        // to '3.46' and quoted, and the last number is not quoted.
        QCOMPARE(
            triviarecordstatement({"h'st", passwordhash("pw")}, "O'Re\\il", 3.456, 7),
            QStringLiteral("CALL klinkor_triviarecord('h\\'st','8fe4c11451281c094a6578e6ddbf5eed',"
                           "'O\\'Re\\\\il','3.46',7)"));
    }

    void playablerows() {
        TriviaQuestion q;
        q.answercount = 2;
        q.answers = answers({"red", "blue"});
        QVERIFY(playable(q));
        // An answer that normalises to nothing makes the whole question unplayable.
        q.answers[1] = QStringLiteral(" ?");
        QVERIFY(!playable(q));
        q.answercount = 0;
        QVERIFY(!playable(q));
        // A count of 16 is as unplayable as a count of 0.
        q.answercount = 16;
        QVERIFY(!playable(q));
    }
};

// No application object is created, so the tests can run without a screen.
QTEST_APPLESS_MAIN(TestTrivia)
#include "tst_trivia.moc"
