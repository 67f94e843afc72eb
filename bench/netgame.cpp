// Times the networked music question: one host and four bot players, each a process of the
// real program, play a game on loopback against the community database, and every copy
// writes its timestamps to the "klinkor.timing" log (host: restart and playing; players:
// playing), all on the machine's monotonic clock.
//
// Per question it prints:
// - the turnaround from the host's restart to the last player's sound, and that turnaround
//   divided by the pacing the results alone take: 100 ms per results message on each
//   connection that takes part (four players: 400 ms);
// - the skew of each player's sound against the host's. A "playing" time is when the sound
//   really started: the report that showed it running, less the position in that report.
// A player whose sound never started for a question is counted apart and leaves that
// question out of the turnaround figures; its skew is missing, the others' still count.
//
// Needs a community database with its schema (scripts/communitydb start) and an account
// with rights on it (KLINKOR_TEST_ADMIN_USER/PASSWORD, as for the tests): the bench writes
// its own five users (ids 9001..9005, names bench*) and removes them at the end. Without
// --playlist it makes a demo playlist of MP3s with scripts/makedemo (needs lame), so the
// players have real sound to start.
//
// Usage: bench_netgame [--questions N] [--answer-time S] [--dbhost HOST] [--dbport PORT]
//                      [--playlist FILE.m3u] [--klinkor PROGRAM]
#include "benchsupport.h"
#include "platform/dbconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int players = 4;        // bot players besides the host
constexpr int pacingms = 100;     // the pause after each results message per connection
constexpr int firstuserid = 9001; // the bench's own accounts: 9001 hosts, 9002.. join
constexpr const char* password = "benchpw";

QString username(int copy) {
    return copy == 0 ? QStringLiteral("benchhost") : QStringLiteral("bench%1").arg(copy);
}

// One copy of the program and the timestamps it wrote.
struct Copy {
    std::unique_ptr<QProcess> process;
    QByteArray pending;            // stderr not yet ended by a line break
    QStringList otherlines;        // stderr that is not timing, for when it fails
    std::map<int, double> restart; // question -> ms (host only)
    std::map<int, double> playing; // question -> ms
};

void takelines(Copy& c) {
    static const QRegularExpression timing(
        QStringLiteral("^klinkor\\.timing: (restart|playing) (-?\\d+) (-?[0-9.]+)$"));
    c.pending += c.process->readAllStandardError();
    qsizetype end;
    while ((end = c.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(c.pending.left(end)).trimmed();
        c.pending.remove(0, end + 1);
        const QRegularExpressionMatch m = timing.match(line);
        if (!m.hasMatch()) {
            if (!line.isEmpty() && c.otherlines.size() < 200)
                c.otherlines << line;
            continue;
        }
        const int question = m.captured(2).toInt();
        const double ms = m.captured(3).toDouble();
        auto& into = m.captured(1) == QLatin1String("restart") ? c.restart : c.playing;
        // The first report counts: a question has one start.
        into.emplace(question, ms);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Nearest rank.
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(v.size())));
    return v[std::max<size_t>(rank, 1) - 1];
}

