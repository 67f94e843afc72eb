#include "automation.h"

#include "app/app.h"
#include "core/lobbytext.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/joining.h"
#include "engine/phones/phoneserver.h"
#include "ui/game/form1.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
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
    app_.setresultshandler([this](const FinalResults& results) { results_ = results; });
}

Automation::~Automation() {
    app_.setresultshandler({});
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

bool Automation::loggedin() {
    return !app_.user().account.name.isEmpty();
}

void Automation::login() {
    app_.login(script_.login, script_.password);
    if (!loggedin()) {
        std::fprintf(stderr, "Login as %s failed\n", qPrintable(script_.login));
        app_.setexitcode(1);
        app_.terminate();
    }
}

coro::Job Automation::host() {
    if (!loggedin())
        co_return;
    // What the options leave open is as the "Host game" form has it.
    const HostSettings settings = script_.hostsettings(app_.hostform());
    if (!co_await app_.host(settings) || !app_.gamewindow()) {
        std::fprintf(stderr, "Hosting failed\n");
        app_.terminate();
    }
}

void Automation::join() {
    if (!loggedin())
        return;
    // The game is named as a game picked in the server list is; the command line has no
    // password for a private one.
    JoinSettings settings;
    settings.address = script_.joinhost;
    settings.port = QString::number(script_.joinport);
    // A join that fails ends the program with 1: at once when it could not start, or when
    // the server refuses the connection or never welcomes the player.
    const auto failed = [this] {
        std::fprintf(stderr, "Joining %s:%d failed\n", qPrintable(script_.joinhost),
                     script_.joinport);
        app_.setexitcode(1);
        app_.terminate();
    };
    GameClient& client = app_.gameclient();
    connect(&client, &GameClient::ended, this, [failed, &client](GameClient::End reason) {
        if (reason == GameClient::End::failed && !client.welcomed())
            failed();
    });
    if (app_.joining().join(settings, app_.user()) != Joining::Join::connecting)
        failed();
}

// The question of the moment as the host numbers it, which the game window's heading
// shows: the host's count, a trivia question's number, or the number the server gave a
// music question.
QString Automation::question() {
    const GameState& game = app_.game();
    if (game.isserver != 1 && game.roundtype == QLatin1String("music"))
        return app_.gameclient().musicquestion();
    return QString::number(game.questionnumber);
}

void Automation::watch() {
    if (Form1* window = app_.gamewindow()) {
        const GameState& game = app_.game();
        if (script_.startwhen >= 0 && !started_ && game.isserver == 1 &&
            game.clientcount >= script_.startwhen && window->canstart()) {
            started_ = true;
            window->startgame();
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
    }
    // The results are reported also when the game window has closed since they came.
    if (script_.quitafterresults)
        reportresults();
}

// One answer per question, a random one after a random delay, pressed as a key would be.
void Automation::buzz() {
    Form1* window = app_.gamewindow();
    const QString current = question();
    if (!window->musicclockrunning() || current == answeredquestion_)
        return;
    answeredquestion_ = current;
    const int answertime = qMax(1, app_.game().answertimetext.toInt());
    std::uniform_int_distribution<int> choice(1, 4);
    std::uniform_int_distribution<int> delay(200, qMax(300, answertime * 600));
    const int answer = choice(random_);
    QTimer::singleShot(delay(random_), this, [this, answer, current] {
        Form1* w = app_.gamewindow();
        if (!w || question() != current)
            return;
        const Player& me = app_.game().players[0];
        const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
        const QString key = keys[answer - 1];
        if (key.size() != 1)
            return; // joystick buttons: nothing to press on a keyboard
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QCoreApplication::sendEvent(w, &press);
    });
}

// The crib's lines for a trivia question, typed into the chat line one after another.
void Automation::type() {
    Form1* window = app_.gamewindow();
    const QString current = question();
    if (app_.game().roundtype != QLatin1String("trivia") || !window->triviaclockrunning() ||
        current == typedquestion_)
        return;
    typedquestion_ = current;
    // The question as the window shows it.
    const QStringList lines = crib_.value(oneline(app_.game().triviaquestion).trimmed().toLower());
    const int answertime = qMax(1, app_.game().answertimetext.toInt());
    std::uniform_int_distribution<int> delay(300, qMax(400, answertime * 300));
    int at = 0;
    for (const QString& line : lines) {
        at += delay(random_);
        QTimer::singleShot(at, this, [this, line, current] {
            Form1* w = app_.gamewindow();
            if (!w || question() != current || !w->chatsendable())
                return;
            w->sendchatline(line);
        });
    }
}

// A numbered chat line, typed and sent like any other, once it is due and a question is
// on. A music question only until this player has answered: the host ends the question on
// the last answer, so every line it gets before that goes out to all before the game can
// end. A trivia question runs its full clock, and the results wait for the pause after it.
void Automation::chatter() {
    Form1* window = app_.gamewindow();
    if (!chatdue_ || !window->chatsendable() || window->chatlocked())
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
    window->sendchatline(script_.login + QLatin1Char(':') + QString::number(chatsent_));
}

// The chat pane keeps its last lines only, so each line is taken as it comes.
void Automation::recordchat() {
    if (Form1* window = app_.gamewindow())
        chatlines_ += window->newchatlines();
}

// Once the results have come and the host has handed every player its results.
void Automation::reportresults() {
    if (reported_ || !results_)
        return;
    if (app_.game().isserver == 1) {
        // A player that takes no more data would hold the report up for good: it waits no
        // longer than the game waits for a clip.
        if (!resultsshown_.isValid())
            resultsshown_.start();
        // Nor does the page of a phone that has not had them.
        if ((app_.gameserver().unsent() || app_.phoneserver().resultsowed()) &&
            !resultsshown_.hasExpired(ServerSettings{}.sendboundms))
            return;
    }
    reported_ = true;
    for (const FinalResults::Player& player : results_->players)
        if (!player.name.isEmpty())
            std::fprintf(out_, "%s\t%s\n", player.name.toUtf8().constData(),
                         player.score.toUtf8().constData());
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
