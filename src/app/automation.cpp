#include "automation.h"

#include "app/app.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "ui/game/form1.h"
#include "ui/game/form7.h"
#include "ui/lobby/frmmulti.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

Automation::Automation(App& app, AppConfig::Script script, std::FILE* out)
    : app_(app), script_(std::move(script)), out_(out), watcher_(new QTimer(this)),
      random_(script_.botseed) {
    if (!script_.crib.isEmpty())
        readcrib();
    // Real time: what a person at the keyboard would see.
    watcher_->setInterval(50);
    connect(watcher_, &QTimer::timeout, this, &Automation::watch);
    if (script_.chatter > 0) {
        chattertimer_ = new QTimer(this);
        chattertimer_->setInterval(script_.chatter * 1000);
        connect(chattertimer_, &QTimer::timeout, this, [this] { chatdue_ = true; });
    }
}

void Automation::readcrib() {
    QFile file(script_.crib);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "Cannot read the crib %s\n", qPrintable(script_.crib));
        return;
    }
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
        if (fields.size() >= 2)
            crib_.insert(fields[0].trimmed().toLower(), fields.mid(1));
    }
}

void Automation::begin() {
    if (!script_.login.isEmpty())
        login();
    if (!script_.host.isEmpty())
        host();
    else if (!script_.joinhost.isEmpty())
        join();
    watcher_->start();
    if (chattertimer_)
        chattertimer_->start();
}

void Automation::login() {
    frmmulti* lobby = app_.lobby();
    lobby->login(script_.login, script_.password);
    if (lobby->loggedinuser.isEmpty()) {
        std::fprintf(stderr, "Login as %s failed\n", qPrintable(script_.login));
        app_.setexitcode(1);
        app_.terminate();
    }
}

void Automation::host() {
    frmmulti* lobby = app_.lobby();
    if (lobby->loggedinuser.isEmpty())
        return;
    // What the options leave open is as the "Host game" form has it.
    const HostSettings settings = script_.hostsettings(lobby->hostform());
    const QPointer<frmmulti> alive(lobby);
    const bool hosting = lobby->host(settings);
    if (!alive || !hosting || !app_.gamewindow()) {
        std::fprintf(stderr, "Hosting failed\n");
        app_.terminate();
    }
}

void Automation::join() {
    frmmulti* lobby = app_.lobby();
    if (lobby->loggedinuser.isEmpty())
        return;
    lobby->SSTab1->setCurrentIndex(frmmulti::tabjoin);
    lobby->txthostnaam->setText(script_.joinhost);
    lobby->txthostport->setText(QString::number(script_.joinport));
    // A join that fails ends the program with 1: at once when Connect refused it, or when
    // the server refuses the connection or never welcomes the player.
    const auto failed = [this] {
        std::fprintf(stderr, "Joining %s:%d failed\n", qPrintable(script_.joinhost),
                     script_.joinport);
        app_.setexitcode(1);
        app_.terminate();
    };
    GameClient& client = lobby->gameclient();
    connect(&client, &GameClient::ended, this, [failed, &client](GameClient::End reason) {
        if (reason == GameClient::End::failed && !client.welcomed())
            failed();
    });
    lobby->Command1_Click();
    if (!lobby->gameclient().active())
        failed();
}

void Automation::watch() {
    Form1* window = app_.gamewindow();
    if (!window)
        return;
    const GameState& game = app_.game();
    if (script_.startwhen >= 0 && !started_ && game.isserver == 1 &&
        game.clientcount >= script_.startwhen && window->Command8->isEnabled()) {
        started_ = true;
        window->Command8_Click();
        return;
    }
    if (script_.bot)
        buzz();
    if (!crib_.isEmpty())
        type();
    if (chattertimer_)
        chatter();
    if (script_.printchat)
        recordchat();
    if (script_.quitafterresults)
        reportresults();
}

