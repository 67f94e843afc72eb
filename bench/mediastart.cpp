// Measures how long the media player takes to start a file: the first play of a fresh
// player, a warm-up, then a series of plays on the warmed player, each run for a moment,
// stopped and closed as the game does with its clips; then the same series with each file
// prepared a moment before its play, as a clip that has arrived waits for its start.
//
// The start delay of a try is the time from the request to the first position report that
// shows sound, less the position in that report: the reports come about every 100 ms, so
// the report alone would measure their interval. A play whose first try does not start is
// tried once more by the player; it is counted apart and its delay is not averaged in.
// Usage: mediastart FILE [ROUNDS]
#include "platform/desktop/mediaplayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runms = 300;     // how long each play runs before it is stopped
constexpr int gapms = 100;     // quiet time between plays
constexpr int guardms = 10000; // the player always answers long before this

struct Play {
    bool answered = false; // playing() or failed() came
    bool started = false;
    bool retried = false;
    double delayms = 0; // of the try that started, from that try's request
};

void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// prepared: the file is prepared first, and timed from its play a moment later.
Play timeplay(MediaPlayer& player, const QString& file, bool prepared = false) {
    if (prepared) {
        player.prepare(file);
        idle(gapms);
    }
    Play result;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 trystart = 0;
    const auto started = QObject::connect(&player, &MediaPlayer::playing, &loop, [&] {
        const double now = static_cast<double>(clock.nsecsElapsed() - trystart) / 1e6;
        result.answered = result.started = true;
        result.delayms = now - static_cast<double>(player.startposition());
        QTimer::singleShot(runms, &loop, &QEventLoop::quit);
    });
    const auto retrying = QObject::connect(&player, &MediaPlayer::retrying, &loop, [&] {
        result.retried = true;
        trystart = clock.nsecsElapsed();
    });
    const auto failed = QObject::connect(&player, &MediaPlayer::failed, &loop, [&] {
        result.answered = true;
        loop.quit();
    });
    QTimer::singleShot(guardms, &loop, &QEventLoop::quit);
    clock.start();
    player.play(file);
    loop.exec();
    QObject::disconnect(started);
    QObject::disconnect(retrying);
    QObject::disconnect(failed);
    player.stop();
    player.close();
    return result;
}

void describe(const char* what, const Play& p) {
    if (!p.answered)
        std::printf("%s: no answer from the player within %d ms\n", what, guardms);
    else if (!p.started)
        std::printf("%s: failed, also on the retry\n", what);
    else if (p.retried)
        std::printf("%s: first try did not start; the retry started in %.1f ms\n", what, p.delayms);
    else
        std::printf("%s: %.1f ms\n", what, p.delayms);
}

void series(MediaPlayer& warm, const QString& file, int rounds, bool prepared) {
    std::vector<double> delays;
    int failedfirst = 0, retriedstarted = 0, failedagain = 0, unanswered = 0;
    for (int i = 0; i < rounds; ++i) {
        idle(gapms);
        const Play p = timeplay(warm, file, prepared);
        const QByteArray what = "play " + QByteArray::number(i + 1);
        describe(what.constData(), p);
        if (!p.answered) {
            ++unanswered;
        } else if (p.retried) {
            ++failedfirst;
            ++(p.started ? retriedstarted : failedagain);
        } else if (p.started) {
            delays.push_back(p.delayms);
        }
    }

    std::printf("\nplays: %d\n", rounds);
    if (!delays.empty()) {
        std::vector<double> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        double total = 0;
        for (double d : sorted)
            total += d;
        const size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        std::printf("started at the first try: %zu: mean %.1f ms, median %.1f ms, min %.1f ms, "
                    "max %.1f ms\n",
                    n, total / static_cast<double>(n), median, sorted.front(), sorted.back());
    } else {
        std::printf("started at the first try: 0\n");
    }
    std::printf("failures (first try did not start, not averaged in): %d\n", failedfirst);
    std::printf("retried: %d (started on the retry: %d, failed again: %d)\n", failedfirst,
                retriedstarted, failedagain);
    if (unanswered)
        std::printf("no answer from the player: %d\n", unanswered);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mediastart FILE [ROUNDS]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo(file).isFile()) {
        std::fprintf(stderr, "mediastart: no such file: %s\n", argv[1]);
        return 2;
    }
    const int rounds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 10000) : 25;
    QElapsedTimer check;
    check.start();
    const bool output = MediaPlayer::soundoutputavailable();
    std::printf("sound output available: %s (asked in %.1f ms)\n", output ? "yes" : "no",
                static_cast<double>(check.nsecsElapsed()) / 1e6);
    {
        MediaPlayer cold;
        describe("cold first play", timeplay(cold, file));
    }

    MediaPlayer warm;
    {
        QEventLoop loop;
        QObject::connect(&warm, &MediaPlayer::warmedup, &loop, &QEventLoop::quit);
        QTimer::singleShot(guardms, &loop, &QEventLoop::quit);
        QElapsedTimer w;
        w.start();
        warm.warmup(file);
        loop.exec();
        std::printf("warm-up took: %.1f ms%s\n", static_cast<double>(w.nsecsElapsed()) / 1e6,
                    warm.warmingup() ? " (no end seen)" : "");
    }

    for (const bool prepared : {false, true}) {
        std::printf("\n%s\n", prepared ? "plays of a prepared file (prepare, a pause, then play)"
                                       : "plays of a file as it comes");
        series(warm, file, rounds, prepared);
    }
    return 0;
}
