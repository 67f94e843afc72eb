#include "appconfig.h"

#include "game/mixed.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppConfig::usage() {
    return QStringLiteral(
        "Usage: klinkor [options]\n"
        "  --folder DIR     program folder for settings.ini and game files (KLINKOR_HOME)\n"
        "  --dbhost HOST    community database host (KLINKOR_DB_HOST, default 127.0.0.1)\n"
        "  --dbport PORT    community database port (KLINKOR_DB_PORT, default 3307)\n"
        "  --webhost HOST[:PORT]  fetch the banners from this web server, port 80 by default\n"
        "                   (KLINKOR_WEB_HOST); without it the built-in banners show\n"
        "  --print-to-pdf FILE  print the results into this PDF file, not on the printer\n"
        "  --mail ADDRESS   project mail address (KLINKOR_MAIL)\n"
        "  --admin          show the directory administration buttons; they ask for an\n"
        "                   administrator's database account (never stored)\n"
        "  --help           show these options and end\n"
        "  --version        show the program's name and version and end\n"
        "Playing by itself (no message box waits; what one would say goes to standard error):\n"
        "  --login USER     log in at start; the password comes from KLINKOR_PASSWORD\n"
        "  --host music|trivia|mixed  host a music, a trivia or a mixed game, with:\n"
        "    --playlist FILE      the M3U playlist (music and mixed: required)\n"
        "    --music-share S      mixed: the share of music questions, 1/2 (every second\n"
        "                         question, the default), 1/3 or 2/3\n"
        "    --spectate           host only: the host runs the game and does not play\n"
        "    --port N             the game port (default 6060)\n"
        "    --answer-time S      seconds to answer, 5 to 60 (default 10, trivia 15)\n"
        "    --questions N        number of questions, 1 to 32000 (default 100)\n"
        "    --max-players N      players who may join, 2 to 5 (default 4)\n"
        "    --description TEXT   what the server list shows (default \"Klinkor server\")\n"
        "    --internet           publish the game in the server list (LAN otherwise)\n"
        "    --address A          the address the list publishes (this PC's by default)\n"
        "    --server-password P  a private game: the list asks for P before it joins\n"
        "  --start-when N   press \"Start!\" once N players have joined\n"
        "  --join HOST:PORT join that game after logging in\n"
        "  --bot SEED       answer every music question at random after a random delay\n"
        "  --crib FILE      type answers to trivia questions: each line of the file is a\n"
        "                   question, a TAB, and the lines to type, TAB-separated\n"
        "  --quit-after-results  print each player's name<TAB>total when the results\n"
        "                   window opens, and end with exit code 0\n"
        "  --print-chat     with --quit-after-results: then print every chat line the game\n"
        "                   showed, also those the chat pane no longer keeps, each as\n"
        "                   chat<TAB>line\n"
        "  --chatter S      with --host or --join: type a chat line every S seconds, 1 to\n"
        "                   3600, while a question is on (a music question until this\n"
        "                   player answers); the lines read USER:1, USER:2, ...; with\n"
        "                   --quit-after-results print chatter<TAB>lines typed after the\n"
        "                   results\n");
}

namespace {

// A whole number from min to max, or an error text naming the option.
QString wholenumber(const QString& option, const QString& value, int min, int max, int& out) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < min || number > max)
        return option + QStringLiteral(" takes a number from %1 to %2, not: ").arg(min).arg(max) +
               value;
    out = number;
    return QString();
}

} // namespace

QStringList AppConfig::withoutqtoptions(const QStringList& arguments) {
    static const QStringList withvalue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (!arg.startsWith(QLatin1Char('-'))) {
            rest << arg;
            continue;
        }
        const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
        if (flags.contains(name) || withvalue.contains(name.section(QLatin1Char('='), 0, 0)))
            i += withvalue.contains(name) ? 1 : 0; // NAME=VALUE carries its value
        else
            rest << arg;
    }
    return rest;
}

