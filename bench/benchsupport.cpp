/*
 * Supports benches that run copies of the program. parsegameoptions fills GameBenchOptions from
 * environment defaults and then from "--name value" pairs. openadmin opens the shared DbConnection
 * that execute, addusers and removeusers then use, and each of them prints failures to stderr
 * after the bench's name. makedemoplaylist builds songs through a bash script. listening and
 * PageScript let a bench wait for a copy's port or a script's output, and wait runs a local event
 * loop so that timers and process output keep being handled while callers poll.
 */
#include "benchsupport.h"

#include "core/sqlquote.h"
#include "platform/dbconnection.h"
#include "ui/lobby/frmmulti.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// toInt fails on empty text, so an unset environment variable gives nothing; both bounds are
// inclusive.
std::optional<int> wholein(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

QString parsegameoptions(const QStringList& arguments, GameBenchOptions& o, const QString& built) {
    const auto env = QProcessEnvironment::systemEnvironment();
    o.dbhost = env.value(QStringLiteral("KLINKOR_DB_HOST"), QStringLiteral("127.0.0.1"));
    // The environment's port replaces the struct's default only when it lies in 1..65535;
    // otherwise the default stays.
    if (const auto port = wholein(env.value(QStringLiteral("KLINKOR_DB_PORT")), 1, 65535))
        o.dbport = *port;
    // maxquestions is read here, so a bench must set it before calling. The built-in entries come
    // first, so find_if finds them before any entry of more that has the same name.
    std::vector<GameBenchOptions::Number> numbers = {
        {QStringLiteral("--questions"), 1, o.maxquestions, &o.questions},
        {QStringLiteral("--answer-time"), 5, 60, &o.answertime},
        {QStringLiteral("--dbport"), 1, 65535, &o.dbport}};
    numbers.insert(numbers.end(), o.more.begin(), o.more.end());
    // Arguments are read in pairs and must not include the program name; with an odd count, the
    // last option reports that it needs a value.
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString& option = arguments[i];
        if (i + 1 >= arguments.size())
            return option + QStringLiteral(" needs a value");
        const QString& value = arguments[i + 1];
        const auto number = std::find_if(numbers.begin(), numbers.end(),
                                         [&option](const auto& n) { return n.name == option; });
        if (number != numbers.end()) {
            // A value out of range stops parsing, e.g. "--answer-time 3" gives "--answer-time
            // takes 5 to 60".
            const auto n = wholein(value, number->low, number->high);
            if (!n)
                return option +
                       QStringLiteral(" takes %1 to %2").arg(number->low).arg(number->high);
            *number->value = *n;
        } else if (option == QLatin1String("--dbhost")) {
            o.dbhost = value;
        } else if (option == QLatin1String("--playlist")) {
            o.playlist = value;
        } else if (option == QLatin1String("--klinkor")) {
            o.klinkor = value;
        } else {
            return QStringLiteral("unknown option ") + option;
        }
    }
    // Only when --klinkor was not given: an executable "klinkor" beside the bench is preferred to
    // built.
    if (o.klinkor.isEmpty()) {
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("klinkor"));
        o.klinkor = QFileInfo(beside).isExecutable() ? beside : built;
    }
    return {};
}

bool openadmin(DbConnection& db, const GameBenchOptions& o, const char* bench) {
    const auto env = QProcessEnvironment::systemEnvironment();
    db.open(o.dbhost,
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_USER"), QStringLiteral("klinkortest")),
            env.value(QStringLiteral("KLINKOR_TEST_ADMIN_PASSWORD"), QStringLiteral("klinkortest")),
            QString::fromLatin1(frmmulti::dbname), o.dbport, 0);
    // Success is judged only by the connection not being closed.
    if (db.state() != DbConnection::stateclosed)
        return true;
    std::fprintf(stderr, "%s: no database at %s:%d (%s)\n", bench, qPrintable(o.dbhost), o.dbport,
                 qPrintable(db.error().description));
    return false;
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
    // Deletes by id range and by name, so the inserts find neither an id nor a username already
    // taken; firstid 9101 with five names covers 9101 to 9105.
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
    // Its result is not checked; a failed delete shows up as a failed insert below.
    removeusers(db, firstid, names, bench);
    // A fresh database has it from the seed.
    if (!execute(db,
                 QStringLiteral("INSERT IGNORE INTO klmp_versions (version, status, info) "
                                "VALUES ('4', 'current', 'Klinkor 4')"),
                 bench))
        return false;
    // Stops at the first failed insert; the password is hashed by the database's md5.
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
    // At 16000 bytes per second (128 kbit/s): answertime 5 gives 175000 bytes, 175000/16000 + 5 =
    // 15, raised to the floor of 20 seconds.
    const int clipbytes = (answertime + 2) * 25000;
    const int seconds = std::max(20, clipbytes / 16000 + 5);
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(QStringLiteral("bash"), {QStringLiteral(MAKEDEMO), QStringLiteral(KLINKORDEMO),
                                        folder, QString::number(seconds)});
    // Waits at most 300 s; a timeout, crash or non-zero exit gives an empty path.
    if (!make.waitForFinished(300000) || make.exitStatus() != QProcess::NormalExit ||
        make.exitCode() != 0) {
        std::fprintf(stderr, "%s: making the demo playlist failed\n", bench);
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("demo.m3u"));
}

// The nested loop handles the calling thread's timers and signals until the single shot quits it.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool listening(quint16 port) {
    // The kernel tables write the local port as upper-case hex of four digits, e.g. 8080 as
    // "1F90".
    const QByteArray local = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // fields[1] is the local address:port, so any local address matches; state "0A" is
            // LISTEN.
            if (fields.size() > 3 && fields[1].endsWith(":" + local) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

PageScript::PageScript(const char* script, const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output is gathered only while events run, e.g. during wait.
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { said += QString::fromUtf8(process.readAllStandardOutput()); });
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(KLINKOR_SOURCE_DIR "/") + QLatin1String(script)} +
                      arguments);
}

// Requiring the newline keeps a partly printed line from matching; once the script ends, the
// answer rests on what it printed.
bool PageScript::waitfor(const QString& line) {
    const QString whole = line + QLatin1Char('\n');
    while (!said.contains(whole) && process.state() != QProcess::NotRunning)
        wait(20);
    return said.contains(whole);
}

bool PageScript::finish() {
    while (process.state() != QProcess::NotRunning)
        wait(20);
    // A crash or non-zero exit code gives false.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
