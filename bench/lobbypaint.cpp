// Times the lobby's start as a player sees it: from the start of the process to the first
// paint of the lobby window, against the same time of a minimal Qt program that shows an
// empty window of nine tabs (the floor no window of this size can beat). Every sample is a
// fresh process, on the offscreen platform: the floor, the lobby on a first run (no
// settings.ini, so the start shows its boxes) and the lobby with stored settings (no box).
// It prints the median and the 90th percentile of each, the lobby's ratio to the floor,
// and when the first box of a first run opened.
//
// The process start is the moment the bench starts the process, handed to it in the
// environment; the first paint is the first paint event of the top-level window, caught by
// an event filter of the application. A sample's process ends right after what it measured.
//
// The lobby is made as the program makes it (the same options, services and windows); its
// start needs no community database.
//
// Usage: bench_lobbypaint [--runs N]
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifndef KLINKORPAINTFLOOR_ONLY
#include "app/app.h"
#include "platform/logging.h"
#include "ui/lobby/frmmulti.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>
#endif

namespace {

const char* const startvariable = "KLINKOR_BENCH_STARTNS";
constexpr int guardms = 10000; // a sample that has not painted by then failed

qint64 nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds since the bench started this process.
double sincestart() {
    return static_cast<double>(nowns() - qgetenv(startvariable).toLongLong()) / 1e6;
}

// Catches the first paint of the top-level window of class windowclass and, with waitbox,
// the opening of the first message box, whichever comes first; prints what it caught and
// ends the process at once, with whatever is still open (a box waiting for a click
// included).
class FirstPaint : public QObject {
  public:
    FirstPaint(const char* windowclass, bool waitbox)
        : windowclass_(windowclass), waitbox_(waitbox) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && boxms_ < 0 && qobject_cast<QMessageBox*>(watched)) {
            boxms_ = sincestart();
            if (paintms_ >= 0)
                finish();
        }
        if (paintms_ < 0 && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && watched->inherits(windowclass_)) {
            paintms_ = sincestart();
            if (!waitbox_ || boxms_ >= 0)
                finish();
        }
        return false;
    }

  private:
    void finish() {
        std::printf("paint %.3f box %.3f\n", paintms_, boxms_);
        std::fflush(stdout);
        std::_Exit(0);
    }
    const char* windowclass_;
    bool waitbox_;
    double paintms_ = -1, boxms_ = -1;
};

// A process that has shown nothing in time ends with a failure.
void guard() {
    QTimer::singleShot(guardms, [] { std::_Exit(3); });
}

} // namespace

#ifdef KLINKORPAINTFLOOR_ONLY

// The floor: a program of Qt Widgets alone, without the game's libraries.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstPaint catcher("QTabWidget", false);
    application.installEventFilter(&catcher);
    guard();
    QTabWidget window;
    for (int i = 0; i < 9; ++i)
        window.addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
    // The lobby's size: the same area to paint.
    window.resize(1040, 600);
    window.show();
    return application.exec();
}

#else

