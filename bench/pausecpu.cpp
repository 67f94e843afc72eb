// How much of a processor the program's wait uses: a coroutine waits a second on the clock,
// with a timer event now and then, measured as the thread's own processor time.
// Usage: pausecpu [MILLISECONDS]
#include "platform/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double threadms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int ms = argc > 1 ? std::atoi(argv[1]) : 1000;
    SystemClock clock;
    int events = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++events; });
    ticker.start(100);
    const double before = threadms();
    const std::uint32_t start = clock.timegettime();
    [](Clock& c, int ms) -> coro::Job {
        co_await c.after(ms);
        QCoreApplication::quit();
    }(clock, ms);
    app.exec();
    const std::uint32_t waited = clock.timegettime() - start;
    const double busy = threadms() - before;
    std::printf("waited %u ms, %d timer events ran, processor time %.2f ms (%.2f %% of a core)\n",
                waited, events, busy, 100.0 * busy / waited);
    return 0;
}
