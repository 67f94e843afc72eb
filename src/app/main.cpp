#include "app/app.h"
#include "app/automation.h"
#include "lobby/frmmulti.h"
#include "platform/logging.h"
#include "platform/signalwatcher.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    quietmedialogs();
    // GStreamer plays without a sound device; the other backend does not.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");

    // The options are read before the application object: --help, --version and a bad
    // option need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    arguments = AppConfig::withoutqtoptions(arguments);
    // --grab FILE saves a picture of the lobby once it has settled (for the README).
    QString grabfile;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--grab"));
        at >= 0 && at + 1 < arguments.size()) {
        grabfile = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    if (arguments.contains(QStringLiteral("--help"))) {
        std::fputs(qPrintable(AppConfig::usage()), stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("Klinkor %s\n", frmmulti::programversion);
        return 0;
    }
    AppConfig config;
    const QString error =
        AppConfig::parse(arguments, QProcessEnvironment::systemEnvironment(), config);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s (see --help)\n", qPrintable(error));
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klinkor"));
    // The program ends through its own Exit buttons only.
    QApplication::setQuitOnLastWindowClosed(false);

    App::Services services;
    // Playing by itself, nothing may wait for a click.
    if (config.script.active())
        services.dialogs = std::make_unique<ConsoleDialogs>(config.script.playlist);
    App app(config, std::move(services));
    // An end asked for while the lobby still starts up (a box open, a signal) is kept:
    // the event loop below would otherwise forget it.
    bool ending = false;
    app.setendhandler([&ending, &app] {
        ending = true;
        QApplication::exit(app.exitcode());
    });
    // SIGTERM, Ctrl+C and a closed terminal end the program as the lobby's Exit does.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::received, [&app] { app.terminate(); });
    if (!grabfile.isEmpty())
        QTimer::singleShot(1500, [&app, grabfile] {
            if (app.lobby())
                app.lobby()->grab().save(grabfile);
        });
    if (!app.start())
        return 1;
    if (ending)
        return app.exitcode();
    Automation automation(app, config.script);
    if (config.script.active())
        automation.begin();
    if (ending)
        return app.exitcode();
    return application.exec();
}
