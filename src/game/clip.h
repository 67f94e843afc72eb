#pragma once

#include <QString>

// Writes the first clipbytes bytes of a song's audio to destination. A tag at the start
// of the song (ID3 version 2) is skipped first: it names the song and may hold a
// picture as large as the clip. Returns false, leaving destination untouched, when the
// song cannot be read or holds fewer than clipbytes bytes of audio.
bool cutclip(const QString& song, qint64 clipbytes, const QString& destination);
