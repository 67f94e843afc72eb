#pragma once

#include "core/trivia.h"

#include <QSet>
#include <optional>
#include <utility>
#include <vector>

class DbConnection;
class DbRecordset;
class RandomGenerator;

// Draws the questions of a trivia game from the community's question bank: a number at
// random over every question, none asked twice in a game while others remain; after a
// few missed draws (numbers of removed or inactive questions) the next active question
// is taken, so a sparse bank ends the draw as surely as a full one.
class TriviaDraw {
  public:
    TriviaDraw(DbConnection& db, RandomGenerator& random) : db_(db), random_(random) {}

    // A new game: every question may be asked again.
    void newgame() { asked_.clear(); }
    // The next question; empty when the bank gave none (unreachable, or no question in
    // it can be played).
    std::optional<TriviaQuestion> draw();

    static constexpr int attempts = 20;
    static constexpr int batch = 100;

  private:
    std::optional<TriviaQuestion> drawnew();
    std::optional<TriviaQuestion> take(DbRecordset& rows);
    std::optional<TriviaQuestion> walk(int after);

    DbConnection& db_;
    RandomGenerator& random_;
    QSet<QString> asked_;
    bool failed_ = false; // a statement of this draw failed
};

// The records of one game for the question bank, vouched for by the host's account. A
// record the bank could not take (the statement refused, the connection gone) is kept and
// written again later, so that a failed statement never loses a record.
class TriviaRecords {
  public:
    TriviaRecords(DbConnection& db, DbAccount host) : db_(db), host_(std::move(host)) {}

    struct Record {
        QString holder;
        double time = 0;
        int questionnr = 0;
    };
    enum class Outcome {
        stored, // the bank holds it now
        slower, // the bank holds a better time, from this game or another
        kept    // the statement failed: kept for the next flush
    };
    Outcome store(const Record& record);
    // Writes the kept records, oldest first, until the bank fails again; what each written
    // one came to (stored or slower).
    std::vector<std::pair<Record, Outcome>> flush();
    const std::vector<Record>& kept() const { return kept_; }

  private:
    DbConnection& db_;
    DbAccount host_;
    std::vector<Record> kept_;
};

// One row of the bank, as the game reads it.
TriviaQuestion readtriviarow(const DbRecordset& row);
