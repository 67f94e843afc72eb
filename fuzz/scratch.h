#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

// A folder for the files an input is written to: in memory where the system offers it,
// as the paths under test write and sync files for every input.
// The process number in the name lets scripts/fuzz remove the folder of a target that a
// fault ended.
inline QString scratchtemplate() {
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QDir(shm).exists() ? shm : QDir::tempPath();
    return base + QStringLiteral("/klinkorfuzz-") + QString::number(::getpid()) +
           QStringLiteral("-XXXXXX");
}

inline void writeinput(const QString& path, const char* data, qsizetype size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data, size) != size) {
        qFatal("cannot write %s", qPrintable(path));
    }
}
