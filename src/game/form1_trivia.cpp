// Trivia questions in the game window: the host draws a question from the community's
// question bank, sends it, checks every typed line and keeps the records; a player's
// window shows the question and sends what its player types.
#include "form1.h"

#include "app/app.h"
#include "core/lobbytext.h"
#include "core/scoring.h"
#include "core/trivia.h"
#include "engine/gameclient.h"
#include "engine/gameserver.h"
#include "engine/triviabank.h"
#include "game/hostround.h"
#include "lobby/frmmulti.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/desktop/mediaplayer.h"
#include "platform/timing.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <cmath>

namespace {

// The host's game server; none in a window without a lobby.
GameServer* gameserverof(App& app) {
    // Returns null when the app has no lobby, so callers that send to clients first check the
    // pointer and skip the network part.
    frmmulti* lobby = app.lobby();
    return lobby ? &lobby->gameserver() : nullptr;
}

QChar separatorof(const GameState& game) {
    // An empty separator falls back to '.', and only the first character of a longer setting is
    // used; for example, ", " gives ','.
    return game.decimalseparator.isEmpty() ? QChar(u'.') : game.decimalseparator.at(0);
}

QString recordname(const TriviaRecords::Record& record) {
    // Gives, for example, "the record of Ann for question 117"; checkrecord and flushrecords use
    // it in their system lines.
    return QStringLiteral("the record of ") + record.holder + QStringLiteral(" for question ") +
           QString::number(record.questionnr);
}

} // namespace

QColor chatcolour(ChatColour colour) {
    // Found answers are green and revealed answers blue; records, and any value not listed, fall
    // through to red.
    switch (colour) {
    case ChatColour::found:
        return QColor(0, 192, 0);
    case ChatColour::revealed:
        return QColor(0, 0, 255);
    case ChatColour::record:
        break;
    }
    return QColor(255, 0, 0);
}

void Form1::buildtriviaparts() {
    // The results go out whenever the trivia clock signals its end, so no other code has to call
    // sendtriviaresults for that.
    connect(this, &Form1::triviaclockended, this, &Form1::sendtriviaresults);
}

// ---- The host's question --------------------------------------------------------------

bool Form1::triviavoorbereiden() {
    // Any music still loaded is stopped and closed before a trivia question is set up.
    WindowsMediaPlayer1->stop();
    WindowsMediaPlayer1->close();
    // Set first so that a failed draw leaves "0", which answerssecret reads as no question drawn.
    game_.triviaquestionnr = QStringLiteral("0");
    // Created on the first draw and kept for later ones.
    if (!triviadraw_)
        triviadraw_ = std::make_unique<TriviaDraw>(app_.db(), app_.random());
    const std::optional<TriviaQuestion> q = triviadraw_->draw();
    if (!q)
        return false;
    game_.triviaquestionnr = q->questionnr;
    game_.triviaanswercount = static_cast<std::int16_t>(q->answercount);
    // Only the first answercount slots are written; checkanswer and withholdchat read no further
    // than that count.
    for (int n = 0; n < q->answercount; ++n)
        game_.triviaanswers[static_cast<std::size_t>(n)] = q->answers[static_cast<std::size_t>(n)];
    game_.triviaquestion = q->question;
    game_.triviaposter = q->poster;
    game_.triviafastest = q->fastest;
    game_.triviafastesttime = q->fastesttime;
    return true;
}

void Form1::triviaspelen() {
    // Focus goes to the chat box so the host can type answers at once; each text is made one line
    // before it is shown.
    txtchat1->setFocus();
    cmdchat->setEnabled(true);
    txttriviavraag->setText(oneline(game_.triviaquestion));
    txttriviavraag->setCursorPosition(0);
    txttriviavraag->setVisible(true);
    txttriviaposter->setText(oneline(game_.triviaposter));
    txttriviaposter->setVisible(true);
    txttriviamask->setText(oneline(game_.triviamask));
    txttriviamask->setVisible(true);
}

void Form1::nieuwetriviavraag() {
    // The header reads, for example, "3 ~ Trivia question 117", and then klokherstellen is called.
    ++game_.questionnumber;
    txthoofd->setText(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                      QStringLiteral("Trivia question ") + oneline(game_.triviaquestionnr));
    txthoofd->setCursorPosition(0);
    klokherstellen();
}

void Form1::showrecord() {
    // "nobody" marks a question without a record: the boxes then show "-" and "0 sec.".
    if (game_.triviafastest != QLatin1String("nobody")) {
        txttriviafastest->setText(oneline(game_.triviafastest));
        txttriviafastesttime->setText(formatdecimal(game_.triviafastesttime, separatorof(game_)) +
                                      QStringLiteral(" sec."));
    } else {
        txttriviafastest->setText(QStringLiteral("-"));
        txttriviafastesttime->setText(QStringLiteral("0 sec."));
    }
}

