#pragma once

#include "core/playlist.h"
#include "core/utf8.h"

#include <QByteArrayView>
#include <QString>

class Dialogs;

// Reads an extended M3U playlist into song paths and display names (name k is meant to name
// path k; after a first path without info line the names run one ahead, and an entry whose
// name ran out has an empty one). Returns false, leaving the playlist as it was, when the
// file is missing or not an M3U playlist. A broken entry, or a playlist that is there but
// cannot be read, ends the load with a warning box and false; after a broken entry the
// playlist has an entry for every line after the header, those not stored yet empty.
// The file is read as UTF-8 when it is valid UTF-8, else as Windows-1252. Entries written
// the Windows way that do not exist as written are looked for on this system
// (localplaylistpath).
bool LoadM3U(const QString& strFilename, Playlist& playlist, Dialogs& dialogs);

// The folder of a playlist path, with its trailing separator ("\" or "/").
QString playlistfolder(const QString& playlist);

// A path line resolved against the playlist's folder.
QString resolveplaylistpath(const QString& line, const QString& folder);

// Whether a path line is written the Windows way: with "\" or a drive ("D:").
bool windowsplaylistpath(const QString& line);

// Where the song of a path line lies on this system. A line in POSIX form, or one that
// exists as resolveplaylistpath has it, stays so. A line in Windows form is otherwise
// looked for with "/" for "\": relative to the playlist's folder (a drive or root path:
// its part after the drive), then, for a drive or root path, from the root of this
// system. When none of them exists the line stays as resolved.
QString localplaylistpath(const QString& line, const QString& folder);
