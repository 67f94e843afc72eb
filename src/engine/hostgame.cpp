#include "hostgame.h"

#include "core/clip.h"
#include "core/gamestate.h"
#include "core/lobbytext.h"
#include "core/mixed.h"
#include "core/scoring.h"
#include "core/songdraw.h"
#include "core/trivia.h"
#include "engine/gameserver.h"
#include "engine/questionclock.h"
#include "engine/triviabank.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dbworker.h"
#include "platform/dialogs.h"
#include "platform/logging.h"
#include "platform/randomgen.h"
#include "platform/timing.h"

#include <QPointer>
#include <algorithm>
#include <functional>
#include <mutex>

namespace {

QChar separatorof(const GameState& game) {
    return game.decimalseparator.isEmpty() ? QChar(u'.') : game.decimalseparator.at(0);
}

QString recordname(const TriviaRecords::Record& record) {
    return QStringLiteral("the record of ") + record.holder + QStringLiteral(" for question ") +
           QString::number(record.questionnr);
}

bool ismusic(const QString& kind) {
    return kind == QLatin1String("music");
}

} // namespace

// The game's draws take their numbers from the host's generator, also when they run on the
// worker's thread: the restart waits for its draw, so nothing else draws meanwhile. A game
// gone lets a draw still running take numbers of its own.
class HostGame::BankRandom : public RandomGenerator {
  public:
    explicit BankRandom(RandomGenerator& random) : random_(&random) {}
    float rnd() override {
        const std::lock_guard<std::mutex> lock(lock_);
        return random_ ? random_->rnd() : own_.rnd();
    }
    void release() {
        const std::lock_guard<std::mutex> lock(lock_);
        random_ = nullptr;
    }

  private:
    std::mutex lock_;
    RandomGenerator* random_;
    SystemRandom own_;
};

struct HostGame::TriviaBank {
    explicit TriviaBank(RandomGenerator& host) : random(host) {}
    BankRandom random;
    std::unique_ptr<TriviaDraw> draw;
    std::unique_ptr<TriviaRecords> records;
};

// What a flush of the kept records came to, and the error of the connection it ran on.
struct HostGame::Flushed {
    std::vector<std::pair<TriviaRecords::Record, TriviaRecords::Outcome>> written;
    std::size_t kept = 0;
    DbError error;
};

HostGame::Flushed HostGame::flushkept(std::unique_ptr<TriviaRecords>& records, bool gameover) {
    Flushed f;
    if (!records || records->kept().empty())
        return f;
    f.written = records->flush();
    f.kept = records->kept().size();
    // Said to be lost: a later game does not store them after all.
    if (gameover && f.kept != 0)
        records.reset();
    return f;
}

HostGame::HostGame(HostServices services, HostRound& round, QObject* parent)
    : QObject(parent), services_(services), game_(services.game), round_(round) {
    Clock& clock = services.clock;
    clock_ = new QuestionClock(game_, clock, round_, this);
    tmrKlok = clock_->tmrKlok;
    tmrmilliklok2 = clock_->tmrmilliklok2;
    tmrdelay = new ClockTimer(clock, 1000, this);
    tmrAntwoordenTonen = new ClockTimer(clock, 20, this);
    tmraantalplayersbegin = new ClockTimer(clock, 500, this);
    connect(clock_, &QuestionClock::klokred, this, &HostGame::klokred);
    connect(clock_, &QuestionClock::triviaclock, this, &HostGame::triviaclock);
    connect(clock_, &QuestionClock::hintdue, this, &HostGame::hintdue);
    connect(clock_, &QuestionClock::songended, this, &HostGame::songended);
    connect(clock_, &QuestionClock::pauseallowed, this, &HostGame::pauseallowed);
    connect(clock_, &QuestionClock::timeup, this, &HostGame::timeup);
    connect(tmrdelay, &ClockTimer::tick, this, &HostGame::tmrdelay_Timer);
    connect(tmrAntwoordenTonen, &ClockTimer::tick, this, &HostGame::tmrAntwoordenTonen_Timer);
    connect(tmraantalplayersbegin, &ClockTimer::tick, this, &HostGame::tmraantalplayersbegin_Timer);
    round_.setview(this);
    bank_ = std::make_shared<TriviaBank>(services.random);
}