void Form1::triviaserverherbeginnen() {
    round_->serverherbeginnen(QuestionKind::trivia);
}

RoundView::Drawn Form1::drawtrivia() {
    // The bank is needed for the draw anyway: records it could not take go first.
    flushrecords();
    // Clears what the last question left: found answers and their times per player, the revealed
    // flag and the four question boxes.
    terugverbergen();
    // Nothing found in the last question counts in this one.
    for (Player& p : game_.players) {
        p.foundanswers.fill(QStringLiteral("0"));
        p.triviatimes.fill(0);
    }
    triviarevealed_ = false;
    for (QLineEdit* box : {txttriviamask, txttriviavraag, txttriviaposter, txttriviafastesttime})
        box->clear();
    bool drawn = false;
    // Draws are tried up to triviarestartattempts times, stopping at the first success.
    for (int attempt = 0; attempt < triviarestartattempts && !drawn; ++attempt)
        drawn = triviavoorbereiden();
    if (drawn)
        return Drawn::send;
    // Says why when the database did not answer: the bank itself may be fine.
    QString line = QStringLiteral("no trivia question could be drawn from the question bank");
    // Error number 0 means the database reported nothing, and then no reason is appended.
    if (const DbError& error = app_.db().error(); error.number != 0)
        line += QStringLiteral(" (") + error.text() + QLatin1Char(')');
    systemline(line);
    // With no question to play, the game ends at the current question number and nothing is sent.
    endofgame(game_.questionnumber);
    return Drawn::none;
}

// ---- Typed answers --------------------------------------------------------------------

bool Form1::answerssecret() const {
    // True only while a trivia game runs, a question is drawn and its answers are not yet
    // revealed; withholdchat keeps matching lines private only then.
    return game_.roundtype == QLatin1String("trivia") && round_->gamerunning() &&
           !triviarevealed_ && game_.triviaquestionnr != QLatin1String("0");
}

bool Form1::checkanswer(const QString& text, int k, double elapsed, double measured, bool accept,
                        std::optional<int> points) {
    // Slot k of players; elapsed sets the points and the stored time, while measured is only
    // logged. The result is true when the line matches any answer, even one that earns nothing,
    // and callers then treat it as an answer rather than chat.
    Player& p = game_.players[static_cast<std::size_t>(k)];
    const double answertime = game_.answertimetext.toDouble();
    // Clamped so that a bad count cannot index past the answer array.
    const int count = std::clamp<int>(game_.triviaanswercount, 0, maxtriviaanswers);
    QPointer<Form1> self(this);
    bool hit = false;
    // Answers are numbered from 1: foundanswers and triviatimes use n, while the answer array uses
    // n - 1.
    for (int n = 1; n <= count; ++n) {
        if (!answermatches(text, game_.triviaanswers[static_cast<std::size_t>(n - 1)]))
            continue;
        hit = true;
        QString& found = p.foundanswers[static_cast<std::size_t>(n)];
        // No points when answers are not accepted, the time is up (elapsed reaches answertime) or
        // this answer was already found; one line that matches several new answers scores each of
        // them.
        if (!accept || elapsed >= answertime || found == QLatin1String("1"))
            continue;
        found = QStringLiteral("1");
        // The caller's points win; otherwise triviapoints computes them from answertime and
        // elapsed.
        const int earned = points.value_or(triviapoints(answertime, elapsed));
        // Each answer adds its own points; the bonus shows the question's sum.
        round_->addpoints(k, earned, true);
        p.triviatimes[static_cast<std::size_t>(n)] = elapsed;
        qCInfo(klinkortiming, "found %s %s %.3f %.3f", qPrintable(game_.triviaquestionnr),
               qPrintable(p.name), measured, elapsed);
        sendfound(foundtext(p.name, earned, n));
        // Sending can destroy this window; the guard returns before any member is touched again.
        if (!self)
            return true;
    }
    return hit;
}

// A line counts only while the question's own clock runs here. A host that does not
// play answers nothing: its lines are chat.
void Form1::checkhostanswer(const QString& text) {
    // The same conditions as for a remote player: an open, unpaused trivia question with time
    // left.
    const bool accept = round_->questionopen() && !round_->paused() &&
                        game_.roundtype == QLatin1String("trivia") && game_.timeleft > 0;
    // For example, a 20-second question with 13 left gives 7 seconds elapsed.
    const double elapsed = game_.answertimetext.toDouble() - game_.timeleft;
    QPointer<Form1> self(this);
    // The host's points are the seconds its clock box shows.
    if (!hostonly() && (checkanswer(text, 0, elapsed, elapsed, accept, klokvalue()) || !self))
        return;
    const QString line = QStringLiteral("<server> ") + text;
    GameServer* server = gameserverof(app_);
    // Without a server, or while the line names a secret answer, it is shown only here.
    if (!server || withholdchat(text))
        addchatline(line); // the answer stays on this screen
    else
        server->sendchat(line);
}

