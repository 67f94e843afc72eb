#pragma once

#include <QString>

// settings.ini: CR LF lines, "[section]" headers, key=value entries. Section and key
// names match without regard to case, for every letter. Any line holding "[" ends a
// section. Both routines also take lines that end in a lone CR or LF, as an editor of
// another system leaves them; a write puts CR LF everywhere.

// The value of key in section, or an empty text when either is absent.
QString INIread(const QString& path, const QString& section, const QString& key);

// Stores key=value in section, creating either when absent. The file is rewritten in
// full through a temporary file, so an interrupted write leaves the old file intact.
// Throws std::runtime_error when the file cannot be read or written.
void INIwrite(const QString& path, const QString& section, const QString& key,
              const QString& value);

// The path of the settings file in a program folder.
QString settingspath(const QString& programfolder);

// Where the settings file is to be used when it belongs at path and an older version of the
// program kept it at older: a file at older moves to path once, unless one is at path
// already (then the older one stays as it is). Makes path's folder. When the move fails,
// the older file stays in use: the result is older and problem says why.
QString movesettings(const QString& older, const QString& path, QString& problem);
