/*
 * Logs monotonic timestamps to klinkor.timing, returning before the clock is read while info is
 * off.
 */
#include "timing.h"

#include <ctime>

Q_LOGGING_CATEGORY(klinkortiming, "klinkor.timing", QtWarningMsg)

void logtiming(const char* event, int question, qint64 earlierms) {
    if (!klinkortiming().isInfoEnabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A clock at 5000.250 ms with earlierms 200 logs 4800.250.
    const double ms = static_cast<double>(now.tv_sec) * 1e3 +
                      static_cast<double>(now.tv_nsec) / 1e6 - static_cast<double>(earlierms);
    qCInfo(klinkortiming, "%s %d %.3f", event, question, ms);
}
