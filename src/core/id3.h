#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The ID3 version 1 tag in the last 128 bytes of a song file.
struct Id3v1Tag {
    QString title, artist, album, year, comment;
    unsigned char genre = 0;
};

// The file's version 1 tag, or nothing when the file has none or cannot be read.
std::optional<Id3v1Tag> readid3v1(const QString& path);

// Size of the ID3 version 2 tags at the start of a file's first bytes (0 when none):
// the bytes that come before the audio.
qint64 id3v2size(const QByteArray& head);
