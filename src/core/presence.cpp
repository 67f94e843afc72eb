/*
 * Builds the host's away and back chat lines and reads them back for players 1 to 4.
 */
#include "presence.h"

#include <QRegularExpression>

namespace {

QString presenceline(int k, const QString& name, const char* state) {
    return QStringLiteral("[system] player") + QString::number(k) + QStringLiteral(" (") + name +
           QStringLiteral(") is ") + QLatin1String(state);
}

} // namespace

QString awayline(int k, const QString& name) {
    return presenceline(k, name, "away");
}

QString backline(int k, const QString& name) {
    return presenceline(k, name, "back");
}

// The name part matches anything, even ")" or a line break. So "[system] player2 (a) is b) is
// away" reads as player 2 away.
std::optional<Presence> parsepresence(QStringView line) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\[system\\] player([1-4]) \\(.*\\) is (away|back)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return Presence{m.capturedView(1).toInt(), m.capturedView(2) == QLatin1String("away")};
}