// One answer per question, a random one after a random delay, pressed as a key would be.
void Automation::buzz() {
    Form1* window = app_.gamewindow();
    const QString heading = window->txthoofd->text();
    if (!window->musicclockrunning() || heading == answeredheading_)
        return;
    answeredheading_ = heading;
    const int answertime = qMax(1, app_.game().answertimetext.toInt());
    std::uniform_int_distribution<int> choice(1, 4);
    std::uniform_int_distribution<int> delay(200, qMax(300, answertime * 600));
    const int answer = choice(random_);
    QTimer::singleShot(delay(random_), this, [this, answer, heading] {
        Form1* w = app_.gamewindow();
        if (!w || w->txthoofd->text() != heading)
            return;
        const Player& me = app_.game().players[0];
        const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
        const QString key = keys[answer - 1];
        if (key.size() != 1)
            return; // joystick buttons: nothing to press on a keyboard
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QCoreApplication::sendEvent(w->Text1, &press);
    });
}

// The crib's lines for a trivia question, typed into the chat line one after another.
void Automation::type() {
    Form1* window = app_.gamewindow();
    const QString heading = window->txthoofd->text();
    if (app_.game().roundtype != QLatin1String("trivia") || !window->triviaclockrunning() ||
        heading == typedheading_)
        return;
    typedheading_ = heading;
    const QStringList lines = crib_.value(window->txttriviavraag->text().trimmed().toLower());
    const int answertime = qMax(1, app_.game().answertimetext.toInt());
    std::uniform_int_distribution<int> delay(300, qMax(400, answertime * 300));
    int at = 0;
    for (const QString& line : lines) {
        at += delay(random_);
        QTimer::singleShot(at, this, [this, line, heading] {
            Form1* w = app_.gamewindow();
            if (!w || w->txthoofd->text() != heading || !w->cmdchat->isEnabled())
                return;
            w->txtchat1->setText(line);
            w->txtchat1_KeyPress(13);
        });
    }
}

// A numbered chat line, typed and sent like any other, once it is due and a question is
// on. A music question only until this player has answered: the host ends the question on
// the last answer, so every line it gets before that goes out to all before the game can
// end. A trivia question runs its full clock, and the results wait for the pause after it.
void Automation::chatter() {
    Form1* window = app_.gamewindow();
    if (!chatdue_ || !window->cmdchat->isEnabled() || window->txtchat1->isReadOnly())
        return;
    const GameState& game = app_.game();
    const bool on = game.roundtype == QLatin1String("music")
                        ? window->musicclockrunning() &&
                              (game.isserver == 1 ? game.localanswered : game.clientanswered) == 0
                        : window->triviaclockrunning();
    if (!on)
        return;
    chatdue_ = false;
    ++chatsent_;
    window->txtchat1->setText(script_.login + QLatin1Char(':') + QString::number(chatsent_));
    window->txtchat1_KeyPress(13);
}

// The chat pane keeps its last lines only, so each line is taken as it comes: new lines
// are those at the end not yet marked as taken.
void Automation::recordchat() {
    Form1* window = app_.gamewindow();
    QTextDocument* document = window->txtchat2->document();
    // An empty pane still has one block: the first line goes into it.
    if (document->isEmpty())
        return;
    constexpr int taken = 1;
    QStringList fresh;
    for (QTextBlock b = document->lastBlock(); b.isValid() && b.userState() != taken;
         b = b.previous()) {
        fresh.prepend(b.text());
        b.setUserState(taken);
    }
    chatlines_ += fresh;
}

// Once the results window shows and the host has handed every player its results.
void Automation::reportresults() {
    Form1* window = app_.gamewindow();
    Form7* results = window->results();
    if (reported_ || !results || !results->isVisible())
        return;
    if (app_.game().isserver == 1) {
        // A player that takes no more data would hold the report up for good: it waits no
        // longer than the game waits for a clip.
        if (!resultsshown_.isValid())
            resultsshown_.start();
        if (app_.lobby()->gameserver().unsent() &&
            !resultsshown_.hasExpired(ServerSettings{}.sendboundms))
            return;
    }
    reported_ = true;
    for (int i = 0; i < 5; ++i)
        if (!results->naam[i]->text().isEmpty())
            std::fprintf(out_, "%s\t%s\n", results->naam[i]->text().toUtf8().constData(),
                         results->score[i]->text().toUtf8().constData());
    if (chattertimer_)
        std::fprintf(out_, "chatter\t%d\n", chatsent_);
    if (script_.printchat) {
        recordchat();
        for (const QString& line : chatlines_)
            std::fprintf(out_, "chat\t%s\n", line.toUtf8().constData());
    }
    std::fflush(out_);
    app_.terminate();
}
