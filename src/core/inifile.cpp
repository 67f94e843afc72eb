#include "inifile.h"

#include "core/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray readall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    return file.readAll();
}

bool iscontrol(char c) {
    return static_cast<unsigned char>(c) <= 13;
}

char32_t folded(char32_t code) {
    return code < utf8invalidbase ? QChar::toCaseFolded(code) : code;
}

// Whether the UTF-8 text at pos begins with pattern, letter case aside (every letter,
// not only ASCII; the two may differ in length as bytes). The position after the match,
// or -1.
qsizetype matchat(QByteArrayView text, qsizetype pos, QByteArrayView pattern) {
    qsizetype p = 0;
    while (p < pattern.size()) {
        if (pos >= text.size())
            return -1;
        qsizetype tl, pl;
        if (folded(utf8codepoint(text, pos, tl)) != folded(utf8codepoint(pattern, p, pl)))
            return -1;
        pos += tl;
        p += pl;
    }
    return pos;
}

// The first position at or after from where pattern starts, letter case aside; -1 if none.
// The pattern begins with a line break, so only those bytes need a closer look.
qsizetype findat(QByteArrayView text, QByteArrayView pattern, qsizetype from) {
    for (qsizetype at = text.indexOf(pattern.front(), from); at >= 0;
         at = text.indexOf(pattern.front(), at + 1))
        if (matchat(text, at, pattern) >= 0)
            return at;
    return -1;
}

// Every line end as CR LF: a write understands the line ends a read does (CR LF, a lone
// CR, a lone LF, the end of the file).
QByteArray crlflines(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

} // namespace

QString settingspath(const QString& programfolder) {
    return QDir(programfolder).filePath(QStringLiteral("settings.ini"));
}

QString movesettings(const QString& older, const QString& path, QString& problem) {
    const QString folder = QFileInfo(path).absolutePath();
    const bool made = QDir().mkpath(folder);
    if (QFileInfo::exists(path) || !QFileInfo::exists(older))
        return path;
    QFile file(older);
    if (!made)
        problem = QStringLiteral("Cannot make the folder ") + folder;
    else if (!file.rename(path))
        problem = QStringLiteral("Cannot move ") + older + QStringLiteral(" to ") + path +
                  QStringLiteral(": ") + file.errorString();
    if (problem.isEmpty())
        return path;
    problem += QStringLiteral("; the settings stay in ") + older;
    return older;
}

QString INIread(const QString& path, const QString& section, const QString& key) {
    preparefile(path);
    const QByteArray text = readall(path);
    const QByteArray header = "[" + section.toUtf8() + "]";
    const QByteArray wanted = key.toUtf8() + "=";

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

        if (line.contains('[')) {
            insection = matchat(line, 0, header) == line.size();
            continue;
        }
        if (!insection)
            continue;
        if (const qsizetype value = matchat(line, 0, wanted); value >= 0)
            return QString::fromUtf8(line.mid(value));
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

    QByteArray w = "\r\n" + crlflines(readall(path)) + "[]";
    const QByteArray headerpattern = "\r\n[" + sec + "]\r";
    const QByteArray keypattern = "\n" + k + "=";

    const qsizetype p = findat(w, headerpattern, 0);
    if (p < 0) {
        w.chop(2);
        w += "\r\n\r\n[" + sec + "]\r\n" + k + "=" + v;
    } else {
        const qsizetype e = matchat(w, p, headerpattern); // the LF that ends the header line
        const qsizetype n = w.indexOf('[', e);
        const qsizetype at = findat(w, keypattern, p);
        w.chop(2);
        if (at < 0 || at > n) {
            w.insert(e + 1, k + "=" + v + "\r\n");
        } else {
            const qsizetype cr = w.indexOf('\r', at);
            w = w.left(at + 1) + k + "=" + v + (cr < 0 ? QByteArray() : w.mid(cr));
        }
    }
    w.remove(0, 1);
    while (w.contains("\r\n\r\n\r\n"))
        w.replace("\r\n\r\n\r\n", "\r\n\r\n");
    while (!w.isEmpty() && iscontrol(w.back()))
        w.chop(1);
    while (!w.isEmpty() && iscontrol(w.front()))
        w.remove(0, 1);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(("Cannot write " + path + ": " + out.errorString()).toStdString());
    out.write(w + "\r\n");
    if (!out.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + out.errorString()).toStdString());
}
