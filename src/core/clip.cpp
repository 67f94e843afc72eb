#include "clip.h"

#include "id3.h"

#include <QFile>

bool cutclip(const QString& song, qint64 clipbytes, const QString& destination,
             QString* writeerror) {
    QFile in(song);
    if (clipbytes <= 0 || !in.open(QIODevice::ReadOnly))
        return false;
    qint64 skip = 0;
    // Tags can be chained; read headers until audio begins.
    for (;;) {
        if (!in.seek(skip))
            return false;
        const QByteArray head = in.read(10);
        const qint64 size = id3v2size(head);
        if (size == 0)
            break;
        skip += size;
    }
    if (!in.seek(skip))
        return false;
    const QByteArray clip = in.read(clipbytes);
    if (clip.size() != clipbytes)
        return false;
    QFile::remove(destination);
    QFile out(destination);
    // A full disk shows at the flush, after the write took the bytes.
    if (out.open(QIODevice::WriteOnly) && out.write(clip) == clip.size() && out.flush())
        return true;
    if (writeerror)
        *writeerror = out.errorString();
    return false;
}
