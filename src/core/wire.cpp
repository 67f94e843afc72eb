/*
 * Builds the protocol's messages as bytes and reads them back. Every builder goes through
 * wiremessage, which puts the tag, each field after a "|", a last "|" and the end tag together.
 * Reading runs the other way: parsemessage checks the tag and end tag and cuts the fields, which
 * wiretext decodes, and parsewhole, parsedecimal, parseplayerentry and parsetrivia then read
 * single fields. No function keeps state, so they can be called in any order.
 */
#include "wire.h"

#include "core/sqlquote.h"

#include <QStringDecoder>
#include <cmath>
#include <limits>

// Example: tag "klsestar" with fields "30" and "5" gives "klsestar|30|5|klsestareinde"; no fields
// gives "tag|" followed by the end tag.
QByteArray wiremessage(const char* tag, const QStringList& fields) {
    QByteArray message(tag);
    for (const QString& field : fields)
        message += '|' + field.toUtf8();
    message += '|';
    message += tag;
    message += "einde";
    return message;
}

QByteArray wiremessage(MessageKind kind, const QStringList& fields) {
    return wiremessage(messageinfo(kind).tag, fields);
}

// correctchoice is the game's, not the player's, so every entry of one message carries the same
// value.
QString playerentry(const Player& p, std::int16_t correctchoice, bool withcountry) {
    QStringList parts = {QString::number(p.answer),
                         QString::number(p.answerclock),
                         QString::number(p.questionpoints),
                         QString::number(p.totalscore),
                         p.name,
                         QString::number(correctchoice)};
    if (withcountry)
        parts << QString::number(p.country);
    return parts.join(QLatin1Char('_'));
}

QByteArray resultmessage(const char* tag, const GameState& game, bool withcountry) {
    QStringList fields;
    // Always five entries, for players 0..4, whatever the number of players in the game.
    for (int p = 0; p <= 4; ++p)
        fields << playerentry(game.players[static_cast<size_t>(p)], game.correctchoice,
                              withcountry);
    fields << QString(); // the messages close with an empty field
    return wiremessage(tag, fields);
}

QByteArray resultmessage(MessageKind kind, const GameState& game) {
    // Only klseeind goes without the country subfield.
    return resultmessage(messageinfo(kind).tag, game, kind != MessageKind::klseeind);
}

// The same two replacements, in the same order, as a text value of the database gets.
QString chatescape(const QString& line) {
    return sqlescape(line);
}

QString chatunescape(const QString& text) {
    QString line = text;
    line.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    line.replace(QLatin1String("\\'"), QLatin1String("'"));
    return line;
}

QByteArray kickmessage() {
    return wiremessage(MessageKind::klsekik1, {});
}

QByteArray openmessage() {
    return wiremessage(MessageKind::klseopen, {});
}

QByteArray closemessage() {
    return wiremessage(MessageKind::klseclos, {});
}

QByteArray stopmessage() {
    return wiremessage(MessageKind::klsestop, {QString()});
}

QByteArray chatmessage(const QString& line) {
    return wiremessage(MessageKind::klsechat, {chatescape(line)});
}

QByteArray colouredchatmessage(MessageKind kind, const QString& line) {
    return wiremessage(kind, {line});
}

QByteArray startmessage(const QString& answertimetext, int countrynumber) {
    return wiremessage(MessageKind::klsestar, {answertimetext, QString::number(countrynumber)});
}

QByteArray choicesmessage(const std::array<QString, 5>& choicetexts, int questionnumber,
                          int playernumber) {
    return wiremessage(MessageKind::klsekeuz,
                       {choicetexts[1], choicetexts[2], choicetexts[3], choicetexts[4],
                        QString::number(questionnumber), QString::number(playernumber)});
}

QByteArray registrationmessage(const QString& name, int playernumber, int countrynumber) {
    return wiremessage(MessageKind::klseregi,
                       {name, QString::number(playernumber), QString::number(countrynumber)});
}

