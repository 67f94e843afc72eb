// Playlists as the host loads them: any bytes in "list.m3u", next to a few songs and
// folders that its entries may name the Windows way.
#include "fuzzcheck.h"
#include "scratch.h"

#include "core/m3u.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>

namespace {

// Keeps the last box shown; answers nothing.
class SilentDialogs : public Dialogs {
  public:
    QString shown;
    // Boxes shown during one load: the checks allow at most one, and none when the load succeeds.
    int count = 0;
    void message(const QString& text, const QString&, Icon) override {
        shown = text;
        ++count;
    }
    QString input(const QString&, const QString&) override { return QString(); }
    QString openfile(const QString&, const QString&, const QString&) override { return QString(); }
};

struct Harness {
    QTemporaryDir folder{scratchtemplate()};
    QString playlist = folder.filePath(QStringLiteral("list.m3u"));

    Harness() {
        QDir root(folder.path());
        // The songs sit in nested folders, with spaces and non-ASCII names, so playlist entries
        // can name real files; each file holds just the three bytes "ID3".
        for (const char* song : {"music/song1.mp3", "Music Folder/Song Two.mp3", "sub/deeper/x.mp3",
                                 "Björk - Jóga.mp3", "a.mp3"}) {
            const QString path = root.filePath(QString::fromUtf8(song));
            // The song's folder is made before it is written, since the nested folders do not yet
            // exist in the fresh temporary folder.
            root.mkpath(QFileInfo(path).path());
            writeinput(path, "ID3", 3);
        }
    }
};

Harness& harness() {
    // Built on the first call and kept for every later input, so the folder and its songs are made
    // once.
    static Harness h;
    return h;
}

// Both lists start with this entry, so a load that fails silently can be shown to have left them
// alone.
const QStringList untouched{QStringLiteral("untouched")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    writeinput(h.playlist, reinterpret_cast<const char*>(data), qsizetype(size));
    SilentDialogs dialogs;
    Playlist playlist(untouched, untouched);
    const bool loaded = LoadM3U(h.playlist, playlist, dialogs);
    const QStringList paths = playlist.paths(), names = playlist.names();
    check(dialogs.count <= 1, "more than one box for one load");
    // Three outcomes: loaded with no box; failed with no box and unchanged lists; or failed with
    // exactly the one known message.
    if (loaded) {
        check(dialogs.count == 0, "a box for a playlist that loaded");
        check(paths.size() == names.size(), "a name for every path, no more");
        for (const QString& path : paths)
            check(!path.isEmpty(), "an empty path");
    } else if (dialogs.count == 0) {
        check(paths == untouched && names == untouched, "a playlist not loaded changed the lists");
    } else {
        check(dialogs.shown == QLatin1String("Invalid procedure call or argument Number: 5"),
              "a readable playlist failed with another box");
    }
    return 0;
}
