#pragma once

#include <QString>

// Makes a text safe to stand between the apostrophes of a statement: every backslash
// is doubled, then every apostrophe gets a backslash before it. Every text value of
// every statement goes through here.
QString sqlescape(const QString& text);

// The escaped text between apostrophes: 'text'.
QString sqltext(const QString& text);
