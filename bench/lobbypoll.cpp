// The lobby's poll under load: many players in the lobby, each on a connection of its own,
// read the chat and the users in the lobby every 1.2 s, against the community database with
// 200 000 stored chat lines while a writer adds two lines a second. Runs the poll as first
// designed (every line since login, every time) and as the game does it (the lines after
// the last one shown, in batches, with an overlap), and prints per statement the latency
// percentiles, the polls that ran in their period and the database server's processor time.
// With several servers of a cluster in KLINKOR_DB_HOST (host:port,host:port,...) the
// players are spread over them in turn, each server has a writer of its own, and the
// processor time is given per server.
// Usage: lobbypoll [PLAYERS] [SECONDS] [ours|design|both]
//        (KLINKOR_DB_HOST/PORT, the test admin account KLINKOR_TEST_ADMIN_USER/PASSWORD)
#include "engine/lobbypoll.h"
#include "core/lobbystatements.h"
#include "platform/dbconnection.h"
#include "ui/lobby/frmmulti.h"

#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using steady = std::chrono::steady_clock;

namespace {

struct Target {
    std::vector<DbNode> nodes;
    QString user, password, db;
    // At node n (in turn, for any n).
    void open(DbConnection& c, size_t n = 0) const {
        const DbNode& node = nodes[n % nodes.size()];
        c.open(node.host, user, password, db, node.port, 0);
    }
};

// Processor seconds the database server has used so far (it runs on this machine).
double servercpu(DbConnection& db) {
    auto rs = db.execute("SELECT @@pid_file");
    if (!rs || rs->eof())
        return -1;
    QFile pidfile(rs->field(0).text());
    if (!pidfile.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = pidfile.readAll().trimmed();
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    if (fields.size() < 15)
        return -1;
    return (fields[13].toDouble() + fields[14].toDouble()) / sysconf(_SC_CLK_TCK);
}

double percentile(std::vector<double>& v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct Result {
    std::vector<double> chat, online;
    int due = 0, ran = 0, failed = 0;
    std::vector<double> cpu; // per server
};

// One run: players polling for the given time, the chat read as designed or as the game
// reads it.
Result run(const Target& target, int players, int seconds, bool ours) {
    std::vector<std::unique_ptr<DbConnection>> setups;
    std::vector<double> cpustart;
    for (size_t n = 0; n < target.nodes.size(); ++n) {
        setups.push_back(std::make_unique<DbConnection>());
        target.open(*setups.back(), n);
        cpustart.push_back(servercpu(*setups.back()));
    }
    DbConnection& setup = *setups.front();
    const QString since = setup.execute("SELECT now()")->field(0).text();
    const qint64 newest =
        setup.execute("SELECT max(id) FROM klmp_messages")->field(0).value.toLongLong();
    std::mutex lock;
    Result result;
    std::atomic<int> due{0}, ran{0}, failed{0};
    std::atomic<bool> writing{true};
    const auto end = steady::now() + std::chrono::seconds(seconds);

    // Two lines a second from someone in the lobby, at every server.
    std::vector<std::thread> writers;
    for (size_t w = 0; w < target.nodes.size(); ++w)
        writers.emplace_back([&, w] {
            DbConnection conn;
            target.open(conn, w);
            for (int n = 0; writing; ++n) {
                conn.execute(QString("INSERT INTO klmp_messages (van,naar,bericht,servertime) "
                                     "VALUES('writer%1','all','line %2',now())")
                                 .arg(w)
                                 .arg(n));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    std::vector<std::thread> threads;
    for (int p = 0; p < players; ++p)
        threads.emplace_back([&, p] {
            DbConnection conn;
            target.open(conn, static_cast<size_t>(p));
            if (conn.state() != DbConnection::stateopen) {
                ++failed;
                return;
            }
            qint64 last = newest; // what this player has shown
            std::vector<double> chat, online;
            // Spread over the period, as players log in at different moments.
            auto next = steady::now() + std::chrono::milliseconds(p * 1200 / players);
            while (next < end) {
                std::this_thread::sleep_until(next);
                ++due;
                auto start = steady::now();
                if (ours) {
                    // As the game reads: the first batch also reads again the lines of the
                    // last seconds (committed late at another server).
                    qint64 after = std::max<qint64>(0, last - chatoverlap);
                    for (int batch = 0; batch < 5; ++batch) {
                        auto rs = conn.execute(
                            batch == 0 ? chatpollstatement(since, after, chatbatch,
                                                           last - chatrecheckids, chatrecentseconds)
                                       : chatpollstatement(since, after, chatbatch));
                        if (!rs)
                            break;
                        for (rs->movefirst(); !rs->eof(); rs->movenext())
                            after = std::max(after, rs->field(0).value.toLongLong());
                        last = std::max(last, after);
                        if (rs->recordcount() < chatbatch)
                            break;
                    }
                } else {
                    conn.execute("SELECT van, bericht From klmp_messages WHERE servertime >= '" +
                                 since + "'");
                }
                auto mid = steady::now();
                conn.execute(onlineusersstatement());
                const auto done = steady::now();
                // A poll "runs" when it ends within its own 1.2 s period.
                if (done < next + std::chrono::milliseconds(1200))
                    ++ran;
                chat.push_back(std::chrono::duration<double, std::milli>(mid - start).count());
                online.push_back(std::chrono::duration<double, std::milli>(done - mid).count());
                next += std::chrono::milliseconds(1200);
                while (next < done) { // a poll is never started while one runs
                    next += std::chrono::milliseconds(1200);
                    ++due;
                }
            }
            std::lock_guard guard(lock);
            result.chat.insert(result.chat.end(), chat.begin(), chat.end());
            result.online.insert(result.online.end(), online.begin(), online.end());
        });
    for (auto& t : threads)
        t.join();
    writing = false;
    for (auto& w : writers)
        w.join();
    for (size_t n = 0; n < setups.size(); ++n)
        result.cpu.push_back(servercpu(*setups[n]) - cpustart[n]);
    result.due = due;
    result.ran = ran;
    result.failed = failed;
    return result;
}

void print(const char* name, Result& r, const Target& target, int players, int seconds) {
    std::sort(r.chat.begin(), r.chat.end());
    std::sort(r.online.begin(), r.online.end());
    std::printf("%s: %d players (%d could not connect), %d s, %zu polls\n", name, players, r.failed,
                seconds, r.chat.size());
    std::printf("  chat poll    ms: p50 %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f\n",
                percentile(r.chat, 0.5), percentile(r.chat, 0.95), percentile(r.chat, 0.99),
                r.chat.empty() ? 0 : r.chat.back());
    std::printf("  online users ms: p50 %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f\n",
                percentile(r.online, 0.5), percentile(r.online, 0.95), percentile(r.online, 0.99),
                r.online.empty() ? 0 : r.online.back());
    std::printf("  polls that ran in their period: %.2f %% (%d of %d due)\n",
                100.0 * r.ran / std::max(1, r.due), r.ran, r.due);
    double total = 0;
    for (size_t n = 0; n < r.cpu.size(); ++n) {
        std::printf("  database server %s:%d processor: %.1f s in %d s (%.0f %% of one core)\n",
                    qPrintable(target.nodes[n].host), target.nodes[n].port, r.cpu[n], seconds,
                    100.0 * r.cpu[n] / seconds);
        total += r.cpu[n];
    }
    std::printf("  processor per poll: %.3f ms (all servers, writers included)\n",
                1000.0 * total / std::max<std::size_t>(1, r.chat.size()));
}

} // namespace

int main(int argc, char** argv) {
    const int players = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const QString mode = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("both");
    const auto env = QProcessEnvironment::systemEnvironment();
    Target target;
    const QString hosts = env.value("KLINKOR_DB_HOST", "127.0.0.1");
    target.nodes = dbnodes(hosts, env.value("KLINKOR_DB_PORT", "3307").toInt());
    // A connection each, within what every server takes.
    const int most = 990 * static_cast<int>(std::max<size_t>(1, target.nodes.size()));
    if (target.nodes.empty() || players < 1 || players > most || seconds < 1 ||
        (mode != "ours" && mode != "design" && mode != "both")) {
        std::fprintf(stderr,
                     "usage: lobbypoll [PLAYERS 1..%d] [SECONDS] [ours|design|both] "
                     "(KLINKOR_DB_HOST host[:port],...)\n",
                     most);
        return 2;
    }
    target.user = env.value("KLINKOR_TEST_ADMIN_USER", "klinkortest");
    target.password = env.value("KLINKOR_TEST_ADMIN_PASSWORD", "klinkortest");
    target.db = QString::fromLatin1(frmmulti::dbname);

    DbConnection setup;
    target.open(setup);
    if (setup.state() != DbConnection::stateopen) {
        std::fprintf(stderr, "no database at %s\n", qPrintable(hosts));
        return 1;
    }
    // 200 000 lines of history and every player in the lobby.
    setup.execute("DELETE FROM klmp_messages");
    setup.execute("INSERT INTO klmp_messages (van, naar, bericht, servertime) SELECT 'bench', "
                  "'all', concat('line ', seq), now() - interval (200001 - seq) second FROM "
                  "seq_1_to_200000");
    setup.execute("DELETE FROM phpbb_users WHERE username LIKE 'benchplayer%'");
    setup.execute(QString("INSERT INTO phpbb_users (user_id, username, user_password, locatie) "
                          "SELECT 20000 + seq, concat('benchplayer', seq), md5('pw'), 'lobby' "
                          "FROM seq_1_to_%1")
                      .arg(players));
    if (setup.error().number != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(setup.error().description));
        return 1;
    }
    if (mode != "design") {
        Result r = run(target, players, seconds, true);
        print("as the game polls", r, target, players, seconds);
    }
    if (mode != "ours") {
        Result r = run(target, players, seconds, false);
        print("as first designed (every line since login, every poll)", r, target, players,
              seconds);
    }
    setup.execute("DELETE FROM klmp_messages");
    setup.execute("DELETE FROM phpbb_users WHERE username LIKE 'benchplayer%'");
    return 0;
}
