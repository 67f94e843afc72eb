#pragma once

#include "core/gamestate.h"
#include "core/messages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

// Messages of the game protocol: tag, "|"-separated fields, end tag (tag + "einde").
// Text travels as UTF-8, so ASCII is unchanged; nothing escapes "|": a field that holds
// one is cut there by the receiver, and the fields after it shift.

QByteArray wiremessage(const char* tag, const QStringList& fields);
QByteArray wiremessage(MessageKind kind, const QStringList& fields);

// A player's entry in the result messages: answer_answerclock_questionpoints_totalscore_
// name_correctchoice[_country].
QString playerentry(const Player& player, std::int16_t correctchoice, bool withcountry);

// The result message (klseantw or klseeind) over players 0..4.
QByteArray resultmessage(const char* tag, const GameState& game, bool withcountry);
// The same by kind: klseantw and klseant2 with `country`, klseeind without.
QByteArray resultmessage(MessageKind kind, const GameState& game);

// The text of a klsechat message: "\\" for every "\", then "\'" for every "'".
QString chatescape(const QString& line);
// Undoes chatescape, in the same order.
QString chatunescape(const QString& text);

// --- Building the messages, byte for byte as they travel. Numbers in decimal.

QByteArray kickmessage();  // "klsekik1|klsekik1einde"
QByteArray openmessage();  // "klseopen|klseopeneinde"
QByteArray closemessage(); // "klseclos|klsecloseinde"
QByteArray stopmessage();  // "klsestop||klsestopeinde": the reason is always empty

// klsechat: the line escaped (chatescape).
QByteArray chatmessage(const QString& line);
// klsecha2, klsecha3 or klsecha4 with one text, not escaped.
QByteArray colouredchatmessage(MessageKind kind, const QString& line);
// klsestar: the host's answer time text and country number.
QByteArray startmessage(const QString& answertimetext, int countrynumber);
// klsekeuz: choicetexts 1..4, the number of the coming question, the receiver's player number.
QByteArray choicesmessage(const std::array<QString, 5>& choicetexts, int questionnumber,
                          int playernumber);
// klseregi: a player's name, number and country number.
QByteArray registrationmessage(const QString& name, int playernumber, int countrynumber);
// klseopen, the clip bytes and klseclos as one block. Written with one call, nothing
// else can come between them on the connection. The receiver takes the clip by its
// length, so the clip must hold exactly the clip size the answer time gives (clipbytesfor).
QByteArray songmessages(const QByteArray& clip);

// klcluser: the player's login name and country number.
QByteArray usermessage(const QString& name, int countrynumber);
// klclchat: the whole chat line ("<name> text"), not escaped.
QByteArray clientchatmessage(const QString& line);
// klclantw: the chosen answer 1..4 and the whole seconds left on the clock.
QByteArray answermessage(int answer, int secondsleft);
// klcltriv: the typed text and the seconds left, written with this system's separator.
QByteArray triviaanswermessage(const QString& text, double timeleft, QChar separator);

// The fields of klsetriv.
struct TriviaMessage {
    QString questionnr; // number of the question in the question bank
    QString question;
    int answercount = 0; // 1..15
    QString mask;
    QString poster;
    int number = 0;           // number of the question in this game
    QString fastest;          // record holder, or "nobody"
    double fastesttime = 100; // record time in seconds; 100: none
    QString hint;
};
// klsetriv; field 7 is always empty; the record time with this system's separator.
QByteArray triviamessage(const TriviaMessage& trivia, QChar separator);

// --- Reading.

// Bytes of the wire as text: UTF-8, or Latin-1 when they are not valid UTF-8 (an
// older copy writes its 8-bit code page).
QString wiretext(QByteArrayView bytes);

struct WireMessage {
    MessageKind kind = MessageKind::invalid;
    QStringList fields; // fields 1..n of the message: fields[0] is field 1
};

// Splits one whole message at "|": element 0 must be a tag of the catalogue, the last
// element its end tag, and at least the catalogue's number of fields lie between. Extra
// fields (from a text that held "|") are kept in place; the handler reads fields by
// position. Empty when the piece is not such a message.
std::optional<WireMessage> parsemessage(QByteArrayView piece);

// A whole number in plain decimal digits (a leading "-" allowed) within min..max.
std::optional<int> parsewhole(QStringView text, int min, int max);

// A decimal number written with "." or "," as separator (a peer writes its own), an
// optional sign and exponent; empty for anything else, and for infinities and NaN.
std::optional<double> parsedecimal(QStringView text);
// A decimal number with the given separator, without exponent and without trailing
// zeros ("12.5", "100"); non-finite values are written as "0".
QString formatdecimal(double value, QChar separator);

// A player entry read from both ends: the first four subfields and the last one
// (klseeind) or two (with `country`) are numbers, the name is everything between, so
// a "_" in a name shifts nothing. Numbers are 16-bit; the caller checks their meaning.
struct PlayerEntry {
    std::int16_t answer = 0;
    std::int16_t answerclock = 0;
    std::int16_t questionpoints = 0;
    std::int16_t totalscore = 0;
    QString name;
    std::int16_t correctchoice = 0;
    std::int16_t country = 0; // 0 when the entry has none
};
std::optional<PlayerEntry> parseplayerentry(QStringView field, bool withcountry);

// The fields of a klsetriv message. An unreadable record time counts as no record (100).
std::optional<TriviaMessage> parsetrivia(const QStringList& fields);

// The largest clip the receiver accepts, and the answer time that gives it.
inline constexpr qint64 maxclipbytes = 4 * 1024 * 1024;
inline constexpr int maxanswertime = static_cast<int>(maxclipbytes / 25000 - 2);
// The clip size of an answer time text: (answer time + 2) * 25000 bytes; empty when the
// text is no whole number of seconds 0..maxanswertime.
std::optional<qint64> clipbytesfor(QStringView answertimetext);
