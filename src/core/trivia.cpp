/*
 * Checks and scores trivia answers and builds the texts and SQL statements around a question.
 * Answers are compared after normaliseanswer, which answermatches, mentionsanswer and playable all
 * use. Points come from triviaelapsed, then triviapoints. findrecord picks the fastest player who
 * found every answer.
 */
#include "trivia.h"

#include "core/sqlquote.h"
#include "core/wire.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

bool counts(QChar c) {
    return c.isLetter() || c.isDigit();
}

// Both select statements share this list, so their rows have the same columns.
const QString columns = QStringLiteral(
    "questionnr,question,answ1,answ2,answ3,answ4,answ5,answ6,answ7,answ8,answ9,answ10,answ11,"
    "answ12,answ13,answ14,answ15,aantal,active,poster,fastest,fastesttime");

// The number words that a player may type for a digit, and the other way round.
const std::array<const char*, 21> numberwords{
    "zero",     "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

} // namespace

// With any answer count other than 1, the mask is only a count text and the hint stays empty. With
// one answer, the mask writes '_' for a space, '*' for a letter and '^' for a digit, and keeps
// every other character.
TriviaMasks triviamasks(const TriviaAnswers& answers, int answercount) {
    TriviaMasks m;
    if (answercount != 1) {
        m.mask = QString::number(answercount) + QStringLiteral(" answers!");
        return m;
    }
    const QString& answer = answers[0];
    const auto hidden = static_cast<int>(std::count_if(answer.begin(), answer.end(), counts));
    int shown = 0;
    for (qsizetype i = 0; i < answer.size(); ++i) {
        const QChar c = answer[i];
        QChar masked = c;
        if (c == u' ')
            masked = u'_';
        else if (c.isLetter())
            masked = u'*';
        else if (c.isDigit())
            masked = u'^';
        m.mask += masked;
        // Positions 3, 6, ... are candidates. For "abcdef" the hint is "**c**f", because 2 and 4
        // are both below the 6 letters and digits. A space at such a position shows as a space,
        // not '_'.
        bool show = (i + 1) % 3 == 0;
        if (show && counts(c)) {
            // A hint that showed half the answer would give it away.
            show = 2 * (shown + 1) < hidden;
            if (show)
                ++shown;
        }
        m.hint += show ? c : masked;
    }
    return m;
}

// KD decomposition and dropping marks turn "Café" into "cafe". Letters and numbers are lowercased,
// and spaces, dashes, slashes and underscores become word breaks.
QString normaliseanswer(QStringView text) {
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        if (c.isLetterOrNumber())
            plain += c.toLower();
        else if (c == u'&')
            plain += QStringLiteral(" and ");
        else if (c.isSpace() || c == u'-' || c == u'/' || c == u'_' || c == u'\u2013' ||
                 c == u'\u2014')
            plain += u' ';
        // Other punctuation and symbols are dropped: "rock'n'roll", "st. louis".
    }
    // A leading article goes only when another word follows, so "The Who" gives "who" but "The"
    // stays "the".
    QStringList words = plain.split(u' ', Qt::SkipEmptyParts);
    if (words.size() > 1 && (words[0] == QLatin1String("the") || words[0] == QLatin1String("a") ||
                             words[0] == QLatin1String("an")))
        words.removeFirst();
    // Only whole number words are replaced, so "Twenty One" gives "20 1".
    for (QString& word : words) {
        for (std::size_t n = 0; n < numberwords.size(); ++n)
            if (word == QLatin1String(numberwords[n]))
                word = QString::number(n);
    }
    return words.join(u' ');
}

// An accepted answer that normalises to nothing matches no typed text, not even an empty one.
bool answermatches(QStringView typed, QStringView accepted) {
    const QString answer = normaliseanswer(accepted);
    return !answer.isEmpty() && normaliseanswer(typed) == answer;
}

// The "x " in front stops normaliseanswer from dropping the line's leading article, and section
// removes the x again. The spaces added on both sides make it a whole-word test, so "blur" is not
// found in "blurry".
bool mentionsanswer(QStringView line, QStringView accepted) {
    const QString answer = normaliseanswer(accepted);
    if (answer.isEmpty())
        return false;
    // Articles stay in a chat line, so it is looked at word by word.
    const QString plain = QLatin1Char(' ') +
                          normaliseanswer(QStringLiteral("x ") + line.toString()).section(u' ', 1) +
                          QLatin1Char(' ');
    return plain.contains(QLatin1Char(' ') + answer + QLatin1Char(' '));
}

// A claimed time left counts only when it is present and finite. The result is at least measured
// minus triviaallowance, then held within 0..answertime. Example: answertime 30 with 25 claimed
// left gives 5 seconds.
double triviaelapsed(std::optional<double> claimedleft, double answertime, double measured) {
    const double claimed =
        claimedleft && std::isfinite(*claimedleft) ? answertime - *claimedleft : answertime;
    const double elapsed = std::max(claimed, measured - triviaallowance);
    return std::clamp(elapsed, 0.0, std::max(answertime, 0.0));
}

