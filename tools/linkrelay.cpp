// Puts a link of chosen bandwidth, delay and jitter in front of a port of this machine: it
// listens on a loopback port and forwards every connection to the target, until SIGTERM or
// SIGINT. For trying the game or the database over a slow or distant link by hand.
#include "linkrelay.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

// Written by the signal handler and read by the timer in main; sig_atomic_t makes that write
// allowed inside a handler.
volatile std::sig_atomic_t stopping = 0;

void stop(int) {
    stopping = 1;
}

const char* usage =
    "usage: linkrelay --listen PORT --to HOST:PORT [--rate RATE] [--uprate RATE]\n"
    "                 [--downrate RATE] [--delay MS] [--jitter MS] [--seed N]\n"
    "\n"
    "Listens on PORT of loopback and forwards every connection to HOST:PORT, which must be\n"
    "on this machine, through a link of its own in each direction.\n"
    "  --rate RATE      bandwidth both ways in bit/s, with k, M or G (10M); 0: unlimited\n"
    "  --uprate RATE    bandwidth towards the target (default: --rate)\n"
    "  --downrate RATE  bandwidth back from the target (default: --rate)\n"
    "  --delay MS       one-way delay each way (default 0)\n"
    "  --jitter MS      a further random delay each way of up to MS; order is kept\n"
    "  --seed N         seed of the jitter (default 1)\n"
    "Runs until SIGTERM or SIGINT.\n";

// Returns 2, which main passes on as the exit code for bad arguments.
int fail(const QString& text) {
    std::fprintf(stderr, "linkrelay: %s (see linkrelay --help)\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name so that only options remain.
    arguments.removeFirst();
    // A help flag anywhere wins before the other options are checked.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::printf("%s", usage);
        return 0;
    }
    std::optional<int> listenport, targetport;
    QString targethost;
    std::optional<qint64> rate, uprate, downrate;
    int delay = 0, jitter = 0;
    quint32 seed = 1;
    // Every option takes exactly one value, so options are read in pairs.
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString& option = arguments[i];
        if (i + 1 >= arguments.size())
            return fail(option + QStringLiteral(" needs a value"));
        const QString& value = arguments[i + 1];
        bool ok = false;
        if (option == QLatin1String("--listen")) {
            const int n = value.toInt(&ok);
            if (!ok || n < 1 || n > 65535)
                return fail(QStringLiteral("--listen takes a port, 1 to 65535"));
            listenport = n;
        } else if (option == QLatin1String("--to")) {
            // The last colon splits off the port, so "[::1]:5000" gives host "[::1]" and port
            // 5000; with no colon, or an empty host, ok stays false and the check fails.
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            const int n = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || n < 1 || n > 65535)
                return fail(QStringLiteral("--to takes HOST:PORT"));
            targethost = value.left(colon);
            // Strips the brackets around an IPv6 literal.
            if (targethost.startsWith(QLatin1Char('[')) && targethost.endsWith(QLatin1Char(']')))
                targethost = targethost.mid(1, targethost.size() - 2);
            targetport = n;
        } else if (option == QLatin1String("--rate") || option == QLatin1String("--uprate") ||
                   option == QLatin1String("--downrate")) {
            // An empty result means the text could not be read as a rate.
            const auto r = linkrate(value);
            if (!r)
                return fail(option + QStringLiteral(" takes bit/s with k, M or G, as 10M"));
            (option == QLatin1String("--rate")     ? rate
             : option == QLatin1String("--uprate") ? uprate
                                                   : downrate) = r;
        } else if (option == QLatin1String("--delay") || option == QLatin1String("--jitter")) {
            const int n = value.toInt(&ok);
            // The ceiling of 600000 ms is ten minutes.
            if (!ok || n < 0 || n > 600000)
                return fail(option + QStringLiteral(" takes 0 to 600000 ms"));
            (option == QLatin1String("--delay") ? delay : jitter) = n;
        } else if (option == QLatin1String("--seed")) {
            seed = value.toUInt(&ok);
            if (!ok)
                return fail(QStringLiteral("--seed takes a whole number"));
        } else {
            return fail(QStringLiteral("unknown option ") + option);
        }
    }
    if (!listenport || !targetport)
        return fail(QStringLiteral("--listen and --to are needed"));
    QHostAddress target;
    // Only "localhost" is mapped by name; setAddress parses literal addresses only, so other host
    // names are refused.
    if (targethost == QLatin1String("localhost"))
        target = QHostAddress::LocalHost;
    else if (!target.setAddress(targethost))
        return fail(QStringLiteral("%1 is not an address of this machine").arg(targethost));
    // The relay shapes links between copies on this machine; it forwards nowhere else.
    if (!target.isLoopback())
        return fail(QStringLiteral("%1 is not a loopback address; the relay forwards only to "
                                   "this machine")
                        .arg(targethost));

    LinkRelay relay;
    // Each direction takes its own rate if given, otherwise --rate, otherwise 0, which means
    // unlimited; delay and jitter are the same both ways.
    relay.setlinks({uprate.value_or(rate.value_or(0)), delay, jitter},
                   {downrate.value_or(rate.value_or(0)), delay, jitter});
    relay.setseed(seed);
    if (!relay.listen(static_cast<quint16>(*listenport), target,
                      static_cast<quint16>(*targetport))) {
        // Exit code 1 marks a runtime failure, as opposed to 2 for bad arguments.
        std::fprintf(stderr, "linkrelay: cannot listen on 127.0.0.1:%d\n", *listenport);
        return 1;
    }
    // The handlers are installed only after listening has succeeded.
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    // The handler only sets a flag: the event loop looks at it.
    QTimer watch;
    // Polling every 100 ms means a signal ends the relay within about that time.
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (stopping)
            QCoreApplication::quit();
    });
    watch.start(100);
    std::printf("linkrelay: 127.0.0.1:%d -> %s:%d\n", *listenport, qPrintable(target.toString()),
                *targetport);
    // Flushing makes the line visible through a pipe before the event loop starts.
    std::fflush(stdout);
    // Returns once the timer has called quit.
    return app.exec();
}
