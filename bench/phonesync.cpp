// Times how well the phones' pages start a music question's clip together with the host:
// a host's engine with its phone server on loopback (on the real clock) plays music games
// against pages in headless Chromiums (Debian's chromium, chromedriver and
// python3-selenium), four unless told, with real MP3 clips made by scripts/makedemo.
//
// The host names the moment a clip starts on its own clock: when the klseclos of the
// question reached the phone's player engine, the moment a desktop copy starts its clip. A
// page sets its clock by the host's with a few pings (the one that came back soonest), starts
// the decoded clip at that moment by its audio clock, and once it plays reports when its
// start went out: on the host's clock through its estimate of the offset, and on the wall
// clock (on one machine the host's wall clock is the same, so that figure also shows how
// far the page's estimate was off). The skew is the page's start less the host's moment.
//
// Per run (a game of N questions) it prints, over every page's start in it, the skew's
// p50, p95 and max of its size in ms, by both reckonings, and the starts it heard of.
//
// Usage: bench_phonesync [--runs R] [--questions N] [--answer-time S] [--pages P]
#include "benchsupport.h"
#include "engine/phones/phoneserver.h"
#include "enginehost.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Options {
    int runs = 3;
    int questions = 8;
    int answertime = 5;
    int pages = 4;
};

// The p-th percentile (0..100) of the sizes of values, by the nearest rank.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    for (double& v : values)
        v = std::fabs(v);
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void printskew(const char* what, const std::vector<double>& skews) {
    std::printf("  %-26s p50 %6.2f  p95 %6.2f  max %6.2f ms\n", what, percentile(skews, 50),
                percentile(skews, 95), percentile(skews, 100));
}

// One game: the skews the pages reported, by the offset and by the wall clock; false when
// the game did not get to its end.
bool run(const Options& o, const QString& playlist, std::vector<double>& byoffset,
         std::vector<double>& bywall) {
    HostOn<SystemClock> h(QStringLiteral("music"), o.questions, o.answertime);
    h.useplaylist(playlist);
    PhoneServer phones(h.game, h.clock);
    if (!phones.listen(0, h.port)) {
        std::fprintf(stderr, "bench_phonesync: %s\n", qPrintable(phones.error()));
        return false;
    }
    QObject::connect(&phones, &PhoneServer::clipstartreported,
                     [&](int, double late, double walllate) {
                         byoffset.push_back(late);
                         bywall.push_back(walllate);
                     });
    PageScript pages(
        "bench/phonepages.py",
        {QStringLiteral("http://127.0.0.1:%1/").arg(phones.port()), QString::number(o.pages)});
    if (!pages.waitfor(QStringLiteral("joined")) || h.game.clientcount != o.pages) {
        std::fprintf(stderr, "bench_phonesync: the pages did not join\n");
        return false;
    }
    return h.host.start() && pages.waitfor(QStringLiteral("done")) && pages.finish();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const struct {
            const char* name;
            int low, high;
            int* value;
        } numbers[] = {{"--runs", 1, 100, &o.runs},
                       {"--questions", 1, 100, &o.questions},
                       {"--answer-time", 3, 60, &o.answertime},
                       {"--pages", 1, 4, &o.pages}};
        const auto* n = std::find_if(std::begin(numbers), std::end(numbers),
                                     [&](const auto& n) { return arguments[i] == n.name; });
        const std::optional<int> value = n == std::end(numbers)
                                             ? std::nullopt
                                             : wholein(arguments.value(i + 1), n->low, n->high);
        if (!value) {
            std::fprintf(stderr, "usage: bench_phonesync [--runs R] [--questions N] "
                                 "[--answer-time S] [--pages 1..4]\n");
            return 2;
        }
        *n->value = *value;
    }
    QTemporaryDir folder;
    const QString playlist =
        makedemoplaylist(folder.filePath("demo"), o.answertime, "bench_phonesync");
    if (playlist.isEmpty())
        return 1;
    std::printf("%d pages, %d music questions of %d s a run; start skew against the host's "
                "moment, page minus host:\n",
                o.pages, o.questions, o.answertime);
    for (int r = 1; r <= o.runs; ++r) {
        std::vector<double> byoffset, bywall;
        const bool ended = run(o, playlist, byoffset, bywall);
        std::printf("run %d: %zu of %d starts reported%s\n", r, byoffset.size(),
                    o.pages * o.questions, ended ? "" : " (the game did not end)");
        printskew("by the page's offset", byoffset);
        printskew("by the wall clocks", bywall);
        std::fflush(stdout);
    }
    return 0;
}