QByteArray songmessages(const QByteArray& clip) {
    return openmessage() + clip + closemessage();
}

QByteArray usermessage(const QString& name, int countrynumber) {
    return wiremessage(MessageKind::klcluser, {name, QString::number(countrynumber)});
}

QByteArray clientchatmessage(const QString& line) {
    return wiremessage(MessageKind::klclchat, {line});
}

QByteArray answermessage(int answer, int secondsleft) {
    return wiremessage(MessageKind::klclantw,
                       {QString::number(answer), QString::number(secondsleft)});
}

// The seconds left go through formatdecimal, so 12.5 with a "," separator travels as "12,5".
QByteArray triviaanswermessage(const QString& text, double timeleft, QChar separator) {
    return wiremessage(MessageKind::klcltriv, {text, formatdecimal(timeleft, separator)});
}

QByteArray triviamessage(const TriviaMessage& t, QChar separator) {
    return wiremessage(MessageKind::klsetriv,
                       {t.questionnr, t.question, QString::number(t.answercount), t.mask, t.poster,
                        QString::number(t.number), QString(), t.fastest,
                        formatdecimal(t.fastesttime, separator), t.hint});
}

// A leading byte order mark stays in the text as a character. Latin-1 maps every byte to one
// character, so the fallback never fails.
QString wiretext(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

std::optional<WireMessage> parsemessage(QByteArrayView piece) {
    const MessageKind kind = kindof(piece);
    if (kind == MessageKind::invalid)
        return std::nullopt;
    const MessageInfo& info = messageinfo(kind);
    const QByteArrayView endtag(info.endtag);
    // "|" never occurs inside a UTF-8 sequence, so the bytes split like the text.
    if (piece.size() < messagetaglength + 1 + endtag.size() || piece[messagetaglength] != '|' ||
        !piece.endsWith(endtag) || piece[piece.size() - endtag.size() - 1] != '|')
        return std::nullopt;
    WireMessage message;
    message.kind = kind;
    const QByteArrayView inner =
        piece.sliced(messagetaglength + 1, piece.size() - messagetaglength - 1 - endtag.size());
    // inner is "f1|f2|...|fn|" (or empty when there are no fields).
    qsizetype start = 0;
    // inner always ends with "|" when it is not empty, so indexOf always finds one; "a||b|" gives
    // the fields "a", "" and "b".
    while (start < inner.size()) {
        const qsizetype bar = inner.indexOf('|', start);
        message.fields << wiretext(inner.sliced(start, bar - start));
        start = bar + 1;
    }
    // Too few fields is rejected, while extra ones are kept.
    if (message.fields.size() < info.fields)
        return std::nullopt;
    return message;
}

std::optional<int> parsewhole(QStringView text, int min, int max) {
    // The sign is left out only for the digit test; toLongLong still reads the whole text with its
    // "-".
    const QStringView digits = text.startsWith(u'-') ? text.sliced(1) : text;
    // Ten digits hold every int; more cannot be in range.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> parsedecimal(QStringView text) {
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    QByteArray plain;
    plain.reserve(text.size());
    qsizetype i = 0;
    const auto isdigit = [&](qsizetype at) {
        return at < text.size() && text[at] >= u'0' && text[at] <= u'9';
    };
    if (text[i] == u'-' || text[i] == u'+')
        plain += static_cast<char>(text[i++].unicode());
    int mantissadigits = 0;
    for (; isdigit(i); ++i, ++mantissadigits)
        plain += static_cast<char>(text[i].unicode());
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        plain += '.';
        for (++i; isdigit(i); ++i, ++mantissadigits)
            plain += static_cast<char>(text[i].unicode());
    }
    // Integer and fraction digits count together: "5." and ".5" are read, while "." or "-" alone
    // are not.
    if (mantissadigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            plain += static_cast<char>(text[i++].unicode());
        if (!isdigit(i))
            return std::nullopt;
        for (; isdigit(i); ++i)
            plain += static_cast<char>(text[i].unicode());
    }
    // Anything left over, such as a trailing blank, rejects the whole text.
    if (i != text.size())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // A value too large for a double, such as "1e999", fails one test or the other.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString formatdecimal(double value, QChar separator) {
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'g', 15);
    // 'g' with 15 digits turns to exponent form for very large or very small values; fixed form is
    // used then. 1e-5 becomes "0.00001", and a value too small for 15 decimals trims down to "0"
    // or "-0".
    if (text.contains(QLatin1Char('e'))) {
        text = QString::number(value, 'f', 15);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (text == QLatin1String("-0"))
            return QStringLiteral("0");
    }
    text.replace(QLatin1Char('.'), separator);
    return text;
}

