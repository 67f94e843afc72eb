// Song files as the game reads their tags: the version 1 tag at the end, the version 2
// tags at the start that the clip skips.
#include "fuzzcheck.h"
#include "scratch.h"

#include "core/clip.h"
#include "core/id3.h"

#include <QTemporaryDir>
#include <cstdint>

namespace {

struct Harness {
    QTemporaryDir folder{scratchtemplate()};
    QString song = folder.filePath(QStringLiteral("song.mp3"));
    QString clip = folder.filePath(QStringLiteral("server.mp3"));
};

Harness& harness() {
    static Harness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    writeinput(h.song, bytes.constData(), bytes.size());

    // A tag exactly when the last 128 bytes begin with "TAG"; its texts fit their fields.
    const std::optional<Id3v1Tag> tag = readid3v1(h.song);
    check(tag.has_value() == (bytes.size() >= 128 && bytes.right(128).startsWith("TAG")),
          "version 1 tag found where there is none, or missed");
    if (tag)
        check(tag->title.size() <= 30 && tag->artist.size() <= 30 && tag->album.size() <= 30 &&
                  tag->year.size() <= 4 && tag->comment.size() <= 30,
              "version 1 tag text longer than its field");

    const qint64 head = id3v2size(bytes);
    check(head >= 0, "negative tag size");
    if (head > 0)
        check(bytes.size() >= 10 && bytes.startsWith("ID3"), "tag size without a tag");

    // The clip after the tags: exactly its size, or nothing.
    const qint64 clipbytes = 16;
    if (cutclip(h.song, clipbytes, h.clip))
        check(QFile(h.clip).size() == clipbytes, "clip of the wrong size");
    return 0;
}
