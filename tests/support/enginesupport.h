#pragma once

// What the tests of the libraries below the windows share: no widget, no application object.
#include "core/framer.h"
#include "core/wire.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dbworker.h"
#include "platform/dialogs.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Records every box the program shows; input boxes and questions take their answers from
// queues (an empty queue answers with an empty text, or No).
class RecordingDialogs : public Dialogs {
  public:
    struct Shown {
        QString text;
        QString title;
        Icon icon;
    };
    std::vector<Shown> shown;
    std::deque<QString> inputanswers;
    std::deque<QString> fileanswers;
    std::deque<bool> questionanswers;
    // Runs as a question is shown, before it is answered: what the user sees then.
    std::function<void()> whenasked;

    void message(const QString& text, const QString& title, Icon icon) override {
        shown.push_back({text, title, icon});
    }
    QString input(const QString& title, const QString& prompt) override {
        shown.push_back({prompt, title, Icon::none});
        if (inputanswers.empty())
            return QString();
        QString answer = inputanswers.front();
        inputanswers.pop_front();
        return answer;
    }
    bool question(const QString& text, const QString& title) override {
        shown.push_back({text, title, Icon::none});
        if (whenasked)
            whenasked();
        if (questionanswers.empty())
            return false;
        const bool answer = questionanswers.front();
        questionanswers.pop_front();
        return answer;
    }
    QString openfile(const QString&, const QString&, const QString&) override {
        if (fileanswers.empty())
            return QString();
        QString answer = fileanswers.front();
        fileanswers.pop_front();
        return answer;
    }
    QStringList texts() const {
        QStringList list;
        for (const Shown& s : shown)
            list << s.text;
        return list;
    }
    void clear() { shown.clear(); }
};

// Time that moves only when the test says so. It fires the timers that fall due on the
// way, in order, and lets other events run between ticks.
// Starts task; the flag says when it has ended.
std::shared_ptr<bool> finished(coro::Task<> task);

// Runs task with events running until it ends, at most ms; what it gave.
template <class T> std::optional<T> outcome(coro::Task<T> task, int ms = 30000) {
    auto result = std::make_shared<std::optional<T>>();
    [](coro::Task<T> t, std::shared_ptr<std::optional<T>> r) -> coro::Job {
        r->emplace(co_await std::move(t));
    }(std::move(task), result);
    if (!QTest::qWaitFor([&] { return result->has_value(); }, ms))
        return std::nullopt;
    return *result;
}

class ManualClock : public Clock {
  public:
    std::uint32_t ms = 1000;
    QDateTime current = QDateTime(QDate(2026, 12, 12), QTime(13, 45, 10));

    std::uint32_t timegettime() override { return ms; }
    QDateTime now() override { return current; }
    // Lets delta pass as a wait does, a tenth of it for real as well: what other machines
    // (or the system) do in a wait, such as acknowledging data, takes real time.
    void pass(int delta);
    bool drivestimers() const override { return true; }
    void timerstarted(ClockTimer* timer) override { active.push_back(timer); }
    void timerstopped(ClockTimer* timer) override {
        std::erase(active, timer);
        std::erase(waits, timer);
    }
    // A coroutine's wait takes its time as pass does, unless the test moves the clock on
    // sooner.
    void waitstarted(ClockTimer* timer) override;

    void advance(std::uint32_t delta);
    // Lets time run, a little of it for real, until task has ended or limit ms have passed;
    // whether it has ended.
    bool run(coro::Task<> task, std::uint32_t limit = 60000);
    // Moves time on while the program is busy: timers that fell due tick once, late.
    void skip(std::uint32_t delta) {
        ms += delta;
        current = current.addMSecs(delta);
        for (ClockTimer* t : active)
            if (static_cast<std::int32_t>(t->due - ms) < 0)
                t->due = ms;
    }

    // The waits still running end with the clock: the coroutines in them never go on.
    ~ManualClock() override;

  private:
    std::vector<ClockTimer*> active;
    std::vector<ClockTimer*> waits;
};

// The community database that ./test started, reached with the test's own account.
struct TestDatabase {
    static QString host();
    static int port();
    // Connects with full rights on the game's database; fails the test when it cannot.
    static bool connectadmin(DbConnection& db);
    // Connects as the program's own account.
    static bool connectprogram(DbConnection& db);
    // A worker's connection as the program's own account, at this port (a relay's).
    static DbWorker::Parameters programworker(int port = TestDatabase::port());
    // Empties the tables the tests write and puts back the seed rows.
    static void reset(DbConnection& admin);
    // The administrator's account the start script made: klinkor_admin, with the password
    // of KLINKOR_DB_ADMIN_PASSWORD or of the data folder's file admin-password (empty when
    // neither is there).
    static constexpr const char* administrator = "klinkor_admin";
    static QString administratorpassword();
    static QString scalar(DbConnection& db, const QString& query);
};

// A port on loopback that nothing listens on at the moment.
quint16 freeport();
// A port that nothing listens on, nor on the next one: below the range the system gives
// outgoing connections, so that neither is taken by one of them meanwhile.
quint16 freeportpair();

// The rows of a data table of addresses and ports that joining refuses (columns "host",
// "port" and "shown": the box it shows), added to the current test's table.
void joinrefusalrows();

QByteArray readfile(const QString& path);
void writefile(const QString& path, const QByteArray& bytes);

// Trivia questions 1..count in the bank, "Question number N?" with the one answer
// "answerN"; false when the database refused one.
bool addtriviaquestions(DbConnection& admin, int count);

// A playlist "list.m3u" in folder of songs made of plain bytes, each with an ID3v1 tag:
// the game cuts, sends and scores them like any other; the player simply plays nothing.
QString makeplaylist(const QString& folder, int songs, int bytes);

// A player played by a test: a loopback connection to a host's port, from the given
// address, that reads everything through the client's framer and sends what the test gives
// it.
struct Peer {
    QTcpSocket socket;
    Framer framer{Role::client};
    QByteArray bytes; // everything the host sent, as it came
    QList<Piece> pieces;

    explicit Peer(quint16 port, const QHostAddress& from = QHostAddress::LocalHost);
    void send(const QByteArray& bytes);
    bool connected() const;
    QList<Piece> of(MessageKind kind) const;
    int count(MessageKind kind) const { return static_cast<int>(of(kind).size()); }
    // True once n messages of a kind have come, within 10 s.
    bool waitfor(MessageKind kind, int n = 1) const;
    // Position of the n-th (0-based) message of a kind among all pieces; -1 when absent.
    qsizetype indexof(MessageKind kind, int n = 0) const;
    bool chatseen(const QString& line) const;
    // Registers, as from country, once welcomed; the player number the host gave it, or -1
    // when either did not come within 10 s.
    int join(const QString& name, int country = 5);
};

// A plain socket connected to port on 127.0.0.1, with a receive buffer of that many bytes
// when receivebuffer > 0 (the smallest the kernel allows: a peer that soon takes nothing);
// -1 when it could not connect.
int loopbacksocket(quint16 port, int receivebuffer = 0);

// Waits (events running) until the condition holds, ten seconds at most.
bool waitfor(const std::function<bool()>& condition);
// Moves the clock on in steps of 10 ms until done, a minute at most.
bool advanceuntil(ManualClock& clock, const std::function<bool()>& done);
// Moves the clock on in steps of 100 ms while events run, until done, a minute at most: for
// games whose steps wait on the database in real time, or cross more than one connection
// (a phone's page behind its player on the host).
bool playuntil(ManualClock& clock, const std::function<bool()>& done);
