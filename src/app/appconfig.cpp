#include "appconfig.h"

#include <QDir>
#include <QStandardPaths>

QString AppConfig::usage() {
    return QStringLiteral(
        "Usage: klinkor [options]\n"
        "  --folder DIR     program folder for settings.ini and game files (KLINKOR_HOME)\n"
        "  --dbhost HOST    community database host (KLINKOR_DB_HOST, default 127.0.0.1)\n"
        "  --dbport PORT    community database port (KLINKOR_DB_PORT, default 3307)\n"
        "  --webhost HOST   project web server (KLINKOR_WEB_HOST)\n"
        "  --mail ADDRESS   project mail address (KLINKOR_MAIL)\n"
        "  --admin          show the directory administration buttons\n");
}

QString AppConfig::parse(const QStringList& arguments, const QProcessEnvironment& env,
                         AppConfig& out) {
    out.programfolder = env.value(QStringLiteral("KLINKOR_HOME"));
    out.dbhost = env.value(QStringLiteral("KLINKOR_DB_HOST"), out.dbhost);
    QString port = env.value(QStringLiteral("KLINKOR_DB_PORT"));
    out.webhost = env.value(QStringLiteral("KLINKOR_WEB_HOST"), out.webhost);
    out.mailaddress = env.value(QStringLiteral("KLINKOR_MAIL"), out.mailaddress);
    out.flagfolder = env.value(QStringLiteral("KLINKOR_FLAG_DIR"), out.flagfolder);

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--admin")) {
            out.admin = true;
            continue;
        }
        const QStringList withvalue = {QStringLiteral("--folder"), QStringLiteral("--dbhost"),
                                       QStringLiteral("--dbport"), QStringLiteral("--webhost"),
                                       QStringLiteral("--mail")};
        if (!withvalue.contains(arg))
            return QStringLiteral("Unknown option: ") + arg;
        if (i + 1 >= arguments.size())
            return QStringLiteral("Missing value after ") + arg;
        const QString value = arguments.at(++i);
        if (arg == QLatin1String("--folder"))
            out.programfolder = value;
        else if (arg == QLatin1String("--dbhost"))
            out.dbhost = value;
        else if (arg == QLatin1String("--dbport"))
            port = value;
        else if (arg == QLatin1String("--webhost"))
            out.webhost = value;
        else
            out.mailaddress = value;
    }
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return QStringLiteral("Not a port number: ") + port;
        out.dbport = number;
    }
    if (out.programfolder.isEmpty())
        out.programfolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/klinkor");
    out.programfolder = QDir(out.programfolder).absolutePath();
    return QString();
}
