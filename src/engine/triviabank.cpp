/*
 * Turns database rows into trivia questions and draws unasked ones at random. readtriviarow
 * normalizes a row. TriviaRecords writes fastest-time records, and when the database fails it
 * queues the record so that flush can retry it in order. TriviaDraw picks random question numbers
 * up to the highest. After its attempts are used up it walks the numbers upward in batches,
 * wrapping round to the start. It forgets which questions were asked only when all of them have
 * been, and never after a database failure.
 */
#include "triviabank.h"

#include "platform/dbconnection.h"
#include "platform/randomgen.h"

#include <algorithm>

TriviaQuestion readtriviarow(const DbRecordset& row) {
    TriviaQuestion q;
    q.questionnr = row.field(QStringLiteral("questionnr")).text();
    const double count = row.field(QStringLiteral("aantal")).number();
    // A count outside 0..1000 gives 0 answers, and so does NaN, since every comparison with it is
    // false. Answers beyond maxtriviaanswers are never read.
    q.answercount = count >= 0 && count <= 1000 ? static_cast<int>(count) : 0;
    for (int n = 1; n <= std::min(q.answercount, maxtriviaanswers); ++n)
        q.answers[static_cast<std::size_t>(n - 1)] =
            row.field(QStringLiteral("answ") + QString::number(n)).text().toLower().trimmed();
    q.question = row.field(QStringLiteral("question")).text().toLower();
    q.poster = row.field(QStringLiteral("poster")).text();
    q.fastest = row.field(QStringLiteral("fastest")).text();
    if (q.fastest.isEmpty())
        q.fastest = QStringLiteral("nobody");
    q.fastesttime = storedrecordtime(q.fastest, row.field(QStringLiteral("fastesttime")).text());
    // A stored time of 100 or more counts as no record, so the holder shown is "nobody".
    if (q.fastesttime >= 100)
        q.fastest = QStringLiteral("nobody");
    return q;
}

TriviaRecords::Outcome TriviaRecords::store(const Record& record) {
    long long stored = 0;
    // stored receives the statement's affected-row count.
    db_.execute(triviarecordstatement(host_, record.holder, record.time, record.questionnr),
                stored);
    // On a database error the record waits in kept_ for flush.
    if (db_.error().number != 0) {
        kept_.push_back(record);
        return Outcome::kept;
    }
    // A count of exactly 1 means the record was written; any other count is reported as slower.
    return stored == 1 ? Outcome::stored : Outcome::slower;
}

std::vector<std::pair<TriviaRecords::Record, TriviaRecords::Outcome>> TriviaRecords::flush() {
    std::vector<std::pair<Record, Outcome>> written;
    std::vector<Record> waiting;
    // kept_ is emptied first, so a record that fails again is appended by store itself, and the
    // rest follow it in their original order.
    waiting.swap(kept_);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const Outcome outcome = store(waiting[i]);
        if (outcome == Outcome::kept) {
            // The bank fails again: the rest waits with it, in order.
            kept_.insert(kept_.end(), waiting.begin() + static_cast<std::ptrdiff_t>(i + 1),
                         waiting.end());
            break;
        }
        written.emplace_back(waiting[i], outcome);
    }
    return written;
}

std::optional<TriviaQuestion> TriviaDraw::take(DbRecordset& rows) {
    // Scans from the first row, takes the first playable unasked question and marks it asked.
    for (rows.movefirst(); !rows.eof(); rows.movenext()) {
        TriviaQuestion q = readtriviarow(rows);
        if (playable(q) && !asked_.contains(q.questionnr)) {
            asked_.insert(q.questionnr);
            return q;
        }
    }
    return std::nullopt;
}

// The first playable question not yet asked after a number, going round to the start.
std::optional<TriviaQuestion> TriviaDraw::walk(int after) {
    // The first pass starts after the given number and the second from 0, which covers the numbers
    // before it.
    for (int from : {after, 0}) {
        for (int last = from;;) {
            std::unique_ptr<DbRecordset> rows = db_.execute(triviafollowingstatement(last, batch));
            if (!rows) {
                failed_ = true;
                return std::nullopt;
            }
            if (std::optional<TriviaQuestion> q = take(*rows))
                return q;
            // A batch shorter than batch means the table's end has been reached.
            if (rows->recordcount() < batch)
                break;
            // Steps to the batch's last row so that its questionnr becomes the next lower bound.
            rows->movefirst();
            for (int i = 1; i < rows->recordcount(); ++i)
                rows->movenext();
            const double next = rows->field(QStringLiteral("questionnr")).number();
            // A bound that does not rise would repeat the same batch forever.
            if (next <= last)
                break;
            last = static_cast<int>(next);
        }
    }
    return std::nullopt;
}

std::optional<TriviaQuestion> TriviaDraw::draw() {
    failed_ = false;
    std::optional<TriviaQuestion> q = drawnew();
    // Every question has been asked: the game goes on with questions asked before.
    if (!q && !failed_ && !asked_.isEmpty()) {
        asked_.clear();
        q = drawnew();
    }
    return q;
}

std::optional<TriviaQuestion> TriviaDraw::drawnew() {
    std::unique_ptr<DbRecordset> top = db_.execute(triviahigheststatement());
    if (!top) {
        failed_ = true;
        return std::nullopt;
    }
    // A null maximum means the table holds no questions.
    if (top->recordcount() != 1 || top->field(0).isnull())
        return std::nullopt;
    const double highest = top->field(0).number();
    if (highest < 1 || highest > 2147483647.0)
        return std::nullopt;
    int n = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Over 1..highest, the highest included.
        n = std::clamp(static_cast<int>(highest * static_cast<double>(random_.rnd())) + 1, 1,
                       static_cast<int>(highest));
        // Asked numbers are skipped without a query, and they are compared as text.
        if (asked_.contains(QString::number(n)))
            continue;
        std::unique_ptr<DbRecordset> rows = db_.execute(triviaquestionstatement(n));
        if (!rows) {
            failed_ = true;
            return std::nullopt;
        }
        // A gap in the numbering or an unplayable row simply uses up this attempt.
        if (rows->recordcount() == 1)
            if (std::optional<TriviaQuestion> q = take(*rows))
                return q;
    }
    // Walks on from the last number tried, or from 0 if no attempt was made.
    return walk(n);
}