HostGame::~HostGame() {
    bank_->random.release();
    round_.setview(nullptr);
}

// Runs a job of the trivia's statements: as a job of the worker, which alone touches the
// bank then, or here at once on the window's connection. A worker that stops drops the job:
// what it would have returned is then left at its default.
template <class R>
coro::Task<R> HostGame::onbank(std::function<R(TriviaBank&, DbConnection&)> job) {
    if (!services_.dbworker)
        co_return job(*bank_, services_.db);
    QFuture<R> future = services_.dbworker->run(
        [bank = bank_, job = std::move(job)](DbConnection& db) { return job(*bank, db); });
    std::optional<R> result = co_await coro::ready(std::move(future));
    co_return result ? std::move(*result) : R{};
}

void HostGame::setserver(std::function<GameServer*()> finder) {
    serverfinder_ = finder;
    round_.setserver(std::move(finder));
}

GameServer* HostGame::server() const {
    return serverfinder_ ? serverfinder_() : nullptr;
}

bool HostGame::hostonly() const {
    return game_.isserver == 1 && game_.hostonly;
}

int HostGame::delayms() const {
    return ismusic(game_.roundtype) ? 1000 : 3300;
}

// ---- The game -------------------------------------------------------------------------

void HostGame::open() {
    tmrdelay->setinterval(delayms());
    tmraantalplayersbegin->setenabled(true);
}

void HostGame::tmraantalplayersbegin_Timer() {
    if (game_.isserver != 1)
        return;
    if (GameServer* s = server())
        s->sweepwaiting();
}

// Every kind starts the same way; the first question is drawn by the restart. A mixed game
// starts as a game of the kind of its first question.
bool HostGame::start() {
    if (started_)
        return false;
    const bool trivia = game_.gametype == QLatin1String("trivia");
    const bool mixed = game_.gametype == QLatin1String("mixed");
    if (!trivia && !enoughsongs(songcountof(game_.playlist))) {
        services_.dialogs.message(toofewsongs(), QString(), Dialogs::Icon::warning);
        return false;
    }
    started_ = true;
    tmraantalplayersbegin->setenabled(false);
    QPointer<HostGame> self(this);
    // From now on a player whose connection breaks keeps its slot until the end.
    if (GameServer* s = server(); s && game_.isserver == 1)
        s->begingame();
    if (!self)
        return false;
    game_.answeredcount = 0;
    game_.questionnumber = 0;
    if (!trivia)
        game_.songcount = songcountof(game_.playlist);
    musicresultsdue_ = false;
    const bool music = !trivia && (!mixed || mixedmusicquestion(1, game_.musicshare));
    if (mixed)
        game_.roundtype = music ? QStringLiteral("music") : QStringLiteral("trivia");
    emit headingchanged(music ? QStringLiteral("1 ~ ") + QStringLiteral("artist/song?")
                              : QStringLiteral("0 ~ ") + QStringLiteral("Trivia question "));
    if (trivia)
        game_.timeleft = game_.answertimetext.toDouble();
    round_.setgamerunning(true);
    round_.clearpause();
    round_.setklok(game_.answertimetext);
    tmrAntwoordenTonen->setenabled(true);
    game_.localanswered = 0;
    emit gamestarted(music ? QuestionKind::music : QuestionKind::trivia);
    // Typed answers only: a buzzer has nothing to answer (and is not polled).
    if (trivia && game_.joystickon)
        services_.dialogs.message(
            QStringLiteral("go to controls and choose keyboard as input device"));
    if (!self)
        return false;
    newtriviagame_ = true;
    serverherbeginnen();
    return true;
}

