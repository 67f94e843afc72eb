/*
 * Loads an extended M3U playlist into song paths and display names. The file is read as Latin-1
 * and split into lines, with a trailing CR removed from each, and it must start with "#EXTM3U".
 * Each #EXTINF line gives the name after its comma for the path line that follows, and relative
 * paths are resolved against the playlist's own folder. A later path line with no #EXTINF before
 * it takes its file name, without the extension, as its name.
 */
#include "m3u.h"

#include "platform/dialogs.h"

#include <QFile>

namespace {

qsizetype lastseparator(const QString& text) {
    // Both separators count, so mixed paths work; the result is -1 when there is none.
    return std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char('/')));
}

} // namespace

QString playlistfolder(const QString& playlist) {
    // With no separator, left(0) gives an empty folder, so relative paths stay as written.
    return playlist.left(lastseparator(playlist) + 1);
}

QString resolveplaylistpath(const QString& line, const QString& folder) {
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    const QChar second = line.size() > 1 ? line.at(1) : QChar();
    // For example, "\music\a.mp3" with the folder "C:\lists\" gives "C:\music\a.mp3".
    if (first == QLatin1Char('\\') && second != QLatin1Char('\\')) {
        // Root-relative: on the playlist's drive, when it has one.
        const bool hasdrive = folder.size() > 1 && folder.at(1) == QLatin1Char(':');
        return (hasdrive ? folder.left(2) : QString()) + line;
    }
    // "\\host\share..." starts with two backslashes and "D:..." has a colon second; both are kept
    // as written.
    if (first == QLatin1Char('\\') || second == QLatin1Char(':') || first == QLatin1Char('/'))
        return line; // network path, drive path or POSIX absolute path
    return folder + line;
}

bool LoadM3U(const QString& strFilename, QStringList& strFilePaths, QStringList& strNames,
             Dialogs& dialogs) {
    QFile file(strFilename);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // Lines end in CR LF as written on Windows, or in LF as every other system writes them.
    QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    const qsizetype n = lines.size() - 1;
    // n is the last index: n <= 2 rejects a file of fewer than four lines.
    if (n <= 2 || lines.at(0) != QLatin1String("#EXTM3U"))
        return false;

    const QString folder = playlistfolder(strFilename);
    // Sized for the worst case of n + 1 slots; i counts names and j counts paths, and both lists
    // are cut to j at the end.
    QStringList paths(n + 1), names(n + 1);
    qsizetype i = 0, j = 0;
    // True at the start and after an #EXTINF line: the next line is then stored as a path and
    // takes no name from its file name.
    bool namepending = true;
    auto storepath = [&](const QString& line) {
        paths[j++] = resolveplaylistpath(line, folder);
        namepending = false;
    };
    for (qsizetype k = 1; k <= n; ++k) {
        const QString& line = lines.at(k);
        if (line.startsWith(QLatin1String("#EXTINF"))) {
            const qsizetype comma = line.indexOf(QLatin1Char(','));
            names[i++] = comma >= 0 ? line.mid(comma + 1) : line;
            namepending = true;
        } else if (!namepending) {
            if (line.isEmpty())
                continue;
            const QString filename = line.mid(lastseparator(line) + 1);
            const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
            // A file name without a dot ends the load with a warning; the lists then keep their
            // full preallocated size, holding what was stored so far.
            if (dot < 0) {
                strFilePaths = paths;
                strNames = names;
                dialogs.message(QStringLiteral("Invalid procedure call or argument Number: 5"),
                                QString(), Dialogs::Icon::warning);
                return false;
            }
            names[i++] = filename.left(dot);
            storepath(line);
        } else {
            storepath(line);
        }
    }
    paths.resize(j);
    names.resize(j);
    strFilePaths = paths;
    strNames = names;
    return true;
}