void Form1::checkclientanswer(const QString& text, const QString& timeleft, int k) {
    // Only remote slots 1..4 are handled; slot 0 is the host.
    if (k < 1 || k > 4)
        return;
    const QString line = chatunescape(text);
    const double answertime = game_.answertimetext.toDouble();
    const bool accept = round_->questionopen() && !round_->paused() &&
                        game_.roundtype == QLatin1String("trivia") && game_.timeleft > 0;
    // The host's own measure, in seconds since the question's clock started.
    const double measured =
        (app_.clock().timegettime() - static_cast<std::uint32_t>(game_.clockstart)) / 1000.0;
    // Combines the time left reported by the client with the host's measured time into the time
    // that scores.
    const double elapsed = triviaelapsed(parsedecimal(timeleft), answertime, measured);
    QPointer<Form1> self(this);
    if (checkanswer(line, k, elapsed, measured, accept, std::nullopt) || !self)
        return;
    GameServer* server = gameserverof(app_);
    if (!server)
        return;
    const QString chat = QStringLiteral("<") + game_.players[static_cast<std::size_t>(k)].name +
                         QStringLiteral("> ") + line;
    // A line that names a secret answer is sent back only to its sender, so the others do not see
    // it.
    if (withholdchat(line))
        server->sendchatto(k, chat); // only its sender sees it
    else
        server->sendchat(chat);
}

bool Form1::withholdchat(const QString& line) const {
    if (!answerssecret())
        return false;
    // Any answer mentioned in the line is enough to withhold it.
    const int count = std::clamp<int>(game_.triviaanswercount, 0, maxtriviaanswers);
    for (int n = 0; n < count; ++n)
        if (mentionsanswer(line, game_.triviaanswers[static_cast<std::size_t>(n)]))
            return true;
    return false;
}

void Form1::sendfound(const QString& line) {
    // Shown here in green and sent to every client as a klsecha2 message.
    appendchat(line, chatcolour(ChatColour::found));
    if (GameServer* server = gameserverof(app_))
        server->sendcoloured(MessageKind::klsecha2, wirefield(line));
}

// ---- The end of a question ------------------------------------------------------------

void Form1::sendtriviaresults() {
    // Slots 0..4: an empty name hides the slot and zeroes its score and bonus texts.
    for (int p = 0; p <= 4; ++p) {
        const Player& player = game_.players[static_cast<std::size_t>(p)];
        QWidget* slot[] = {Imaget[p], border[p], score[p], bonus[p], naam[p]};
        if (player.name.isEmpty()) {
            for (QWidget* w : slot)
                w->setVisible(false);
            score[p]->setText(QStringLiteral("0"));
            bonus[p]->setText(QStringLiteral("0"));
            continue;
        }
        for (QWidget* w : slot)
            w->setVisible(true);
        score[p]->setText(QString::number(player.totalscore));
        naam[p]->setText(oneline(player.name));
        // For example, "12+", hidden when the question earned nothing.
        bonus[p]->setText(QString::number(player.questionpoints) + QStringLiteral("+"));
        bonus[p]->setVisible(player.questionpoints != 0);
    }
    if (GameServer* server = gameserverof(app_))
        server->sendtriviaresults();
}

void Form1::checkrecord() {
    // A negative player means that nobody set a record in this question.
    const TriviaRecord record =
        findrecord(game_.players, game_.triviaanswercount, game_.triviafastesttime);
    QString announcement;
    bool ok = false;
    // A question number that does not parse as an integer stores no record.
    const int questionnr = game_.triviaquestionnr.toInt(&ok);
    if (record.player >= 0 && ok) {
        const QString& holder = game_.players[static_cast<std::size_t>(record.player)].name;
        // Records kept from earlier failures are offered to the bank before the new one.
        flushrecords();
        // Created on first use; without a lobby it uses an empty DbAccount.
        if (!triviarecords_) {
            // The host's own account vouches for the records of its game.
            const frmmulti* lobby = app_.lobby();
            triviarecords_ = std::make_unique<TriviaRecords>(
                app_.db(), lobby ? lobby->loggedinaccount() : DbAccount{});
        }
        const TriviaRecords::Record kept{holder, record.time, questionnr};
        switch (triviarecords_->store(kept)) {
        case TriviaRecords::Outcome::stored:
            // Announced only when the bank took it: another game may hold a better time.
            announcement =
                recordannouncement(game_.triviaquestionnr, holder, record.time, separatorof(game_));
            appendchat(announcement, chatcolour(ChatColour::record));
            break;
        case TriviaRecords::Outcome::slower:
            break;
        // The record stays in triviarecords_ and goes out with a later flushrecords.
        case TriviaRecords::Outcome::kept:
            systemline(recordname(kept) + QStringLiteral(" (") +
                       recordtime(record.time, separatorof(game_)) +
                       QStringLiteral(" seconds) could not be stored (") +
                       app_.db().error().text() +
                       QStringLiteral("); it is kept and stored when the database takes it"));
            break;
        }
    }
    QPointer<Form1> self(this);
    // Sent even when empty, that is, when no record was announced.
    if (GameServer* server = gameserverof(app_))
        server->sendcoloured(MessageKind::klsecha4, wirefield(announcement));
    if (!self)
        return;
    // Runs only while this window still exists.
    for (Player& p : game_.players)
        p.foundanswers.fill(QStringLiteral("0"));
}