std::optional<PlayerEntry> parseplayerentry(QStringView field, bool withcountry) {
    // Empty parts are kept, so "__" still counts as positions and the numbers stay in their
    // places.
    const QList<QStringView> parts = field.split(u'_');
    const qsizetype tail = withcountry ? 2 : 1;
    // Four leading numbers, at least one part for the name, and the trailing numbers.
    if (parts.size() < 4 + 1 + tail)
        return std::nullopt;
    constexpr int lo = std::numeric_limits<std::int16_t>::min();
    constexpr int hi = std::numeric_limits<std::int16_t>::max();
    std::array<std::int16_t, 6> numbers{};
    for (qsizetype n = 0; n < 6; ++n) {
        // Example: "2_7_7_120_my_name_3_31" with country has 8 parts; n 4 reads part 6 ("3"), n 5
        // reads part 7 ("31").
        const qsizetype at = n < 4 ? n : parts.size() - tail + (n - 4);
        if (n == 5 && !withcountry)
            break;
        const std::optional<int> value = parsewhole(parts[at], lo, hi);
        if (!value)
            return std::nullopt;
        numbers[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(*value);
    }
    PlayerEntry entry;
    entry.answer = numbers[0];
    entry.answerclock = numbers[1];
    entry.questionpoints = numbers[2];
    entry.totalscore = numbers[3];
    entry.correctchoice = numbers[4];
    entry.country = withcountry ? numbers[5] : std::int16_t(0);
    // The name is the text between the fourth and the last separators of the numbers.
    const qsizetype namestart = parts[4].data() - field.data();
    const QStringView last = parts[parts.size() - tail - 1];
    entry.name = field.sliced(namestart, last.data() + last.size() - parts[4].data()).toString();
    return entry;
}

std::optional<TriviaMessage> parsetrivia(const QStringList& fields) {
    if (fields.size() < 10)
        return std::nullopt;
    // Field 6 is not read; the answer count must be 1..maxtriviaanswers and the game number at
    // least 0.
    const std::optional<int> count = parsewhole(fields[2], 1, maxtriviaanswers);
    const std::optional<int> number = parsewhole(fields[5], 0, std::numeric_limits<int>::max());
    if (!count || !number)
        return std::nullopt;
    TriviaMessage t;
    t.questionnr = fields[0];
    t.question = fields[1];
    t.answercount = *count;
    t.mask = fields[3];
    t.poster = fields[4];
    t.number = *number;
    t.fastest = fields[7];
    t.fastesttime = parsedecimal(fields[8]).value_or(100);
    t.hint = fields[9];
    return t;
}

std::optional<qint64> clipbytesfor(QStringView answertimetext) {
    const std::optional<int> seconds = parsewhole(answertimetext, 0, maxanswertime);
    if (!seconds)
        return std::nullopt;
    // Example: "30" gives 32 * 25000 = 800000 bytes; at the largest time, 165, it is 167 * 25000 =
    // 4175000, still within maxclipbytes.
    return (qint64(*seconds) + 2) * 25000;
}
