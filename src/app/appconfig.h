#pragma once

#include "core/hostsettings.h"

#include <QCommandLineOption>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where this copy keeps its files and which servers it talks to. Chosen on the command
// line, else from the environment, else the defaults that ./run sets up.
struct AppConfig {
    // What the command line asks for: playing, or only printing the options or the version.
    enum class Request { play, help, version };
    Request request = Request::play;

    // The game's files: clips, sound effects, the banner; settings.ini too unless
    // settingsfolder names another folder. By default $XDG_DATA_HOME/klinkor.
    QString programfolder;
    // Where settings.ini lives; empty: in the program folder. By default
    // $XDG_CONFIG_HOME/klinkor; --folder (KLINKOR_HOME) keeps it in the program folder.
    QString settingsfolder;
    QString settingsfile() const;
    // Everything in folder, settings included, as --folder DIR does.
    void setfolder(const QString& folder) {
        programfolder = folder;
        settingsfolder.clear();
    }
    QString dbhost = QStringLiteral("127.0.0.1");
    int dbport = 3307;
    QString webhost = QStringLiteral("www.klinkor.net");
    int webport = 80;
    // Banners are fetched from the web host only when one was named (--webhost,
    // KLINKOR_WEB_HOST); otherwise the house banners come from the program itself.
    bool webdownloads = false;
    // --print-to-pdf FILE: printed pages go to this PDF file instead of the printer.
    QString printtopdf;
    QString mailaddress = QStringLiteral("info@klinkor.net");
    QString flagfolder = QStringLiteral("/usr/share/flags/countries/16x11");
    bool admin = false;
    // --grab FILE (not in the help): a picture of the lobby once it has settled, for the
    // README.
    QString grabfile;

    // What the program does by itself, for a machine with no one at it, demos and tests.
    struct Script {
        QString login; // --login USER; the password comes from KLINKOR_PASSWORD
        QString password;
        QString host;       // --host music|trivia|mixed
        QString playlist;   // --playlist FILE
        int port = 6060;    // --port N
        int answertime = 0; // --answer-time S; 0: the form's default for the game
        int questions = 0;  // --questions N; 0: the form's default
        int maxplayers = 4; // --max-players N
        QString description = QStringLiteral("Klinkor server"); // --description TEXT
        bool internet = false;                                  // --internet
        QString address;        // --address A: the address published for --host
        QString serverpassword; // --server-password P: a private game
        QString musicshare;     // --music-share 1/2|1/3|2/3: a mixed game's music questions
        bool spectate = false;  // --spectate: the host does not play
        bool phones = false;    // --phones: players on a phone may join
        int startwhen = -1;     // --start-when N; -1: never by itself
        QString joinhost;       // --join HOST:PORT
        int joinport = 0;
        QString crib;     // --crib FILE: lines to type for trivia questions
        bool bot = false; // --bot SEED
        quint32 botseed = 0;
        bool quitafterresults = false; // --quit-after-results
        bool printchat = false;        // --print-chat
        int chatter = 0;               // --chatter S: a chat line every S seconds; 0: none

        // The game --host asks for: these options over base (what the options leave open,
        // such as the host form's last choices).
        HostSettings hostsettings(HostSettings base) const;

        // Any of these options: no message box may wait for a click.
        bool active() const {
            return !login.isEmpty() || !host.isEmpty() || !joinhost.isEmpty() || bot ||
                   !crib.isEmpty() || quitafterresults || startwhen >= 0;
        }
    };
    Script script;

    // The project web page: "http://" + host, with the port when it is not 80, + "/".
    QString webpage() const {
        return QStringLiteral("http://") + webhost +
               (webport == 80 ? QString() : QStringLiteral(":") + QString::number(webport)) +
               QStringLiteral("/");
    }
    QString vistahelpaddress() const { return webpage() + QStringLiteral("vista.html"); }
    // Splits HOST[:PORT] into webhost and webport and turns the downloads on; an error
    // text, or an empty text.
    QString setwebhost(const QString& value);

    // Fills a configuration from arguments (without the program name) and environment.
    // Returns an error text for a bad argument, or an empty text. --help and --version
    // only set request: the other options and the environment are then not checked.
    static QString parse(const QStringList& arguments, const QProcessEnvironment& env,
                         AppConfig& out);
    // The text --help prints; it describes every option that options() does not hide.
    static QString usage();
    // The lines of usage() on the options of a hosted game (--playlist to
    // --server-password), which the dedicated host takes too.
    static QString gameusage();
    // Every option the command line takes, one dash or two: the program's own, and hidden
    // from the help those that Qt's application object reads for itself (-platform NAME,
    // -style NAME, -reverse, ...).
    static QList<QCommandLineOption> options();

  private:
    static QString parsescript(const QString& option, const QString& value, Script& script);
};