void Form1::flushrecords(bool gameover) {
    // Returns early when nothing is kept; otherwise each flushed record is reported as stored or
    // beaten by the bank.
    if (!triviarecords_ || triviarecords_->kept().empty())
        return;
    for (const auto& [record, outcome] : triviarecords_->flush())
        systemline(recordname(record) + (outcome == TriviaRecords::Outcome::stored
                                             ? QStringLiteral(" is stored now")
                                             : QStringLiteral(" is not stored: the question "
                                                              "bank holds a better time")));
    // At game over, records still kept are reported as lost and dropped with the whole object; the
    // next record creates a new one.
    if (gameover && !triviarecords_->kept().empty()) {
        systemline(QString::number(triviarecords_->kept().size()) +
                   QStringLiteral(" record(s) of this game could not be stored (") +
                   app_.db().error().text() + QLatin1Char(')'));
        // Said to be lost: a later game does not store them after all.
        triviarecords_.reset();
    }
}

void Form1::sendreveal() {
    TriviaAnswers answers;
    // The whole answer array is copied; revealtext is given the count of answers to use.
    std::copy(game_.triviaanswers.begin(), game_.triviaanswers.end(), answers.begin());
    const QString text = revealtext(answers, game_.triviaanswercount);
    // Once set, answerssecret turns false, so lines that name answers are no longer withheld.
    triviarevealed_ = true;
    appendchat(text, chatcolour(ChatColour::revealed));
    if (GameServer* server = gameserverof(app_))
        server->sendcoloured(MessageKind::klsecha3, wirefield(text));
}

// ---- A player's window ----------------------------------------------------------------

void Form1::receivetrivia(const TriviaMessage& trivia) {
    terugverbergen();
    for (int i = 0; i <= 4; ++i) {
        border[i]->setVisible(false);
        bonus[i]->setVisible(false);
    }
    Image5->setVisible(false);
    Frame1->setVisible(true);
    frmmuziek->setVisible(false);
    frmtrivia->setVisible(true);
    // A music question of a mixed game may still be counting down here.
    tmrKlok->setenabled(false);
    WindowsMediaPlayer1->stop();
    txttriviamask->setText(oneline(game_.triviamask));
    txttriviamask->setVisible(true);
    txttriviavraag->setText(oneline(game_.triviaquestion));
    txttriviavraag->setCursorPosition(0);
    txttriviavraag->setVisible(true);
    txttriviaposter->setText(oneline(game_.triviaposter));
    showrecord();
    // The question's number in the game is the host's, also for a player who joined late.
    game_.questionnumber = static_cast<std::int16_t>(std::clamp(trivia.number, 1, 32000) - 1);
    round_->setgamerunning(true);
    game_.localanswered = 1;
    cmdchat->setEnabled(true);
    txtchat1->setFocus();
    nieuwetriviavraag();
}

void Form1::showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>& entries) {
    frmmulti* lobby = app_.lobby();
    for (std::size_t p = 0; p < entries.size(); ++p) {
        const std::optional<PlayerEntry>& entry = entries[p];
        // A slot is shown only for an entry with a nonempty name; its flag is set only when a
        // lobby exists.
        const bool shown = entry && !entry->name.isEmpty();
        if (shown && lobby)
            Imaget[p]->setPixmap(lobby->flag(entry->country));
        for (QWidget* w : {static_cast<QWidget*>(Imaget[p]), static_cast<QWidget*>(border[p]),
                           static_cast<QWidget*>(score[p]), static_cast<QWidget*>(naam[p])})
            w->setVisible(shown);
        bonus[p]->setVisible(false);
        // A missing entry leaves its texts as they were, with the slot hidden.
        if (!entry)
            continue;
        score[p]->setText(QString::number(entry->totalscore));
        naam[p]->setText(oneline(entry->name));
        bonus[p]->setText(QString::number(entry->questionpoints) + QStringLiteral("+"));
        bonus[p]->setVisible(shown && entry->questionpoints != 0);
    }
}
