#include "enginesupport.h"

#include "engine/account.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QtTest>

void ManualClock::advance(std::uint32_t delta) {
    const std::uint32_t target = ms + delta;
    for (;;) {
        QCoreApplication::processEvents();
        ClockTimer* next = nullptr;
        for (ClockTimer* t : active)
            if (static_cast<std::int32_t>(t->due - target) <= 0 &&
                (!next || static_cast<std::int32_t>(t->due - next->due) < 0))
                next = t;
        if (!next)
            break;
        const std::uint32_t step =
            static_cast<std::int32_t>(next->due - ms) > 0 ? next->due - ms : 0;
        ms += step;
        current = current.addMSecs(step);
        next->due += static_cast<std::uint32_t>(std::max(1, next->interval()));
        emit next->tick();
    }
    // A wait inside a tick may have moved time past the target already: never back.
    if (static_cast<std::int32_t>(target - ms) > 0) {
        current = current.addMSecs(target - ms);
        ms = target;
    }
    QCoreApplication::processEvents();
}

QString TestDatabase::host() {
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("KLINKOR_DB_HOST"),
                                                          QStringLiteral("127.0.0.1"));
}

int TestDatabase::port() {
    return QProcessEnvironment::systemEnvironment()
        .value(QStringLiteral("KLINKOR_DB_PORT"), QStringLiteral("3307"))
        .toInt();
}

bool TestDatabase::connectadmin(DbConnection& db) {
    const auto env = QProcessEnvironment::systemEnvironment();
    db.open(host(),
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_USER"), QStringLiteral("klinkortest")),
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_PASSWORD"), QStringLiteral("klinkortest")),
            QString::fromLatin1(community::dbname), port(), 0);
    if (db.state() == DbConnection::stateclosed)
        qWarning("No test database at %s:%d (%s); run the tests through ./test", qPrintable(host()),
                 port(), qPrintable(db.error().description));
    return db.state() != DbConnection::stateclosed;
}

bool TestDatabase::connectprogram(DbConnection& db) {
    db.open(host(), QString::fromLatin1(community::dbuser),
            QString::fromLatin1(community::dbpassword), QString::fromLatin1(community::dbname),
            port(), 0);
    return db.state() != DbConnection::stateclosed;
}

QString TestDatabase::administratorpassword() {
    const QString set = qEnvironmentVariable("KLINKOR_DB_ADMIN_PASSWORD");
    if (!set.isEmpty())
        return set;
    const QString dbdir = qEnvironmentVariable("KLINKOR_DB_DIR");
    return dbdir.isEmpty()
               ? QString()
               : QString::fromUtf8(readfile(dbdir + QStringLiteral("/admin-password"))).trimmed();
}

void TestDatabase::reset(DbConnection& admin) {
    for (const char* table : {"phpbb_users", "klmp_logins", "klmp_versions", "klmp_servers",
                              "klmp_reports", "klmp_messages", "klmp_systemmessages",
                              "klmp_reclame", "klmp_trivia", "klmp_triviaposts"}) {
        admin.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
    }
    admin.execute(QStringLiteral(
        "INSERT INTO klmp_versions (version, status, info) VALUES ('4', 'current', 'Klinkor 4')"));
    QVERIFY2(admin.error().number == 0, qPrintable(admin.error().description));
}

QString TestDatabase::scalar(DbConnection& db, const QString& query) {
    auto rs = db.execute(query);
    if (!rs || rs->eof())
        return QStringLiteral("<no row: %1>").arg(db.error().description);
    return rs->field(0).text();
}

QByteArray readfile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writefile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

quint16 freeport() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}