void HostGame::serverherbeginnen() {
    if (!round_.gamerunning())
        return;
    if (game_.gametype == QLatin1String("mixed")) {
        const bool music = mixedmusicquestion(game_.questionnumber + 1, game_.musicshare);
        game_.roundtype = music ? QStringLiteral("music") : QStringLiteral("trivia");
        tmrdelay->setinterval(delayms());
    }
    if (ismusic(game_.roundtype)) {
        if (game_.keyboardon)
            game_.localanswered = 0;
        coro::start(round_.serverherbeginnen(QuestionKind::music));
    } else {
        coro::start(round_.serverherbeginnen(QuestionKind::trivia));
    }
}

void HostGame::stop() {
    round_.setgamerunning(false);
    round_.setquestionopen(false);
    clock_->stop();
    for (ClockTimer* timer : {tmrdelay, tmrAntwoordenTonen, tmraantalplayersbegin})
        timer->setenabled(false);
}

void HostGame::reset() {
    round_.reset();
    emit headingchanged(QStringLiteral("1 ~ ") + QStringLiteral("artist/song?"));
    // The server shows the line here as it sends it.
    const QString line = QStringLiteral("server: -- GAME RESTARTED");
    if (GameServer* s = server())
        s->sendchat(line);
    else
        emit chatline(line);
}

void HostGame::kick(int k) {
    if (k >= 1 && k <= 4)
        game_.kickrequest = static_cast<std::int16_t>(k);
}

bool HostGame::pause() {
    return clock_->pause();
}

bool HostGame::resume() {
    return clock_->resume();
}

// ---- The restart's steps --------------------------------------------------------------

coro::Task<RoundView::Drawn> HostGame::drawquestion(QuestionKind kind) {
    logtiming("restart", game_.questionnumber + 1);
    // The answers of a trivia question before are revealed before anything of the next.
    while (revealing_)
        co_await coro::signalled(this, &HostGame::triviarevealed);
    if (kind == QuestionKind::music)
        co_return drawmusic();
    co_return co_await drawtrivia();
}

// A song that cannot be cut (unreadable, or shorter than the clip) is replaced by another
// draw, played here only: the players miss that question.
RoundView::Drawn HostGame::drawmusic() {
    // The results of the question before went to the players when they showed here.
    musicresultsdue_ = false;
    round_.showscores();
    emit questioncleared(QuestionKind::music);
    resultsshown_ = false;
    const QString& clip = round_.clipfile();
    Drawn drawn = Drawn::send;
    constexpr int attempts = 10;
    for (int attempt = 0;; ++attempt) {
        const SongDraw d = drawsong(services_.random, game_.playlist, game_.songcount);
        game_.currentsong = d.currentsong;
        game_.choicetexts = d.choicetexts;
        game_.correctchoice = d.correctchoice;
        QString writeerror;
        if (cutclip(game_.currentsong, static_cast<qint64>(game_.clipbytes), clip, &writeerror)) {
            emit clipcut(clip);
            return drawn;
        }
        drawn = Drawn::playhere;
        if (!writeerror.isEmpty()) {
            emit systemline(QStringLiteral("the clip could not be written to ") + clip +
                            QStringLiteral(" (") + writeerror + QLatin1Char(')'));
            endofgame(game_.questionnumber);
            return Drawn::none;
        }
        if (attempt + 1 == attempts) {
            emit systemline(QStringLiteral("no playable song found in the playlist"));
            endofgame(game_.questionnumber);
            return Drawn::none;
        }
    }
}

void HostGame::triviavoorbereiden(const TriviaQuestion& q) {
    game_.triviaquestionnr = q.questionnr;
    game_.triviaanswercount = static_cast<std::int16_t>(q.answercount);
    for (int n = 0; n < q.answercount; ++n)
        game_.triviaanswers[static_cast<std::size_t>(n)] = q.answers[static_cast<std::size_t>(n)];
    game_.triviaquestion = q.question;
    game_.triviaposter = q.poster;
    game_.triviafastest = q.fastest;
    game_.triviafastesttime = q.fastesttime;
}

