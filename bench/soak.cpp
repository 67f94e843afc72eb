// A long mixed game as a soak: a host that does not play and four bot players, each a
// process of the real program, on loopback against the community database. Two questions
// in three are songs, the rest come from the trivia bank; the bots buzz at random, type
// answers from a crib made of the bank, and every bot types a numbered chat line every few
// seconds all through the game (--chatter).
//
// It prints:
// - the resident memory (VmRSS) of every copy after the warm-up, every 25 questions, in
//   the middle and at the last question, and its growth after the warm-up;
// - per copy, how many of every bot's chat lines it showed against how many that bot
//   sent, and every line that is missing, shown twice or out of order. The chat pane keeps
//   its last 500 lines only; the counts come from every line the pane ever showed, which
//   --print-chat records as the lines come;
// - the final results of every copy and whether all five are the same;
// - when the host starts no question for two minutes, or players outlive the host by one,
//   where the main thread of every copy is (state, kernel wait, processor time).
// It ends with exit code 1 when a chat line is lost, duplicated or out of order, when the
// results differ, or when a copy got stuck or did not end normally.
//
// Needs a community database with its schema and the house trivia bank (scripts/communitydb
// start) and an account with rights on it (KLINKOR_TEST_ADMIN_USER/PASSWORD, as for the
// tests): the bench writes its own five users (ids 9101..9105, names soak*) and removes
// them at the end, and puts back the bank's record holders and times that the game
// changed. Without --playlist it makes a demo playlist of MP3s with scripts/makedemo
// (needs lame). The program is the klinkor next to this bench unless --klinkor names one.
//
// Usage: bench_soak [--questions N] [--answer-time S] [--chatter S] [--dbhost HOST]
//                   [--dbport PORT] [--playlist FILE.m3u] [--klinkor PROGRAM]
#include "benchsupport.h"
#include "core/sqlquote.h"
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
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

constexpr int players = 4; // bot players besides the host
constexpr int copies = players + 1;
constexpr int firstuserid = 9101; // the bench's own accounts: 9101 hosts, 9102.. join
constexpr const char* password = "soakpw";
const std::array<QString, copies> names = {QStringLiteral("soakhost"), QStringLiteral("soakann"),
                                           QStringLiteral("soakbob"), QStringLiteral("soakcyd"),
                                           QStringLiteral("soakdee")};
constexpr int trendevery = 25; // questions between two memory samples in the trend

// ---- The database ------------------------------------------------------------------------

// The record holder and time of every question, as the game found them.
struct Record {
    QVariant fastest, fastesttime;
};
using Records = std::map<int, Record>;

Records readrecords(DbConnection& db) {
    Records records;
    auto rs =
        db.execute(QStringLiteral("SELECT questionnr, fastest, fastesttime FROM klmp_trivia"));
    for (; rs && !rs->eof(); rs->movenext())
        records[rs->field(0).value.toInt()] = {rs->field(1).value, rs->field(2).value};
    return records;
}

QString sqlvalue(const QVariant& value) {
    return value.isNull() ? QStringLiteral("NULL") : sqltext(value.toString());
}

// Puts back what the game changed; returns how many questions it changed.
int restorerecords(DbConnection& db, const Records& before) {
    int changed = 0;
    for (const auto& [nr, now] : readrecords(db)) {
        const auto was = before.find(nr);
        if (was == before.end() ||
            (was->second.fastest == now.fastest && was->second.fastesttime == now.fastesttime))
            continue;
        ++changed;
        execute(db,
                QStringLiteral("UPDATE klmp_trivia SET fastest = %1, fastesttime = %2 "
                               "WHERE questionnr = %3")
                    .arg(sqlvalue(was->second.fastest), sqlvalue(was->second.fastesttime))
                    .arg(nr),
                "soak");
    }
    return changed;
}