QString AppConfig::setwebhost(const QString& value) {
    QString host = value;
    int port = 80;
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    // A bare IPv6 address has colons of its own and no port.
    if (colon >= 0 && value.indexOf(QLatin1Char(':')) == colon) {
        host = value.left(colon);
        if (const QString error =
                wholenumber(QStringLiteral("--webhost"), value.mid(colon + 1), 1, 65535, port);
            !error.isEmpty())
            return error;
    }
    if (host.isEmpty() || host.size() > 253 || host.contains(QLatin1Char('/')) ||
        host.contains(QLatin1Char(' ')))
        return QStringLiteral("--webhost takes HOST[:PORT], not: ") + value;
    webhost = host;
    webport = port;
    webdownloads = true;
    return QString();
}

QString AppConfig::parsescript(const QString& option, const QString& value, Script& script) {
    if (option == QLatin1String("--login")) {
        if (value.isEmpty())
            return QStringLiteral("--login takes a user name");
        script.login = value;
    } else if (option == QLatin1String("--host")) {
        if (value != QLatin1String("music") && value != QLatin1String("trivia") &&
            value != QLatin1String("mixed"))
            return QStringLiteral("--host takes music, trivia or mixed, not: ") + value;
        script.host = value;
    } else if (option == QLatin1String("--music-share")) {
        if (!parsemusicshare(value))
            return QStringLiteral("--music-share takes 1/2, 1/3 or 2/3, not: ") + value;
        script.musicshare = value;
    } else if (option == QLatin1String("--playlist")) {
        if (!QFileInfo(value).isFile())
            return QStringLiteral("No such playlist: ") + value;
        script.playlist = QFileInfo(value).absoluteFilePath();
    } else if (option == QLatin1String("--port")) {
        return wholenumber(option, value, 1, 65535, script.port);
    } else if (option == QLatin1String("--answer-time")) {
        return wholenumber(option, value, 5, 60, script.answertime);
    } else if (option == QLatin1String("--questions")) {
        return wholenumber(option, value, 1, 32000, script.questions);
    } else if (option == QLatin1String("--max-players")) {
        return wholenumber(option, value, 2, 5, script.maxplayers);
    } else if (option == QLatin1String("--description")) {
        if (value.trimmed().isEmpty() || value.size() > 40)
            return QStringLiteral("--description takes 1 to 40 characters");
        script.description = value;
    } else if (option == QLatin1String("--address")) {
        // What the directory's address column holds, and no blank inside.
        if (value.isEmpty() || value.size() > 20 || value.contains(QLatin1Char(' ')) ||
            value.contains(QLatin1Char('\'')))
            return QStringLiteral("--address takes an address of 1 to 20 characters, not: ") +
                   value;
        script.address = value;
    } else if (option == QLatin1String("--server-password")) {
        // What the directory's password column holds.
        if (value.isEmpty() || value.size() > 20)
            return QStringLiteral("--server-password takes 1 to 20 characters");
        script.serverpassword = value;
    } else if (option == QLatin1String("--start-when")) {
        return wholenumber(option, value, 0, 4, script.startwhen);
    } else if (option == QLatin1String("--join")) {
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return QStringLiteral("--join takes HOST:PORT, not: ") + value;
        if (const QString error =
                wholenumber(option, value.mid(colon + 1), 1, 65535, script.joinport);
            !error.isEmpty())
            return error;
        script.joinhost = value.left(colon);
    } else if (option == QLatin1String("--crib")) {
        if (!QFileInfo(value).isFile())
            return QStringLiteral("No such crib file: ") + value;
        script.crib = QFileInfo(value).absoluteFilePath();
    } else if (option == QLatin1String("--chatter")) {
        return wholenumber(option, value, 1, 3600, script.chatter);
    } else if (option == QLatin1String("--bot")) {
        bool ok = false;
        script.botseed = value.toUInt(&ok);
        if (!ok)
            return QStringLiteral("--bot takes a whole number as its seed, not: ") + value;
        script.bot = true;
    }
    return QString();
}

