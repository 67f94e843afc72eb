// Times the networked music question: one host and four bot players, each a process of the
// real program, play a game on loopback against the community database, and every copy
// writes its timestamps to the "klinkor.timing" log (host: restart; every copy: play, the
// call that starts its clip, and playing), all on the machine's monotonic clock.
//
// Per question it prints:
// - the turnaround from the host's restart to the last player's sound, and that turnaround
//   divided by the pacing the results alone take: 100 ms per results message on each
//   connection that takes part (four players: 400 ms);
// - the skew of each player's sound against the host's. A "playing" time is when the sound
//   really started: the report that showed it running, less the position in that report.
//   Of the skew, the part before the sound is given apart: from the host's call that starts
//   its clip to the player's (the way there and the program's own work).
// A player whose sound never started for a question is counted apart and leaves that
// question out of the turnaround figures; its skew is missing, the others' still count.
//
// Needs a community database with its schema (scripts/communitydb start) and an account
// with rights on it (KLINKOR_TEST_ADMIN_USER/PASSWORD, as for the tests): the bench writes
// its own five users (ids 9001..9005, names bench*) and removes them at the end. Without
// --playlist it makes a demo playlist of MP3s with scripts/makedemo (needs lame), so the
// players have real sound to start.
//
// With --link RATE[,DELAY] (every player) or --links R1[,D1],R2[,D2],... (one per player)
// each player joins through a relay of its own that gives its connection to the host that
// bandwidth each way (bit/s with k, M or G: 10M) and that one-way delay in ms. The floor of
// a question is then measured in the same run: the time the clip alone takes over the
// slowest of the links (the least of three transfers through a relay like it), as no player
// can start a clip it has not received; the turnaround is given against that floor as well.
// The skew's floor is zero: every player could start at the host's moment.
//
// Usage: bench_netgame [--questions N] [--answer-time S] [--dbhost HOST] [--dbport PORT]
//                      [--playlist FILE.m3u] [--klinkor PROGRAM]
//                      [--link RATE[,DELAY] | --links R1[,D1],R2[,D2],...]
#include "benchsupport.h"
#include "linkrelay.h"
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
#include <QTcpSocket>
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
    std::map<int, double> play;    // question -> ms: the call that starts the sound
    int joined = 0;                // players the host has registered
    QStringList ways;              // the host's estimate of the way to each player
};

