#pragma once

#include "app/app.h"
#include "benchsupport.h"
#include "core/framer.h"
#include "core/wire.h"
#include "enginesupport.h"

#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QPrinter>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

class QProcess;
class QProcessEnvironment;
class QTcpServer;
class QTimer;
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Records every address the program asks the shell to open; opens nothing. Without
// browser it is a machine on which no program takes the address.
class RecordingShell : public Shell {
  public:
    std::vector<QUrl> opened;
    bool browser = true;
    bool openurl(const QUrl& url) override {
        opened.push_back(url);
        return browser;
    }
};

// The printer of a test: pages go to a PDF file that the test reads back. With a reason in
// missing it behaves as a machine without a printer.
class TestPrinter : public Printer {
  public:
    QString file;
    QString missing;
    std::unique_ptr<QPrinter> open(QString& error) override {
        if (!missing.isEmpty()) {
            error = missing;
            return nullptr;
        }
        return PdfPrinter(file).open(error);
    }
    QString name() const override { return file; }
};

// Connects only to this machine; every other host is refused and recorded, so tests
// never reach out to the project's real web server.
class LoopbackWeb : public Web {
  public:
    QStringList refused;
    int connections = 0;
    bool connecttohost(QTcpSocket& socket, const QString& host, quint16 port) override;
};

// Draws a fixed sequence, over and over.
class SequenceRandom : public RandomGenerator {
  public:
    std::vector<float> values{0.5f};
    size_t next = 0;
    float rnd() override {
        const float v = values[next % values.size()];
        ++next;
        return v;
    }
};

// A copy of the program with its own temporary program folder and recording services.
struct TestApp {
    QTemporaryDir folder;
    RecordingDialogs* dialogs = nullptr;
    ManualClock* clock = nullptr;
    SequenceRandom* random = nullptr;
    RecordingShell* shell = nullptr;
    TestPrinter* printer = nullptr;
    LoopbackWeb* web = nullptr;
    std::unique_ptr<App> app;
    bool ended = false;

    // With a folder, the copy uses that program folder instead of a new one; with a web
    // host (HOST:PORT), it fetches its banners there.
    explicit TestApp(OsVersion os = OsVersion{}, const QString& programfolder = QString(),
                     const QString& webhost = QString());
    // A copy with the folders config names, as the command line chose them.
    explicit TestApp(AppConfig config, OsVersion os = OsVersion{});
    // A copy that reaches the community database at dbport of its host (a relay's).
    explicit TestApp(quint16 dbport);
    QString path(const QString& name) const {
        return QDir(app->config().programfolder).filePath(name);
    }

  private:
    void init(AppConfig config, OsVersion os, const QString& webhost, quint16 dbport = 0);
};

// The control of window named name (its member's name; of an array, name and index, as
// "naam0"), found in the window's object tree. A control that is missing, named twice or
// of another type ends the test with its name and the window's, so a renamed control
// fails plainly instead of crashing the test.
template <class T> T* control(const QObject& window, const QString& name) {
    const char* const windowname = window.metaObject()->className();
    const QList<QObject*> found = window.findChildren<QObject*>(name);
    if (found.size() != 1)
        qFatal("%s has %s control named %s", windowname, found.isEmpty() ? "no" : "more than one",
               qPrintable(name));
    T* const typed = qobject_cast<T*>(found.front());
    if (!typed)
        qFatal("The control %s of %s is a %s, not a %s", qPrintable(name), windowname,
               found.front()->metaObject()->className(), T::staticMetaObject.className());
    return typed;
}

