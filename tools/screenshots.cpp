// Takes the README's pictures from the real program: the lobby, and the host's and a
// player's game windows in the middle of a question, and a trivia question. Needs the community
// database of ./run (or KLINKOR_DB_PORT) and a demo playlist.  Usage: screenshots PLAYLIST
// OUTFOLDER
#include "app/app.h"
#include "ui/game/form1.h"
#include "ui/lobby/frmmulti.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// The pictures must not wait for anybody to click a box away.
class QuietDialogs : public Dialogs {
  public:
    QString file;
    void message(const QString& text, const QString&, Icon) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
    QString input(const QString&, const QString&) override { return QString(); }
    QString openfile(const QString&, const QString&, const QString&) override { return file; }
};

// A control of a window, found by the name it was given (its member's); without it the
// pictures cannot be taken.
template <class T> T* field(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "No %s in the window\n", name);
        std::exit(1);
    }
    return found;
}

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshots PLAYLIST OUTFOLDER\n");
        return 2;
    }
    QTemporaryDir folder;
    AppConfig config;
    AppConfig::parse({}, QProcessEnvironment::systemEnvironment(), config);
    // Banners only from this machine: the pictures need none, and a tool talks to nothing
    // outside.
    if (!qEnvironmentVariableIsSet("KLINKOR_WEB_HOST"))
        config.setwebhost(QStringLiteral("127.0.0.1:9"));
    config.setfolder(folder.path());
    App::Services services;
    auto dialogs = std::make_unique<QuietDialogs>();
    dialogs->file = QString::fromLocal8Bit(argv[1]);
    services.dialogs = std::move(dialogs);
    App app(config, std::move(services));
    if (!app.start())
        return 1;
    frmmulti* lobby = app.lobby();

    lobby->Label17_Click();
    field<QLineEdit>(*lobby, "txtnewusrlogin")->setText(QStringLiteral("Marieke"));
    field<QLineEdit>(*lobby, "txtnewusrpassword")->setText(QStringLiteral("klinkor"));
    field<QLineEdit>(*lobby, "txtnewusremail")->setText(QStringLiteral("marieke@example.org"));
    field<QListWidget>(*lobby, "List1")->setCurrentRow(153); // Netherlands
    lobby->cmdcreateuser_Click();
    lobby->Command7_Click();
    field<QLineEdit>(*lobby, "txtusrlogin")->setText(QStringLiteral("Marieke"));
    field<QLineEdit>(*lobby, "txtusrpassword")->setText(QStringLiteral("klinkor"));
    lobby->Command5_Click();
    if (lobby->loggedinuser.isEmpty())
        return 1;

    field<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
    lobby->Command9_Click();
    field<QLineEdit>(*lobby, "txtserverinfo")
        ->setText(QStringLiteral("Demo tapes, all synthesised"));
    field<QLineEdit>(*lobby, "txtserverip")->setText(QStringLiteral("127.0.0.1"));
    field<QRadioButton>(*lobby, "optlan")->setChecked(true);
    field<QComboBox>(*lobby, "cmbtijd")->setCurrentText(QStringLiteral("20"));
    wait(300);
    const QString out = QString::fromLocal8Bit(argv[2]);
    lobby->grab().save(out + QStringLiteral("/lobby.png"));

    lobby->cmdHost_Click();
    Form1* game = app.gamewindow();
    if (!game)
        return 1;

    // A second copy joins by typing the host's address, as a player on the LAN would.
    QTemporaryDir playerfolder;
    AppConfig playerconfig = config;
    playerconfig.setfolder(playerfolder.path());
    App::Services playerservices;
    playerservices.dialogs = std::make_unique<QuietDialogs>();
    App player(playerconfig, std::move(playerservices));
    if (!player.start())
        return 1;
    frmmulti* playerlobby = player.lobby();
    playerlobby->Label17_Click();
    field<QLineEdit>(*playerlobby, "txtnewusrlogin")->setText(QStringLiteral("Joost"));
    field<QLineEdit>(*playerlobby, "txtnewusrpassword")->setText(QStringLiteral("klinkor"));
    field<QLineEdit>(*playerlobby, "txtnewusremail")->setText(QStringLiteral("joost@example.org"));
    field<QListWidget>(*playerlobby, "List1")->setCurrentRow(20); // Belgium
    playerlobby->cmdcreateuser_Click();
    playerlobby->Command7_Click();
    field<QLineEdit>(*playerlobby, "txtusrlogin")->setText(QStringLiteral("Joost"));
    field<QLineEdit>(*playerlobby, "txtusrpassword")->setText(QStringLiteral("klinkor"));
    playerlobby->Command5_Click();
    field<QTabWidget>(*playerlobby, "SSTab1")->setCurrentIndex(frmmulti::tabjoin);
    field<QLineEdit>(*playerlobby, "txthostnaam")->setText(QStringLiteral("127.0.0.1"));
    field<QLineEdit>(*playerlobby, "txthostport")
        ->setText(field<QLineEdit>(*lobby, "txtserverport")->text());
    playerlobby->Command1_Click();
    for (int i = 0; i < 100 && app.game().clientcount < 1; ++i)
        wait(50);
    wait(500);

    game->Command8_Click();
    wait(4300);
    game->grab().save(out + QStringLiteral("/game.png"));
    if (Form1* playergame = player.gamewindow())
        playergame->grab().save(out + QStringLiteral("/client.png"));
    lobby->cmdStophost_Click();
    wait(300);

    // A trivia question on the house bank, with the player's answer found.
    field<QRadioButton>(*lobby, "opttrivia")->setChecked(true);
    lobby->opttrivia_Click();
    field<QLineEdit>(*lobby, "txtserverinfo")->setText(QStringLiteral("Trivia night"));
    lobby->cmdHost_Click();
    game = app.gamewindow();
    if (!game)
        return 1;
    playerlobby->Command1_Click();
    for (int i = 0; i < 100 && app.game().clientcount < 1; ++i)
        wait(50);
    wait(500);
    game->Command8_Click();
    wait(2300);
    Form1* playergame = player.gamewindow();
    if (!playergame)
        return 1;
    field<QLineEdit>(*playergame, "txtchat1")->setText(QStringLiteral("what is it?"));
    playergame->txtchat1_KeyPress(13);
    wait(700);
    field<QLineEdit>(*playergame, "txtchat1")->setText(app.game().triviaanswers[0]);
    playergame->txtchat1_KeyPress(13);
    wait(1200);
    playergame->grab().save(out + QStringLiteral("/trivia.png"));
    // The end of the question stores the record; the host's "High score" tab shows it.
    wait(16000);
    lobby->cmdStophost_Click();
    wait(300);
    field<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhighscore);
    wait(500);
    lobby->grab().save(out + QStringLiteral("/highscore.png"));
    field<QTabWidget>(*lobby, "SSTab1")->setCurrentIndex(frmmulti::tabhost);
    wait(300);
    return 0;
}
