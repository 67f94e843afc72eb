// How late the window's thread runs while the community database is far away. The lobby
// and the game window run their database statements on that thread, so every round trip
// to the database is time in which no timer fires, no key is read and nothing is drawn.
//
// One copy of the program runs in this process, its connection to the community database
// through a relay on loopback that delays each direction (--delay MS, 100: a 200 ms round
// trip). The relay runs on a thread of its own, so it forwards while the window's thread
// waits. Meanwhile a timer of 5 ms on the window's thread records, each tick, how much
// later than due it fired. Each figure is measured twice in the same run: with the
// database straight on loopback (the floor) and through the relay.
//
// 1. The lobby, logged in and polling (the chat and the users in the lobby every 1.2 s),
//    for --seconds.
// 2. The host's game window in a trivia game, the host typing the answer to each question,
//    for --seconds.
// 3. The relay stalls (the database stops answering) while the lobby polls: how long a click
//    on the lobby's Exit takes to close the lobby, waited for at most 60 s; after that the
//    relay cuts the connection so the copy can end.
//
// Needs a community database with its schema (scripts/communitydb start) and an account with
// rights on it (KLINKOR_TEST_ADMIN_USER/PASSWORD, as for the tests): the bench writes its own
// users (ids 9101.., names latency*), replaces the trivia bank with numbered questions and
// removes its users at the end. Run it with QT_QPA_PLATFORM=offscreen.
//
// Usage: bench_lobbylatency [--delay MS] [--seconds N] [--dbhost HOST] [--dbport PORT]
#include "app/app.h"
#include "benchsupport.h"
#include "core/hostsettings.h"
#include "core/sqlquote.h"
#include "linkrelay.h"
#include "platform/dbconnection.h"
#include "ui/game/form1.h"
#include "ui/lobby/frmmulti.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

const char* const bench = "lobbylatency";
constexpr int firstid = 9101;
const QStringList users = {"latency1", "latency2", "latency3", "latency4", "latency5"};
constexpr int tickms = 5;
constexpr int triviaquestions = 200;
constexpr int exitboundms = 60000;

// The banners come from the project's web server: the bench reaches nothing but loopback.
class NoWeb : public Web {
  public:
    bool connecttohost(QTcpSocket&, const QString&, quint16) override { return false; }
};

// How much later than due a timer of tickms fires on this thread, tick after tick.
class Lateness {
  public:
    Lateness() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            late_.push_back(static_cast<double>(now - due_) / 1e6);
            arm();
        });
    }
    void start() {
        late_.clear();
        clock_.start();
        arm();
    }
    std::vector<double> stop() {
        timer_.stop();
        return late_;
    }

  private:
    void arm() {
        due_ = clock_.nsecsElapsed() + tickms * 1000000LL;
        timer_.start(tickms);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    std::vector<double> late_;
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
    double total = 0; // the lateness of every tick added up: how long the thread was held
    std::size_t ticks = 0;
};

