#include "app.h"

#include "core/inifile.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hosting.h"
#include "extras/startuphelpers.h"
#include "game/form1.h"
#include "game/form7.h"
#include "input/form6.h"
#include "lobby/countries.h"
#include "lobby/frmmulti.h"
#include "platform/desktop/widgetdialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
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
    if (!printer_ && !config_.printtopdf.isEmpty())
        printer_ = std::make_unique<PdfPrinter>(config_.printtopdf);
    if (!printer_)
        printer_ = std::make_unique<SystemPrinter>();
    web_ = std::move(services.web);
    if (!web_)
        web_ = std::make_unique<NetworkWeb>();
    server_ = std::make_unique<GameServer>(game_, *clock_);
    hosting_ = std::make_unique<Hosting>(game_, *server_, db_, *dialogs_, *clock_);
    client_ =
        std::make_unique<GameClient>(game_, *clock_, ClientSettings{config_.programfolder, {}, 0});
    // Whatever the server or the client has to show goes to the game window open at that
    // moment; the host's game in it is what the server reports to.
    server_->setview([this]() -> ServerView* {
        Form1* window = gamewindow_.data();
        return window && game_.isserver == 1 ? &window->hostgame() : nullptr;
    });
    client_->setview([this]() -> ClientView* { return gamewindow_.data(); });
    QObject::connect(hosting_.get(), &Hosting::accepted, hosting_.get(), [this] {
        if (Form1* window = gamewindow_.data())
            window->txtaantalclients->setText(QString::number(game_.clientcount));
    });
}

App::~App() {
    // The game windows refer to the lobby: they go first.
    delete gamewindow_.data();
    for (const QPointer<QWidget>& window : std::as_const(closedwindows_))
        delete window.data();
    delete resultswindow_.data();
    keywindow_.reset();
    lobby_.reset();
}

QPixmap App::flag(int position) {
    if (flags_.isEmpty())
        flags_ = flagimagelist(config_.flagfolder);
    return flags_.value(position, flags_.value(countrycount));
}

Form1* App::gamewindow() {
    return gamewindow_.data();
}

const QWidget* App::gamewidget() {
    return gamewindow_.data();
}

const QWidget* App::lobbywidget() {
    return lobby_.get();
}

Form1& App::opengamewindow() {
    if (!gamewindow_) {
        gamewindow_ = new Form1(*this);
        QObject::connect(
            gamewindow_, &Form1::finalresults, gamewindow_,
            [this](const FinalResults& results) { resultswindow().showresults(results); });
        if (frmmulti* lobby = lobby_.get()) {
            QObject::connect(gamewindow_, &Form1::hostexited, lobby, &frmmulti::hostleftgame);
            QObject::connect(gamewindow_, &Form1::playerexited, lobby, &frmmulti::playerleftgame);
        }
        gamewindow_->Form_Load();
    }
    return *gamewindow_;
}

void App::newhostwindow() {
    closegamewindow();
    opengamewindow().show();
}

void App::newplayerwindow() {
    closegamewindow();
    opengamewindow().openwaitingwindow();
}

void App::closegamewindow() {
    Form1* window = gamewindow_.data();
    if (!window)
        return;
    gamewindow_.clear();
    window->stopgame();
    closewindow(window);
    closedwindows_.removeAll(nullptr);
    closedwindows_.append(window);
    window->deleteLater();
}

Form7& App::resultswindow() {
    if (!resultswindow_) {
        resultswindow_ = new Form7(*this);
        QObject::connect(resultswindow_, &Form7::closed, resultswindow_, [this] {
            if (Form1* window = gamewindow_.data())
                window->showidle();
        });
    }
    return *resultswindow_;
}

Form7* App::results() {
    return resultswindow_.data();
}

void App::openkeywindow(bool keyboard, int joystick) {
    if (!keywindow_) {
        keywindow_ = std::make_unique<Form6>(*this);
        if (frmmulti* lobby = lobby_.get())
            QObject::connect(keywindow_.get(), &Form6::keyschosen, lobby, &frmmulti::showkeys);
    }
    keywindow_->show();
    if (keyboard)
        keywindow_->keyboards(0, 1);
    else
        keywindow_->controlers(0, static_cast<std::int16_t>(joystick));
}

void App::closekeywindow() {
    if (keywindow_)
        closewindow(keywindow_.get());
}

void App::keyboardchosen() {
    if (keywindow_)
        keywindow_->aantalkeyboard = 1;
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
        if (!problem.isEmpty())
            qCWarning(klinkorsettings, "%s", qPrintable(problem));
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
    // Before the first show: new window flags would hide the window again.
    RemoveCloseMenuItem(lobby_.get());
    lobby_->show();
    lobby_->Form_Load();
    return true;
}

QString App::programfile(const QString& name) const {
    return QDir(config_.programfolder).filePath(name);
}

void App::endprogram() {
    if (endhandler_)
        endhandler_();
}

void App::terminate() {
    if (lobby_)
        lobby_->Command10_Click();
    else
        endprogram();
}
