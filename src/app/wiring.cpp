// The windows of the App: made, connected to one another and to the game, and deleted
// here, the one place that knows them all. The windows include app.h, so app.cpp knows
// none of them.
#include "app.h"

#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hosting.h"
#include "engine/joining.h"
#include "engine/phones/phoneserver.h"
#include "platform/desktop/widgetdialogs.h"
#include "ui/extras/startuphelpers.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/input/form6.h"
#include "ui/lobby/frmmulti.h"

#include <QEvent>
#include <QTimer>

namespace {

// A window that has not painted by then is not waited for any longer.
constexpr int firstpaintwaitms = 1000;

// Ends itself at the first paint of the window it watches, or when the wait is over.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* window) {
        window->installEventFilter(this);
        QTimer::singleShot(firstpaintwaitms, this, &QObject::deleteLater);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            deleteLater();
        return false;
    }
};

// The lobby's load, once the player sees the window: the first run's boxes among it.
coro::Job loadwhenpainted(frmmulti& lobby, std::function<void()> load) {
    if (lobby.isVisible())
        co_await coro::signalled(new PaintWatch(&lobby), &QObject::destroyed);
    load();
}

} // namespace

void App::connectgame() {
    // Whatever the server or the client has to show goes to the game window open at that
    // moment; the host's game in it is what the server reports to.
    server_->setview([this]() -> ServerView* {
        Form1* window = gamewindow_.data();
        return window && game_.isserver == 1 ? &window->hostgame() : nullptr;
    });
    client_->setview([this]() -> ClientView* { return gamewindow_.data(); });
    QObject::connect(hosting_.get(), &Hosting::accepted, hosting_.get(), [this] {
        if (Form1* window = gamewindow_.data())
            window->showclientcount(game_.clientcount);
    });
    // Every joined game starts in a fresh game window, which waits for the first question.
    QObject::connect(joining_.get(), &Joining::connecting, joining_.get(),
                     [this] { newplayerwindow(); });
    QObject::connect(joining_.get(), &Joining::notconnected, joining_.get(),
                     [this] { closegamewindow(); });
}

App::~App() {
    // The game windows go before the lobby, and every window before the game it shows.
    delete gamewindow_.data();
    for (const QPointer<QWidget>& window : std::as_const(closedwindows_))
        delete window.data();
    delete resultswindow_.data();
    delete keywindow_.data();
    delete lobby_.data();
}

void App::openlobby() {
    lobby_ = new frmmulti(*this);
    if (auto* widgetdialogs = dynamic_cast<WidgetDialogs*>(dialogs_.get()))
        widgetdialogs->setparent(lobby_.data());
    // Before the first show: new window flags would hide the window again.
    RemoveCloseMenuItem(lobby_.data());
    lobby_->show();
}

void App::loadlobby() {
    if (!lobby_)
        return;
    // The player sees the window before the rest of its loading, a first run's boxes
    // among it; a lobby closed meanwhile is not loaded.
    loadwhenpainted(*lobby_, [this] {
        lobby_->Form_Load();
        loaded_ = true;
        if (loadedhandler_)
            loadedhandler_();
    });
}

frmmulti* App::lobby() {
    return lobby_.data();
}

void App::login(const QString& user, const QString& password) {
    if (lobby_)
        lobby_->login(user, password);
}

HostSettings App::hostform() {
    return lobby_ ? lobby_->hostform() : HostSettings{};
}

coro::Task<bool> App::host(HostSettings settings) {
    // Hosting waits with events running: a lobby closed meanwhile ends it there.
    if (!lobby_)
        co_return false;
    co_return co_await lobby_->host(std::move(settings));
}

Form6* App::keywindow() {
    return keywindow_.data();
}

Form1* App::gamewindow() {
    return gamewindow_.data();
}

const QWidget* App::gamewidget() {
    return gamewindow_.data();
}

const QWidget* App::lobbywidget() {
    return lobby_.data();
}

Form1& App::opengamewindow() {
    if (!gamewindow_) {
        gamewindow_ = new Form1(*this);
        QObject::connect(gamewindow_, &Form1::finalresults, gamewindow_,
                         [this](const FinalResults& results) {
                             resultswindow().showresults(results);
                             if (resultshandler_)
                                 resultshandler_(results);
                         });
        if (frmmulti* lobby = lobby_.data()) {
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

void App::servephones(bool on) {
    if (!on) {
        phones_->close();
        if (Form1* window = gamewindow())
            window->showphones(QString());
        return;
    }
    // Phones join on the next port, or on any free one after the last.
    const quint16 gameport = server_->port();
    if (!phones_->listen(static_cast<quint16>(gameport + 1), gameport)) {
        dialogs_->message(QStringLiteral("Phones cannot join: ") + phones_->error(), QString(),
                          Dialogs::Icon::warning);
        return;
    }
    if (Form1* window = gamewindow()) {
        window->systemline(QStringLiteral("phones join at ") + phones_->address());
        window->showphones(phones_->address());
    }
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
        keywindow_ = new Form6(*this);
        if (frmmulti* lobby = lobby_.data())
            QObject::connect(keywindow_.data(), &Form6::keyschosen, lobby, &frmmulti::showkeys);
    }
    keywindow_->show();
    if (keyboard)
        keywindow_->keyboards(0, 1);
    else
        keywindow_->controlers(0, static_cast<std::int16_t>(joystick));
}

void App::closekeywindow() {
    if (keywindow_)
        closewindow(keywindow_.data());
}

void App::keyboardchosen() {
    if (keywindow_)
        keywindow_->aantalkeyboard = 1;
}

void App::terminate() {
    if (lobby_)
        lobby_->Command10_Click();
    else
        endprogram();
}
