#include "framer.h"

#include "core/wire.h"

#include <QByteArrayView>
#include <algorithm>
#include <utility>

namespace {

// Dropped text is reported with its start only: a flood must not be copied around.
constexpr qsizetype droppedsample = 1024;

constexpr qsizetype taglength = messagetaglength;

constexpr QByteArrayView closebytes("klseclos|klsecloseinde");

// Length of the longest end of text that is the start of prefix (shorter than prefix):
// the rest of the prefix may come with the next arrival.
qsizetype partialprefix(QByteArrayView text, QByteArrayView prefix) {
    for (qsizetype k = std::min(prefix.size() - 1, text.size()); k > 0; --k)
        if (text.last(k) == prefix.first(k))
            return k;
    return 0;
}

// Whether text (shorter than a tag) can still become a tag this end receives.
bool starttag(QByteArrayView text, Role role) {
    for (MessageKind kind : kindorder(role))
        if (QByteArrayView(messageinfo(kind).tag).startsWith(text))
            return true;
    return false;
}

} // namespace

QString overflowtext(Role role) {
    return role == Role::client
               ? QStringLiteral("--INFINITE LOOP IN DATA RECEIVER - Data dropped, sorry for "
                                "the inconvenience--")
               : QStringLiteral("--INFINITE LOOP IN DATA RECEIVER - Client Data dropped, "
                                "sorry for the inconvenience--");
}

Framer::Framer(Role role) : role_(role) {}

bool Framer::setclipbytes(qint64 bytes) {
    if (bytes < 0 || bytes > maxclipbytes)
        return false;
    clipbytes_ = bytes;
    return true;
}

QList<Piece> Framer::feed(const QByteArray& bytes) {
    QList<Piece> out;
    qsizetype at = 0;
    while (!failed_) {
        if (state_ == State::cliplength) {
            cutclip(out, bytes, at);
            if (state_ == State::cliplength)
                break; // every byte of this arrival went into the clip
        }
        cut(out);
        if (failed_ || state_ == State::cliplength)
            continue;
        if (at == bytes.size())
            break;
        // Take the arrival in steps, so the tail never holds more than the bound.
        const qsizetype room = textbound - buffer_.size();
        if (room <= 0) {
            fail();
            break;
        }
        const qsizetype step = std::min(room, bytes.size() - at);
        buffer_.append(bytes.constData() + at, step);
        at += step;
    }
    return out;
}

void Framer::cutclip(QList<Piece>& out, const QByteArray& bytes, qsizetype& at) {
    const qsizetype fromtail = std::min<qint64>(buffer_.size(), cliptarget_ - clip_.size());
    if (fromtail > 0) {
        clip_.append(buffer_.constData(), fromtail);
        buffer_.remove(0, fromtail);
        searchfrom_ = 0;
    }
    const qsizetype fromarrival = std::min<qint64>(bytes.size() - at, cliptarget_ - clip_.size());
    if (fromarrival > 0) {
        clip_.append(bytes.constData() + at, fromarrival);
        at += fromarrival;
    }
    if (clip_.size() < cliptarget_)
        return;
    endclip(out);
}

void Framer::endclip(QList<Piece>& out) {
    Piece piece;
    piece.type = Piece::Type::clip;
    piece.size = clip_.size();
    piece.raw = std::exchange(clip_, QByteArray());
    out.append(std::move(piece));
    state_ = State::text;
}

void Framer::cut(QList<Piece>& out) {
    // Pieces are cut off the front by advancing pos; the buffer is shortened once.
    qsizetype pos = 0;
    cutfront(out, pos);
    buffer_.remove(0, pos);
}

void Framer::cutfront(QList<Piece>& out, qsizetype& pos) {
    const QByteArrayView prefix = receiveprefix(role_);
    while (!failed_ && pos < buffer_.size() && state_ != State::cliplength) {
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(pos);
        if (state_ == State::clipuntilclose) {
            // Keep what may be the start of klseclos for the next arrival.
            const qsizetype close = rest.indexOf(closebytes);
            const qsizetype take =
                close >= 0 ? close : std::max<qsizetype>(0, rest.size() - closebytes.size() + 1);
            if (clip_.size() + take > maxclipbytes) {
                fail();
                return;
            }
            clip_.append(rest.first(take));
            pos += take;
            searchfrom_ = 0;
            if (close < 0)
                return;
            endclip(out);
            continue;
        }

        if (!rest.startsWith(prefix)) {
            qsizetype next = rest.indexOf(prefix);
            if (next < 0)
                next = rest.size() - partialprefix(rest, prefix);
            if (next == 0)
                return; // the start of a prefix: wait for the rest
            drop(out, rest.first(next));
            pos += next;
            searchfrom_ = 0;
            continue;
        }
        const bool shorttag = rest.size() < taglength;
        if (shorttag && starttag(rest, role_))
            return;
        MessageKind kind = shorttag ? MessageKind::invalid : kindof(rest, role_);
        if (kind != MessageKind::invalid && rest.size() == taglength)
            return; // the "|" after the tag is still to come
        // A tag not followed by "|" (an end tag, say) starts no message.
        if (kind != MessageKind::invalid && rest[taglength] != '|')
            kind = MessageKind::invalid;
        if (kind == MessageKind::invalid) {
            // No message of this end starts here: drop up to the next prefix.
            qsizetype next = rest.indexOf(prefix, 1);
            if (next < 0)
                next = std::max<qsizetype>(1, rest.size() - partialprefix(rest, prefix));
            drop(out, rest.first(next));
            pos += next;
            searchfrom_ = 0;
            continue;
        }

        const QByteArray endmark = '|' + QByteArray(messageinfo(kind).endtag);
        // searchfrom_ counts from the start of the unfinished message.
        const qsizetype bar = rest.indexOf(endmark, std::max(taglength, searchfrom_));
        if (bar < 0) {
            // Resume where the end tag may still begin once more bytes have come.
            searchfrom_ = std::max(taglength, rest.size() - endmark.size() + 1);
            return;
        }
        const qsizetype end = bar + endmark.size();
        std::optional<WireMessage> message = parsemessage(rest.first(end));
        if (!message) {
            drop(out, rest.first(end));
            pos += end;
            searchfrom_ = 0;
            continue;
        }
        Piece piece;
        piece.kind = kind;
        piece.raw = rest.first(end).toByteArray();
        piece.fields = std::move(message->fields);
        piece.size = end;
        pos += end;
        searchfrom_ = 0;
        if (role_ == Role::client && kind == MessageKind::klsestar)
            clipbytes_ = clipbytesfor(piece.fields[0]).value_or(0);
        out.append(std::move(piece));
        if (role_ == Role::client && kind == MessageKind::klseopen) {
            clip_.clear();
            cliptarget_ = clipbytes_;
            if (cliptarget_ > 0) {
                clip_.reserve(cliptarget_);
                state_ = State::cliplength;
            } else {
                state_ = State::clipuntilclose;
            }
        }
    }
}

void Framer::drop(QList<Piece>& out, QByteArrayView text) {
    if (out.isEmpty() || out.last().type != Piece::Type::dropped) {
        Piece piece;
        piece.type = Piece::Type::dropped;
        out.append(std::move(piece));
    }
    Piece& piece = out.last();
    const qsizetype sample = std::min(text.size(), droppedsample - piece.raw.size());
    if (sample > 0)
        piece.raw.append(text.first(sample));
    piece.size += text.size();
}

void Framer::fail() {
    failed_ = true;
    state_ = State::text;
    buffer_ = QByteArray();
    clip_ = QByteArray();
    searchfrom_ = 0;
}
