#pragma once

#include "core/messages.h"
#include "core/wire.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// What the framer cut off the stream of one connection.
struct Piece {
    enum class Type : std::uint8_t {
        message, // a whole message of the catalogue for this end: kind, raw, fields
        clip,    // the whole song clip that followed klseopen: raw
        dropped, // text that can never be a message, thrown away: raw (its start), size
    };
    Type type = Type::message;
    MessageKind kind = MessageKind::invalid; // message only
    QByteArray raw;     // the message with its tags, the clip, or the start of the dropped text
    QStringList fields; // message only: fields 1..n (fields[0] is field 1)
    qint64 size = 0;    // bytes of the stream the piece stands for
};

// Cuts the byte stream of one connection into pieces. The socket feeds it every arrival;
// it returns the whole pieces in arrival order and keeps the unfinished tail for the
// next arrival, since the transport may split and join messages anywhere.
//
// - A message is its tag, "|", and everything up to the first "|" + its end tag; it is
//   handed on only when it splits into tag, at least the catalogue's fields and end tag.
//   A tag that is not followed by "|" (an end tag, say) starts no message.
// - On the client, the clip that follows klseopen is taken by its length, whatever it
//   holds: the server cuts every clip to exactly the clip size of the answer time and
//   sends none when it cannot, so the length is known from klsestar. The framer reads
//   that length itself from each klsestar it cuts (a klseopen may follow in the same
//   arrival, before the owner has handled klsestar); setclipbytes sets it explicitly.
//   Should a clip come with no known length, it ends where "klseclos|klsecloseinde"
//   begins. After the clip, parsing goes on as usual: klseclos, or any message the
//   server sent between clip and klseclos.
// - Text that cannot start a message (no prefix of this end, a tag not meant for this
//   end, a message that does not split into its fields) is dropped and reported as one
//   `dropped` piece per run of such text; the owner shows overflowtext(). Dropping
//   stops at the next occurrence of the prefix ("klse" or "klcl"), so the stream gets
//   back in step at the next message.
// - The unfinished tail never grows past textbound bytes. A peer that sends more than
//   that without an end tag puts the framer in the failed state: the owner closes the
//   connection. A failed framer takes nothing more.
class Framer {
  public:
    static constexpr qsizetype textbound = 64 * 1024;

    explicit Framer(Role role);

    QList<Piece> feed(const QByteArray& bytes);

    // The clip size for the following clips: 1..maxclipbytes bytes, or 0 for unknown
    // (the clip then ends at klseclos). False, changing nothing, for any other value. A
    // clip already being received keeps its size.
    bool setclipbytes(qint64 bytes);
    qint64 clipbytes() const { return clipbytes_; }

    // A clip is being received, and how many of its bytes have arrived.
    bool receivingclip() const { return state_ != State::text; }
    qint64 clipreceived() const { return clip_.size(); }

    bool failed() const { return failed_; }
    // Bytes held for the next arrival (the unfinished tail).
    qsizetype buffered() const { return buffer_.size(); }

    Role role() const { return role_; }

  private:
    enum class State : std::uint8_t { text, cliplength, clipuntilclose };

    // Cuts what it can off the front of buffer_; stops when more bytes are needed.
    void cut(QList<Piece>& out);
    void cutfront(QList<Piece>& out, qsizetype& pos);
    void drop(QList<Piece>& out, QByteArrayView text);
    void cutclip(QList<Piece>& out, const QByteArray& bytes, qsizetype& at);
    // Hands the clip collected so far on as one piece; text follows.
    void endclip(QList<Piece>& out);
    void fail();

    Role role_;
    State state_ = State::text;
    QByteArray buffer_;
    QByteArray clip_;
    qint64 clipbytes_ = 0;
    qint64 cliptarget_ = 0;    // size of the clip being received
    qsizetype searchfrom_ = 0; // where the search for the end tag resumes
    bool failed_ = false;
};

// The line shown (client) or sent as chat (server) when text had to be dropped.
QString overflowtext(Role role);
