#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The songs of a loaded playlist: entry k has a path and a display name (the name meant for
// it; LoadM3U says when names run ahead of their paths). A playlist of a million entries is
// kept in little more than the bytes of its file: the names and paths stay in one buffer as
// the file has them and become strings only when asked for.
class Playlist {
  public:
    // Where a path's text begins: with its bytes, or after the playlist's folder, the
    // folder's drive ("D:") or "/".
    enum class Prefix : std::uint32_t { none, folder, drive, root };

    // One entry: its path and its name as ranges of the buffer. Offsets fit 32 bits and a
    // path 30 as the buffer holds at most maxbytes, a line less than its whole.
    struct Entry {
        std::uint32_t pathstart = 0;
        std::uint32_t pathsize : 30 = 0;
        std::uint32_t prefix : 2 = 0; // Prefix
        std::uint32_t namestart = 0;
        std::uint32_t namesize = 0;
    };
    static constexpr qsizetype maxbytes = qsizetype(1) << 30;

    Playlist() = default;
    // Entries over text in the buffer: UTF-8 or Windows-1252, prefixed paths after folder.
    // With a count above the entries', the entries past them are empty.
    Playlist(QByteArray bytes, bool utf8, QString folder, std::vector<Entry> entries,
             qsizetype count = 0);
    // A playlist of these entries: as many as paths, names past them dropped, missing ones
    // empty. Text that would fill maxbytes is left out.
    Playlist(const QStringList& paths, const QStringList& names);

    qsizetype count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    // Both empty for an index outside 0..count() - 1.
    QString path(qsizetype k) const;
    QString name(qsizetype k) const;
    // Every path or name, for comparing and showing whole.
    QStringList paths() const;
    QStringList names() const;
    // The bytes it holds: its buffer and its entries.
    qsizetype footprint() const;

  private:
    const Entry* entry(qsizetype k) const;
    QString text(std::uint32_t start, std::uint32_t size) const;
    QStringList all(QString (Playlist::*get)(qsizetype) const) const;

    QByteArray bytes_;
    QString folder_;
    bool utf8_ = true;
    std::vector<Entry> entries_;
    qsizetype count_ = 0;
};
