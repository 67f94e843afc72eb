/*
 * Reads and writes single key=value entries in an INI file, matching section and key names without
 * regard to case. Both calls first create a missing file and give its owner read and write rights,
 * and each failure is thrown as std::runtime_error. INIread scans line by line for the key inside
 * its section, while INIwrite edits the whole text in memory and writes it back in one piece with
 * CR LF line ends.
 */
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace {

// Both routines start by making sure the file exists and is writable for its owner.
void preparefile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(
                ("Cannot create " + path + ": " + file.errorString()).toStdString());
        file.close();
    }
    // The owner's read and write bits are added to whatever permissions the file already has.
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray readall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    return file.readAll();
}

bool iscontrol(char c) {
    // Bytes 0..13, which include tab, LF and CR, are trimmed from both ends of the written text.
    return static_cast<unsigned char>(c) <= 13;
}

} // namespace

QString settingspath(const QString& programfolder) {
    return QDir(programfolder).filePath(QStringLiteral("settings.ini"));
}

QString INIread(const QString& path, const QString& section, const QString& key) {
    preparefile(path);
    const QByteArray text = readall(path);
    const QByteArray header = "[" + section.toUtf8().toLower() + "]";
    const QByteArray wanted = key.toUtf8().toLower() + "=";

    bool insection = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, a lone CR or a lone LF.
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArray line = text.mid(pos, end - pos);
        pos = end + 1;
        if (text.mid(end, 2) == "\r\n")
            ++pos;

        const QByteArray lower = line.toLower();
        if (lower.contains('[')) {
            // Any line containing '[' ends the current section; the whole lowercased line must
            // equal the header, so "[sound] " with a trailing blank does not match.
            insection = (lower == header);
            continue;
        }
        if (insection && lower.startsWith(wanted))
            return QString::fromUtf8(line.mid(wanted.size()));
    }
    return QString();
}

void INIwrite(const QString& path, const QString& section, const QString& key,
              const QString& value) {
    preparefile(path);
    const QByteArray sec = section.toUtf8();
    const QByteArray k = key.toUtf8();
    QByteArray v = value.toUtf8();
    // A value is one line: line breaks in it would forge entries.
    v.replace('\r', "").replace('\n', "");

    // The leading CR LF lets a header on the first line match "\r\n[", and the "[]" sentinel gives
    // the last section a closing '[' for the search; chop(2) removes the sentinel again.
    QByteArray w = "\r\n" + readall(path) + "[]";
    const QByteArray lw = w.toLower();
    // The header line must end in CR, so headers are found only in files written with CR LF.
    const QByteArray headerpattern = "\r\n[" + sec.toLower() + "]\r";
    const QByteArray keypattern = "\n" + k.toLower() + "=";

    const qsizetype p = lw.indexOf(headerpattern);
    if (p < 0) {
        w.chop(2);
        w += "\r\n\r\n[" + sec + "]\r\n" + k + "=" + v;
    } else {
        // Inserting at e + 1 places the new entry directly after the header line.
        const qsizetype e = p + headerpattern.size(); // the LF that ends the header line
        const qsizetype n = lw.indexOf('[', e);
        const qsizetype at = lw.indexOf(keypattern, p);
        w.chop(2);
        // A key found past the next '[' belongs to a later section, so the entry is inserted into
        // this one instead.
        if (at < 0 || at > n) {
            w.insert(e + 1, k + "=" + v + "\r\n");
        } else {
            const qsizetype cr = w.indexOf('\r', at);
            // Replaces the old line up to its CR; with no CR after it, the rest of the text is
            // dropped.
            w = w.left(at + 1) + k + "=" + v + (cr < 0 ? QByteArray() : w.mid(cr));
        }
    }
    // Removes only the added CR; the LF after it goes with the control-byte trimming below.
    w.remove(0, 1);
    while (w.contains("\r\n\r\n\r\n"))
        w.replace("\r\n\r\n\r\n", "\r\n\r\n");
    while (!w.isEmpty() && iscontrol(w.back()))
        w.chop(1);
    while (!w.isEmpty() && iscontrol(w.front()))
        w.remove(0, 1);

    // QSaveFile writes to a temporary file and replaces the old file only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Cannot write " + path + ": " + out.errorString()).toStdString());
    out.write(w + "\r\n");
    if (!out.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + out.errorString()).toStdString());
}
