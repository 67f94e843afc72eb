#include "id3.h"

#include <QFile>

namespace {

// Spaces go from both ends; zero bytes stay, as the tag holds them.
QString trimspaces(const QByteArray& bytes) {
    qsizetype begin = 0, end = bytes.size();
    while (begin < end && bytes[begin] == ' ')
        ++begin;
    while (end > begin && bytes[end - 1] == ' ')
        --end;
    return QString::fromLatin1(bytes.mid(begin, end - begin));
}

} // namespace

std::optional<Id3v1Tag> readid3v1(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 128 || !file.seek(file.size() - 128))
        return std::nullopt;
    const QByteArray tag = file.read(128);
    if (tag.size() != 128 || !tag.startsWith("TAG"))
        return std::nullopt;
    Id3v1Tag t;
    t.title = trimspaces(tag.mid(3, 30));
    t.artist = trimspaces(tag.mid(33, 30));
    t.album = trimspaces(tag.mid(63, 30));
    t.year = trimspaces(tag.mid(93, 4));
    t.comment = trimspaces(tag.mid(97, 30));
    t.genre = static_cast<unsigned char>(tag.at(127));
    return t;
}

qint64 id3v2size(const QByteArray& head) {
    qint64 offset = 0;
    // A file may carry more than one tag in a row; skip them all.
    while (head.size() >= offset + 10 && head.mid(offset, 3) == "ID3") {
        const auto byte = [&](qint64 i) { return static_cast<unsigned char>(head.at(offset + i)); };
        if (byte(3) == 0xff || byte(4) == 0xff || (byte(6) | byte(7) | byte(8) | byte(9)) & 0x80)
            break; // not a valid header
        const qint64 size = (qint64(byte(6)) << 21) | (qint64(byte(7)) << 14) |
                            (qint64(byte(8)) << 7) | qint64(byte(9));
        const bool footer = byte(5) & 0x10;
        offset += 10 + size + (footer ? 10 : 0);
    }
    return offset;
}
