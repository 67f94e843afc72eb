#pragma once

#include <QString>
#include <QStringList>

class Dialogs;

// Reads an extended M3U playlist into song paths and display names (entry k of names is
// meant to name entry k of paths). Returns false, leaving both lists as they were, when
// the file is missing or not an M3U playlist. A broken entry ends the load with a
// warning box and false; the lists then hold what was stored so far.
bool LoadM3U(const QString& strFilename, QStringList& strFilePaths, QStringList& strNames,
             Dialogs& dialogs);

// The folder of a playlist path, with its trailing separator ("\" or "/").
QString playlistfolder(const QString& playlist);

// A path line resolved against the playlist's folder.
QString resolveplaylistpath(const QString& line, const QString& folder);
