/*
 * Backslashes are doubled before apostrophes get one, so the added backslashes are not doubled
 * again.
 */
#include "sqlquote.h"

QString sqlescape(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return out;
}

QString sqltext(const QString& text) {
    return QLatin1Char('\'') + sqlescape(text) + QLatin1Char('\'');
}
