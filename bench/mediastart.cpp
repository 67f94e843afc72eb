// Measures the delay from play() to the player's playing state: the first play of a
// fresh player, the first play after a warm-up, and later plays.
// Usage: mediastart FILE [ROUNDS]
#include "platform/mediaplayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

double timeplay(MediaPlayer& player, const QString& file) {
    QEventLoop loop;
    QElapsedTimer clock;
    auto c = QObject::connect(&player, &MediaPlayer::playing, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    clock.start();
    player.play(file);
    if (!player.isplaying())
        loop.exec();
    QObject::disconnect(c);
    const double ms = player.isplaying() ? clock.nsecsElapsed() / 1e6 : -1;
    player.stop();
    return ms;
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
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    {
        MediaPlayer cold;
        std::printf("cold first play: %.1f ms\n", timeplay(cold, file));
    }
    MediaPlayer warm;
    QElapsedTimer w;
    w.start();
    warmupmedia(warm, file);
    std::printf("warm-up took: %.1f ms\n", w.nsecsElapsed() / 1e6);
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        const double ms = timeplay(warm, file);
        std::printf("play %d after warm-up: %.1f ms\n", i + 1, ms);
        total += ms;
    }
    std::printf("mean after warm-up: %.1f ms\n", total / rounds);
    return 0;
}