// Makes every insert into `table` (or, with statement "UPDATE", every update of a row)
// fail with SQLSTATE 45000 for as long as it lives: the database refusing a row, as a
// full disk or a broken table would.
class RefusedInserts {
  public:
    RefusedInserts(DbConnection& admin, const QString& table,
                   const QString& statement = QStringLiteral("INSERT"))
        : admin_(admin) {
        admin_.execute(QStringLiteral("DROP TRIGGER IF EXISTS klinkortest_refuse"));
        admin_.execute(QStringLiteral("CREATE TRIGGER klinkortest_refuse BEFORE ") + statement +
                       QStringLiteral(" ON ") + table +
                       QStringLiteral(" FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                      "'refused by the test'"));
        ok = admin_.error().number == 0;
        if (!ok)
            qWarning("%s", qPrintable(admin_.error().description));
    }
    ~RefusedInserts() {
        admin_.execute(QStringLiteral("DROP TRIGGER IF EXISTS klinkortest_refuse"));
    }
    bool ok = false;

  private:
    DbConnection& admin_;
};

// A joystick that SDL makes up: no device needed.
class VirtualJoystick {
  public:
    VirtualJoystick();
    ~VirtualJoystick();
    void set(int button, bool down);

    struct _SDL_Joystick* stick = nullptr;
    int id = -1;
};

// A started copy with the answer keys a, s, d and f stored and the user `name` (password
// "pw") logged in through the login tab; the boxes of the start and the login are cleared.
// Whether the login worked is for the caller to check (lobby()->loggedinuser).
std::unique_ptr<TestApp> loggedinapp(const QString& name = QStringLiteral("ann"),
                                     quint16 dbport = 0);
// Joins the game on 127.0.0.1:port as a player does: the address and port typed into the
// "Join game" tab, then Connect. The game window, or null.
Form1* joinbylobby(TestApp& t, quint16 port);
// Starts app and waits until its lobby has loaded; false when it could not start.
bool startlobby(App& app);
// Presses "Host game" and waits until the hosting has ended; whether the server listens
// (nothing when it has not ended).
std::optional<bool> clickhost(frmmulti& lobby);
// Does what fills grids of the lobby (the server list, the record tables) and waits until
// that many fills have ended; false when they did not in time.
bool fillsgrids(frmmulti& lobby, int grids, const std::function<void()>& action);

// Runs a function once, at the first paint of the lobby window of any copy in this
// process: what had happened by the time the player first saw the lobby.
class LobbyFirstPaint : public QObject {
  public:
    explicit LobbyFirstPaint(std::function<void()> painted);
    ~LobbyFirstPaint() override;
    bool seen = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> painted_;
};

// A relay on loopback between players and a host: a connection made to port() is passed
// on to the host, both ways. holdnew keeps new connections waiting, unlinked, until
// release(); cut() breaks every link. The host's bytes go to each player as they come, or
// with rate > 0 that many per 10 ms, and pausehost holds them; the host is read no faster
// than that, 64 KB ahead at most, so what the player does not get backs up at the host.
class LoopbackRelay : public QObject {
  public:
    bool holdnew = false;
    bool pausehost = false;
    qint64 rate = 0;
    qint64 forwarded = 0; // host to players

    LoopbackRelay();
    ~LoopbackRelay() override;
    bool listen(quint16 hostport);
    quint16 port() const;
    void cut();
    void release();
    // Connections waiting for release().
    int held() const { return static_cast<int>(held_.size()); }
    // Bytes of the host that have not reached their player yet.
    qint64 waiting() const;

  private:
    struct Link;
    void link(QTcpSocket* player);
    void pass(Link& link);

    QTcpServer* listener_;
    QTimer* tick_;
    quint16 target_ = 0;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<QPointer<QTcpSocket>> held_;
};

// Copies of the real program as processes of their own, for the tests that play with them.

// The environment of a copy: no screen, "pw" as the password of its --login, and the
// logging rules given (as QT_LOGGING_RULES).
QProcessEnvironment copyenvironment(const QString& loggingrules = {});

// Starts the program at path with arguments, on the test database; whether it started is
// for the caller to wait for (waitForStarted).
std::unique_ptr<QProcess> startcopy(const QString& path, const QStringList& arguments,
                                    const QProcessEnvironment& env);

// Waits up to ms for a copy to end; empty when it ended well (normally, with status 0),
// else what went wrong, with the last it logged.
QByteArray endedbadly(QProcess& p, int ms);
