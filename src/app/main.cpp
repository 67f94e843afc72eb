#include "app/app.h"
#include "lobby/frmmulti.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    // GStreamer plays without a sound device; the other backend does not.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klinkor"));
    // The program ends through its own Exit buttons only.
    QApplication::setQuitOnLastWindowClosed(false);

    AppConfig config;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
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
    const QString error =
        AppConfig::parse(arguments, QProcessEnvironment::systemEnvironment(), config);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(AppConfig::usage()));
        return 2;
    }

    App app(config, App::Services{});
    app.setendhandler([] { QApplication::exit(0); });
    if (!grabfile.isEmpty())
        QTimer::singleShot(1500, [&app, grabfile] {
            if (app.lobby())
                app.lobby()->grab().save(grabfile);
        });
    if (!app.start())
        return 1;
    return application.exec();
}
