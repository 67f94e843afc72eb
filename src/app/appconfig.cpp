/*
 * Turns the command line and the environment into an AppConfig, reporting any problem as one error
 * text, where an empty text means success. options() declares every name Qt's parser must accept.
 * parse() runs the parser, takes the environment values, then applies the options in the order
 * given, handing the options for playing by itself to parsescript(), which validates them into
 * Script. Rules that join several options are checked after all options are read, and the folders
 * are made absolute last. Script::hostsettings() later turns the script into the settings a hosted
 * game uses, on top of the form's values.
 */
#include "appconfig.h"

#include "core/inifile.h"
#include "core/mixed.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

// The per-game options, printed inside usage() under --host. Their ranges match what parsescript
// enforces: port 1 to 65535, answer time 5 to 60, questions 1 to 32000 and players 2 to 5.
QString AppConfig::gameusage() {
    return QStringLiteral(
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
        "    --server-password P  a private game: the list asks for P before it joins\n");
}

// The whole help text: the parser's options carry no descriptions, so nothing else describes them.
QString AppConfig::usage() {
    return QStringLiteral(
               "Usage: klinkor [options]\n"
               "  --folder DIR     keep settings.ini and the game's files in DIR (KLINKOR_HOME);\n"
               "                   by default settings.ini is in $XDG_CONFIG_HOME/klinkor\n"
               "                   (~/.config/klinkor) and the game's files in\n"
               "                   $XDG_DATA_HOME/klinkor (~/.local/share/klinkor)\n"
               "  --dbhost HOST[:PORT],...  community database host, or the nodes of a cluster\n"
               "                   (KLINKOR_DB_HOST, default 127.0.0.1)\n"
               "  --dbport PORT    community database port of a host without one\n"
               "                   (KLINKOR_DB_PORT, default 3307)\n"
               "  --webhost HOST[:PORT]  fetch the banners from this web server, port 80 by "
               "default\n"
               "                   (KLINKOR_WEB_HOST); without it the built-in banners show\n"
               "  --print-to-pdf FILE  print the results into this PDF file, not on the printer\n"
               "  --mail ADDRESS   project mail address (KLINKOR_MAIL)\n"
               "  --admin          show the directory administration buttons; they ask for an\n"
               "                   administrator's database account (never stored)\n"
               "  -h, --help       show these options and end\n"
               "  -v, --version    show the program's name and version and end\n"
               "Playing by itself (no message box waits; what one would say goes to standard "
               "error):\n"
               "  --login USER     log in at start; the password comes from KLINKOR_PASSWORD\n"
               "  --host music|trivia|mixed  host a music, a trivia or a mixed game, with:\n") +
           gameusage() +
           QStringLiteral(
               "    --phones             phones may join: a browser on the same network plays\n"
               "                         at http://this PC:the game port + 1/\n"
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
               "                   results\n"
               "Exit codes: 0 done, 1 a failure (such as a --login or --join that failed), 2 a "
               "bad\n"
               "option or value.\n");
}

namespace {

// A whole number from min to max, or an error text naming the option.
QString wholenumber(const QString& option, const QString& value, int min, int max, int& out) {
    // toInt fails on empty text, non-digits or values beyond int. For example, --port with "70000"
    // and range 1 to 65535 returns "--port takes a number from 1 to 65535, not: 70000" and leaves
    // out unchanged.
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < min || number > max)
        return option + QStringLiteral(" takes a number from %1 to %2, not: ").arg(min).arg(max) +
               value;
    out = number;
    return QString();
}

// The program's options: a name, and after a blank the name of its value if it takes one.
const char* const ownoptions[] = {"folder DIR",
                                  "dbhost HOST",
                                  "dbport PORT",
                                  "webhost HOST[:PORT]",
                                  "print-to-pdf FILE",
                                  "mail ADDRESS",
                                  "admin",
                                  "login USER",
                                  "host GAME",
                                  "playlist FILE",
                                  "music-share S",
                                  "spectate",
                                  "phones",
                                  "port N",
                                  "answer-time S",
                                  "questions N",
                                  "max-players N",
                                  "description TEXT",
                                  "internet",
                                  "address A",
                                  "server-password P",
                                  "start-when N",
                                  "join HOST:PORT",
                                  "bot SEED",
                                  "crib FILE",
                                  "quit-after-results",
                                  "print-chat",
                                  "chatter S"};