// The draw's job: the records the bank could not take go first (it is needed for the draw
// anyway), then a few tries of the draw.
struct HostGame::BankDraw {
    Flushed flushed;
    std::optional<TriviaQuestion> question;
    DbError error; // of the last statement
};

HostGame::BankDraw HostGame::drawjob(bool newgame, bool flush, TriviaBank& bank, DbConnection& db) {
    BankDraw d;
    if (flush)
        d.flushed = flushkept(bank.records, false);
    if (!bank.draw)
        bank.draw = std::make_unique<TriviaDraw>(db, bank.random);
    if (newgame)
        bank.draw->newgame();
    for (int attempt = 0; attempt < triviarestartattempts && !d.question; ++attempt)
        d.question = bank.draw->draw();
    d.error = db.error();
    return d;
}

coro::Task<RoundView::Drawn> HostGame::drawtrivia() {
    game_.triviaquestionnr = QStringLiteral("0");
    const bool newgame = std::exchange(newtriviagame_, false);
    const bool flush = keptrecords_ != 0;
    const BankDraw d =
        co_await onbank<BankDraw>(std::bind_front(&HostGame::drawjob, newgame, flush));
    if (flush)
        showflushed(d.flushed);
    emit questioncleared(QuestionKind::trivia);
    // Nothing found in the last question counts in this one.
    for (Player& p : game_.players) {
        p.foundanswers.fill(QStringLiteral("0"));
        p.triviatimes.fill(0);
    }
    triviarevealed_ = false;
    if (d.question) {
        triviavoorbereiden(*d.question);
        co_return Drawn::send;
    }
    // Says why when the database did not answer: the bank itself may be fine.
    QString line = QStringLiteral("no trivia question could be drawn from the question bank");
    if (d.error.number != 0)
        line += QStringLiteral(" (") + d.error.text() + QLatin1Char(')');
    emit systemline(line);
    endofgame(game_.questionnumber);
    co_return Drawn::none;
}

void HostGame::showquestion(QuestionKind kind) {
    emit questionshown(kind);
}

void HostGame::startquestion(QuestionKind kind, bool sent) {
    ++game_.questionnumber;
    if (kind == QuestionKind::trivia) {
        emit headingchanged(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                            QStringLiteral("Trivia question ") + oneline(game_.triviaquestionnr));
    } else {
        musicresultsdue_ = sent;
        emit headingchanged(QString::number(game_.questionnumber) + QStringLiteral(" ~ ") +
                            QStringLiteral("artist/song?"));
    }
    klokherstellen();
}

void HostGame::klokherstellen() {
    clock_->klokherstellen();
}

void HostGame::endofgame(int questions) {
    if (!round_.gamerunning())
        return;
    // Nothing scores or restarts after the end.
    round_.setgamerunning(false);
    round_.setquestionopen(false);
    clock_->stop();
    for (ClockTimer* timer : {tmrdelay, tmrAntwoordenTonen})
        timer->setenabled(false);
    round_.clearpause();
    emit pauseallowed(false);
    coro::start(finishgame(questions));
}

HostGame::Flushed HostGame::lastflushjob(TriviaBank& bank, DbConnection& db) {
    Flushed f = flushkept(bank.records, true);
    f.error = db.error();
    return f;
}

// The records still kept are tried once more before the final results; what is left of
// them is lost.
coro::Task<> HostGame::finishgame(int questions) {
    while (revealing_)
        co_await coro::signalled(this, &HostGame::triviarevealed);
    if (keptrecords_ != 0) {
        const Flushed f = co_await onbank<Flushed>(&HostGame::lastflushjob);
        showflushed(f, true);
    }
    QPointer<HostGame> self(this);
    emit gameover(questions);
    if (!self)
        co_return;
    logtiming("results", questions);
    if (GameServer* s = server())
        coro::start(s->sendend());
}