Figures figures(std::vector<double> v) {
    Figures f;
    f.ticks = v.size();
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    const auto at = [&v](double q) {
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    f.p50 = at(0.5);
    f.p99 = at(0.99);
    f.max = v.back();
    for (double late : v)
        f.total += late;
    return f;
}

void print(const char* what, const Figures& floor, const Figures& relayed, int delayms,
           int seconds) {
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%s: lateness of a %d ms timer, ms\n", what, tickms);
    std::printf("  floor (database on loopback) p50 %8.2f  p99 %8.2f  max %8.2f  (%zu ticks)\n",
                floor.p50, floor.p99, floor.max, floor.ticks);
    std::printf("  relay %4d ms each way       p50 %8.2f  p99 %8.2f  max %8.2f  (%zu ticks)\n",
                delayms, relayed.p50, relayed.p99, relayed.max, relayed.ticks);
    std::printf("  ratio relay/floor           p50 %8.1f  p99 %8.1f  max %8.1f\n",
                ratio(relayed.p50, floor.p50), ratio(relayed.p99, floor.p99),
                ratio(relayed.max, floor.max));
    std::printf("  late in all, ms: floor %.0f, relay %.0f (%.1f %% of the run)\n", floor.total,
                relayed.total, 100.0 * relayed.total / (seconds * 1000.0));
    std::fflush(stdout);
}

// A copy of the program with a program folder of its own, on the database at dbport of
// loopback, with the answer keys stored.
struct Copy {
    QTemporaryDir folder;
    std::unique_ptr<App> app;
    bool ended = false;
    QElapsedTimer endedat;

    explicit Copy(quint16 dbport) {
        AppConfig config;
        AppConfig::parse({}, QProcessEnvironment::systemEnvironment(), config);
        config.setfolder(folder.path());
        config.dbhost = QStringLiteral("127.0.0.1");
        config.dbport = dbport;
        QFile settings(QDir(folder.path()).filePath(QStringLiteral("settings.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[controls]\r\ndevice=keyboard\r\nbutton1=a\r\nbutton2=s\r\n"
                           "button3=d\r\nbutton4=f\r\n");
        settings.close();
        App::Services services;
        services.dialogs = std::make_unique<ConsoleDialogs>(QString());
        services.web = std::make_unique<NoWeb>();
        app = std::make_unique<App>(config, std::move(services));
        app->setendhandler([this] {
            if (!ended)
                endedat.start();
            ended = true;
        });
    }
    ~Copy() {
        if (!ended)
            app->terminate();
    }
    // Starts and logs in; false with the reason printed when either failed.
    bool login(const QString& user) {
        if (!app->start()) {
            std::fprintf(stderr, "%s: the copy did not start\n", bench);
            return false;
        }
        for (int waited = 0; !app->loaded() && waited < 10000; waited += 5)
            wait(5);
        app->login(user, QStringLiteral("pw"));
        if (app->user().account.name.isEmpty() || !app->lobby() || !app->lobby()->inlobby) {
            std::fprintf(stderr, "%s: login as %s failed\n", bench, qPrintable(user));
            return false;
        }
        return true;
    }
};

// A port of loopback that nothing listens on at the moment.
quint16 freeport() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Scenario 1: the lobby polls for seconds while the timer runs.
std::optional<std::vector<double>> lobby(quint16 dbport, const QString& user, int seconds) {
    Copy copy(dbport);
    if (!copy.login(user))
        return std::nullopt;
    Lateness lateness;
    lateness.start();
    wait(seconds * 1000);
    return lateness.stop();
}

// Scenario 2: the host's window in a trivia game, the host typing each question's answer a
// second after it shows, while the timer runs for seconds.
std::optional<std::vector<double>> trivia(quint16 dbport, const char* link, const QString& user,
                                          int seconds, int answertime) {
    Copy copy(dbport);
    if (!copy.login(user))
        return std::nullopt;
    HostSettings settings = copy.app->hostform();
    settings.kind = QStringLiteral("trivia");
    settings.description = QStringLiteral("latency bench");
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = QString::number(freeport());
    settings.answertime = answertime;
    settings.questions = 0;
    settings.internet = false;
    settings.password.clear();
    settings.spectate = false;
    bool hosted = false, ended = false;
    [](coro::Task<bool> task, bool& hosted, bool& ended) -> coro::Job {
        hosted = co_await std::move(task);
        ended = true;
    }(copy.app->host(settings), hosted, ended);
    for (int waited = 0; !ended && waited < 30000; waited += 10)
        wait(10);
    if (!hosted || !copy.app->gamewindow()) {
        std::fprintf(stderr, "%s: hosting the trivia game failed\n", bench);
        return std::nullopt;
    }
    QPointer<Form1> window = copy.app->gamewindow();
    window->startgame();
    // The window shows the question in lower case.
    const QRegularExpression number(QStringLiteral("question number (\\d+)\\?"),
                                    QRegularExpression::CaseInsensitiveOption);
    QString answered;
    int typed = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        Form1* w = copy.app->gamewindow();
        const GameState& game = copy.app->game();
        if (!w || !w->triviaclockrunning() || !w->chatsendable())
            return;
        const QString question = game.triviaquestion;
        const auto match = number.match(question);
        if (question == answered || !match.hasMatch())
            return;
        answered = question;
        const QString answer = QStringLiteral("answer") + match.captured(1);
        QTimer::singleShot(1000, w, [w, answer, &typed] {
            if (w->chatsendable()) {
                w->sendchatline(answer);
                ++typed;
            }
        });
    });
    typist.start(50);
    Lateness lateness;
    lateness.start();
    wait(seconds * 1000);
    typist.stop();
    std::vector<double> late = lateness.stop();
    if (!window) {
        std::fprintf(stderr, "%s: the game window closed during the game\n", bench);
        return std::nullopt;
    }
    std::printf("  (%s: the trivia game reached question %d, the host typed %d answers)\n", link,
                copy.app->game().questionnumber, typed);
    return late;
}

// Scenario 3: the relay stalls while the lobby polls; a click on Exit a little later, once a
// poll waits for the database. Prints how long the lobby took to close.
void stalledexit(int dbport, const QString& user, int delayms) {
    RelayThread relay;
    if (!relay.listen(static_cast<quint16>(dbport), delayms)) {
        std::fprintf(stderr, "%s: the relay could not listen\n", bench);
        return;
    }
    Copy copy(relay.port());
    if (!copy.login(user))
        return;
    wait(3 * frmmulti::lobbypollms);
    QPushButton* exit = copy.app->lobby()->findChild<QPushButton*>(QStringLiteral("Command10"));
    if (!exit) {
        std::fprintf(stderr, "%s: the lobby has no Exit button\n", bench);
        return;
    }
    relay.stall(true);
    // The click comes from outside the window's thread, as a user's does: the window's
    // thread may well be waiting for the database when it comes.
    std::atomic<bool> closed{false}, given_up{false};
    std::atomic<qint64> clickns{0};
    QElapsedTimer base;
    base.start();
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(frmmulti::lobbypollms + 300));
        clickns = base.nsecsElapsed();
        QMetaObject::invokeMethod(exit, &QPushButton::click, Qt::QueuedConnection);
        const auto bound =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(exitboundms);
        while (!closed && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed) {
            given_up = true;
            // The copy gets its error and can end; it may connect again.
            relay.cut();
            relay.stall(false);
        }
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (copy.ended || given_up)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    closed = copy.ended;
    const qint64 closedns = base.nsecsElapsed();
    watchdog.join();
    std::printf("stalled database, click on the lobby's Exit (%d ms after the stall):\n",
                frmmulti::lobbypollms + 300);
    if (closed && !given_up)
        std::printf("  the lobby closed %.0f ms after the click\n",
                    static_cast<double>(closedns - clickns) / 1e6);
    else
        std::printf("  did not close within 60 s\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    GameBenchOptions o;
    int delayms = 100, seconds = 20;
    o.more = {{QStringLiteral("--delay"), 0, 5000, &delayms},
              {QStringLiteral("--seconds"), 1, 3600, &seconds}};
    if (const QString error = parsegameoptions(application.arguments().mid(1), o, QString());
        !error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(error));
        return 2;
    }
    DbConnection admin;
    if (!openadmin(admin, o, bench) ||
        !addusers(admin, firstid, users, QStringLiteral("pw"), bench))
        return 1;
    // The trivia bank draws a question number up to the highest one.
    if (!execute(admin, QStringLiteral("DELETE FROM klmp_trivia"), bench))
        return 1;
    for (int nr = 1; nr <= triviaquestions; ++nr)
        if (!execute(
                admin,
                QStringLiteral("INSERT INTO klmp_trivia (questionnr, question, aantal, active, "
                               "poster, fastest, fastesttime, answ1) VALUES (%1, %2, 1, 1, "
                               "'quizmaster', 'nobody', '', %3)")
                    .arg(nr)
                    .arg(sqltext(QStringLiteral("Question number %1?").arg(nr)),
                         sqltext(QStringLiteral("answer%1").arg(nr))),
                bench))
            return 1;
    std::printf("database %s:%d, relay %d ms each way, %d s per run\n", qPrintable(o.dbhost),
                o.dbport, delayms, seconds);
    const quint16 dbport = static_cast<quint16>(o.dbport);
    {
        const auto floor = lobby(dbport, users[0], seconds);
        RelayThread relay;
        if (!relay.listen(dbport, delayms)) {
            std::fprintf(stderr, "%s: the relay could not listen\n", bench);
            return 1;
        }
        const auto relayed = lobby(relay.port(), users[1], seconds);
        if (floor && relayed)
            print("lobby logged in and polling", figures(*floor), figures(*relayed), delayms,
                  seconds);
    }
    {
        const auto floor = trivia(dbport, "floor", users[2], seconds, o.answertime);
        RelayThread relay;
        if (!relay.listen(dbport, delayms)) {
            std::fprintf(stderr, "%s: the relay could not listen\n", bench);
            return 1;
        }
        const auto relayed = trivia(relay.port(), "relay", users[3], seconds, o.answertime);
        if (floor && relayed)
            print("host's window in a trivia game", figures(*floor), figures(*relayed), delayms,
                  seconds);
    }
    stalledexit(dbport, users[4], delayms);
    removeusers(admin, firstid, users, bench);
    return 0;
}
