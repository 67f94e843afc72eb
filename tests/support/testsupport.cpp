#include "testsupport.h"

#include "ui/lobby/frmmulti.h"

#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtTest>
#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Settings come from no arguments and the system environment; an empty programfolder falls back to
// the folder member's path.
TestApp::TestApp(OsVersion os, const QString& programfolder, const QString& webhost) {
    AppConfig config;
    AppConfig::parse({}, QProcessEnvironment::systemEnvironment(), config);
    config.setfolder(programfolder.isEmpty() ? folder.path() : programfolder);
    init(std::move(config), os, webhost);
}

TestApp::TestApp(AppConfig config, OsVersion os) {
    init(std::move(config), os, QString());
}

TestApp::TestApp(quint16 dbport) {
    AppConfig config;
    AppConfig::parse({}, QProcessEnvironment::systemEnvironment(), config);
    config.setfolder(folder.path());
    init(std::move(config), OsVersion{}, QString(), dbport);
}

// Database, web and mail settings are overwritten here whatever parse read, so every test app
// talks to the test database and to the fixed web host unless webhost is given.
void TestApp::init(AppConfig config, OsVersion os, const QString& webhost, quint16 dbport) {
    config.dbhost = TestDatabase::host();
    config.dbport = dbport ? dbport : TestDatabase::port();
    config.webhost = QStringLiteral("www.klinkor.test");
    config.webport = 80;
    if (!webhost.isEmpty())
        config.setwebhost(webhost);
    config.mailaddress = QStringLiteral("help@klinkor.test");
    App::Services services;
    auto d = std::make_unique<RecordingDialogs>();
    auto c = std::make_unique<ManualClock>();
    auto r = std::make_unique<SequenceRandom>();
    auto s = std::make_unique<RecordingShell>();
    auto p = std::make_unique<TestPrinter>();
    p->file = QDir(config.programfolder).filePath(QStringLiteral("printed.pdf"));
    auto w = std::make_unique<LoopbackWeb>();
    // The raw pointers are taken before each std::move, since a moved-from unique_ptr is null; App
    // then owns the services while the test keeps pointers to inspect them.
    printer = p.get();
    web = w.get();
    services.printer = std::move(p);
    services.web = std::move(w);
    dialogs = d.get();
    clock = c.get();
    random = r.get();
    shell = s.get();
    services.dialogs = std::move(d);
    services.clock = std::move(c);
    services.random = std::move(r);
    services.shell = std::move(s);
    services.os = os;
    app = std::make_unique<App>(config, std::move(services));
    app->setendhandler([this] { ended = true; });
}

bool LoopbackWeb::connecttohost(QTcpSocket& socket, const QString& host, quint16 port) {
    const QHostAddress address(host);
    if (port == 0 ||
        (address.isNull() ? host != QLatin1String("localhost") : !address.isLoopback())) {
        refused << host;
        return false;
    }
    ++connections;
    socket.connectToHost(host, port);
    return true;
}

VirtualJoystick::VirtualJoystick() {
    // A virtual game controller with 2 axes, 16 buttons and no hats; a negative index means it
    // could not be attached, and id keeps that index for detaching.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 16, 0);
    stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    id = index;
}

VirtualJoystick::~VirtualJoystick() {
    if (stick)
        SDL_JoystickClose(stick);
    if (id >= 0)
        SDL_JoystickDetachVirtual(id);
}

void VirtualJoystick::set(int button, bool down) {
    SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0);
}

