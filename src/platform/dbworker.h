#pragma once

#include "dbconnection.h"

#include <QFuture>
#include <QPromise>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

// What one statement gave: its rows (none for a statement without rows or a failed one),
// its error (number 0 when it succeeded) and the rows it affected.
struct DbResult {
    std::shared_ptr<DbRecordset> recordset;
    DbError error;
    long long recordsaffected = 0;
};

// Statements beside the window: a thread of its own with a connection of its own, opened
// with the parameters given, that runs jobs one after the other in the order they were
// given. A job's result comes back as a future; its continuation runs on the caller's
// thread with QFuture::then(context, ...), and is dropped when the context is gone. The
// window's thread never waits on the database's socket.
class DbWorker {
  public:
    struct Parameters {
        QString host, user, password, database;
        int port = 0;
    };

    explicit DbWorker(Parameters parameters);
    // stop(stopgracems).
    ~DbWorker();
    DbWorker(const DbWorker&) = delete;
    DbWorker& operator=(const DbWorker&) = delete;

    // Runs job(connection) on the worker's thread once every job given before it has run;
    // the future holds what it returns. The connection is opened first when it is closed;
    // a job finds it closed (and its statements failing with the reason) when it could not
    // be opened.
    template <class F> auto run(F job) -> QFuture<std::invoke_result_t<F&, DbConnection&>> {
        using R = std::invoke_result_t<F&, DbConnection&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)](DbConnection& db) mutable {
            promise->addResult(job(db));
            promise->finish();
        });
        return future;
    }
    // Where the connection starts among several servers (see DbConnection::setstartkey);
    // a connection open already at another server moves there before the next job.
    void setstartkey(const QString& key);

    // One statement, run once (a write that may not run twice).
    QFuture<DbResult> execute(const QString& statement);
    // One statement that only reads: run once more on a connection found lost.
    QFuture<DbResult> read(const QString& statement);

    // Ends the thread. Jobs given before still run while the database answers, for at most
    // gracems; then the rest is dropped (their futures cancelled), a statement that waits on
    // a database that does not answer is cut, and the thread is left to end by itself if
    // it is still opening the connection a second later. Later jobs are dropped at once.
    void stop(int gracems);
    static constexpr int stopgracems = 500;
    static constexpr int endms = 1000;

  private:
    struct Shared;
    void post(std::function<void(DbConnection&)> job);
    static void loop(std::shared_ptr<Shared> shared);

    Parameters parameters_;
    // Shared with the thread, which may outlive the worker (see stop).
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
};