// What Qt's application object reads for itself, written the same way.
const char* const qtoptions[] = {"platform NAME",
                                 "platformpluginpath PATH",
                                 "platformtheme NAME",
                                 "plugin NAME",
                                 "qwindowgeometry GEOMETRY",
                                 "qwindowicon ICON",
                                 "qwindowtitle TITLE",
                                 "session NAME",
                                 "display DISPLAY",
                                 "geometry GEOMETRY",
                                 "style STYLE",
                                 "stylesheet FILE",
                                 "reverse",
                                 "widgetcount",
                                 "nograb",
                                 "dograb",
                                 "sync"};

// Splits at the first blank: "folder DIR" gives the name "folder" and the value name "DIR".
// "admin" has no blank and gets an empty value name, which makes the option a flag that takes no
// value.
QCommandLineOption option(const char* written) {
    const QString text = QString::fromLatin1(written);
    return QCommandLineOption(text.section(QLatin1Char(' '), 0, 0), QString(),
                              text.section(QLatin1Char(' '), 1));
}

// Compares only the name before the blank, so "platform" matches "platform NAME".
bool isqtoption(const QString& name) {
    for (const char* written : qtoptions)
        if (QString::fromLatin1(written).section(QLatin1Char(' '), 0, 0) == name)
            return true;
    return false;
}

} // namespace

// Splits off a port only when the last colon is the only one. "banners:8080" gives host "banners"
// and port 8080, "::1" keeps the whole text as host with port 80, and "banners:" fails in
// wholenumber. Nothing is stored unless every check passes; success also turns webdownloads on.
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

// Each branch checks one option's value and stores it in script. The wholenumber branches return
// at once and write their field only when the number is in range. A name that no branch matches
// returns an empty text and changes nothing.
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
        // Checked to exist as a regular file now and stored absolute, so the path keeps naming the
        // same file whatever the working folder is later.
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
        // 0 is accepted; the later --host rule counts any value of 0 or more as given.
        return wholenumber(option, value, 0, 4, script.startwhen);
    } else if (option == QLatin1String("--join")) {
        // Splits at the last colon, so "fe80::1:6060" gives host "fe80::1" and port 6060. A colon
        // at index 0 (":6060") or no colon at all (-1) is rejected; the host is stored only after
        // the port passes.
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
        // The seed is unsigned: "-1" or "abc" fails the conversion and returns the error.
        bool ok = false;
        script.botseed = value.toUInt(&ok);
        if (!ok)
            return QStringLiteral("--bot takes a whole number as its seed, not: ") + value;
        script.bot = true;
    }
    return QString();
}

HostSettings AppConfig::Script::hostsettings(HostSettings base) const {
    HostSettings settings = std::move(base);
    settings.kind = host;
    if (settings.songs())
        settings.playlist = playlist;
    settings.description = description;
    if (!address.isEmpty())
        settings.address = address;
    if (settings.address.isEmpty())
        settings.address = QStringLiteral("127.0.0.1");
    // The port is stored as text in HostSettings.
    settings.port = QString::number(port);
    settings.maxplayers = maxplayers;
    // Without --answer-time a music game takes 10 seconds and a trivia game 15, as
    // choosing the kind on the form does.
    if (answertime > 0)
        settings.answertime = answertime;
    else if (!settings.mixed())
        settings.answertime = settings.music() ? 10 : 15;
    if (questions > 0)
        settings.questions = questions;
    settings.internet = internet;
    settings.password = serverpassword;
    settings.spectate = spectate;
    settings.phones = phones;
    if (const std::optional<MusicShare> share = parsemusicshare(musicshare))
        settings.musicshare = *share;
    return settings;
}

