#include "app/app.h"
#include "app/automation.h"
#include "platform/logging.h"
#include "platform/signalwatcher.h"
#include "ui/lobby/frmmulti.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    quietmedialogs();
    // GStreamer plays without a sound device; the other backend does not.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");

    // The options are read before the application object: --help, --version and a bad
    // option need no display. Exit codes: 0 done, 1 a failure, 2 a bad option or value.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    AppConfig config;
    const QString error =
        AppConfig::parse(arguments, QProcessEnvironment::systemEnvironment(), config);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "klinkor: %s (see klinkor --help)\n", qPrintable(error));
        return 2;
    }
    if (config.request == AppConfig::Request::help) {
        std::fputs(qPrintable(AppConfig::usage()), stdout);
        return 0;
    }
    if (config.request == AppConfig::Request::version) {
        std::printf("Klinkor %s\n", frmmulti::programversion);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klinkor"));
    // The menu entry's name and icon: a Wayland compositor finds the icon through it.
    QApplication::setDesktopFileName(QStringLiteral("klinkor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("klinkor")));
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
    // --grab FILE saves a picture of the lobby once it has settled (for the README).
    if (const QString grabfile = config.grabfile; !grabfile.isEmpty())
        QTimer::singleShot(1500, [&app, grabfile] {
            if (app.lobby())
                app.lobby()->grab().save(grabfile);
        });
    Automation automation(app, config.script);
    app.setloadedhandler([&] {
        if (!ending && config.script.active())
            automation.begin();
    });
    if (!app.start())
        return 1;
    if (ending)
        return app.exitcode();
    return application.exec();
}
