/*
 * Formats game protocol messages as Latin-1 text: a tag, each field after a '|', then the tag
 * again followed by einde.
 */
#include "wire.h"

QByteArray wiremessage(const char* tag, const QStringList& fields) {
    QString text = QString::fromLatin1(tag);
    for (const QString& field : fields)
        text += QLatin1Char('|') + field;
    // For example, wiremessage("klsechat", {"hi"}) gives klsechat|hi|klsechateinde; characters
    // outside Latin-1 cannot survive toLatin1.
    text += QLatin1Char('|') + QString::fromLatin1(tag) + QStringLiteral("einde");
    return text.toLatin1();
}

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
    for (int p = 0; p <= 4; ++p)
        fields << playerentry(game.players[static_cast<size_t>(p)], game.correctchoice,
                              withcountry);
    // With player entries e0..e4, the message reads tag|e0|e1|e2|e3|e4||tageinde.
    fields << QString(); // the messages close with an empty field
    return wiremessage(tag, fields);
}