QList<QCommandLineOption> AppConfig::options() {
    // The help text is usage(): the options carry only their names and value names.
    QList<QCommandLineOption> list = {
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
        QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("version")})};
    for (const char* written : ownoptions)
        list << option(written);
    // Not in the help: --grab FILE, and what belongs to Qt.
    QCommandLineOption grab = option("grab FILE");
    grab.setFlags(QCommandLineOption::HiddenFromHelp);
    list << grab;
    // Qt's own options are declared so the parser accepts them instead of reporting them unknown;
    // parse() then skips them.
    for (const char* written : qtoptions) {
        QCommandLineOption qt = option(written);
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        list << qt;
    }
    return list;
}

QString AppConfig::parse(const QStringList& arguments, const QProcessEnvironment& env,
                         AppConfig& out) {
    QCommandLineParser parser;
    // -platform NAME as Qt's application object reads it, not as the letters -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options());
    // QCommandLineParser::parse treats the first element as the program name, so one is put in
    // front of the real arguments.
    if (!parser.parse(QStringList{QStringLiteral("klinkor")} + arguments)) {
        // The parser knows the name without its dashes: the argument as typed names it.
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            // Finds the first argument whose name, with one or two dashes and anything after '='
            // removed, equals the unknown name. "--colour=red" is reported as "Unknown option
            // '--colour'". Without a match, the bare name is used.
            for (const QString& arg : arguments) {
                const QString typed = arg.section(QLatin1Char('='), 0, 0);
                if (typed.startsWith(QLatin1Char('-')) &&
                    QStringView(typed).sliced(typed.startsWith(QLatin1String("--")) ? 2 : 1) ==
                        unknown.constFirst())
                    return QStringLiteral("Unknown option '%1'").arg(typed);
            }
            return QStringLiteral("Unknown option '%1'").arg(unknown.constFirst());
        }
        // The parser's own words for the rest: a value missing after the last option, or
        // a value given to an option that takes none (--admin=1).
        QString error = parser.errorText();
        // Keeps the parser's message free of a final full stop, like this file's own error texts.
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        return error;
    }
    // Help and version return before any value or positional argument is checked, so "--help
    // --port x" still shows the help.
    if (parser.isSet(QStringLiteral("help"))) {
        out.request = Request::help;
        return QString();
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out.request = Request::version;
        return QString();
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'")
            .arg(parser.positionalArguments().constFirst());

    // The environment is read before the options, so an option given on the command line overrides
    // it. KLINKOR_HOME replaces the folder outright (empty when unset), while the other variables
    // keep out's current value when unset.
    out.programfolder = env.value(QStringLiteral("KLINKOR_HOME"));
    out.dbhost = env.value(QStringLiteral("KLINKOR_DB_HOST"), out.dbhost);
    // The database port stays text until the end, so KLINKOR_DB_PORT and --dbport share one check
    // and a later --dbport replaces the variable's value.
    QString port = env.value(QStringLiteral("KLINKOR_DB_PORT"));
    // An empty KLINKOR_WEB_HOST is ignored; a bad one stops parsing with the --webhost error text.
    if (const QString web = env.value(QStringLiteral("KLINKOR_WEB_HOST")); !web.isEmpty())
        if (const QString error = out.setwebhost(web); !error.isEmpty())
            return error;
    out.mailaddress = env.value(QStringLiteral("KLINKOR_MAIL"), out.mailaddress);
    out.flagfolder = env.value(QStringLiteral("KLINKOR_FLAG_DIR"), out.flagfolder);

    // In the order given, so that the first bad value is the one reported and the last of
    // an option given twice counts.
    QHash<QString, qsizetype> taken;
    AppConfig::Script& script = out.script;
    // Each flag only switches its bool on; giving it twice changes nothing, and no option switches
    // it off.
    const QHash<QString, bool*> flags = {
        {QStringLiteral("admin"), &out.admin},
        {QStringLiteral("internet"), &script.internet},
        {QStringLiteral("quit-after-results"), &script.quitafterresults},
        {QStringLiteral("spectate"), &script.spectate},
        {QStringLiteral("phones"), &script.phones},
        {QStringLiteral("print-chat"), &script.printchat}};
    // Qt's options are skipped here; the application object reads those from its own arguments.
    for (const QString& name : parser.optionNames()) {
        if (isqtoption(name))
            continue;
        if (bool* flag = flags.value(name)) {
            *flag = true;
            continue;
        }
        const QString option = QStringLiteral("--") + name;
        // taken[name]++ inserts 0 for a name seen the first time, so its first value is read.
        const QString value = parser.values(name).value(taken[name]++);
        if (option == QLatin1String("--folder")) {
            out.programfolder = value;
        } else if (option == QLatin1String("--grab")) {
            out.grabfile = value;
        } else if (option == QLatin1String("--dbhost")) {
            out.dbhost = value;
        } else if (option == QLatin1String("--dbport")) {
            port = value;
        } else if (option == QLatin1String("--webhost")) {
            if (const QString error = out.setwebhost(value); !error.isEmpty())
                return error;
        } else if (option == QLatin1String("--print-to-pdf")) {
            if (value.isEmpty())
                return QStringLiteral("--print-to-pdf takes a file name");
            // Made absolute now, against the working folder at parse time.
            out.printtopdf = QFileInfo(value).absoluteFilePath();
        } else if (option == QLatin1String("--mail")) {
            out.mailaddress = value;
        } else if (const QString error = parsescript(option, value, script); !error.isEmpty()) {
            return error;
        }
    }
    // These rules run after every option is read, so they hold whatever order the options came in;
    // the first rule broken is the one reported.
    if (!script.login.isEmpty()) {
        // The variable must be present, but an empty password is accepted.
        if (!env.contains(QStringLiteral("KLINKOR_PASSWORD")))
            return QStringLiteral("--login needs the password in KLINKOR_PASSWORD");
        script.password = env.value(QStringLiteral("KLINKOR_PASSWORD"));
    }
    if (!script.host.isEmpty() && !script.joinhost.isEmpty())
        return QStringLiteral("--host and --join cannot go together");
    // Hosting or joining by itself logs in first, so either one needs --login.
    if ((!script.host.isEmpty() || !script.joinhost.isEmpty()) && script.login.isEmpty())
        return QStringLiteral("--host and --join need --login");
    if ((script.host == QLatin1String("music") || script.host == QLatin1String("mixed")) &&
        script.playlist.isEmpty())
        return QStringLiteral("--host ") + script.host + QStringLiteral(" needs --playlist");
    if (!script.musicshare.isEmpty() && script.host != QLatin1String("mixed"))
        return QStringLiteral("--music-share needs --host mixed");
    if (script.spectate && script.host.isEmpty())
        return QStringLiteral("--spectate needs --host");
    if (script.phones && script.host.isEmpty())
        return QStringLiteral("--phones needs --host");
    if (!script.address.isEmpty() && script.host.isEmpty())
        return QStringLiteral("--address needs --host");
    if (!script.serverpassword.isEmpty() && script.host.isEmpty())
        return QStringLiteral("--server-password needs --host");
    if (script.startwhen >= 0 && script.host.isEmpty())
        return QStringLiteral("--start-when needs --host");
    if (script.chatter > 0 && script.host.isEmpty() && script.joinhost.isEmpty())
        return QStringLiteral("--chatter needs --host or --join");
    // Accepts only 1 to 65535: "0", "70000" or "3307x" all fail with this message.
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return QStringLiteral("Not a port number: ") + port;
        out.dbport = number;
    }
    // A folder named keeps everything; otherwise the settings go where Linux keeps
    // settings and the game's files where it keeps data.
    if (out.programfolder.isEmpty()) {
        // With no folder named, the data goes under the generic data location, such as
        // ~/.local/share/klinkor.
        out.programfolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/klinkor");
        out.settingsfolder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/klinkor"))
                .absolutePath();
    } else {
        // With a folder named, the settings folder is emptied, so settingsfile() puts settings.ini
        // in the program folder.
        out.settingsfolder.clear();
    }
    // A relative --folder or KLINKOR_HOME is fixed against the working folder at parse time.
    out.programfolder = QDir(out.programfolder).absolutePath();
    return QString();
}

QString AppConfig::settingsfile() const {
    // App::start compares this path with settingspath(programfolder) to decide whether a settings
    // file in the program folder has to move.
    return settingspath(settingsfolder.isEmpty() ? programfolder : settingsfolder);
}
