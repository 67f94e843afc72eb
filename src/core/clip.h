#pragma once

#include <QString>

// Writes the first clipbytes bytes of a song's audio to destination. A tag at the start
// of the song (ID3 version 2) is skipped first: it names the song and may hold a
// picture as large as the clip. Returns false, leaving destination untouched, when the
// song cannot be read or holds fewer than clipbytes bytes of audio. Returns false too
// when destination cannot be written (a full disk, a folder that takes no files), and
// then says why in writeerror, if given: another song would fare no better.
bool cutclip(const QString& song, qint64 clipbytes, const QString& destination,
             QString* writeerror = nullptr);
