#pragma once

#include "core/coro.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>

class ClockTimer;
class QTimer;
class Clock;

// co_await clock.after(ms): the coroutine goes on after ms milliseconds of that clock (one at
// least), while the event loop runs everything else.
class ClockWait {
  public:
    ClockWait(Clock& clock, int ms) : clock_(clock), ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> waiting) {
        arm(waiting.promise().chainof(), waiting);
    }
    void await_resume() const noexcept {}

  private:
    void arm(coro::Chain& chain, std::coroutine_handle<> waiting);
    Clock& clock_;
    int ms_;
};

// Every timestamp, timer tick and timed wait of the program comes from here, so tests
// can move time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
    virtual std::uint32_t timegettime() = 0;
    virtual QDateTime now() = 0;
    ClockWait after(int ms) { return {*this, ms}; }

    // A clock that drives its timers itself; otherwise timers run on Qt's own.
    virtual bool drivestimers() const { return false; }
    virtual void timerstarted(ClockTimer*) {}
    virtual void timerstopped(ClockTimer*) {}
    // The timer of a coroutine's wait (after) is running.
    virtual void waitstarted(ClockTimer*) {}
};

// A window timer: an interval, on or off, and a tick.
class ClockTimer : public QObject {
    Q_OBJECT
  public:
    ClockTimer(Clock& clock, int intervalms, QObject* parent = nullptr);
    ~ClockTimer() override;

    int interval() const { return interval_; }
    // A new interval restarts a running timer.
    void setinterval(int ms);
    bool enabled() const { return enabled_; }
    // Enabling a running timer leaves it as it is.
    void setenabled(bool on);

    // Next due time, kept by a clock that drives its timers.
    std::uint32_t due = 0;

  signals:
    void tick();

  private:
    void restart();

    Clock& clock_;
    QTimer* qtimer_ = nullptr;
    int interval_;
    bool enabled_ = false;
};

class SystemClock : public Clock {
  public:
    SystemClock() { started_.start(); }
    std::uint32_t timegettime() override { return static_cast<std::uint32_t>(started_.elapsed()); }
    QDateTime now() override { return QDateTime::currentDateTime(); }

  private:
    QElapsedTimer started_;
};
