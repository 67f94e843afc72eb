// Starts plays the way a player's copy does in a quick game, many at a time, to find a play
// request that never returns: a clip arrives while the last one has only just started, so
// the last pipeline is let go and a fresh one is started at once. Several players run side
// by side, each starting a file, letting it run a random short time (often less than it
// takes to start) and closing it again.
//
// A watchdog thread outside the event loop reports a loop that has not turned for 20 s and
// ends the program with status 3, as a hung play request blocks the loop for good.
// --direct starts every play on a fresh QMediaPlayer given the file's address, without the
// game's media player, to compare.
// Usage: mediastress FILE... [--rounds N] [--players K] [--direct]
#include "platform/desktop/mediaplayer.h"

#include <QApplication>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int stallms = 20000;

std::atomic<qint64> heartbeat{0};
std::atomic<long> rounds{0};
// Of the game's media player: plays whose sound ran, that failed, and first tries that
// did not start.
long started = 0;
long failed = 0;
long retried = 0;

qint64 nowms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One seat: a file starts, runs 0..1200 ms, is let go, and the next starts: often before
// its sound ran, sometimes after.
class Seat : public QObject {
  public:
    Seat(const QStringList& files, bool direct, long target, QObject* parent)
        : QObject(parent), files_(files), direct_(direct), target_(target) {
        if (!direct_) {
            player_ = new MediaPlayer(this);
            connect(player_, &MediaPlayer::playing, this, [] { ++started; });
            connect(player_, &MediaPlayer::failed, this, [] { ++failed; });
            connect(player_, &MediaPlayer::retrying, this, [] { ++retried; });
        }
        QTimer::singleShot(0, this, [this] { next(); });
    }
    bool done() const { return done_; }

  private:
    void next() {
        if (rounds.load() >= target_) {
            done_ = true;
            return;
        }
        const long round = ++rounds;
        const QString file = files_.at(static_cast<int>(round % files_.size()));
        if (direct_) {
            // Every play on a fresh player, the old one deleted later.
            if (raw_)
                raw_->deleteLater();
            raw_ = new QMediaPlayer(this);
            raw_->setAudioOutput(new QAudioOutput(raw_));
            raw_->setSource(QUrl::fromLocalFile(file));
            raw_->play();
        } else {
            player_->close();
            player_->play(file);
        }
        QTimer::singleShot(QRandomGenerator::global()->bounded(1200), this, [this] { next(); });
    }

    QStringList files_;
    bool direct_;
    long target_;
    MediaPlayer* player_ = nullptr;
    QMediaPlayer* raw_ = nullptr;
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList files;
    long target = 2000;
    int players = 4;
    bool direct = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--rounds" && i + 1 < args.size())
            target = args[++i].toLong();
        else if (args[i] == "--players" && i + 1 < args.size())
            players = args[++i].toInt();
        else if (args[i] == "--direct")
            direct = true;
        else
            files << QFileInfo(args[i]).absoluteFilePath();
    }
    if (files.isEmpty() || target < 1 || players < 1 || players > 32) {
        std::fprintf(stderr, "usage: mediastress FILE... [--rounds N] [--players K] [--direct]\n");
        return 2;
    }
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) {
            std::fprintf(stderr, "no such file: %s\n", qPrintable(file));
            return 2;
        }
    }

    heartbeat = nowms();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { heartbeat = nowms(); });
    beat.start(100);
    std::thread([] {
        long seen = -1;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (nowms() - heartbeat.load() > stallms) {
                std::printf("hung\tthe event loop stopped at round %ld\tpid %d\n", rounds.load(),
                            static_cast<int>(getpid()));
                std::fflush(stdout);
                // Leaves the hung process for a debugger when asked to.
                if (qEnvironmentVariableIsSet("MEDIASTRESS_KEEP"))
                    pause();
                _exit(3);
            }
            if (rounds.load() / 500 != seen) {
                seen = rounds.load() / 500;
                std::printf("rounds\t%ld\n", rounds.load());
                std::fflush(stdout);
            }
        }
    }).detach();

    QElapsedTimer clock;
    clock.start();
    std::vector<Seat*> seats;
    for (int i = 0; i < players; ++i)
        seats.push_back(new Seat(files, direct, target, &app));
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        for (const Seat* seat : seats)
            if (!seat->done())
                return;
        app.quit();
    });
    check.start(200);
    app.exec();
    std::printf("done\t%ld plays\t%d players\t%.1f s\t%s\n", rounds.load(), players,
                static_cast<double>(clock.elapsed()) / 1000.0, direct ? "direct" : "player");
    if (!direct)
        std::printf("sound ran\t%ld\tfailed\t%ld\tfirst tries retried\t%ld\n", started, failed,
                    retried);
    return 0;
}
