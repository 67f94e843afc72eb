// The lobby chat poll under load: many players, each polling every 1.2 s with the game's
// own statement on a connection of its own, against the community database.
// Prints the latency percentiles and the share of polls that ran in their period.
// Usage: lobbypoll [PLAYERS] [SECONDS]   (KLINKOR_DB_HOST/PORT, the test admin account)
#include "lobby/frmmulti.h"
#include "lobby/lobbystatements.h"
#include "platform/dbconnection.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using steady = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString host = env.value("KLINKOR_DB_HOST", "127.0.0.1");
    const int port = env.value("KLINKOR_DB_PORT", "3307").toInt();
    const QString admin = env.value("KLINKOR_TEST_ADMIN_USER", "klinkortest");
    const QString password = env.value("KLINKOR_TEST_ADMIN_PASSWORD", "klinkortest");
    const QString db = QString::fromLatin1(frmmulti::dbname);

    // A chat with history: 10 000 lines, the newest written just now.
    DbConnection setup;
    setup.open(host, admin, password, db, port, 0);
    if (setup.state() != DbConnection::stateopen) {
        std::fprintf(stderr, "no database at %s:%d\n", qPrintable(host), port);
        return 1;
    }
    setup.execute("DELETE FROM klmp_messages");
    for (int block = 0; block < 100; ++block) {
        QString insert = "INSERT INTO klmp_messages (van, naar, bericht, servertime) VALUES ";
        for (int i = 0; i < 100; ++i)
            insert += QString("%1('bench', '', 'line %2', now() - interval %3 second)")
                          .arg(i ? "," : "")
                          .arg(block * 100 + i)
                          .arg(10000 - block * 100 - i);
        setup.execute(insert);
    }
    const QString since = setup.execute("SELECT now() - interval 1 hour")->field(0).text();
    const QString statement = chatpollstatement(since, 9900, 100);

    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<int> due{0}, ran{0}, failed{0};
    const auto end = steady::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int p = 0; p < players; ++p)
        threads.emplace_back([&, p] {
            DbConnection conn;
            conn.open(host, admin, password, db, port, 0);
            if (conn.state() != DbConnection::stateopen) {
                ++failed;
                return;
            }
            // Spread over the period, as players log in at different moments.
            auto next = steady::now() + std::chrono::milliseconds(p * 1200 / players);
            std::vector<double> mine;
            while (next < end) {
                std::this_thread::sleep_until(next);
                ++due;
                const auto start = steady::now();
                conn.execute(statement);
                const auto done = steady::now();
                // A poll "runs" when it ends within its own 1.2 s period.
                if (done < next + std::chrono::milliseconds(1200))
                    ++ran;
                mine.push_back(std::chrono::duration<double, std::milli>(done - start).count());
                next += std::chrono::milliseconds(1200);
                while (next < done) { // a poll is never started while one runs
                    next += std::chrono::milliseconds(1200);
                    ++due;
                }
            }
            std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads)
        t.join();
    setup.execute("DELETE FROM klmp_messages");
    if (latencies.empty()) {
        std::fprintf(stderr, "no poll ran (%d connections failed)\n", failed.load());
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
    };
    std::printf("%d pollers (%d could not connect), %d s: %zu polls\n", players, failed.load(),
                seconds, latencies.size());
    std::printf("latency ms: median %.2f  p95 %.2f  p99 %.2f  max %.2f\n", at(0.5), at(0.95),
                at(0.99), latencies.back());
    std::printf("polls that ran in their period: %.2f %% (%d of %d due)\n",
                100.0 * ran.load() / std::max(1, due.load()), ran.load(), due.load());
    return 0;
}
