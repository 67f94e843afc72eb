/*
 * Keeps a playlist's text in one byte buffer, with fixed-size entries that point into it. Text
 * becomes a QString only when path() or name() asks for it. An index below count_ but past the
 * stored entries gets no entry from entry(), so it reads as empty. path() puts back the prefix an
 * entry names: all of folder_, its first two characters, or "/". all() runs path or name over
 * every index up to count().
 */
#include "playlist.h"

#include "core/utf8.h"

#include <algorithm>
#include <utility>

// count_ is never less than the number of stored entries, so the default count 0 gives exactly one
// index per stored entry.
Playlist::Playlist(QByteArray bytes, bool utf8, QString folder, std::vector<Entry> entries,
                   qsizetype count)
    : bytes_(std::move(bytes)), folder_(std::move(folder)), utf8_(utf8),
      entries_(std::move(entries)),
      count_(std::max(count, static_cast<qsizetype>(entries_.size()))) {}

Playlist::Playlist(const QStringList& paths, const QStringList& names) {
    entries_.resize(static_cast<std::size_t>(paths.size()));
    count_ = paths.size();
    // Appends the text's UTF-8 bytes, sets start and returns the size. A piece that would bring
    // the buffer to maxbytes or beyond is not stored; it returns 0 and start stays 0, so the field
    // reads as empty. Example: with 10 bytes stored, a 4-byte path gets start 10 and size 4.
    const auto store = [this](const QString& text, std::uint32_t& start) {
        const QByteArray piece = text.toUtf8();
        if (piece.size() >= maxbytes - bytes_.size())
            return std::uint32_t(0);
        start = static_cast<std::uint32_t>(bytes_.size());
        bytes_ += piece;
        return static_cast<std::uint32_t>(piece.size());
    };
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        Entry& e = entries_[k];
        const auto i = static_cast<qsizetype>(k);
        e.pathsize = store(paths.at(i), e.pathstart);
        if (i < names.size())
            e.namesize = store(names.at(i), e.namestart);
    }
}

// The whole buffer has one encoding; a range of size 0 gives an empty string.
QString Playlist::text(std::uint32_t start, std::uint32_t size) const {
    const QByteArrayView piece = QByteArrayView(bytes_).sliced(start, size);
    return utf8_ ? QString::fromUtf8(piece) : fromwindows1252(piece);
}

const Playlist::Entry* Playlist::entry(qsizetype k) const {
    return k >= 0 && k < static_cast<qsizetype>(entries_.size())
               ? &entries_[static_cast<std::size_t>(k)]
               : nullptr;
}

QString Playlist::path(qsizetype k) const {
    const Entry* e = entry(k);
    if (!e)
        return QString();
    const QString rest = text(e->pathstart, e->pathsize);
    switch (static_cast<Prefix>(e->prefix)) {
    case Prefix::folder:
        return folder_ + rest;
    case Prefix::drive:
        // For a folder "D:\music\" this takes "D:".
        return folder_.left(2) + rest;
    case Prefix::root:
        return QLatin1Char('/') + rest;
    case Prefix::none:
        break;
    }
    return rest;
}

QString Playlist::name(qsizetype k) const {
    const Entry* e = entry(k);
    return e ? text(e->namestart, e->namesize) : QString();
}

QStringList Playlist::all(QString (Playlist::*get)(qsizetype) const) const {
    QStringList list;
    list.reserve(count());
    for (qsizetype k = 0; k < count(); ++k)
        list.append((this->*get)(k));
    return list;
}

QStringList Playlist::paths() const {
    return all(&Playlist::path);
}

QStringList Playlist::names() const {
    return all(&Playlist::name);
}

qsizetype Playlist::footprint() const {
    return bytes_.capacity() + static_cast<qsizetype>(entries_.capacity() * sizeof(Entry)) +
           folder_.capacity() * 2;
}