QString AppConfig::parse(const QStringList& arguments, const QProcessEnvironment& env,
                         AppConfig& out) {
    out.programfolder = env.value(QStringLiteral("KLINKOR_HOME"));
    out.dbhost = env.value(QStringLiteral("KLINKOR_DB_HOST"), out.dbhost);
    QString port = env.value(QStringLiteral("KLINKOR_DB_PORT"));
    if (const QString web = env.value(QStringLiteral("KLINKOR_WEB_HOST")); !web.isEmpty())
        if (const QString error = out.setwebhost(web); !error.isEmpty())
            return error;
    out.mailaddress = env.value(QStringLiteral("KLINKOR_MAIL"), out.mailaddress);
    out.flagfolder = env.value(QStringLiteral("KLINKOR_FLAG_DIR"), out.flagfolder);

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--admin")) {
            out.admin = true;
            continue;
        }
        AppConfig::Script& script = out.script;
        if (arg == QLatin1String("--internet")) {
            script.internet = true;
            continue;
        }
        if (arg == QLatin1String("--quit-after-results")) {
            script.quitafterresults = true;
            continue;
        }
        if (arg == QLatin1String("--spectate")) {
            script.spectate = true;
            continue;
        }
        if (arg == QLatin1String("--print-chat")) {
            script.printchat = true;
            continue;
        }
        const QStringList withvalue = {
            QStringLiteral("--folder"),      QStringLiteral("--dbhost"),
            QStringLiteral("--dbport"),      QStringLiteral("--webhost"),
            QStringLiteral("--mail"),        QStringLiteral("--login"),
            QStringLiteral("--host"),        QStringLiteral("--playlist"),
            QStringLiteral("--port"),        QStringLiteral("--answer-time"),
            QStringLiteral("--questions"),   QStringLiteral("--max-players"),
            QStringLiteral("--description"), QStringLiteral("--start-when"),
            QStringLiteral("--join"),        QStringLiteral("--bot"),
            QStringLiteral("--address"),     QStringLiteral("--print-to-pdf"),
            QStringLiteral("--crib"),        QStringLiteral("--server-password"),
            QStringLiteral("--music-share"), QStringLiteral("--chatter")};
        if (!withvalue.contains(arg))
            return QStringLiteral("Unknown option: ") + arg;
        if (i + 1 >= arguments.size())
            return QStringLiteral("Missing value after ") + arg;
        const QString value = arguments.at(++i);
        if (arg == QLatin1String("--folder")) {
            out.programfolder = value;
        } else if (arg == QLatin1String("--dbhost")) {
            out.dbhost = value;
        } else if (arg == QLatin1String("--dbport")) {
            port = value;
        } else if (arg == QLatin1String("--webhost")) {
            if (const QString error = out.setwebhost(value); !error.isEmpty())
                return error;
        } else if (arg == QLatin1String("--print-to-pdf")) {
            if (value.isEmpty())
                return QStringLiteral("--print-to-pdf takes a file name");
            out.printtopdf = QFileInfo(value).absoluteFilePath();
        } else if (arg == QLatin1String("--mail")) {
            out.mailaddress = value;
        } else if (const QString error = parsescript(arg, value, script); !error.isEmpty()) {
            return error;
        }
    }
    AppConfig::Script& script = out.script;
    if (!script.login.isEmpty()) {
        if (!env.contains(QStringLiteral("KLINKOR_PASSWORD")))
            return QStringLiteral("--login needs the password in KLINKOR_PASSWORD");
        script.password = env.value(QStringLiteral("KLINKOR_PASSWORD"));
    }
    if (!script.host.isEmpty() && !script.joinhost.isEmpty())
        return QStringLiteral("--host and --join cannot go together");
    if ((!script.host.isEmpty() || !script.joinhost.isEmpty()) && script.login.isEmpty())
        return QStringLiteral("--host and --join need --login");
    if ((script.host == QLatin1String("music") || script.host == QLatin1String("mixed")) &&
        script.playlist.isEmpty())
        return QStringLiteral("--host ") + script.host + QStringLiteral(" needs --playlist");
    if (!script.musicshare.isEmpty() && script.host != QLatin1String("mixed"))
        return QStringLiteral("--music-share needs --host mixed");
    if (script.spectate && script.host.isEmpty())
        return QStringLiteral("--spectate needs --host");
    if (!script.address.isEmpty() && script.host.isEmpty())
        return QStringLiteral("--address needs --host");
    if (!script.serverpassword.isEmpty() && script.host.isEmpty())
        return QStringLiteral("--server-password needs --host");
    if (script.startwhen >= 0 && script.host.isEmpty())
        return QStringLiteral("--start-when needs --host");
    if (script.chatter > 0 && script.host.isEmpty() && script.joinhost.isEmpty())
        return QStringLiteral("--chatter needs --host or --join");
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
