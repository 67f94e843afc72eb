#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where this copy keeps its files and which servers it talks to. Chosen on the command
// line, else from the environment, else the defaults that ./run sets up.
struct AppConfig {
    QString programfolder;
    QString dbhost = QStringLiteral("127.0.0.1");
    int dbport = 3307;
    QString webhost = QStringLiteral("www.klinkor.net");
    QString mailaddress = QStringLiteral("info@klinkor.net");
    QString flagfolder = QStringLiteral("/usr/share/flags/countries/16x11");
    bool admin = false;

    QString vistahelpaddress() const {
        return QStringLiteral("http://") + webhost + QStringLiteral("/vista.html");
    }

    // Fills a configuration from arguments (without the program name) and environment.
    // Returns an error text for a bad argument, or an empty text.
    static QString parse(const QStringList& arguments, const QProcessEnvironment& env,
                         AppConfig& out);
    static QString usage();
};