void summary(const char* what, const std::vector<double>& v, const char* unit) {
    if (v.empty()) {
        std::printf("%-34s no values\n", what);
        return;
    }
    std::printf("%-34s median %8.2f%s  p95 %8.2f%s  min %8.2f%s  max %8.2f%s  (n=%zu)\n", what,
                median(v), unit, p95(v), unit, *std::min_element(v.begin(), v.end()), unit,
                *std::max_element(v.begin(), v.end()), unit, v.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    GameBenchOptions o;
    if (const QString error = parsegameoptions(arguments, o, QStringLiteral(KLINKORBIN));
        !error.isEmpty()) {
        std::fprintf(stderr,
                     "netgame: %s\nusage: bench_netgame [--questions N] [--answer-time S] "
                     "[--dbhost HOST] [--dbport PORT] [--playlist FILE.m3u] [--klinkor "
                     "PROGRAM]\n",
                     qPrintable(error));
        return 2;
    }
    if (!QFileInfo(o.klinkor).isExecutable()) {
        std::fprintf(stderr, "netgame: no program at %s\n", qPrintable(o.klinkor));
        return 2;
    }

    DbConnection admin;
    if (!openadmin(admin, o, "netgame"))
        return 1;
    QStringList accounts;
    for (int copy = 0; copy <= players; ++copy)
        accounts << username(copy);
    if (!addusers(admin, firstuserid, accounts, QLatin1String(password), "netgame"))
        return 1;

    QTemporaryDir root;
    if (o.playlist.isEmpty()) {
        o.playlist =
            makedemoplaylist(root.filePath(QStringLiteral("music")), o.answertime, "netgame");
        if (o.playlist.isEmpty()) {
            removeusers(admin, firstuserid, accounts, "netgame");
            return 1;
        }
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "netgame: no free port on loopback\n");
        removeusers(admin, firstuserid, accounts, "netgame");
        return 1;
    }
    const QString port = QString::number(probe.serverPort());
    probe.close();

    std::printf("netgame: host and %d bot players, %d questions, answer time %d s, clip %d "
                "bytes\nplaylist %s\nprogram %s\n\n",
                players, o.questions, o.answertime, (o.answertime + 2) * 25000,
                qPrintable(o.playlist), qPrintable(o.klinkor));
    std::fflush(stdout);

    QProcessEnvironment childenv = QProcessEnvironment::systemEnvironment();
    childenv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    childenv.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    childenv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("klinkor.timing=true"));
    // Banners from a closed port of this machine: a benchmark talks to nothing outside.
    childenv.insert(QStringLiteral("KLINKOR_WEB_HOST"), QStringLiteral("127.0.0.1:9"));
    childenv.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                    QStringLiteral("%{category}: %{message}"));
    childenv.insert(QStringLiteral("KLINKOR_PASSWORD"), QLatin1String(password));
    const QStringList common = {QStringLiteral("--dbhost"), o.dbhost, QStringLiteral("--dbport"),
                                QString::number(o.dbport), QStringLiteral("--quit-after-results")};
    std::array<Copy, players + 1> copies;
    bool launched = true;
    for (int i = 0; i <= players && launched; ++i) {
        const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
        QStringList args = {QStringLiteral("--folder"), folder,
                            QStringLiteral("--login"),  username(i),
                            QStringLiteral("--bot"),    QString::number(i + 1)};
        if (i == 0)
            args << QStringList{QStringLiteral("--host"),        QStringLiteral("music"),
                                QStringLiteral("--playlist"),    o.playlist,
                                QStringLiteral("--port"),        port,
                                QStringLiteral("--answer-time"), QString::number(o.answertime),
                                QStringLiteral("--questions"),   QString::number(o.questions),
                                QStringLiteral("--start-when"),  QString::number(players)};
        else
            args << QStringList{QStringLiteral("--join"), QStringLiteral("127.0.0.1:") + port};
        Copy& c = copies[static_cast<size_t>(i)];
        c.process = std::make_unique<QProcess>();
        c.process->setProcessEnvironment(childenv);
        QObject::connect(c.process.get(), &QProcess::readyReadStandardError,
                         [&c] { takelines(c); });
        c.process->start(o.klinkor, args + common);
        if (!c.process->waitForStarted(10000)) {
            std::fprintf(stderr, "netgame: %s did not start\n", qPrintable(o.klinkor));
            launched = false;
            break;
        }
        if (i == 0) { // the host listens before anybody joins
            QElapsedTimer t;
            t.start();
            while (!QFile::exists(QDir(folder).filePath(QStringLiteral("start.wav"))) &&
                   c.process->state() != QProcess::NotRunning && t.elapsed() < 20000)
                wait(20);
        }
    }

    // Every question takes at most its answer time, the pause and the transfers.
    const qint64 limit = static_cast<qint64>(o.questions) * (o.answertime + 10) * 1000 + 60000;
    QElapsedTimer clock;
    clock.start();
    const auto running = [&] {
        return std::any_of(copies.begin(), copies.end(), [](const Copy& c) {
            return c.process && c.process->state() != QProcess::NotRunning;
        });
    };
    while (launched && running() && clock.elapsed() < limit)
        wait(50);
    bool complete = launched && !running();
    for (int i = 0; i <= players; ++i) {
        Copy& c = copies[static_cast<size_t>(i)];
        if (!c.process)
            continue;
        if (c.process->state() != QProcess::NotRunning) {
            c.process->terminate();
            if (!c.process->waitForFinished(5000))
                c.process->kill();
            c.process->waitForFinished(2000);
        }
        takelines(c);
        if (c.process->exitStatus() != QProcess::NormalExit || c.process->exitCode() != 0) {
            complete = false;
            std::fprintf(stderr, "netgame: %s ended with %d; its other output:\n",
                         qPrintable(username(i)), c.process->exitCode());
            for (const QString& line :
                 c.otherlines.mid(std::max<qsizetype>(0, c.otherlines.size() - 20)))
                std::fprintf(stderr, "  %s\n", qPrintable(line));
        }
    }
    removeusers(admin, firstuserid, accounts, "netgame");
    if (!complete)
        std::printf("The game did not end normally (%s); the figures below cover what was "
                    "logged.\n\n",
                    launched ? "time limit or a copy failed" : "a copy did not start");

    // ---- Figures ------------------------------------------------------------------------
    const Copy& host = copies[0];
    // The results of a question go to the connections that were sent it: none before the
    // first question, every player after (the bench's players stay to the end).
    const int first = host.restart.empty() ? 0 : host.restart.begin()->first;
    const auto pacing = [first](int q) { return q == first ? 0 : pacingms * players; };
    std::printf("turnaround: host restart -> last player's sound\npacing: %d ms x the "
                "connections sent the results (%d; none before the first question)\nskew: "
                "player's sound start - host's sound start (positive: the player is later)\n\n",
                pacingms, players);
    std::printf("%4s %8s %10s %10s %8s", "q", "pacing", "host ms", "last ms", "ratio");
    for (int p = 1; p <= players; ++p)
        std::printf(" %10s", qPrintable(QStringLiteral("skew p%1").arg(p)));
    std::printf("\n");

    std::vector<double> turnarounds, ratios, hoststarts, skews, absskews;
    int noplay = 0, hostsilent = 0, questions = 0, fullquestions = 0;
    std::vector<int> missedby(players + 1, 0);
    for (const auto& [q, restart] : host.restart) {
        ++questions;
        const auto hp = host.playing.find(q);
        const bool hostplayed = hp != host.playing.end();
        if (!hostplayed)
            ++hostsilent;
        QString hostcell =
            hostplayed ? QString::number(hp->second - restart, 'f', 1) : QStringLiteral("-");
        if (hostplayed)
            hoststarts.push_back(hp->second - restart);
        double last = 0;
        int played = 0;
        QStringList skewcells;
        for (int p = 1; p <= players; ++p) {
            const auto& mine = copies[static_cast<size_t>(p)].playing;
            const auto cp = mine.find(q);
            if (cp == mine.end()) {
                ++noplay;
                ++missedby[static_cast<size_t>(p)];
                skewcells << QStringLiteral("no sound");
                continue;
            }
            ++played;
            last = std::max(last, cp->second - restart);
            if (hostplayed) {
                const double skew = cp->second - hp->second;
                skews.push_back(skew);
                absskews.push_back(std::abs(skew));
                skewcells << QString::number(skew, 'f', 1);
            } else {
                skewcells << QStringLiteral("-");
            }
        }
        QString lastcell = QStringLiteral("-"), ratiocell = QStringLiteral("-");
        const int mandated = pacing(q);
        if (played == players) {
            ++fullquestions;
            lastcell = QString::number(last, 'f', 1);
            if (mandated > 0) {
                turnarounds.push_back(last);
                ratios.push_back(last / mandated);
                ratiocell = QString::number(last / mandated, 'f', 2);
            }
        }
        std::printf("%4d %8d %10s %10s %8s", q, mandated, qPrintable(hostcell),
                    qPrintable(lastcell), qPrintable(ratiocell));
        for (const QString& cell : skewcells)
            std::printf(" %10s", qPrintable(cell));
        std::printf("\n");
    }
    std::printf("\n(host ms: restart -> host's own sound; last ms: restart -> last player's "
                "sound; turnaround and ratio below: questions with results to pace)\n\n");
    summary("turnaround (ms)", turnarounds, "");
    summary("turnaround / pacing", ratios, "");
    summary("host restart -> host sound (ms)", hoststarts, "");
    summary("skew (ms, signed)", skews, "");
    summary("|skew| (ms)", absskews, "");
    std::printf("\nquestions restarted: %d (of %d asked); with every player's sound: %d\n",
                questions, o.questions, fullquestions);
    std::printf("player sounds that never started: %d", noplay);
    if (noplay) {
        QStringList who;
        for (int p = 1; p <= players; ++p)
            if (missedby[static_cast<size_t>(p)])
                who << QStringLiteral("p%1: %2").arg(p).arg(missedby[static_cast<size_t>(p)]);
        std::printf(" (%s; those questions are left out of the turnaround)",
                    qPrintable(who.join(QStringLiteral(", "))));
    }
    std::printf("\nhost sounds that never started: %d (no skew for those questions)\n", hostsilent);
    return complete ? 0 : 1;
}
