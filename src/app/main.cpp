#include "app/app.h"
#include "lobby/frmmulti.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klinkor"));
    // The program ends through its own Exit buttons only.
    QApplication::setQuitOnLastWindowClosed(false);

    AppConfig config;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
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
    if (!app.start())
        return 1;
    return application.exec();
}
