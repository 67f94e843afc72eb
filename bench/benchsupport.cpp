#include "benchsupport.h"

#include "lobby/sqlquote.h"
#include "platform/dbconnection.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

std::optional<int> wholein(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

bool execute(DbConnection& db, const QString& statement, const char* bench) {
    db.execute(statement);
    if (db.error().number == 0)
        return true;
    std::fprintf(stderr, "%s: database: %s\n", bench, qPrintable(db.error().description));
    return false;
}

void removeusers(DbConnection& db, int firstid, const QStringList& names, const char* bench) {
    QStringList quoted;
    for (const QString& name : names)
        quoted << sqltext(name);
    execute(db,
            QStringLiteral("DELETE FROM phpbb_users WHERE user_id BETWEEN %1 AND %2 OR "
                           "username IN (%3)")
                .arg(firstid)
                .arg(firstid + static_cast<int>(names.size()) - 1)
                .arg(quoted.join(QLatin1Char(','))),
            bench);
}

bool addusers(DbConnection& db, int firstid, const QStringList& names, const QString& password,
              const char* bench) {
    removeusers(db, firstid, names, bench);
    // A fresh database has it from the seed.
    if (!execute(db,
                 QStringLiteral("INSERT IGNORE INTO klmp_versions (version, status, info) "
                                "VALUES ('4', 'current', 'Klinkor 4')"),
                 bench))
        return false;
    for (int i = 0; i < names.size(); ++i)
        if (!execute(db,
                     QStringLiteral("INSERT INTO phpbb_users (user_id, username, user_password, "
                                    "user_from) VALUES (%1, %2, md5(%3), 'Belgium ')")
                         .arg(firstid + i)
                         .arg(sqltext(names[i]), sqltext(password)),
                     bench))
            return false;
    return true;
}

QString makedemoplaylist(const QString& folder, int answertime, const char* bench) {
    const int clipbytes = (answertime + 2) * 25000;
    const int seconds = std::max(20, clipbytes / 16000 + 5);
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(QStringLiteral("bash"), {QStringLiteral(MAKEDEMO), QStringLiteral(KLINKORDEMO),
                                        folder, QString::number(seconds)});
    if (!make.waitForFinished(300000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() != 0) {
        std::fprintf(stderr, "%s: making the demo playlist failed\n", bench);
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("demo.m3u"));
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool listening(quint16 port) {
    const QByteArray local = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(":" + local) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}