// Keyboard controls are written before the lobby starts; if the lobby does not load, the app is
// returned without a login.
std::unique_ptr<TestApp> loggedinapp(const QString& name, quint16 dbport) {
    auto t = dbport ? std::make_unique<TestApp>(dbport) : std::make_unique<TestApp>();
    writefile(t->path("settings.ini"), "[controls]\r\ndevice=keyboard\r\nbutton1=a\r\n"
                                       "button2=s\r\nbutton3=d\r\nbutton4=f\r\n");
    if (!startlobby(*t->app))
        return t;
    frmmulti* lobby = t->app->lobby();
    control<QLineEdit>(*lobby, "txtusrlogin")->setText(name);
    control<QLineEdit>(*lobby, "txtusrpassword")->setText(QStringLiteral("pw"));
    lobby->Command5_Click();
    if (lobby->loggedinuser.isEmpty())
        qWarning("login as %s failed: %s", qPrintable(name),
                 qPrintable(t->dialogs->texts().join(QLatin1Char('\n'))));
    // Cleared so a test's later checks see only dialogs of its own steps, not the login's.
    t->dialogs->clear();
    // The lobby's first poll runs beside the window: it has ended when the copy is handed
    // over.
    if (!QTest::qWaitFor([lobby] { return !lobby->polling(); }, 10000))
        qWarning("the first poll of %s did not end", qPrintable(name));
    return t;
}

LobbyFirstPaint::LobbyFirstPaint(std::function<void()> painted) : painted_(std::move(painted)) {
    qApp->installEventFilter(this);
}

LobbyFirstPaint::~LobbyFirstPaint() {
    qApp->removeEventFilter(this);
}

// Fires the callback once, on the first paint of any lobby window, and returns false so the paint
// still happens.
bool LobbyFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (!seen && event->type() == QEvent::Paint && qobject_cast<frmmulti*>(watched)) {
        seen = true;
        painted_();
    }
    return false;
}

bool startlobby(App& app) {
    return app.start() && QTest::qWaitFor([&] { return app.loaded(); }, 10000);
}

// The spy exists before the click so a signal sent during the click itself is caught; waiting only
// when it is still empty avoids missing that one.
std::optional<bool> clickhost(frmmulti& lobby) {
    QSignalSpy ended(&lobby, &frmmulti::hostended);
    lobby.cmdHost_Click();
    if (ended.isEmpty() && !ended.wait(30000))
        return std::nullopt;
    return ended.at(0).at(0).toBool();
}

// Same order: the spy first, then the action, then up to 30 s until at least grids fills were
// seen.
bool fillsgrids(frmmulti& lobby, int grids, const std::function<void()>& action) {
    QSignalSpy filled(&lobby, &frmmulti::gridfilled);
    action();
    return QTest::qWaitFor([&filled, grids] { return filled.count() >= grids; }, 30000);
}

Form1* joinbylobby(TestApp& t, quint16 port) {
    frmmulti* lobby = t.app->lobby();
    control<QLineEdit>(*lobby, "txthostnaam")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(*lobby, "txthostport")->setText(QString::number(port));
    lobby->Command1_Click();
    return t.app->gamewindow();
}

// QPointer lets a socket deleted elsewhere read as null instead of dangling.
struct LoopbackRelay::Link {
    QPointer<QTcpSocket> player, host;
    QByteArray early; // of the player, before the host answered
};

// Each new player is either queued while holdnew is set or linked to the host at once; the tick
// moves host bytes to players for every link.
LoopbackRelay::LoopbackRelay() : listener_(new QTcpServer(this)), tick_(new QTimer(this)) {
    QObject::connect(listener_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* player = listener_->nextPendingConnection()) {
            player->setParent(this);
            if (holdnew)
                held_.emplace_back(player);
            else
                link(player);
        }
    });
    tick_->setInterval(10);
    QObject::connect(tick_, &QTimer::timeout, this, [this] {
        for (const auto& l : links_)
            pass(*l);
    });
}

LoopbackRelay::~LoopbackRelay() = default;

// The relay listens on any free loopback port; target_ must be set before connections arrive,
// since link reads it.
bool LoopbackRelay::listen(quint16 hostport) {
    target_ = hostport;
    tick_->start();
    return listener_->listen(QHostAddress::LocalHost);
}

quint16 LoopbackRelay::port() const {
    return listener_->serverPort();
}

