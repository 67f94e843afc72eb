#pragma once

#include "core/gamestate.h"
#include "core/lobbystatements.h"

#include <QChar>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The rules of a trivia question that need no window: the mask and the hint, how a typed
// line is compared with the accepted answers, how long a player took, points, records
// and the texts the host sends.

using TriviaAnswers = std::array<QString, maxtriviaanswers>; // index 0..14

// The mask shown when the question starts and the hint shown at five seconds.
struct TriviaMasks {
    QString mask;
    QString hint;
};
// One answer: "_" for a space, "*" for a letter, "^" for a digit, anything else as it is.
// The hint shows every third character, but never half or more of the letters and
// digits. Several answers: "N answers!" and no hint.
TriviaMasks triviamasks(const TriviaAnswers& answers, int answercount);

// A typed line or an accepted answer in the form they are compared in: lower case,
// accents dropped, punctuation dropped ("-", "/", "_" part words, "&" reads "and"),
// blanks trimmed and single, a leading "the", "a" or "an" dropped, and the number
// words zero..twenty written as digits.
QString normaliseanswer(QStringView text);
// The typed line is the accepted answer, compared in normalised form.
bool answermatches(QStringView typed, QStringView accepted);
// The line holds the accepted answer as whole words (somewhere in a chat line).
bool mentionsanswer(QStringView line, QStringView accepted);

// What the host allows for the time a line needs to reach it: a player's time is
// never taken as shorter than the host measured, less this.
inline constexpr double triviaallowance = 0.3;
// How long a player took for a line, in seconds, 0..answertime: what the player claims
// (the answer time less the seconds it says were left; an unreadable claim counts as no
// time left) but at least what the host measured since the question started, less the
// allowance.
double triviaelapsed(std::optional<double> claimedleft, double answertime, double measured);
// The points of an answer found after that time: the whole seconds left.
int triviapoints(double answertime, double elapsed);

// The player who set a new record at the end of a question: everyone who found every
// answer, in player order, with the moment of the last answer; the fastest below the
// stored record (ties keep the earlier player). player < 0: nobody.
struct TriviaRecord {
    int player = -1;
    double time = 100;
};
TriviaRecord findrecord(const std::array<Player, playercount>& players, int answercount,
                        double fastesttime);

// A record time rounded to hundredths: with the given separator for the announcement,
// with "." for the bank.
QString recordtime(double seconds, QChar separator);

// "name found the answer (+N)" for the first answer, "found an answer" for the others.
QString foundtext(const QString& name, int points, int answer);
// "A new record! for question N by name in T seconds!".
QString recordannouncement(const QString& questionnr, const QString& holder, double seconds,
                           QChar separator);
// "The answer was: 'x'" or "The answers were: 'x','y'"; empty for no answers.
QString revealtext(const TriviaAnswers& answers, int answercount);

// A text field the host sends: a "|" would end the field early, so it becomes "/".
QString wirefield(const QString& text);

// A question of the bank as the game reads it.
struct TriviaQuestion {
    QString questionnr;
    QString question; // lower case
    int answercount = 0;
    TriviaAnswers answers{}; // lower case
    QString poster;
    QString fastest;          // "nobody" when there is no record
    double fastesttime = 100; // 100 when there is no record
};
// A row can be asked: 1..15 answers, none of them empty.
bool playable(const TriviaQuestion& question);
// A stored record time ("9.51"; a "," is read as well); 100 when there is none or it
// cannot be read.
double storedrecordtime(const QString& fastest, const QString& text);

// ---- Statements on the question bank (klmp_trivia).

// The question with that number, if it is active.
QString triviaquestionstatement(int questionnr);
// The active questions after that number, in order, a batch at a time.
QString triviafollowingstatement(int questionnr, int batch);
// The number of questions, as the host reads it before it hosts.
QString triviacountstatement();
// The highest number of an active question.
QString triviahigheststatement();
// Stores a record, but only over a slower one or none: two hosts asking the same
// question never lose the better time. The host vouches for it with its own account,
// which the database checks and keeps with the record; the rows affected say whether
// the record was taken.
QString triviarecordstatement(const DbAccount& host, const QString& holder, double seconds,
                              int questionnr);
