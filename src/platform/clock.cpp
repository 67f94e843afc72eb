#include "clock.h"

#include <QCoreApplication>
#include <QEventLoop>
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
        qtimer_->start(std::max(1, interval_));
    } else {
        clock_.timerstopped(this);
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

void SystemClock::pauseevents(int ms) {
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // Sleeps in an event loop until the time is up: events run as they come, and the
    // processor rests in between. Ending the program ends the wait too.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(ms);
    loop.exec();
}