namespace {

// The lobby as the program starts it; arguments are the program's own options.
int lobbywindow(int argc, char** argv, bool waitbox) {
    quietmedialogs();
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    FirstPaint catcher("frmmulti", waitbox);
    application.installEventFilter(&catcher);
    guard();
    // The program's own options follow "--child KIND".
    AppConfig config;
    if (const QString error = AppConfig::parse(QApplication::arguments().mid(3),
                                               QProcessEnvironment::systemEnvironment(), config);
        !error.isEmpty()) {
        std::fprintf(stderr, "bench_lobbypaint: %s\n", qPrintable(error));
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Klinkor"));
    QApplication::setDesktopFileName(QStringLiteral("klinkor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("klinkor")));
    QApplication::setQuitOnLastWindowClosed(false);
    App app(config, App::Services{});
    if (!app.start())
        return 1;
    return application.exec();
}

struct Sample {
    double paintms = -1, boxms = -1;
};

Sample runchild(const QString& program, const QStringList& arguments) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(startvariable), QString::number(nowns()));
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    Sample s;
    if (!child.waitForFinished(guardms + 5000)) {
        child.kill();
        child.waitForFinished();
        return s;
    }
    const QStringList words = QString::fromLatin1(child.readAllStandardOutput()).split(u' ');
    if (child.exitCode() == 0 && words.size() == 4) {
        s.paintms = words[1].toDouble();
        s.boxms = words[3].toDouble();
    }
    return s;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const auto rank =
        static_cast<size_t>(std::max(1.0, std::ceil(p * static_cast<double>(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

struct Series {
    const char* name;
    std::vector<double> paints, boxes, boxleads;
    int failed = 0;
    void add(const Sample& s) {
        if (s.paintms < 0) {
            ++failed;
            return;
        }
        paints.push_back(s.paintms);
        if (s.boxms >= 0) {
            boxes.push_back(s.boxms);
            boxleads.push_back(s.boxms - s.paintms);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return lobbywindow(argc, argv, qstrcmp(argv[2], "firstrun") == 0);

    QCoreApplication application(argc, argv);
    int runs = 20;
    const QStringList args = application.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::clamp(args[++i].toInt(), 1, 1000);
        else {
            std::fprintf(stderr, "Usage: bench_lobbypaint [--runs N]\n");
            return 2;
        }
    }
    QString floor = QStringLiteral(KLINKORPAINTFLOOR);
    if (!QFile::exists(floor))
        floor = QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral("bench_lobbypaint_floor"));
    const QString self = QCoreApplication::applicationFilePath();

    // Stored settings: the four answer keys, so the start has nothing to ask.
    QTemporaryDir stored;
    {
        QFile ini(QDir(stored.path()).filePath(QStringLiteral("settings.ini")));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write("[controls]\r\ndevice=keyboard\r\nbutton1=h\r\nbutton2=j\r\nbutton3=k\r\n"
                      "button4=l\r\n[user]\r\nusername=bench\r\n") < 0) {
            std::fprintf(stderr, "bench_lobbypaint: cannot write %s\n", qPrintable(ini.fileName()));
            return 1;
        }
    }

    Series floorseries{"empty nine-tab window", {}, {}, {}};
    Series firstrun{"lobby, first run", {}, {}, {}};
    Series settled{"lobby, stored settings", {}, {}, {}};
    // Interleaved, so that whatever else the machine does weighs on each alike. The first
    // round warms the file cache and is not counted.
    for (int i = 0; i <= runs; ++i) {
        QTemporaryDir fresh;
        const Sample f = runchild(floor, {});
        const Sample a = runchild(self, {QStringLiteral("--child"), QStringLiteral("firstrun"),
                                         QStringLiteral("--folder"), fresh.path()});
        const Sample b = runchild(self, {QStringLiteral("--child"), QStringLiteral("stored"),
                                         QStringLiteral("--folder"), stored.path()});
        if (i == 0)
            continue;
        floorseries.add(f);
        firstrun.add(a);
        settled.add(b);
    }

    const double floormedian = percentile(floorseries.paints, 0.5);
    std::printf("Process start to first paint, offscreen, %d runs each (ms)\n", runs);
    std::printf("%-24s %8s %8s %7s %6s\n", "", "median", "p90", "ratio", "failed");
    for (const Series* s : {&floorseries, &firstrun, &settled}) {
        const double median = percentile(s->paints, 0.5);
        std::printf("%-24s %8.1f %8.1f %7.2f %6d\n", s->name, median, percentile(s->paints, 0.9),
                    floormedian > 0 ? median / floormedian : 0.0, s->failed);
    }
    if (!firstrun.boxes.empty())
        std::printf("first run: the first box opened at %.1f ms (median), %+.1f ms after the "
                    "first paint\n",
                    percentile(firstrun.boxes, 0.5), percentile(firstrun.boxleads, 0.5));
    std::printf("lobby, first run / empty nine-tab window (medians): %.2f\n",
                floormedian > 0 ? percentile(firstrun.paints, 0.5) / floormedian : 0.0);
    return floorseries.failed + firstrun.failed + settled.failed == 0 ? 0 : 1;
}

#endif
