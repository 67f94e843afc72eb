#pragma once

#include <QByteArrayView>
#include <QString>

// UTF-8 read byte by byte, for files that may hold another encoding: settings files and
// playlists written by any editor.

// Code points above this stand for a single byte that starts no valid sequence.
constexpr char32_t utf8invalidbase = 0x110000;

// The code point of the UTF-8 sequence at pos and its length in bytes. A byte that starts
// no valid sequence (or an overlong, surrogate or cut-off one) is returned as
// utf8invalidbase + the byte, with length 1, so that it only ever equals the same byte.
char32_t utf8codepoint(QByteArrayView text, qsizetype pos, qsizetype& length);

// Whether every byte belongs to a valid UTF-8 sequence.
bool validutf8(QByteArrayView text);

// Text in Windows-1252, for a file that is not valid UTF-8 (validutf8: no overlong forms,
// surrogates or code points above U+10FFFF).
QString fromwindows1252(QByteArrayView bytes);
