/*
 * ClockTimer either wraps a precise QTimer or, when the clock drives its timers, keeps a due time
 * and reports each start and stop to the clock. ClockWait builds a one-shot timer whose tick
 * disables it, schedules its deletion and wakes the waiting coroutine through its chain.
 */
#include "clock.h"

#include <QTimer>

ClockTimer::ClockTimer(Clock& clock, int intervalms, QObject* parent)
    : QObject(parent), clock_(clock), interval_(intervalms) {
    if (!clock_.drivestimers()) {
        qtimer_ = new QTimer(this);
        qtimer_->setTimerType(Qt::PreciseTimer);
        connect(qtimer_, &QTimer::timeout, this, &ClockTimer::tick);
    }
}

ClockTimer::~ClockTimer() {
    if (enabled_ && !qtimer_)
        clock_.timerstopped(this);
}

void ClockTimer::restart() {
    if (qtimer_) {
        // An interval of zero or less runs as 1 ms.
        qtimer_->start(std::max(1, interval_));
    } else {
        // Reporting a stop before the start keeps every timerstarted paired with a stop, even when
        // a running timer restarts from setinterval.
        clock_.timerstopped(this);
        // The sum wraps like timegettime: a clock at 4294967290 with a 10 ms interval gives a due
        // time of 4.
        due = clock_.timegettime() + static_cast<std::uint32_t>(std::max(1, interval_));
        clock_.timerstarted(this);
    }
}

void ClockTimer::setinterval(int ms) {
    interval_ = ms;
    if (enabled_)
        restart();
}

void ClockTimer::setenabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on) {
        restart();
    } else if (qtimer_) {
        qtimer_->stop();
    } else {
        clock_.timerstopped(this);
    }
}

void ClockWait::arm(coro::Chain& chain, std::coroutine_handle<> waiting) {
    // The timer belongs to no window: it fires even when the coroutine's owner is gone, so
    // that the chain ends then.
    auto* timer = new ClockTimer(clock_, std::max(0, ms_));
    QObject::connect(timer, &ClockTimer::tick, timer, [timer, chain = &chain, waiting] {
        // Disabling first makes the wait fire once; deleteLater defers deletion because this runs
        // inside the timer's own signal.
        timer->setenabled(false);
        timer->deleteLater();
        chain->wake(waiting);
    });
    timer->setenabled(true);
    clock_.waitstarted(timer);
}
