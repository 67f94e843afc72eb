/*
 * Implements the console Dialogs: every box becomes one line on standard error, and each answer is
 * fixed rather than asked.
 */
#include "dialogs.h"

#include <cstdio>

void ConsoleDialogs::message(const QString& text, const QString& title, Icon) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    // CR LF is replaced first, else a stray CR would remain; "A\r\nB" becomes "A B".
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), ' ');
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

QString ConsoleDialogs::input(const QString& title, const QString& prompt) {
    message(prompt, title, Icon::none);
    return QString();
}

QString ConsoleDialogs::openfile(const QString&, const QString&, const QString&) {
    return fileanswer_;
}

bool ConsoleDialogs::question(const QString& text, const QString& title) {
    // The printed line ends in Yes to log the answer given.
    message(text + QStringLiteral(" Yes"), title, Icon::none);
    return true;
}