// Whole seconds left, cut down: answertime 30 with 10.7 elapsed gives 19.
int triviapoints(double answertime, double elapsed) {
    const double left = answertime - elapsed;
    return left > 0 ? static_cast<int>(left) : 0;
}

// A player counts only when foundanswers[1..answercount] are all "1"; the player's time is the
// slowest of those answers. To win, that time must beat fastesttime and every earlier player, so
// on a tie the lower index stays.
TriviaRecord findrecord(const std::array<Player, playercount>& players, int answercount,
                        double fastesttime) {
    TriviaRecord best;
    if (answercount < 1 || answercount > maxtriviaanswers)
        return best;
    for (int p = 0; p < playercount; ++p) {
        const Player& player = players[static_cast<std::size_t>(p)];
        double time = 0;
        bool all = true;
        for (int n = 1; n <= answercount; ++n) {
            if (player.foundanswers[static_cast<std::size_t>(n)] != QLatin1String("1")) {
                all = false;
                break;
            }
            time = std::max(time, player.triviatimes[static_cast<std::size_t>(n)]);
        }
        if (all && time < fastesttime && time < best.time) {
            best.player = p;
            best.time = time;
        }
    }
    return best;
}

// The value is rounded to hundredths before formatting, so 3.14159 becomes 3.14.
QString recordtime(double seconds, QChar separator) {
    return formatdecimal(std::round(seconds * 100) / 100, separator);
}

QString foundtext(const QString& name, int points, int answer) {
    return name +
           (answer == 1 ? QStringLiteral(" found the answer (+")
                        : QStringLiteral(" found an answer (+")) +
           QString::number(points) + QLatin1Char(')');
}

QString recordannouncement(const QString& questionnr, const QString& holder, double seconds,
                           QChar separator) {
    return QStringLiteral("A new record! for question ") + questionnr + QStringLiteral(" by ") +
           holder + QStringLiteral(" in ") + recordtime(seconds, separator) +
           QStringLiteral(" seconds!");
}

// Lists at most maxtriviaanswers answers. Two answers read: The answers were: 'a','b'.
QString revealtext(const TriviaAnswers& answers, int answercount) {
    if (answercount <= 0)
        return QString();
    const int count = std::min(answercount, maxtriviaanswers);
    QString text =
        (count == 1 ? QStringLiteral("The answer was: '") : QStringLiteral("The answers were: '")) +
        answers[0] + QLatin1Char('\'');
    for (int n = 1; n < count; ++n)
        text += QStringLiteral(",'") + answers[static_cast<std::size_t>(n)] + QLatin1Char('\'');
    return text;
}

QString wirefield(const QString& text) {
    QString safe = text;
    return safe.replace(QLatin1Char('|'), QLatin1Char('/'));
}

bool playable(const TriviaQuestion& question) {
    if (question.answercount < 1 || question.answercount > maxtriviaanswers)
        return false;
    for (int n = 0; n < question.answercount; ++n)
        if (normaliseanswer(question.answers[static_cast<std::size_t>(n)]).isEmpty())
            return false;
    return true;
}

// A holder "nobody", or a time text that does not parse to a non-negative number, gives 100.
double storedrecordtime(const QString& fastest, const QString& text) {
    if (fastest == QLatin1String("nobody"))
        return 100;
    const std::optional<double> time = parsedecimal(text.trimmed());
    return time && *time >= 0 ? *time : 100;
}

QString triviaquestionstatement(int questionnr) {
    return QStringLiteral("select ") + columns +
           QStringLiteral(" from klmp_trivia where questionnr = ") + QString::number(questionnr) +
           QStringLiteral(" and active=1");
}

QString triviafollowingstatement(int questionnr, int batch) {
    return QStringLiteral("select ") + columns +
           QStringLiteral(" from klmp_trivia where questionnr > ") + QString::number(questionnr) +
           QStringLiteral(" and active=1 order by questionnr limit ") + QString::number(batch);
}

QString triviacountstatement() {
    return QStringLiteral("select count(questionnr) from klmp_trivia");
}

QString triviahigheststatement() {
    return QStringLiteral("select max(questionnr) from klmp_trivia where active=1");
}

// The record time always uses '.' as its separator, and both texts go through sqltext.
QString triviarecordstatement(const DbAccount& host, const QString& holder, double seconds,
                              int questionnr) {
    return accountcall("klinkor_triviarecord", host,
                       {sqltext(holder), sqltext(recordtime(seconds, QLatin1Char('.'))),
                        QString::number(questionnr)});
}
