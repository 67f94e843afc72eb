#pragma once

#include <QString>
#include <QUrl>

// Texts of the lobby boxes. They are shown as plain text, one message a line.

// The text with every line break, tab and other control or separator character turned
// into a blank, so that one message stays one line and cannot pass for several.
QString oneline(const QString& text);

// Whether the text holds a character that oneline would turn into a blank.
bool hascontrolcharacters(const QString& text);

// A text as a value of settings.ini, which cannot hold "[" or a line break: those and
// "%" are written as %5B, %0D, %0A and %25; and the text read back from such a value.
QString inivalue(const QString& text);
QString frominivalue(const QString& value);

// A chat line or system message: "<" + sender + "> " + text.
QString chatline(const QString& van, const QString& bericht);

// A user in the lobby: "<" + name + ">".
QString onlineline(const QString& username);

// Characters as the database counts them (code points, not UTF-16 units).
qsizetype charactercount(const QString& text);

// The prepared problem mail to `address`: subject "Problem username:" and a body that
// starts with the user name. Every value is percent-encoded, so a name holding &, #, ?
// or %0A stays inside the body and adds no field to the mail.
QUrl reportmaillink(const QString& address, const QString& username);
