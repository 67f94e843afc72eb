// Times the "Join game" list with "Show ping time" on: 1000 running games in the community
// database, every one at the loopback address, filled into the grid by the lobby's own
// fill. Prints the time of the whole fill, the part of it spent waiting for the pings, and
// that wait against one echo timeout (1000 ms): every server is pinged at once, so the
// wait stays near one round trip however long the list is.
//
// Needs a community database with its schema (scripts/communitydb start) and an account
// with rights on it (KLINKOR_TEST_ADMIN_USER/PASSWORD, as for the tests). The bench writes
// its own rows (description "bench row") and removes them at the end; only they are listed
// and pinged.
//
// Usage: bench_directorylist [--rows N] [--runs N]
#include "app/app.h"
#include "benchsupport.h"
#include "core/lobbystatements.h"
#include "platform/dbconnection.h"
#include "ui/lobby/frmmulti.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The fill and the pings with the time spent waiting for the echoes kept apart.
class TimedPinger : public Pinger {
  public:
    QFuture<QStringList> pingall(const QStringList& addresses) override {
        QElapsedTimer t;
        t.start();
        return real_.pingall(addresses).then([this, t](const QStringList& texts) {
            waitedms = t.nsecsElapsed() / 1e6;
            answered =
                static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const QString& s) {
                    return s != QLatin1String("999") && s != QLatin1String("err");
                }));
            return texts;
        });
    }
    double waitedms = 0;
    int answered = 0;

  private:
    IcmpPinger real_;
};

const char* listquery =
    "select ipaddress, ipport, ipping, user, description, quizlength, curplayers as current, "
    "maxplayers as max, country,version,password from klmp_servers where gtype = 'music' and "
    "active = '1' and description = 'bench row';";

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    int rows = 1000, runs = 5;
    const QStringList args = qapp.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        bool ok = false;
        const int value = args[i + 1].toInt(&ok);
        if (!ok || value < 1 || value > 60000) {
            std::fprintf(stderr, "%s takes a number from 1 to 60000\n", qPrintable(args[i]));
            return 2;
        }
        if (args[i] == QLatin1String("--rows"))
            rows = value;
        else if (args[i] == QLatin1String("--runs"))
            runs = value;
        else {
            std::fprintf(stderr, "Usage: bench_directorylist [--rows N] [--runs N]\n");
            return 2;
        }
    }
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString host = env.value("KLINKOR_DB_HOST", "127.0.0.1");
    const int port = env.value("KLINKOR_DB_PORT", "3307").toInt();
    const QString user = env.value("KLINKOR_TEST_ADMIN_USER", "klinkortest");
    const QString password = env.value("KLINKOR_TEST_ADMIN_PASSWORD", "klinkortest");

    QTemporaryDir folder;
    AppConfig config;
    config.programfolder = folder.path();
    // The list is read by the program's database worker, on the same database.
    config.dbhost = host;
    config.dbport = port;
    App::Services services;
    auto pinger = std::make_unique<TimedPinger>();
    TimedPinger* timed = pinger.get();
    services.pinger = std::move(pinger);
    services.dialogs = std::make_unique<ConsoleDialogs>(QString());
    App app(config, std::move(services));
    if (!app.start())
        return 1;
    for (int waited = 0; !app.loaded() && waited < 10000; waited += 5)
        wait(5);
    DbConnection& db = app.db();
    db.open(host, user, password, QString::fromLatin1(frmmulti::dbname), port, 0);
    if (db.state() == DbConnection::stateclosed) {
        std::fprintf(stderr, "No community database at %s:%d: %s\n", qPrintable(host), port,
                     qPrintable(db.error().description));
        return 1;
    }
    db.execute("DELETE FROM klmp_servers WHERE description = 'bench row'");
    db.execute(QStringLiteral("INSERT INTO klmp_servers (IPaddress, IPport, IPping, user, version, "
                              "description, curPlayers, maxPlayers, country, active, gtype, "
                              "password, quizlength) SELECT '127.0.0.1', 50000 + seq, '0', '20', "
                              "'4', 'bench row', '1', '4', 'Belgium', '1', 'music', 'no', '100' "
                              "FROM seq_1_to_%1")
                   .arg(rows));
    if (db.error().number != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error().description));
        return 1;
    }
    frmmulti* lobby = app.lobby();
    // The lobby's ping box and server list, found by their names as the tests find them.
    auto* ping = lobby->findChild<QCheckBox*>(QStringLiteral("chkpingtime"));
    auto* grid = lobby->findChild<QTableWidget*>(QStringLiteral("fgData"));
    if (!ping || !grid) {
        std::fprintf(stderr, "The lobby has no chkpingtime or fgData\n");
        return 1;
    }
    ping->setChecked(true);
    lobby->listquery = QString::fromLatin1(listquery);
    std::printf("rows %d, ping on, loopback; timeout of one echo %d ms\n", rows, Pinger::timeoutms);
    std::printf("run  fill ms  ping wait ms  wait/timeout  answered\n");
    std::vector<double> fills, waits;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer t;
        t.start();
        lobby->runquerytogrid();
        // The rows come once the database worker has read them.
        for (int waited = 0; grid->rowCount() != rows + 1 && waited < 10000; ++waited)
            wait(1);
        const double fill = t.nsecsElapsed() / 1e6;
        if (grid->rowCount() != rows + 1) {
            std::fprintf(stderr, "the grid holds %d rows\n", grid->rowCount() - 1);
            return 1;
        }
        // The ping times come into the list when the echoes are through.
        const auto pinged = [grid] {
            for (int j = 1; j < grid->rowCount(); ++j)
                if (!grid->item(j, 3) || grid->item(j, 3)->text().isEmpty())
                    return false;
            return true;
        };
        for (int waited = 0; !pinged() && waited < 10 * Pinger::timeoutms; waited += 5)
            wait(5);
        fills.push_back(fill);
        waits.push_back(timed->waitedms);
        std::printf("%3d  %7.1f  %12.1f  %12.3f  %d/%d\n", run, fill, timed->waitedms,
                    timed->waitedms / Pinger::timeoutms, timed->answered, rows);
    }
    std::sort(fills.begin(), fills.end());
    std::sort(waits.begin(), waits.end());
    std::printf("median fill %.1f ms (without the ping wait %.1f ms), median ping wait %.1f ms\n",
                fills[fills.size() / 2], fills[fills.size() / 2] - waits[waits.size() / 2],
                waits[waits.size() / 2]);
    db.execute("DELETE FROM klmp_servers WHERE description = 'bench row'");
    return 0;
}