// Each bot's crib of the active questions of the bank: by question, all accepted answers,
// a miss and the first answer, the first answer only, or a miss only. Returns the number
// of questions, or -1.
int writecribs(DbConnection& db, const QString& folder, std::array<QString, copies>& files) {
    QString columns = QStringLiteral("question, aantal");
    for (int n = 1; n <= 15; ++n)
        columns += QStringLiteral(", answ%1").arg(n);
    auto rs = db.execute(QStringLiteral("SELECT questionnr, ") + columns +
                         QStringLiteral(" FROM klmp_trivia WHERE active = 1"));
    if (!rs) {
        std::fprintf(stderr, "soak: the trivia bank cannot be read: %s\n",
                     qPrintable(db.error().description));
        return -1;
    }
    std::array<QByteArray, copies> cribs;
    int questions = 0;
    const auto plain = [](const QString& text) {
        return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
               !text.contains(QLatin1Char('\r'));
    };
    for (; !rs->eof(); rs->movenext()) {
        const int nr = rs->field(0).value.toInt();
        const QString question = rs->field(1).text().trimmed();
        const int count = std::clamp(rs->field(2).value.toInt(), 0, 15);
        QStringList answers;
        for (int n = 0; n < count; ++n)
            answers << rs->field(3 + n).text();
        if (question.isEmpty() || answers.isEmpty() || !plain(question) ||
            !std::all_of(answers.begin(), answers.end(), plain))
            continue;
        ++questions;
        for (int bot = 1; bot <= players; ++bot) {
            QStringList lines;
            switch ((nr + bot) % 4) {
            case 0:
                lines = answers;
                break;
            case 1:
                lines = {QStringLiteral("no idea"), answers.first()};
                break;
            case 2:
                lines = {answers.first()};
                break;
            default:
                lines = {QStringLiteral("pass")};
            }
            cribs[static_cast<size_t>(bot)] +=
                (question + QLatin1Char('\t') + lines.join(QLatin1Char('\t')) + QLatin1Char('\n'))
                    .toUtf8();
        }
    }
    for (int bot = 1; bot <= players; ++bot) {
        files[static_cast<size_t>(bot)] =
            QDir(folder).filePath(QStringLiteral("crib%1.txt").arg(bot));
        QFile file(files[static_cast<size_t>(bot)]);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(cribs[static_cast<size_t>(bot)]) != cribs[static_cast<size_t>(bot)].size()) {
            std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(file.fileName()));
            return -1;
        }
    }
    return questions;
}

// ---- The copies --------------------------------------------------------------------------

// Resident memory of a process in kB, or -1.
long rsskb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    return -1;
}

// The main thread of a process: its state, the kernel function it sleeps in and the
// processor time it has used, or that the process is gone.
QString mainthread(qint64 pid) {
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
    QFile stat(task + QStringLiteral("stat"));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return QStringLiteral("ended");
    const QByteArray line = stat.readAll();
    // The fields after the name in parentheses: state, ..., utime (12th), stime (13th).
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return QStringLiteral("unreadable");
    QFile wchan(task + QStringLiteral("wchan"));
    const QByteArray in = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray("?");
    const double cpu = (f[11].toDouble() + f[12].toDouble()) / sysconf(_SC_CLK_TCK);
    return QStringLiteral("state %1 in %2, cpu %3 s")
        .arg(QString::fromLatin1(f[0]), QString::fromLatin1(in.isEmpty() ? "-" : in))
        .arg(cpu, 0, 'f', 2);
}

struct Copy {
    std::unique_ptr<QProcess> process;
    qint64 pid = 0;
    QByteArray out;         // standard output: the results and the chat
    QByteArray pending;     // standard error not yet ended by a line break
    QStringList otherlines; // the last lines of standard error, for when it fails
    bool ended = false;     // ended by itself with exit code 0
};