// ---- Clock ----------------------------------------------------------------------------

// The question's time is up: the pause after it begins, and a trivia question's results go
// out.
void HostGame::timeup(QuestionKind kind) {
    game_.delayticks = 3;
    tmrdelay->setenabled(true);
    if (kind == QuestionKind::trivia)
        sendtriviaresults();
}

void HostGame::tmrdelay_Timer() {
    bool shown = false;
    // The results come up when the clock ran out too, whether or not the host answered.
    if (ismusic(game_.roundtype) && game_.delayticks == 3 && !resultsshown_) {
        emit pauseallowed(false);
        showmusicresults();
        resultsshown_ = true;
        shown = true;
    }
    if (!ismusic(game_.roundtype) && game_.delayticks == 3) {
        QPointer<HostGame> self(this);
        coro::start(revealtrivia());
        if (!self)
            return;
    }
    if (game_.delayticks > 0)
        --game_.delayticks;
    if (shown)
        sendmusicresults();
}

void HostGame::tmrAntwoordenTonen_Timer() {
    // The early end comes once per music question, while its clock runs and is not paused.
    // A host that does not play waits for the remote players alone (and for nobody, when
    // none is there: the clock runs out).
    const bool localdone = hostonly() ? game_.clientcount > 0 : game_.answeredcount == 1;
    if (ismusic(game_.roundtype) && round_.questionopen() && !round_.paused() &&
        game_.remoteanswered == game_.clientcount && localdone && !tmrdelay->enabled()) {
        clock_->closequestion();
        showmusicresults();
        resultsshown_ = true;
        game_.delayticks = 3;
        tmrdelay->setenabled(true);
        game_.answeredcount = 0;
        sendmusicresults();
    }
    if (game_.delayticks == 0 && tmrdelay->enabled()) {
        tmrdelay->setenabled(false);
        game_.delayticks = -1;
        emit resultshidden();
        serverherbeginnen();
    }
}

// ---- Answers and results --------------------------------------------------------------

void HostGame::serverantwoorden(int answer) {
    round_.serverantwoorden(answer, 0);
}

// Keys answer only while a question's clock runs: not before the start, not in the waits
// between questions and not after the end; a trivia question of a mixed game is typed.
bool HostGame::mayanswer(int answer) const {
    return answer >= 1 && answer <= 4 && game_.isserver == 1 && ismusic(game_.roundtype) &&
           round_.questionopen() && !round_.paused() && !hostonly();
}

bool HostGame::keyanswer(int answer) {
    if (!mayanswer(answer) || !game_.keyboardon || game_.localanswered != 0)
        return false;
    serverantwoorden(answer);
    game_.localanswered = 1;
    ++game_.answeredcount;
    return true;
}

bool HostGame::buttonanswer(int answer) {
    if (!mayanswer(answer))
        return false;
    serverantwoorden(answer);
    ++game_.answeredcount;
    return true;
}

void HostGame::answerreceived(int k, int answer, int seconds) {
    round_.remoteanswer(k, answer, seconds);
}

void HostGame::showsenderror(const QString& text) {
    services_.dialogs.message(text);
}

void HostGame::showmusicresults() {
    emit musicresultsshown();
    round_.puntentoekennen();
}

// The results of a music question go to the players who had it as soon as they show here,
// so that every screen shows them for the whole pause.
void HostGame::sendmusicresults() {
    if (!musicresultsdue_)
        return;
    musicresultsdue_ = false;
    if (GameServer* s = server())
        coro::start(s->sendanswers());
}

void HostGame::sendtriviaresults() {
    emit triviaresultsshown();
    if (GameServer* s = server())
        coro::start(s->sendtriviaresults());
}

// ---- Trivia ---------------------------------------------------------------------------

bool HostGame::answerssecret() const {
    return game_.roundtype == QLatin1String("trivia") && round_.gamerunning() && !triviarevealed_ &&
           game_.triviaquestionnr != QLatin1String("0");
}

