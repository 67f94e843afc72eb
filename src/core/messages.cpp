/*
 * Maps message tags to kinds using the catalogue, and gives each end its receive order and prefix.
 * A compile-time check keeps the catalogue indexable by MessageKind.
 */
#include "messages.h"

#include <string_view>

namespace {

// Each entry must sit at the index of its kind. Every entry past 0 needs an 8-character tag and an
// end tag made of that tag followed by "einde"; a mismatch fails the static_assert and stops the
// build.
constexpr bool catalogueinorder() {
    for (std::size_t i = 0; i < messagecatalogue.size(); ++i) {
        const MessageInfo& info = messagecatalogue[i];
        if (static_cast<std::size_t>(info.kind) != i)
            return false;
        const std::string_view tag(info.tag), endtag(info.endtag);
        if (i > 0 && (tag.size() != messagetaglength || !endtag.starts_with(tag) ||
                      endtag.substr(tag.size()) != "einde"))
            return false;
    }
    return true;
}
static_assert(catalogueinorder(), "the catalogue is indexed by MessageKind");

} // namespace

std::span<const MessageKind> kindorder(Role receiver) {
    if (receiver == Role::client)
        return clientkindorder;
    return serverkindorder;
}

QByteArrayView receiveprefix(Role receiver) {
    return receiver == Role::client ? QByteArrayView("klse") : QByteArrayView("klcl");
}

// Only the first 8 bytes are compared, so "klsechatHello" gives klsechat. Entry 0 is skipped
// because its empty tag cannot equal an 8-byte tag.
MessageKind kindof(QByteArrayView piece) {
    if (piece.size() < messagetaglength)
        return MessageKind::invalid;
    const QByteArrayView tag = piece.first(messagetaglength);
    for (std::size_t i = 1; i < messagecatalogue.size(); ++i)
        if (tag == QByteArrayView(messagecatalogue[i].tag))
            return messagecatalogue[i].kind;
    return MessageKind::invalid;
}

MessageKind kindof(QByteArrayView piece, Role receiver) {
    const MessageKind kind = kindof(piece);
    if (kind == MessageKind::invalid || messageinfo(kind).receiver != receiver)
        return MessageKind::invalid;
    return kind;
}
