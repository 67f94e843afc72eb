#include "app.h"

#include "input/inifile.h"
#include "lobby/frmmulti.h"

#include <QDir>

App::App(AppConfig config, Services services)
    : config_(std::move(config)), dialogs_(std::move(services.dialogs)),
      clock_(std::move(services.clock)), random_(std::move(services.random)), os_(services.os) {
    if (!dialogs_)
        dialogs_ = std::make_unique<WidgetDialogs>(QStringLiteral("Klinkor"));
    if (!clock_)
        clock_ = std::make_unique<SystemClock>();
    if (!random_)
        random_ = std::make_unique<SystemRandom>();
}

App::~App() = default;

bool App::start() {
    if (!QDir().mkpath(config_.programfolder)) {
        dialogs_->message(QStringLiteral("Cannot create the program folder ") +
                              config_.programfolder,
                          QString(), Dialogs::Icon::critical);
        return false;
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