bool HostGame::checkanswer(const QString& text, int k, double elapsed, double measured, bool accept,
                           std::optional<int> points) {
    Player& p = game_.players[static_cast<std::size_t>(k)];
    const double answertime = game_.answertimetext.toDouble();
    const int count = std::clamp<int>(game_.triviaanswercount, 0, maxtriviaanswers);
    QPointer<HostGame> self(this);
    bool hit = false;
    for (int n = 1; n <= count; ++n) {
        if (!answermatches(text, game_.triviaanswers[static_cast<std::size_t>(n - 1)]))
            continue;
        hit = true;
        QString& found = p.foundanswers[static_cast<std::size_t>(n)];
        if (!accept || elapsed >= answertime || found == QLatin1String("1"))
            continue;
        found = QStringLiteral("1");
        const int earned = points.value_or(triviapoints(answertime, elapsed));
        // Each answer adds its own points; the bonus shows the question's sum.
        round_.addpoints(k, earned, true);
        p.triviatimes[static_cast<std::size_t>(n)] = elapsed;
        qCInfo(klinkortiming, "found %s %s %.3f %.3f", qPrintable(game_.triviaquestionnr),
               qPrintable(p.name), measured, elapsed);
        sendfound(foundtext(p.name, earned, n));
        if (!self)
            return true;
    }
    return hit;
}

// A line counts only while the question's own clock runs here. A host that does not
// play answers nothing: its lines are chat.
void HostGame::checkhostanswer(const QString& text) {
    const bool accept = round_.questionopen() && !round_.paused() &&
                        game_.roundtype == QLatin1String("trivia") && game_.timeleft > 0;
    const double elapsed = game_.answertimetext.toDouble() - game_.timeleft;
    QPointer<HostGame> self(this);
    // The host's points are the seconds its clock box shows.
    if (!hostonly() && (checkanswer(text, 0, elapsed, elapsed, accept, round_.klok()) || !self))
        return;
    const QString line = QStringLiteral("<server> ") + text;
    GameServer* s = server();
    if (!s || withholdchat(text))
        emit chatline(line); // the answer stays on this screen
    else
        s->sendchat(line);
}

void HostGame::checkclientanswer(const QString& text, const QString& timeleft, int k) {
    if (k < 1 || k > 4)
        return;
    const QString line = chatunescape(text);
    const double answertime = game_.answertimetext.toDouble();
    const bool accept = round_.questionopen() && !round_.paused() &&
                        game_.roundtype == QLatin1String("trivia") && game_.timeleft > 0;
    const double measured =
        (services_.clock.timegettime() - static_cast<std::uint32_t>(game_.clockstart)) / 1000.0;
    const double elapsed = triviaelapsed(parsedecimal(timeleft), answertime, measured);
    QPointer<HostGame> self(this);
    if (checkanswer(line, k, elapsed, measured, accept, std::nullopt) || !self)
        return;
    GameServer* s = server();
    if (!s)
        return;
    const QString chat = QStringLiteral("<") + game_.players[static_cast<std::size_t>(k)].name +
                         QStringLiteral("> ") + line;
    if (withholdchat(line))
        s->sendchatto(k, chat); // only its sender sees it
    else
        s->sendchat(chat);
}

bool HostGame::withholdchat(const QString& line) const {
    if (!answerssecret())
        return false;
    const int count = std::clamp<int>(game_.triviaanswercount, 0, maxtriviaanswers);
    for (int n = 0; n < count; ++n)
        if (mentionsanswer(line, game_.triviaanswers[static_cast<std::size_t>(n)]))
            return true;
    return false;
}

void HostGame::sendfound(const QString& line) {
    emit colouredline(line, ChatColour::found);
    if (GameServer* s = server())
        s->sendcoloured(MessageKind::klsecha2, wirefield(line));
}

