// klinkor-host: a dedicated host on a machine without a display or a sound device. It logs
// in, hosts the game its options describe, starts it when enough players have joined and
// runs it as the desktop program's host does when it does not play itself.
#include "app/appconfig.h"
#include "core/gamestate.h"
#include "core/lobbytext.h"
#include "engine/account.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hosting.h"
#include "engine/hostround.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dbworker.h"
#include "platform/dialogs.h"
#include "platform/randomgen.h"
#include "platform/signalwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {

QString usage() {
    return QStringLiteral("Usage: klinkor-host --login USER --host music|trivia|mixed [options]\n"
                          "Hosts one game without a window or sound; the host does not play. "
                          "The password\ncomes from KLINKOR_PASSWORD.\n") +
           AppConfig::gameusage() +
           QStringLiteral(
               "  --start-when N       start the game once N players have joined (default 1)\n"
               "  --quit-after-results print the final results (name TAB score) and end\n"
               "  --folder DIR         keep the game's files (the clip) in DIR (KLINKOR_HOME)\n"
               "  --dbhost HOST[:PORT],...  community database host, or the nodes of a\n"
               "                       cluster (KLINKOR_DB_HOST)\n"
               "  --dbport PORT        community database port (KLINKOR_DB_PORT)\n"
               "  -h, --help           show these options and end\n"
               "  -v, --version        show the program's name and version and end\n");
}

// Options of the desktop program that mean nothing without a window or a player.
QString notforhost(const AppConfig& config) {
    const AppConfig::Script& s = config.script;
    if (!s.joinhost.isEmpty())
        return QStringLiteral("--join is for klinkor; klinkor-host only hosts");
    if (s.bot || !s.crib.isEmpty() || s.chatter > 0)
        return QStringLiteral("the host does not play: no --bot, --crib or --chatter");
    if (s.phones)
        return QStringLiteral("--phones is for klinkor: klinkor-host serves no page");
    if (s.login.isEmpty() || s.host.isEmpty())
        return QStringLiteral("klinkor-host needs --login USER and --host KIND");
    return QString();
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    AppConfig config;
    QString error = AppConfig::parse(arguments, QProcessEnvironment::systemEnvironment(), config);
    if (error.isEmpty() && config.request == AppConfig::Request::play)
        error = notforhost(config);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "klinkor-host: %s (see klinkor-host --help)\n", qPrintable(error));
        return 2;
    }
    if (config.request == AppConfig::Request::help) {
        std::fputs(qPrintable(usage()), stdout);
        return 0;
    }
    if (config.request == AppConfig::Request::version) {
        std::printf("Klinkor %s\n", community::programversion);
        return 0;
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Klinkor"));
    const AppConfig::Script& script = config.script;
    if (!QDir().mkpath(config.programfolder)) {
        std::fprintf(stderr, "Cannot make the folder %s\n", qPrintable(config.programfolder));
        return 1;
    }

    GameState game;
    SystemClock clock;
    SystemRandom random;
    DbConnection db;
    ConsoleDialogs dialogs(script.playlist);
    const LoginResult login =
        ::login(db, dialogs, config.dbhost, config.dbport, script.login, script.password);
    if (login.outcome != LoginResult::Outcome::loggedin) {
        std::fprintf(stderr, "Login as %s failed\n", qPrintable(script.login));
        return 1;
    }
    recordlogin(db, clock, login.user.account);

    GameServer server(game, clock);
    Hosting hosting(game, server, db, dialogs, clock);
    HostRound round(game);
    round.setclipfile(QDir(config.programfolder).filePath(QStringLiteral("server.mp3")));
    // The trivia's statements run beside the players' messages.
    DbWorker worker({config.dbhost, QString::fromLatin1(community::dbuser),
                     QString::fromLatin1(community::dbpassword),
                     QString::fromLatin1(community::dbname), config.dbport});
    HostGame host({game, clock, random, db, dialogs, &worker}, round);
    host.setserver([&server] { return &server; });
    host.setaccount([&login] { return login.user.account; });
    server.setview(
        [&game, &host]() -> ServerView* { return game.isserver == 1 ? &host : nullptr; });

    // A dedicated host does not play.
    HostSettings settings = script.hostsettings(HostSettings{});
    settings.spectate = true;
    if (hosting.host(settings, login.user) != Hosting::Start::started) {
        hosting.stop(true);
        std::fprintf(stderr, "Hosting failed\n");
        return 1;
    }
    game.localanswered = 0;
    host.open();

    // SIGTERM, Ctrl+C and a closed terminal: the players are told, the game is retired.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::received, [&] {
        server.sendstop();
        hosting.stop(true);
        QCoreApplication::exit(0);
    });

    // The players it waits for, then the game; at the end the results once every player
    // has been handed them (a player that takes no more data holds them no longer than
    // the game waits for a clip).
    const int startwhen = script.startwhen >= 0 ? script.startwhen : 1;
    bool over = false;
    QElapsedTimer overfor;
    QObject::connect(&host, &HostGame::gameover, [&] {
        over = true;
        overfor.start();
    });
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!host.started() && game.clientcount >= startwhen) {
            host.start();
            return;
        }
        if (!over || !script.quitafterresults ||
            (server.unsent() && !overfor.hasExpired(ServerSettings{}.sendboundms)))
            return;
        watch.stop();
        for (const Player& p : game.players)
            if (!p.name.isEmpty())
                std::fprintf(stdout, "%s\t%d\n", oneline(p.name).toUtf8().constData(),
                             p.totalscore);
        std::fflush(stdout);
        hosting.stop(true);
        QCoreApplication::exit(0);
    });
    watch.start();
    std::fprintf(stderr, "Hosting a %s game on port %d\n", qPrintable(settings.kind), script.port);
    return application.exec();
}
