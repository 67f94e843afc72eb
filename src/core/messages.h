#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <span>

// The catalogue of the game protocol: every message kind once, with its tag and the
// number of fields its sender writes. Dispatchers switch on MessageKind; a piece whose
// tag is not in the catalogue (or not meant for the receiving end) is `invalid`.

enum class MessageKind : std::uint8_t {
    invalid,
    // Server to client, in the order in which the client's receive loop tries them.
    klsechat,
    klsekik1,
    klsecha2,
    klsecha3,
    klsecha4,
    klseantw,
    klseant2,
    klsetriv,
    klseeind,
    klsestar,
    klsekeuz,
    klsestop,
    klseregi,
    klseopen,
    klseclos,
    // Client to server, in the order in which the server's receive loop tries them.
    klclchat,
    klcluser,
    klclantw,
    klcltriv,
};

// The end of a connection that receives a message: the game client receives the "klse"
// messages, the game server the "klcl" messages.
enum class Role : std::uint8_t { client, server };

struct MessageInfo {
    MessageKind kind;
    const char* tag;    // 8 characters: "kl", "se" or "cl", the 4-letter kind
    const char* endtag; // tag + "einde"
    int fields;         // fields the sender writes between tag and end tag
    Role receiver;
};

inline constexpr int messagetaglength = 8;

// Indexed by MessageKind; entry 0 stands for `invalid` (empty tags, no fields).
inline constexpr std::array<MessageInfo, 20> messagecatalogue{{
    {MessageKind::invalid, "", "", 0, Role::client},
    {MessageKind::klsechat, "klsechat", "klsechateinde", 1, Role::client},
    {MessageKind::klsekik1, "klsekik1", "klsekik1einde", 0, Role::client},
    {MessageKind::klsecha2, "klsecha2", "klsecha2einde", 1, Role::client},
    {MessageKind::klsecha3, "klsecha3", "klsecha3einde", 1, Role::client},
    {MessageKind::klsecha4, "klsecha4", "klsecha4einde", 1, Role::client},
    {MessageKind::klseantw, "klseantw", "klseantweinde", 6, Role::client},
    {MessageKind::klseant2, "klseant2", "klseant2einde", 6, Role::client},
    {MessageKind::klsetriv, "klsetriv", "klsetriveinde", 10, Role::client},
    {MessageKind::klseeind, "klseeind", "klseeindeinde", 6, Role::client},
    {MessageKind::klsestar, "klsestar", "klsestareinde", 2, Role::client},
    {MessageKind::klsekeuz, "klsekeuz", "klsekeuzeinde", 6, Role::client},
    {MessageKind::klsestop, "klsestop", "klsestopeinde", 1, Role::client},
    {MessageKind::klseregi, "klseregi", "klseregieinde", 3, Role::client},
    {MessageKind::klseopen, "klseopen", "klseopeneinde", 0, Role::client},
    {MessageKind::klseclos, "klseclos", "klsecloseinde", 0, Role::client},
    {MessageKind::klclchat, "klclchat", "klclchateinde", 1, Role::server},
    {MessageKind::klcluser, "klcluser", "klclusereinde", 2, Role::server},
    {MessageKind::klclantw, "klclantw", "klclantweinde", 2, Role::server},
    {MessageKind::klcltriv, "klcltriv", "klcltriveinde", 2, Role::server},
}};

// The kinds each end's receive loop tries, in the loop's order.
inline constexpr std::array<MessageKind, 15> clientkindorder{
    MessageKind::klsechat, MessageKind::klsekik1, MessageKind::klsecha2, MessageKind::klsecha3,
    MessageKind::klsecha4, MessageKind::klseantw, MessageKind::klseant2, MessageKind::klsetriv,
    MessageKind::klseeind, MessageKind::klsestar, MessageKind::klsekeuz, MessageKind::klsestop,
    MessageKind::klseregi, MessageKind::klseopen, MessageKind::klseclos};
inline constexpr std::array<MessageKind, 4> serverkindorder{
    MessageKind::klclchat, MessageKind::klcluser, MessageKind::klclantw, MessageKind::klcltriv};

constexpr const MessageInfo& messageinfo(MessageKind kind) {
    return messagecatalogue[static_cast<std::size_t>(kind)];
}

// The kinds that the given end receives, in its receive loop's order.
std::span<const MessageKind> kindorder(Role receiver);

// The 4-character prefix of every message the given end receives: "klse" or "klcl".
QByteArrayView receiveprefix(Role receiver);

// The kind named by the first 8 characters of a piece; `invalid` when the piece is
// shorter or names no message of the catalogue.
MessageKind kindof(QByteArrayView piece);
// The same, limited to the messages the given end receives.
MessageKind kindof(QByteArrayView piece, Role receiver);
