// Loads large playlists: time and peak memory of LoadM3U against their floors (the time
// of reading the file and cutting it into lines, measured in the same run but in another
// process; the size of the file), and whether the song draw reaches every song. Each
// playlist is written into a temporary folder first, once with POSIX entries (music/...)
// and once with Windows entries (music\...) whose songs are missing, so that every entry is
// looked for on this system. Each case runs in a process of its own.
// Usage: playlistload [ENTRIES...]   (default 100000 1000000)
#include "core/m3u.h"
#include "core/songdraw.h"
#include "platform/dialogs.h"
#include "platform/randomgen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

class PrintedDialogs : public Dialogs {
  public:
    void message(const QString& text, const QString&, Icon) override {
        std::printf("  box: %s\n", qPrintable(text));
    }
    QString input(const QString&, const QString&) override { return QString(); }
    QString openfile(const QString&, const QString&, const QString&) override { return QString(); }
};

// A fixed value, set before each draw.
class FixedRandom : public RandomGenerator {
  public:
    float value = 0;
    float rnd() override { return value; }
};

// Resident memory of this process in kB: now (VmRSS) or its peak (VmHWM).
long statuskb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

// Lets VmHWM start again from the present resident size.
void resetpeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool writeplaylist(const QString& path, long entries, bool windows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#EXTM3U\r\n");
    QByteArray chunk;
    char line[512];
    for (long i = 0; i < entries; ++i) {
        const int length =
            std::snprintf(line, sizeof line,
                          "#EXTINF:%ld,The Band Number %06ld - A Song Called %06ld\r\n"
                          "music%cBand %06ld%cAlbum%c%06ld - A Song Called %06ld.mp3\r\n",
                          180 + i % 120, i, i, windows ? '\\' : '/', i, windows ? '\\' : '/',
                          windows ? '\\' : '/', i, i);
        chunk.append(line, length);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return file.error() == QFileDevice::NoError;
}

// The least any loader does: read the file and cut it into lines. The best of three, in a
// process of its own that keeps the memory each run frees for the next: run after the load
// in the load's process, it would find the memory the load left behind (warm or cold) and
// its time would depend on the loader it is compared with.
double floorms(const QString& path) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> lines = file.readAll().split('\n');
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (lines.isEmpty())
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

void run(const QString& folder, long entries, bool windows) {
    const QString path = folder + QStringLiteral("/list.m3u");
    if (!writeplaylist(path, entries, windows)) {
        std::printf("cannot write %s\n", qPrintable(path));
        return;
    }
    const double megabytes = static_cast<double>(QFile(path).size()) / 1e6;
    PrintedDialogs dialogs;
    double ms = 0;
    long growth = 0;
    std::int32_t songcount = 0;
    bool ok = false;
    QString lastpath;
    double kept = 0;
    {
        Playlist playlist;
        const long before = statuskb("VmRSS:");
        resetpeak();
        QElapsedTimer clock;
        clock.start();
        ok = LoadM3U(path, playlist, dialogs);
        ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        growth = statuskb("VmHWM:") - before;
        songcount = songcountof(playlist);
        lastpath = playlist.path(songcount);
        kept = static_cast<double>(playlist.footprint());
    }
    QProcess measure;
    measure.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--floor"), path});
    const double floor = measure.waitForFinished(-1) && measure.exitCode() == 0
                             ? measure.readAllStandardOutput().trimmed().toDouble()
                             : -1;
    const double peakmb = static_cast<double>(growth) / 1024.0;
    std::printf("%8ld entries, %s, %.1f MB file: %s in %.1f ms, peak memory +%.1f MB "
                "(the playlist keeps %.1f MB)\n",
                entries, windows ? "Windows form" : "POSIX form  ", megabytes,
                ok ? "loaded" : "FAILED", ms, peakmb, kept / 1048576.0);
    std::printf("         floor (read and cut into lines) %.1f ms: load / floor %.2f; peak "
                "memory / file %.2f\n",
                floor, floor > 0 ? ms / floor : 0.0, peakmb * 1.048576 / megabytes);
    if (!ok)
        return;

    // One draw in the middle of every index's share of [0, 1), and the largest value
    // below 1: together they show that every index is drawn and none past songcount.
    std::vector<bool> seen(static_cast<std::size_t>(songcount) + 1);
    FixedRandom random;
    std::int32_t highest = -1;
    bool outside = false;
    const double indices = static_cast<double>(songcount) + 1;
    for (std::int32_t k = 0; k <= songcount; ++k) {
        random.value = static_cast<float>((k + 0.5) / indices);
        const std::int32_t index = randomsong(random, songcount);
        if (index < 0 || index > songcount) {
            outside = true;
            continue;
        }
        seen[static_cast<std::size_t>(index)] = true;
        highest = std::max(highest, index);
    }
    random.value = std::nextafter(1.0f, 0.0f);
    const std::int32_t top = randomsong(random, songcount);
    long covered = 0;
    for (const bool s : seen)
        covered += s;
    SystemRandom system;
    std::int32_t highestdrawn = 0;
    for (int i = 0; i < 1000; ++i)
        highestdrawn = std::max(highestdrawn, drawsong(system, Playlist(), songcount).rightsong);
    std::printf("         songcount %d: draw covers %ld of %.0f indices%s, top draw %d, highest "
                "of 1000 random songs %d\n",
                songcount, covered, indices, outside ? " (SOME OUTSIDE THE RANGE)" : "", top,
                highestdrawn);
    std::printf("         last drawable path: %s\n", qPrintable(lastpath));
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One case per process, so that memory freed by one case does not hide the growth of
    // the next: playlistload --case ENTRIES posix|windows FOLDER
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
        // Memory freed by one run stays for the next: the best of three is the reading and
        // cutting, not the first touches of fresh memory.
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::printf("%.3f\n", floorms(QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        run(QString::fromLocal8Bit(argv[4]), std::atol(argv[2]),
            std::strcmp(argv[3], "windows") == 0);
        return 0;
    }
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i) {
        const long n = std::atol(argv[i]);
        if (n < 4 || n > 10000000) {
            std::fprintf(stderr, "usage: playlistload [ENTRIES...] (4..10000000 each)\n");
            return 2;
        }
        counts.push_back(n);
    }
    if (counts.empty())
        counts = {100000, 1000000};
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    for (const long n : counts) {
        for (const char* form : {"posix", "windows"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--case"), QString::number(n), QString::fromLatin1(form),
                         folder.path()});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                std::printf("case %ld %s did not finish\n", n, form);
        }
    }
    return 0;
}