// The questions the host has started, from its timing log.
void takelines(Copy& c, int& question) {
    static const QRegularExpression restart(QStringLiteral("^klinkor\\.timing: restart (\\d+) "));
    c.pending += c.process->readAllStandardError();
    qsizetype end;
    while ((end = c.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(c.pending.left(end)).trimmed();
        c.pending.remove(0, end + 1);
        const QRegularExpressionMatch m = restart.match(line);
        if (m.hasMatch()) {
            question = std::max(question, m.captured(1).toInt());
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1String("klinkor.timing")))
            continue;
        c.otherlines << line;
        if (c.otherlines.size() > 20)
            c.otherlines.removeFirst();
    }
}

// ---- What the copies printed ---------------------------------------------------------------

struct Printed {
    QStringList results;                       // name<TAB>total, in slot order
    std::optional<int> sent;                   // chat lines this copy typed
    int chatlines = 0;                         // every chat line it recorded
    std::map<QString, std::vector<int>> shown; // sender -> numbers of its lines, in order
};

Printed readprinted(const QByteArray& out) {
    static const QRegularExpression chatter(QStringLiteral("^<([^>]+)> ([^:\\s]+):(\\d+)$"));
    Printed p;
    for (const QString& line :
         QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("chatter\t"))) {
            p.sent = wholein(line.mid(8), 0, 1000000);
            continue;
        }
        if (!line.startsWith(QLatin1String("chat\t"))) {
            p.results << line;
            continue;
        }
        ++p.chatlines;
        const QRegularExpressionMatch m = chatter.match(line.mid(5));
        // A bot's line carries its own name twice: as the sender and in the text.
        if (m.hasMatch() && m.captured(1).compare(m.captured(2), Qt::CaseInsensitive) == 0)
            p.shown[m.captured(1).toLower()].push_back(m.captured(3).toInt());
    }
    return p;
}