struct HostGame::BankStore {
    Flushed flushed;
    TriviaRecords::Outcome outcome = TriviaRecords::Outcome::kept;
    std::size_t kept = 0;
    DbError error;
};

HostGame::BankStore HostGame::storejob(const TriviaRecords::Record& record,
                                       const DbAccount& account, bool flush, TriviaBank& bank,
                                       DbConnection& db) {
    BankStore st;
    if (flush)
        st.flushed = flushkept(bank.records, false);
    if (!bank.records)
        bank.records = std::make_unique<TriviaRecords>(db, account);
    st.outcome = bank.records->store(record);
    st.kept = bank.records->kept().size();
    st.error = db.error();
    return st;
}

// A record of the question is stored (announced only when the bank took it), then its
// answers are revealed: the players get the announcement before the answers.
coro::Task<> HostGame::revealtrivia() {
    const TriviaRecord record =
        findrecord(game_.players, game_.triviaanswercount, game_.triviafastesttime);
    QString announcement;
    bool ok = false;
    const int questionnr = game_.triviaquestionnr.toInt(&ok);
    if (record.player >= 0 && ok) {
        const TriviaRecords::Record kept{
            game_.players[static_cast<std::size_t>(record.player)].name, record.time, questionnr};
        // The host's own account vouches for the records of its game.
        const DbAccount account = account_ ? account_() : DbAccount{};
        const bool flush = keptrecords_ != 0;
        revealing_ = true;
        const BankStore st =
            co_await onbank<BankStore>(std::bind_front(&HostGame::storejob, kept, account, flush));
        revealing_ = false;
        if (flush)
            showflushed(st.flushed);
        keptrecords_ = st.kept;
        switch (st.outcome) {
        case TriviaRecords::Outcome::stored:
            // Announced only when the bank took it: another game may hold a better time.
            announcement = recordannouncement(game_.triviaquestionnr, kept.holder, record.time,
                                              separatorof(game_));
            emit colouredline(announcement, ChatColour::record);
            break;
        case TriviaRecords::Outcome::slower:
            break;
        case TriviaRecords::Outcome::kept:
            emit systemline(recordname(kept) + QStringLiteral(" (") +
                            recordtime(record.time, separatorof(game_)) +
                            QStringLiteral(" seconds) could not be stored (") + st.error.text() +
                            QStringLiteral("); it is kept and stored when the database takes it"));
            break;
        }
    }
    QPointer<HostGame> self(this);
    if (GameServer* s = server())
        s->sendcoloured(MessageKind::klsecha4, wirefield(announcement));
    if (!self)
        co_return;
    for (Player& p : game_.players)
        p.foundanswers.fill(QStringLiteral("0"));
    sendreveal();
    if (!self)
        co_return;
    emit triviarevealed();
}

// Says how each record the bank could not take before fared; at the end of the game also
// which are lost.
void HostGame::showflushed(const Flushed& flushed, bool gameover) {
    keptrecords_ = flushed.kept;
    for (const auto& [record, outcome] : flushed.written)
        emit systemline(recordname(record) + (outcome == TriviaRecords::Outcome::stored
                                                  ? QStringLiteral(" is stored now")
                                                  : QStringLiteral(" is not stored: the question "
                                                                   "bank holds a better time")));
    if (gameover && flushed.kept != 0) {
        emit systemline(QString::number(flushed.kept) +
                        QStringLiteral(" record(s) of this game could not be stored (") +
                        flushed.error.text() + QLatin1Char(')'));
        keptrecords_ = 0;
    }
}

void HostGame::sendreveal() {
    TriviaAnswers answers;
    std::copy(game_.triviaanswers.begin(), game_.triviaanswers.end(), answers.begin());
    const QString text = revealtext(answers, game_.triviaanswercount);
    triviarevealed_ = true;
    emit colouredline(text, ChatColour::revealed);
    if (GameServer* s = server())
        s->sendcoloured(MessageKind::klsecha3, wirefield(text));
}
