/*
 * Turns raw texts into what the lobby boxes, settings.ini, the database's length limits and a
 * problem mail expect. Each function works alone on its argument and returns a new value, with no
 * shared state.
 */
#include "lobbytext.h"

#include <algorithm>

namespace {

// Tab, CR and LF fall under Other_Control; U+2028 and U+2029 are the line and paragraph
// separators.
bool iscontrolorbreak(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString oneline(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (iscontrolorbreak(c))
            c = QLatin1Char(' ');
    return out;
}

bool hascontrolcharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), iscontrolorbreak);
}

QString inivalue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '%':
        case '[':
        case '\r':
        case '\n':
            // The code unit in uppercase hexadecimal, padded to two digits: '\n' (10) becomes
            // "%0A" and '[' becomes "%5B". '%' itself must be escaped too, or a literal "%41"
            // would read back as "A".
            out += QLatin1Char('%') +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString frominivalue(const QString& value) {
    return QUrl::fromPercentEncoding(value.toUtf8());
}

QString chatline(const QString& van, const QString& bericht) {
    return QLatin1Char('<') + oneline(van) + QStringLiteral("> ") + oneline(bericht);
}

QString onlineline(const QString& username) {
    return QLatin1Char('<') + oneline(username) + QLatin1Char('>');
}

qsizetype charactercount(const QString& text) {
    qsizetype count = 0;
    // A surrogate pair counts as one character and a lone surrogate as one: "a😀" has size 3 but a
    // count of 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QUrl reportmaillink(const QString& address, const QString& username) {
    const auto encode = [](const QString& value) { return QUrl::toPercentEncoding(value); };
    const QByteArray body =
        encode(QStringLiteral("Username: ") + username +
               QStringLiteral("\r\n\r\n - Detailed error description and pc information "
                              "(Windows version, language,...)"));
    // Only "@" stays literal in the address, so the mailto target keeps its form.
    const QByteArray link = QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(address, "@") +
                            QByteArrayLiteral("?subject=") +
                            encode(QStringLiteral("Problem username:")) +
                            QByteArrayLiteral("&body=") + body;
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}
