#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdint>

// Every timestamp of the program comes from here, so tests can move time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
    virtual std::uint32_t timegettime() = 0;
    virtual QDateTime now() = 0;
};

class SystemClock : public Clock {
  public:
    SystemClock() { started_.start(); }
    std::uint32_t timegettime() override { return static_cast<std::uint32_t>(started_.elapsed()); }
    QDateTime now() override { return QDateTime::currentDateTime(); }

  private:
    QElapsedTimer started_;
};
