/*
 * Builds one copy of the program from its configuration and the services a caller passes in,
 * putting a desktop or system default in place of each service left null. It then makes the game
 * server, hosting, phone server, client and joining objects, all sharing the same game state and
 * clock. start() makes sure the program folder exists, moves a settings file left there, opens the
 * lobby, copies the default sound effects and then loads the lobby. Flag pictures are read lazily
 * on the first flag() call, and endprogram() hands the end of the run to whatever handler main
 * set.
 */
#include "app.h"

#include "core/inifile.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hosting.h"
#include "engine/joining.h"
#include "engine/phones/phoneserver.h"
#include "platform/desktop/widgetdialogs.h"
#include "ui/lobby/countries.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(klinkorsettings, "klinkor.settings", QtWarningMsg)

App::App(AppConfig config, Services services)
    : config_(std::move(config)), settingsfile_(config_.settingsfile()),
      dialogs_(std::move(services.dialogs)), clock_(std::move(services.clock)),
      random_(std::move(services.random)), os_(services.os) {
    if (!dialogs_)
        dialogs_ = std::make_unique<WidgetDialogs>(QStringLiteral("Klinkor"));
    if (!clock_)
        clock_ = std::make_unique<SystemClock>();
    if (!random_)
        random_ = std::make_unique<SystemRandom>();
    joystick_ = std::move(services.joystick);
    if (!joystick_)
        joystick_ = std::make_unique<SdlJoystick>();
    shell_ = std::move(services.shell);
    if (!shell_)
        shell_ = std::make_unique<DesktopShell>();
    pinger_ = std::move(services.pinger);
    if (!pinger_)
        pinger_ = std::make_unique<IcmpPinger>();
    printer_ = std::move(services.printer);
    // A print-to-pdf file in the configuration only matters when the caller passed no printer;
    // without either, the system printer is used.
    if (!printer_ && !config_.printtopdf.isEmpty())
        printer_ = std::make_unique<PdfPrinter>(config_.printtopdf);
    if (!printer_)
        printer_ = std::make_unique<SystemPrinter>();
    web_ = std::move(services.web);
    if (!web_)
        web_ = std::make_unique<NetworkWeb>();
    dbworker_ = std::make_unique<DbWorker>(
        DbWorker::Parameters{config_.dbhost, QString::fromLatin1(community::dbuser),
                             QString::fromLatin1(community::dbpassword),
                             QString::fromLatin1(community::dbname), config_.dbport});
    // These constructors take references to game_ and to the services filled in above, so they
    // must run after every null service has been replaced.
    server_ = std::make_unique<GameServer>(game_, *clock_);
    hosting_ = std::make_unique<Hosting>(game_, *server_, db_, *dialogs_, *clock_);
    // dbworker_ is declared before hosting_, so it is destroyed after hosting_ and this pointer
    // stays valid for hosting's whole life.
    hosting_->setworker(dbworker_.get());
    phones_ = std::make_unique<PhoneServer>(game_, *clock_);
    client_ =
        std::make_unique<GameClient>(game_, *clock_, ClientSettings{config_.programfolder, {}, 0});
    joining_ = std::make_unique<Joining>(game_, *client_, db_, *dialogs_);
    connectgame();
}

QPixmap App::flag(int position) {
    // A player on a phone registers with a country of its own, which has no flag.
    if (position == PhoneServer::phonecountry)
        return phonemark();
    // An empty list is read again on the next call, so a flag folder that yields nothing is
    // retried each time.
    if (flags_.isEmpty())
        flags_ = flagimagelist(config_.flagfolder);
    // A position outside the list, such as 300, gets the picture at index countrycount; if that is
    // missing too, value() returns a null QPixmap.
    return flags_.value(position, flags_.value(countrycount));
}

bool App::start() {
    if (!QDir().mkpath(config_.programfolder)) {
        dialogs_->message(QStringLiteral("Cannot create the program folder ") +
                              config_.programfolder,
                          QString(), Dialogs::Icon::critical);
        return false;
    }
    // Older versions kept settings.ini in the program folder; without a folder named, it
    // moves once to the settings folder. If it cannot, this run uses it where it is.
    if (const QString older = settingspath(config_.programfolder); settingsfile_ != older) {
        QString problem;
        settingsfile_ = movesettings(older, settingsfile_, problem);
        // A failed move is only logged; start goes on and still returns true.
        if (!problem.isEmpty())
            qCWarning(klinkorsettings, "%s", qPrintable(problem));
    }
    // The player sees the lobby before anything of the start that can wait.
    openlobby();
    // The sound effects live in the program folder, where a player may replace them.
    for (const char* effect : {"answers.wav", "start.wav"}) {
        const QString target = programfile(QString::fromLatin1(effect));
        // An existing file is never overwritten, so a replaced effect survives restarts. A copy
        // from Qt's resources keeps their read-only permission, so the owner is given write access
        // here.
        if (!QFile::exists(target) &&
            QFile::copy(QStringLiteral(":/assets/") + QLatin1String(effect), target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther);
    }
    loadlobby();
    return true;
}

QString App::programfile(const QString& name) const {
    // A relative name is joined onto the program folder; QDir::filePath returns an absolute name
    // unchanged.
    return QDir(config_.programfolder).filePath(name);
}

void App::endprogram() {
    // Without a handler, as when no event loop was connected, ending does nothing.
    if (endhandler_)
        endhandler_();
}
