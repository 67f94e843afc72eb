#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>

class ClockTimer;
class QTimer;

// Every timestamp, timer tick and timed wait of the program comes from here, so tests
// can move time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
    virtual std::uint32_t timegettime() = 0;
    virtual QDateTime now() = 0;
    // Lets window events run for ms milliseconds of this clock. A window may close during
    // the wait: callers check that theirs still exists afterwards.
    virtual void pauseevents(int ms) = 0;

    // A clock that drives its timers itself; otherwise timers run on Qt's own.
    virtual bool drivestimers() const { return false; }
    virtual void timerstarted(ClockTimer*) {}
    virtual void timerstopped(ClockTimer*) {}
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
    void pauseevents(int ms) override;

  private:
    QElapsedTimer started_;
};
