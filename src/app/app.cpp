#include "app.h"

#include "extras/startuphelpers.h"
#include "game/form1.h"
#include "input/inifile.h"
#include "lobby/frmmulti.h"

#include <QDir>
#include <QFile>

App::App(AppConfig config, Services services)
    : config_(std::move(config)), dialogs_(std::move(services.dialogs)),
      clock_(std::move(services.clock)), random_(std::move(services.random)), os_(services.os) {
    if (!dialogs_)
        dialogs_ = std::make_unique<WidgetDialogs>(QStringLiteral("Klinkor"));
    if (!clock_)
        clock_ = std::make_unique<SystemClock>();
    if (!random_)
        random_ = std::make_unique<SystemRandom>();
    joystick_ = std::move(services.joystick);
    if (!joystick_)
        joystick_ = std::make_unique<SdlJoystick>();
}

App::~App() {
    // The game window refers to the lobby: it goes first.
    gamewindow_.reset();
    lobby_.reset();
}

Form1& App::opengamewindow() {
    if (!gamewindow_) {
        gamewindow_ = std::make_unique<Form1>(*this);
        gamewindow_->Form_Load();
    }
    return *gamewindow_;
}

void App::closegamewindow() {
    if (gamewindow_)
        closewindow(gamewindow_.get());
    gamewindow_.reset();
}

bool App::start() {
    if (!QDir().mkpath(config_.programfolder)) {
        dialogs_->message(QStringLiteral("Cannot create the program folder ") +
                              config_.programfolder,
                          QString(), Dialogs::Icon::critical);
        return false;
    }
    // The sound effects live in the program folder, where a player may replace them.
    for (const char* effect : {"answers.wav", "start.wav"}) {
        const QString target = programfile(QString::fromLatin1(effect));
        if (!QFile::exists(target) &&
            QFile::copy(QStringLiteral(":/assets/") + QLatin1String(effect), target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther);
    }
    lobby_ = std::make_unique<frmmulti>(*this);
    if (auto* widgetdialogs = dynamic_cast<WidgetDialogs*>(dialogs_.get()))
        widgetdialogs->setparent(lobby_.get());
    lobby_->show();
    lobby_->Form_Load();
    return true;
}

QString App::settingsfile() const {
    return settingspath(config_.programfolder);
}

QString App::programfile(const QString& name) const {
    return QDir(config_.programfolder).filePath(name);
}

void App::endprogram() {
    if (endhandler_)
        endhandler_();
}
