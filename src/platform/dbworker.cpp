/*
 * Runs database jobs one after another, in posting order, on one background thread that owns a
 * DbConnection. The caller's thread and that thread meet only in Shared, guarded by its mutex and
 * condition variable. post starts the thread on first use. Before each job, the loop applies a
 * changed start key and opens the connection if it is closed. stop waits briefly for the queue,
 * drops the rest, cuts the connection, then joins or detaches the thread.
 */
#include "dbworker.h"

#include <chrono>
#include <thread>

struct DbWorker::Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void(DbConnection&)>> jobs;
    bool busy = false;     // a job runs
    bool stopping = false; // no job runs any more
    bool ended = false;    // the thread is done with everything shared
    Parameters parameters;
    QString startkey; // under lock
    // Set by setstartkey when the key differs; the loop reads and clears it under the lock before
    // taking a job, so any move happens between jobs.
    bool startkeychanged = false;
    DbConnection db;
    std::thread thread;
};

DbWorker::DbWorker(Parameters parameters) : shared_(std::make_shared<Shared>()) {
    shared_->parameters = std::move(parameters);
}

DbWorker::~DbWorker() {
    stop(stopgracems);
}

QFuture<DbResult> DbWorker::execute(const QString& statement) {
    return run([statement](DbConnection& db) {
        DbResult result;
        result.recordset = db.execute(statement, result.recordsaffected);
        result.error = db.error();
        return result;
    });
}

QFuture<DbResult> DbWorker::read(const QString& statement) {
    return run([statement](DbConnection& db) {
        DbResult result;
        result.recordset = db.read(statement);
        result.error = db.error();
        // A read reports the number of rows it returned as records affected, and 0 when it failed.
        result.recordsaffected = result.recordset ? result.recordset->recordcount() : 0;
        return result;
    });
}

void DbWorker::setstartkey(const QString& key) {
    const std::lock_guard<std::mutex> lock(shared_->lock);
    shared_->startkeychanged = shared_->startkey != key;
    shared_->startkey = key;
}

void DbWorker::post(std::function<void(DbConnection&)> job) {
    std::unique_lock<std::mutex> lock(shared_->lock);
    if (shared_->stopping) {
        lock.unlock();
        return; // job goes here, its future cancelled
    }
    if (!started_) {
        started_ = true;
        // The thread holds its own copy of shared_, so Shared stays alive after the worker is
        // destroyed or the thread is detached.
        shared_->thread = std::thread(&DbWorker::loop, shared_);
    }
    shared_->jobs.push_back(std::move(job));
    lock.unlock();
    shared_->changed.notify_all();
}

void DbWorker::loop(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    for (;;) {
        std::function<void(DbConnection&)> job;
        bool rekeyed = false;
        QString key;
        {
            std::unique_lock<std::mutex> lock(s.lock);
            // Stopping wins over queued jobs: once set, the loop ends even if jobs remain.
            s.changed.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
            if (s.stopping)
                break;
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
            s.busy = true;
            rekeyed = s.startkeychanged;
            s.startkeychanged = false;
            key = s.startkey;
        }
        if (rekeyed) {
            s.db.setstartkey(key);
            s.db.gotostart();
        }
        // A failed open or a lost connection leaves the state closed, so each job begins with a
        // fresh attempt, made with flags 0.
        if (s.db.state() == DbConnection::stateclosed) {
            const Parameters& p = s.parameters;
            s.db.open(p.host, p.user, p.password, p.database, p.port, 0);
        }
        job(s.db);
        // The job and its captured promise are destroyed before busy is cleared.
        job = nullptr;
        {
            const std::lock_guard<std::mutex> lock(s.lock);
            s.busy = false;
        }
        s.changed.notify_all();
    }
    s.db.close();
    {
        const std::lock_guard<std::mutex> lock(s.lock);
        s.ended = true;
    }
    s.changed.notify_all();
}

void DbWorker::stop(int gracems) {
    Shared& s = *shared_;
    std::deque<std::function<void(DbConnection&)>> dropped;
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.stopping)
        return;
    if (started_)
        s.changed.wait_for(lock, std::chrono::milliseconds(gracems),
                           [&] { return s.jobs.empty() && !s.busy; });
    s.stopping = true;
    dropped.swap(s.jobs);
    lock.unlock();
    s.changed.notify_all();
    // Dropped outside the lock: a cancelled future may run continuations at once.
    dropped.clear();
    if (!started_)
        return;
    // Shuts the socket down so a statement blocked on a server that does not answer fails and the
    // loop reaches its stop check.
    s.db.cut();
    lock.lock();
    const bool ended =
        s.changed.wait_for(lock, std::chrono::milliseconds(endms), [&] { return s.ended; });
    lock.unlock();
    // A thread still opening the connection cannot be cut: it ends by itself when the
    // attempt times out, holding its share of the state until then.
    if (ended)
        s.thread.join();
    else
        s.thread.detach();
}