// Numbers in order as runs: 1-4 7 9-10.
QString ranges(std::vector<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    QStringList runs;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        runs << (j == i ? QString::number(numbers[i])
                        : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return runs.join(u' ');
}

QString mb(long kb) {
    return kb < 0 ? QStringLiteral("-") : QString::number(kb / 1024.0, 'f', 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    GameBenchOptions o;
    o.questions = 300;
    o.maxquestions = 32000;
    int chatter = 3;
    o.more.push_back({QStringLiteral("--chatter"), 1, 3600, &chatter});
    if (const QString error = parsegameoptions(arguments, o, QStringLiteral(KLINKORBIN));
        !error.isEmpty()) {
        std::fprintf(stderr,
                     "soak: %s\nusage: bench_soak [--questions N] [--answer-time S] [--chatter S] "
                     "[--dbhost HOST] [--dbport PORT] [--playlist FILE.m3u] [--klinkor "
                     "PROGRAM]\n",
                     qPrintable(error));
        return 2;
    }
    if (!QFileInfo(o.klinkor).isExecutable()) {
        std::fprintf(stderr, "soak: no program at %s\n", qPrintable(o.klinkor));
        return 2;
    }

    DbConnection admin;
    if (!openadmin(admin, o, "soak"))
        return 1;
    QTemporaryDir root;
    std::array<QString, copies> cribs;
    const int bank = writecribs(admin, root.path(), cribs);
    if (bank <= 0) {
        if (bank == 0)
            std::fprintf(stderr, "soak: the trivia bank has no active questions\n");
        return 1;
    }
    const Records records = readrecords(admin);
    const QStringList accounts(names.begin(), names.end());
    if (!addusers(admin, firstuserid, accounts, QLatin1String(password), "soak"))
        return 1;
    const auto cleanup = [&] {
        removeusers(admin, firstuserid, accounts, "soak");
        const int changed = restorerecords(admin, records);
        std::printf("records of %d trivia questions set during the game were put back\n", changed);
    };

    if (o.playlist.isEmpty()) {
        o.playlist = makedemoplaylist(root.filePath(QStringLiteral("music")), o.answertime, "soak");
        if (o.playlist.isEmpty()) {
            cleanup();
            return 1;
        }
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "soak: no free port on loopback\n");
        cleanup();
        return 1;
    }
    const quint16 port = probe.serverPort();
    probe.close();

    const int warmup = o.questions >= 30 ? 10 : std::max(1, o.questions / 3);
    const int middle = std::max(warmup, (o.questions + 1) / 2);
    std::printf("soak: mixed game, 2/3 music, %d questions, answer time %d s, a spectating host "
                "and %d bot players, a chat line every %d s per bot\ntrivia bank: %d questions "
                "in the cribs\nplaylist %s\nprogram %s\nmemory: after question %d (warm-up), "
                "every %d, question %d (middle) and %d (last)\n\n",
                o.questions, o.answertime, players, chatter, bank, qPrintable(o.playlist),
                qPrintable(o.klinkor), warmup, trendevery, middle, o.questions);

    QProcessEnvironment childenv = QProcessEnvironment::systemEnvironment();
    childenv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    childenv.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    // Banners from a closed port of this machine: a benchmark talks to nothing outside.
    childenv.insert(QStringLiteral("KLINKOR_WEB_HOST"), QStringLiteral("127.0.0.1:9"));
    childenv.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                    QStringLiteral("%{category}: %{message}"));
    childenv.insert(QStringLiteral("KLINKOR_PASSWORD"), QLatin1String(password));
    const QStringList common = {QStringLiteral("--dbhost"),
                                o.dbhost,
                                QStringLiteral("--dbport"),
                                QString::number(o.dbport),
                                QStringLiteral("--quit-after-results"),
                                QStringLiteral("--print-chat")};

    std::array<Copy, copies> copy;
    int question = 0; // the last question the host started
    bool launched = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < copies && launched; ++i) {
        const QString folder = root.filePath(QStringLiteral("copy%1").arg(i));
        QStringList args = {QStringLiteral("--folder"), folder, QStringLiteral("--login"),
                            names[static_cast<size_t>(i)]};
        QProcessEnvironment e = childenv;
        if (i == 0) {
            // The host's log says which question runs.
            e.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("klinkor.timing=true"));
            args << QStringList{QStringLiteral("--host"),
                                QStringLiteral("mixed"),
                                QStringLiteral("--music-share"),
                                QStringLiteral("2/3"),
                                QStringLiteral("--spectate"),
                                QStringLiteral("--playlist"),
                                o.playlist,
                                QStringLiteral("--port"),
                                QString::number(port),
                                QStringLiteral("--answer-time"),
                                QString::number(o.answertime),
                                QStringLiteral("--questions"),
                                QString::number(o.questions),
                                QStringLiteral("--start-when"),
                                QString::number(players)};
        } else {
            args << QStringList{
                QStringLiteral("--join"),    QStringLiteral("127.0.0.1:%1").arg(port),
                QStringLiteral("--bot"),     QString::number(i),
                QStringLiteral("--crib"),    cribs[static_cast<size_t>(i)],
                QStringLiteral("--chatter"), QString::number(chatter)};
        }
        Copy& c = copy[static_cast<size_t>(i)];
        c.process = std::make_unique<QProcess>();
        c.process->setProcessEnvironment(e);
        QObject::connect(c.process.get(), &QProcess::readyReadStandardError,
                         [&c, &question] { takelines(c, question); });
        QObject::connect(c.process.get(), &QProcess::readyReadStandardOutput,
                         [&c] { c.out += c.process->readAllStandardOutput(); });
        c.process->start(o.klinkor, args + common);
        if (!c.process->waitForStarted(10000)) {
            std::fprintf(stderr, "soak: %s did not start\n", qPrintable(o.klinkor));
            launched = false;
            break;
        }
        c.pid = c.process->processId();
        if (i == 0) { // the host listens before anybody joins
            QElapsedTimer t;
            t.start();
            while (!listening(port) && c.process->state() != QProcess::NotRunning &&
                   t.elapsed() < 30000)
                wait(50);
            if (!listening(port)) {
                std::fprintf(stderr, "soak: the host does not listen on port %d\n", port);
                launched = false;
            }
        }
    }

    // Memory of every copy at the questions that count, taken as the host starts them.
    std::map<int, std::array<long, copies>> memory;
    const auto wanted = [&](int q) {
        return q == warmup || q == middle || q == o.questions ||
               (q > warmup && q % trendevery == 0);
    };
    std::printf("%8s %8s", "question", "minutes");
    for (const QString& name : names)
        std::printf(" %10s", qPrintable(name));
    std::printf("   (VmRSS, MB)\n");
    std::fflush(stdout);

    // Every question takes at most its answer time, the pause of a trivia question (three
    // ticks of 3.3 s), the transfers and the host's bound on a player who takes no data
    // (30 s); a host that starts no question for longer is stuck. Once the host has shown
    // the results, the players end within seconds.
    const qint64 limit = static_cast<qint64>(o.questions) * (o.answertime + 20) * 1000 + 120000;
    constexpr qint64 stallms = 120000;
    constexpr qint64 lingerms = 60000;
    const auto running = [&] {
        return std::any_of(copy.begin(), copy.end(), [](const Copy& c) {
            return c.process && c.process->state() != QProcess::NotRunning;
        });
    };
    int sampled = 0;
    QElapsedTimer progress, hostgone;
    progress.start();
    QString stuck;
    while (launched && running() && clock.elapsed() < limit) {
        wait(50);
        if (copy[0].process->state() == QProcess::NotRunning) {
            if (!hostgone.isValid())
                hostgone.start();
            if (hostgone.elapsed() > lingerms) {
                stuck = QStringLiteral("%1 s after the host ended, players still run")
                            .arg(lingerms / 1000);
                break;
            }
        } else if (progress.elapsed() > stallms) {
            stuck = QStringLiteral("the host started no question for %1 s after question %2")
                        .arg(stallms / 1000)
                        .arg(question);
            break;
        }
        if (question > sampled) {
            sampled = question;
            progress.restart();
            if (!wanted(question))
                continue;
            std::array<long, copies>& row = memory[question];
            for (int i = 0; i < copies; ++i) {
                const Copy& c = copy[static_cast<size_t>(i)];
                row[static_cast<size_t>(i)] =
                    c.process->state() == QProcess::Running ? rsskb(c.pid) : -1;
            }
            std::printf("%8d %8.1f", question, static_cast<double>(clock.elapsed()) / 60000.0);
            for (long kb : row)
                std::printf(" %10s", qPrintable(mb(kb)));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    if (!stuck.isEmpty()) {
        // Where each copy's main thread is: a thread that waits outside the event loop
        // shows no processor time between two looks.
        std::printf("\nSTUCK: %s\n", qPrintable(stuck));
        std::array<QString, copies> first;
        for (int i = 0; i < copies; ++i)
            first[static_cast<size_t>(i)] = mainthread(copy[static_cast<size_t>(i)].pid);
        wait(2000);
        for (int i = 0; i < copies; ++i)
            std::printf("  %-9s %s; 2 s later: %s\n", qPrintable(names[static_cast<size_t>(i)]),
                        qPrintable(first[static_cast<size_t>(i)]),
                        qPrintable(mainthread(copy[static_cast<size_t>(i)].pid)));
        std::fflush(stdout);
    }
    const double minutes = static_cast<double>(clock.elapsed()) / 60000.0;
    bool complete = launched && !running() && stuck.isEmpty();
    for (int i = 0; i < copies; ++i) {
        Copy& c = copy[static_cast<size_t>(i)];
        if (!c.process)
            continue;
        if (c.process->state() != QProcess::NotRunning) {
            c.process->terminate();
            if (!c.process->waitForFinished(5000))
                c.process->kill();
            c.process->waitForFinished(2000);
        }
        int ignored = 0;
        takelines(c, ignored);
        c.out += c.process->readAllStandardOutput();
        c.ended = c.process->exitStatus() == QProcess::NormalExit && c.process->exitCode() == 0;
        if (!c.ended) {
            complete = false;
            std::fprintf(stderr, "soak: %s ended with %d; its last other output:\n",
                         qPrintable(names[static_cast<size_t>(i)]), c.process->exitCode());
            for (const QString& line : c.otherlines)
                std::fprintf(stderr, "  %s\n", qPrintable(line));
        }
    }
    cleanup();
    std::printf("\nthe game took %.1f minutes; the host started %d of %d questions%s\n", minutes,
                question, o.questions,
                complete           ? ""
                : !stuck.isEmpty() ? " (stuck)"
                : launched         ? " (time limit or a copy failed)"
                                   : " (a copy did not start)");

    // ---- Final results -------------------------------------------------------------------
    std::array<Printed, copies> printed;
    for (int i = 0; i < copies; ++i)
        printed[static_cast<size_t>(i)] = readprinted(copy[static_cast<size_t>(i)].out);
    std::printf("\nfinal results (name total, in slot order):\n");
    bool equal = true;
    for (int i = 0; i < copies; ++i) {
        const Printed& p = printed[static_cast<size_t>(i)];
        std::printf("  %-9s %s\n", qPrintable(names[static_cast<size_t>(i)]),
                    p.results.isEmpty()
                        ? "(none printed)"
                        : qPrintable(p.results.join(QStringLiteral(" | ")).replace(u'\t', u' ')));
        if (p.results.isEmpty() || p.results != printed[0].results)
            equal = false;
    }
    std::printf("results equal on all %d copies: %s\n", copies, equal ? "yes" : "no");

    // ---- Chat ----------------------------------------------------------------------------
    // A copy that printed nothing is not counted against: it did not end (said above). A
    // bot that printed nothing sent at least the lines the others show of it.
    std::printf("\nchat lines shown / sent, per copy (rows) and sender (columns); recorded: "
                "every chat line the copy showed (its pane keeps 500)\n%-9s",
                "");
    for (int s = 1; s < copies; ++s)
        std::printf(" %11s", qPrintable(names[static_cast<size_t>(s)]));
    std::printf(" %9s\n", "recorded");
    const auto silent = [&](int i) { return copy[static_cast<size_t>(i)].out.isEmpty(); };
    std::array<int, copies> sent{};
    for (int s = 1; s < copies; ++s) {
        const Printed& p = printed[static_cast<size_t>(s)];
        int shown = 0;
        for (const Printed& other : printed)
            if (const auto f = other.shown.find(names[static_cast<size_t>(s)]);
                f != other.shown.end() && !f->second.empty())
                shown = std::max(shown, *std::max_element(f->second.begin(), f->second.end()));
        sent[static_cast<size_t>(s)] = p.sent.value_or(shown);
    }
    int lost = 0, doubled = 0, disordered = 0, unknown = 0, sentall = 0, mute = 0;
    QStringList faults;
    for (int i = 0; i < copies; ++i) {
        const Printed& p = printed[static_cast<size_t>(i)];
        std::printf("%-9s", qPrintable(names[static_cast<size_t>(i)]));
        if (silent(i)) {
            ++mute;
            std::printf(" printed nothing\n");
            continue;
        }
        for (int s = 1; s < copies; ++s) {
            const QString& sender = names[static_cast<size_t>(s)];
            const bool known = printed[static_cast<size_t>(s)].sent.has_value();
            const int bound = sent[static_cast<size_t>(s)];
            const auto found = p.shown.find(sender);
            const std::vector<int> numbers =
                found == p.shown.end() ? std::vector<int>{} : found->second;
            std::printf(" %5zu/%-5s", numbers.size(),
                        qPrintable(known ? QString::number(bound) : QStringLiteral("?")));
            std::set<int> seen;
            std::vector<int> missing, twice, extra;
            int before = 0;
            bool ordered = true;
            for (int n : numbers) {
                if (!seen.insert(n).second)
                    twice.push_back(n);
                if (known && (n < 1 || n > bound))
                    extra.push_back(n);
                if (n < before)
                    ordered = false;
                before = n;
            }
            for (int n = 1; n <= bound; ++n)
                if (!seen.count(n))
                    missing.push_back(n);
            const QString where = names[static_cast<size_t>(i)] + QStringLiteral(": ") + sender;
            if (!missing.empty())
                faults << where + QStringLiteral(" lines missing: ") + ranges(missing);
            if (!twice.empty())
                faults << where + QStringLiteral(" lines shown twice: ") + ranges(twice);
            if (!extra.empty())
                faults << where + QStringLiteral(" lines never sent: ") + ranges(extra);
            if (!ordered)
                faults << where + QStringLiteral(" lines out of order");
            lost += static_cast<int>(missing.size());
            doubled += static_cast<int>(twice.size());
            unknown += static_cast<int>(extra.size());
            disordered += ordered ? 0 : 1;
        }
        std::printf(" %9d\n", p.chatlines);
    }
    QStringList unsaid;
    for (int s = 1; s < copies; ++s) {
        sentall += sent[static_cast<size_t>(s)];
        if (!printed[static_cast<size_t>(s)].sent)
            unsaid << names[static_cast<size_t>(s)];
    }
    if (!unsaid.isEmpty())
        std::printf("  (?: %s did not print how many lines it sent; the others' lines of it are "
                    "counted up to the highest number any copy shows)\n",
                    qPrintable(unsaid.join(QStringLiteral(", "))));
    for (const QString& fault : faults)
        std::printf("  %s\n", qPrintable(fault));

    // ---- Memory --------------------------------------------------------------------------
    std::printf("\nmemory (VmRSS, MB) at the start (question %d, after the warm-up), the middle "
                "(%d) and the end (%d):\n",
                warmup, middle, o.questions);
    std::printf("%-9s %8s %8s %8s %8s %8s\n", "", "start", "middle", "end", "growth", "peak");
    const auto at = [&](int q, int i) {
        const auto row = memory.find(q);
        return row == memory.end() ? -1L : row->second[static_cast<size_t>(i)];
    };
    QStringList growths;
    for (int i = 0; i < copies; ++i) {
        const long start = at(warmup, i), mid = at(middle, i), end = at(o.questions, i);
        long peak = -1;
        for (const auto& [q, row] : memory)
            peak = std::max(peak, row[static_cast<size_t>(i)]);
        const QString growth = start >= 0 && end >= 0
                                   ? QString::asprintf("%+.1f", (end - start) / 1024.0)
                                   : QStringLiteral("-");
        std::printf("%-9s %8s %8s %8s %8s %8s\n", qPrintable(names[static_cast<size_t>(i)]),
                    qPrintable(mb(start)), qPrintable(mb(mid)), qPrintable(mb(end)),
                    qPrintable(growth), qPrintable(mb(peak)));
        growths << names[static_cast<size_t>(i)] + QLatin1Char(' ') + growth;
    }

    const bool good = complete && equal && lost == 0 && doubled == 0 && disordered == 0 &&
                      unknown == 0 && mute == 0;
    std::printf("\nsummary: memory growth after warm-up (MB): %s; chat lines sent %d%s, missing "
                "on a copy %d, shown twice %d, out of order %d, copies that printed nothing %d; "
                "results equal: %s; game %s\n",
                qPrintable(growths.join(QStringLiteral(", "))), sentall,
                unsaid.isEmpty() ? "" : " (at least)", lost, doubled, disordered, mute,
                equal ? "yes" : "no", complete ? "complete" : "NOT complete");
    return good ? 0 : 1;
}