void LoopbackRelay::cut() {
    for (const auto& l : links_) {
        // Their handlers refer to the link, which goes now.
        for (QTcpSocket* socket : {l->player.data(), l->host.data()}) {
            if (!socket)
                continue;
            // Dropping every connection first keeps the lambdas that capture the link, and the
            // abort of one side on the other's disconnect, from running once links_ is cleared.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        }
    }
    links_.clear();
}

void LoopbackRelay::release() {
    holdnew = false;
    // held_ is emptied before linking; players deleted while held are skipped.
    for (const QPointer<QTcpSocket>& player : std::exchange(held_, {}))
        if (player)
            link(player);
}

// Bytes the host has sent that are still waiting to be passed on to a player.
qint64 LoopbackRelay::waiting() const {
    qint64 bytes = 0;
    for (const auto& l : links_)
        if (l->host)
            bytes += l->host->bytesAvailable();
    return bytes;
}

void LoopbackRelay::link(QTcpSocket* player) {
    auto& l = *links_.emplace_back(std::make_unique<Link>());
    l.player = player;
    l.host = new QTcpSocket(this);
    // A bounded read buffer makes the kernel hold back the host while the tick passes bytes
    // slowly.
    l.host->setReadBufferSize(64 * 1024);
    QTcpSocket* host = l.host;
    Link* at = &l;
    // The player's bytes gather in early until the host socket is connected, then go in one write;
    // the connected handler flushes what came before.
    QObject::connect(player, &QTcpSocket::readyRead, host, [player, host, at] {
        at->early += player->readAll();
        if (host->state() == QAbstractSocket::ConnectedState)
            host->write(std::exchange(at->early, QByteArray()));
    });
    QObject::connect(host, &QTcpSocket::connected, player,
                     [host, at] { host->write(std::exchange(at->early, QByteArray())); });
    // Without a rate the host's bytes pass at once; with one, only the tick passes them, rate
    // bytes per 10 ms, so rate 1000 gives about 100 KB/s.
    QObject::connect(host, &QTcpSocket::readyRead, player, [this, at] {
        if (rate <= 0)
            pass(*at);
    });
    // Either side ending aborts the other, so a player never talks to half a link.
    QObject::connect(player, &QTcpSocket::disconnected, host, &QTcpSocket::abort);
    QObject::connect(host, &QTcpSocket::disconnected, player, &QTcpSocket::abort);
    host->connectToHost(QHostAddress::LocalHost, target_);
}

void LoopbackRelay::pass(Link& l) {
    // Nothing moves while the host is paused, or when either socket is gone or the player is not
    // connected, so the bytes stay in the host socket.
    if (pausehost || !l.host || !l.player || l.player->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = rate > 0 ? l.host->read(rate) : l.host->readAll();
    l.player->write(bytes);
    forwarded += bytes.size();
}

// The offscreen platform lets copies run without a display; logging rules are set only when given.
QProcessEnvironment copyenvironment(const QString& loggingrules) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KLINKOR_PASSWORD"), QStringLiteral("pw"));
    if (!loggingrules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingrules);
    return env;
}

std::unique_ptr<QProcess> startcopy(const QString& path, const QStringList& arguments,
                                    const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    // The test database's host and port are appended after the caller's arguments.
    p->start(path, arguments + QStringList{QStringLiteral("--dbhost"), TestDatabase::host(),
                                           QStringLiteral("--dbport"),
                                           QString::number(TestDatabase::port())});
    return p;
}

// Empty when the copy ended normally with status 0; otherwise the first reason that applies, in
// the order not ended, not started, crashed, nonzero status, then its arguments and the last 3000
// bytes of its error output.
QByteArray endedbadly(QProcess& p, int ms) {
    QByteArray why;
    // Waiting for one that has ended already would give false.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms))
        why = "a copy did not end: ";
    else if (p.error() == QProcess::FailedToStart)
        why = "a copy did not start: ";
    else if (p.exitStatus() != QProcess::NormalExit)
        why = "a copy crashed: ";
    else if (p.exitCode() != 0)
        why = "a copy ended with status " + QByteArray::number(p.exitCode()) + ": ";
    else
        return {};
    return why + p.arguments().join(' ').toUtf8() + "\n" + p.readAllStandardError().right(3000);
}