void takelines(Copy& c) {
    static const QRegularExpression timing(
        QStringLiteral("^klinkor\\.timing: (restart|play|playing) (-?\\d+) (-?[0-9.]+)$"));
    c.pending += c.process->readAllStandardError();
    qsizetype end;
    while ((end = c.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(c.pending.left(end)).trimmed();
        c.pending.remove(0, end + 1);
        const QRegularExpressionMatch m = timing.match(line);
        if (!m.hasMatch()) {
            if (line.startsWith(QLatin1String("klinkor.players: joined ")))
                ++c.joined;
            if (line.startsWith(QLatin1String("klinkor.players: way ")))
                c.ways << line.mid(21);
            if (!line.isEmpty() && c.otherlines.size() < 200)
                c.otherlines << line;
            continue;
        }
        const int question = m.captured(2).toInt();
        const double ms = m.captured(3).toDouble();
        const QString event = m.captured(1);
        auto& into = event == QLatin1String("restart") ? c.restart
                     : event == QLatin1String("play")  ? c.play
                                                       : c.playing;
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

// A rate carries its unit (k, M or G) or is 0; a bare number after a rate is its delay.
std::optional<std::vector<LinkRelay::Link>> parselinks(const QString& text) {
    std::vector<LinkRelay::Link> links;
    bool delayed = true; // the last link has its delay already
    for (const QString& item : text.split(QLatin1Char(','))) {
        const bool unit = !item.isEmpty() && QStringLiteral("kKMG").contains(item.back());
        if (unit || item == QLatin1String("0")) {
            const auto rate = linkrate(item);
            if (!rate)
                return std::nullopt;
            links.push_back({*rate, 0, 0});
            delayed = false;
        } else {
            const auto delay = wholein(item, 0, 10000);
            if (!delay || delayed)
                return std::nullopt;
            links.back().delayms = *delay;
            delayed = true;
        }
    }
    return links;
}

QString linktext(const LinkRelay::Link& link) {
    const QString rate =
        link.rate > 0
            ? QStringLiteral("%1 Mbit/s").arg(static_cast<double>(link.rate) * 8 / 1e6, 0, 'g')
            : QStringLiteral("unlimited");
    return QStringLiteral("%1, %2 ms each way").arg(rate).arg(link.delayms);
}

// How long bytes take over a link: from the write to the last byte, the least of three tries
// through a relay like the players', on this machine at this time.
std::optional<double> carrytime(const LinkRelay::Link& link, qint64 bytes) {
    QTcpServer sink;
    LinkRelay relay;
    relay.setlinks(link, link);
    if (!sink.listen(QHostAddress::LocalHost) ||
        !relay.listen(0, QHostAddress::LocalHost, sink.serverPort()))
        return std::nullopt;
    std::optional<double> best;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTcpSocket sender;
        sender.connectToHost(QHostAddress::LocalHost, relay.port());
        QElapsedTimer t;
        t.start();
        while (!sink.hasPendingConnections() && t.elapsed() < 10000)
            wait(2);
        std::unique_ptr<QTcpSocket> receiver(sink.nextPendingConnection());
        if (!receiver || !sender.waitForConnected(10000))
            return std::nullopt;
        qint64 got = 0;
        double last = 0;
        QElapsedTimer carry;
        QObject::connect(receiver.get(), &QTcpSocket::readyRead, receiver.get(), [&] {
            got += receiver->readAll().size();
            last = static_cast<double>(carry.nsecsElapsed()) / 1e6;
        });
        carry.start();
        sender.write(QByteArray(bytes, 'c'));
        while (got < bytes && carry.elapsed() < 60000)
            wait(1);
        if (got < bytes)
            return std::nullopt;
        best = std::min(best.value_or(last), last);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // The links are this bench's own: taken out before the common options.
    std::vector<LinkRelay::Link> links;
    QString linkerror;
    for (qsizetype i = 0; i + 1 < arguments.size();) {
        const QString option = arguments[i];
        if (option != QLatin1String("--link") && option != QLatin1String("--links")) {
            i += 2;
            continue;
        }
        const auto parsed = parselinks(arguments[i + 1]);
        const qsizetype wanted = option == QLatin1String("--link") ? 1 : players;
        if (!parsed || static_cast<qsizetype>(parsed->size()) != wanted || !links.empty())
            linkerror = option == QLatin1String("--link")
                            ? QStringLiteral("--link takes one RATE[,DELAY], as 10M,20")
                            : QStringLiteral("--links takes %1 links R[,D], as 10M,10M,4M,20M")
                                  .arg(players);
        else
            links = *parsed;
        arguments.remove(i, 2);
    }
    if (links.size() == 1)
        links.resize(players, links.front());
    GameBenchOptions o;
    QString error = parsegameoptions(arguments, o, QStringLiteral(KLINKORBIN));
    if (error.isEmpty())
        error = linkerror;
    if (!error.isEmpty()) {
        std::fprintf(stderr,
                     "netgame: %s\nusage: bench_netgame [--questions N] [--answer-time S] "
                     "[--dbhost HOST] [--dbport PORT] [--playlist FILE.m3u] [--klinkor "
                     "PROGRAM]\n                     [--link RATE[,DELAY] | --links "
                     "R1[,D1],R2[,D2],...]\n",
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
    const qint64 clipbytes = static_cast<qint64>(o.answertime + 2) * 25000;

    // Each player's own link to the host, and the time the clip alone takes over it.
    std::vector<std::unique_ptr<LinkRelay>> relays;
    std::vector<double> cliptimes;
    for (size_t p = 0; p < links.size(); ++p) {
        auto relay = std::make_unique<LinkRelay>();
        relay->setlinks(links[p], links[p]);
        // What the host sees acknowledged has nearly left the link, as on a real one, where
        // the player's machine acknowledges it, not a router on the way.
        relay->setqueue(4 * 1024);
        relay->setseed(static_cast<quint32>(p + 1));
        const auto carry = carrytime(links[p], clipbytes);
        if (!carry || !relay->listen(0, QHostAddress::LocalHost, port.toUShort())) {
            std::fprintf(stderr, "netgame: no relay for player %zu on loopback\n", p + 1);
            removeusers(admin, firstuserid, accounts, "netgame");
            return 1;
        }
        cliptimes.push_back(*carry);
        relays.push_back(std::move(relay));
    }

    std::printf("netgame: host and %d bot players, %d questions, answer time %d s, clip %d "
                "bytes\nplaylist %s\nprogram %s\n\n",
                players, o.questions, o.answertime, static_cast<int>(clipbytes),
                qPrintable(o.playlist), qPrintable(o.klinkor));
    for (size_t p = 0; p < links.size(); ++p)
        std::printf("player %zu: through a relay, %s; the clip alone takes %.1f ms\n", p + 1,
                    qPrintable(linktext(links[p])), cliptimes[p]);
    if (!links.empty())
        std::printf("\n");
    std::fflush(stdout);

    QProcessEnvironment childenv = QProcessEnvironment::systemEnvironment();
    childenv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    childenv.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    childenv.insert(QStringLiteral("QT_LOGGING_RULES"),
                    QStringLiteral("klinkor.timing=true\nklinkor.players=true"));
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
            args << QStringList{
                QStringLiteral("--join"),
                QStringLiteral("127.0.0.1:") +
                    (relays.empty() ? port
                                    : QString::number(relays[static_cast<size_t>(i - 1)]->port()))};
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
        } else {
            // One after another, as players come in: the host times each player's way by
            // its welcome, which the start of the next copy would hold up on this machine.
            QElapsedTimer t;
            t.start();
            while (copies[0].joined < i && copies[0].process->state() != QProcess::NotRunning &&
                   t.elapsed() < 20000)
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
    // Over links, no question ends sooner than the clip takes over the slowest.
    const bool linked = !cliptimes.empty();
    const double slowestclip = linked ? *std::max_element(cliptimes.begin(), cliptimes.end()) : 0.0;
    if (linked)
        std::printf("floor: the clip alone over the slowest link (%.1f ms)\n\n", slowestclip);
    std::printf("%4s %8s %10s %10s %8s", "q", "pacing", "host ms", "last ms", "ratio");
    if (linked)
        std::printf(" %8s", "/floor");
    for (int p = 1; p <= players; ++p)
        std::printf(" %10s", qPrintable(QStringLiteral("skew p%1").arg(p)));
    std::printf("\n");

    std::vector<double> turnarounds, ratios, hoststarts, skews, absskews, floorratios;
    // The part of the skew that lies before the sound: from the host's call that starts its
    // clip to the player's (the way there and the program's own work).
    std::vector<double> callskews;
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
                const auto& calls = copies[static_cast<size_t>(p)].play;
                const auto mycall = calls.find(q), hostcall = host.play.find(q);
                if (mycall != calls.end() && hostcall != host.play.end())
                    callskews.push_back(mycall->second - hostcall->second);
            } else {
                skewcells << QStringLiteral("-");
            }
        }
        QString lastcell = QStringLiteral("-"), ratiocell = QStringLiteral("-");
        QString floorratiocell = QStringLiteral("-");
        const int mandated = pacing(q);
        const double floor = slowestclip;
        if (played == players) {
            ++fullquestions;
            lastcell = QString::number(last, 'f', 1);
            if (linked) {
                floorratios.push_back(last / floor);
                floorratiocell = QString::number(last / floor, 'f', 2);
            }
            if (mandated > 0) {
                turnarounds.push_back(last);
                ratios.push_back(last / mandated);
                ratiocell = QString::number(last / mandated, 'f', 2);
            }
        }
        std::printf("%4d %8d %10s %10s %8s", q, mandated, qPrintable(hostcell),
                    qPrintable(lastcell), qPrintable(ratiocell));
        if (linked)
            std::printf(" %8s", qPrintable(floorratiocell));
        for (const QString& cell : skewcells)
            std::printf(" %10s", qPrintable(cell));
        std::printf("\n");
    }
    std::printf("\n(host ms: restart -> host's own sound; last ms: restart -> last player's "
                "sound; turnaround and ratio below: questions with results to pace%s)\n\n",
                linked ? "; /floor: last ms over the floor" : "");
    summary("turnaround (ms)", turnarounds, "");
    summary("turnaround / pacing", ratios, "");
    if (linked)
        summary("turnaround / floor (all questions)", floorratios, "");
    summary("host restart -> host sound (ms)", hoststarts, "");
    summary("skew (ms, signed)", skews, "");
    summary("|skew| (ms)", absskews, "");
    summary("of it, the start calls (ms, signed)", callskews, "");
    std::printf("\nthe host's estimate of the way to each player (player, ms): %s\n",
                qPrintable(copies[0].ways.join(QStringLiteral("; "))));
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
