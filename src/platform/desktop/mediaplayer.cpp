#include "mediaplayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// Hands a file to a pipeline through a pipe, written from the event loop. Given the file
// itself, a pipeline reads at once, and its decoder announcing the stream while the player
// still sets the pipeline up (it seeks to the start right after) deadlocks the two for
// good: about one play in a few hundred did, in a quick game. Fed from the event loop, the
// pipeline gets its first byte only after the player's call is over.
// The pipeline reads the pipe with a plain blocking read, so its player ends the feed
// before the pipeline is let go: the read then ends the stream instead of waiting for
// good. The feed is a child of the pipeline's player and closes its reading end only after
// the pipeline is gone, so a write never meets a closed pipe.
class FileFeed : public QObject {
  public:
    explicit FileFeed(QObject* parent) : QObject(parent) {}
    ~FileFeed() override {
        delete notifier_;
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }

    bool open(const QString& file) {
        file_.setFileName(file);
        if (!file_.open(QIODevice::ReadOnly) || ::pipe2(fds_, O_CLOEXEC) != 0 ||
            ::fcntl(fds_[1], F_SETFL, O_NONBLOCK) != 0)
            return false;
        notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Write, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { pump(); });
        return true;
    }
    // Writes no more: the pipeline reads to the end of what it was given.
    void finish() {
        if (fds_[1] < 0)
            return;
        notifier_->setEnabled(false);
        ::close(fds_[1]);
        fds_[1] = -1;
        file_.close();
        pending_.clear();
    }
    // The pipeline opens the reading end anew, as a file.
    QUrl url() const {
        return QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(fds_[0]));
    }

  private:
    // Writes what the pipe takes; at the end of the file the pipeline reads its end.
    void pump() {
        for (;;) {
            if (pending_.isEmpty()) {
                pending_ = file_.read(64 * 1024);
                if (pending_.isEmpty()) {
                    finish();
                    return;
                }
            }
            const ssize_t written =
                ::write(fds_[1], pending_.constData(), static_cast<size_t>(pending_.size()));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                // Full: the notifier calls again.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    finish();
                return;
            }
            pending_.remove(0, static_cast<qsizetype>(written));
        }
    }

    QFile file_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
};

MediaPlayer::MediaPlayer(QObject* parent, int startboundms)
    : QObject(parent), watch_(new QTimer(this)), warmuptimer_(new QTimer(this)),
      startbound_(qBound(1, startboundms, 60000)) {
    watch_->setSingleShot(true);
    connect(watch_, &QTimer::timeout, this, &MediaPlayer::onwatch);
    warmuptimer_->setSingleShot(true);
    connect(warmuptimer_, &QTimer::timeout, this, [this] {
        if (warming_)
            finishwarmup();
    });
    makeplayer();
}

MediaPlayer::~MediaPlayer() {
    // The pipeline's last reports must not reach a player that is half gone.
    player_->disconnect(this);
    endfeed();
}

void MediaPlayer::endfeed() {
    if (feed_)
        feed_->finish();
    feed_ = nullptr;
}

void MediaPlayer::makeplayer() {
    player_ = new QMediaPlayer(this);
    // Each pipeline has an output of its own: handing one output on to a new pipeline
    // unlinks it from the old one, which waits for the old one's stream, and a pipeline
    // still prerolling holds its stream until it plays: the game hung there.
    output_ = new QAudioOutput(player_);
    player_->setAudioOutput(output_);
    applyvolume();
    if (rate_ != 1.0)
        player_->setPlaybackRate(rate_);
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
        broken_ = true;
        if (start_ == Start::waiting)
            attemptfailed();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &MediaPlayer::checkdrop);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, &MediaPlayer::checkdrop);
    connect(player_, &QMediaPlayer::positionChanged, this, &MediaPlayer::onposition);
}

// A fresh pipeline: nothing of the old one can report into the next try. The old one goes
// later, as a caller may get here from inside its signal (playing()). It is not stopped
// first: stopping waits for the pipeline (a second after a failure, and now and then for
// good while it is still starting), while deleting it does not; its output is silenced,
// so it is not heard meanwhile.
void MediaPlayer::renew() {
    QMediaPlayer* old = player_;
    old->disconnect(this);
    endfeed();
    output_->setVolume(0.0f);
    old->deleteLater();
    makeplayer();
    broken_ = false;
    used_ = false;
}

void MediaPlayer::startattempt() {
    started_ = false;
    startposition_ = 0;
    paused_ = Start::idle;
    start_ = Start::waiting;
    // Armed first, so the bound counts from the request and falls due before any report.
    watch_->start(startbound_);
    if (!loadfile()) {
        broken_ = true;
        attemptfailed();
        return;
    }
    inowncall_ = true;
    if (!broken_)
        player_->play();
    inowncall_ = false;
}

bool MediaPlayer::loadfile() {
    // A pipeline that played before drops one play in a few (straight to the end, without
    // a sound); a fresh one hardly ever does. It also reloads a file that changed on disk.
    if (broken_ || used_) {
        inowncall_ = true;
        renew();
        inowncall_ = false;
    }
    used_ = true;
    feed_ = new FileFeed(player_);
    if (!feed_->open(file_))
        return false;
    inowncall_ = true;
    player_->setSource(feed_->url());
    inowncall_ = false;
    return true;
}

// Acts later, from the watch, never inside the pipeline's own report.
void MediaPlayer::attemptfailed() {
    start_ = Start::failing;
    watch_->start(0);
}

// The pipeline dropped the play before any sound: it stopped or reached the end at once.
void MediaPlayer::checkdrop() {
    if (inowncall_ || start_ != Start::waiting)
        return;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (player_->playbackState() == QMediaPlayer::StoppedState ||
        status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
        attemptfailed();
}

// The playback state turns to playing at once; the sound really runs once the position
// moves.
void MediaPlayer::onposition(qint64 position) {
    if (start_ != Start::waiting || position <= 0)
        return;
    cancelwatch();
    started_ = true;
    startposition_ = position;
    if (warming_) {
        warmuptimer_->start(0);
        return;
    }
    emit playing();
}

void MediaPlayer::onwatch() {
    if (start_ == Start::idle)
        return;
    // The try failed or has not started within the bound: its pipeline is not reused.
    broken_ = true;
    if (warming_) {
        finishwarmup();
        return;
    }
    if (attempt_ < 2) {
        start_ = Start::failing;
        QPointer<MediaPlayer> self(this);
        emit retrying();
        if (!self || start_ != Start::failing)
            return;
        attempt_ = 2;
        startattempt();
        return;
    }
    start_ = Start::idle;
    // Leaves a quiet pipeline, so that the caller's next stop or close is quick.
    renew();
    emit failed();
}

void MediaPlayer::cancelwatch() {
    start_ = Start::idle;
    watch_->stop();
}

void MediaPlayer::finishwarmup() {
    warming_ = false;
    warmuptimer_->stop();
    cancelwatch();
    paused_ = Start::idle;
    // The next play finds a fresh pipeline ready.
    inowncall_ = true;
    renew();
    inowncall_ = false;
    file_.clear();
    applyvolume();
    emit warmedup();
}

void MediaPlayer::checksoundoutput() {
    if (soundchecked_)
        return;
    soundchecked_ = true;
    if (!soundoutputavailable())
        QMetaObject::invokeMethod(
            this, [this] { emit nosoundoutput(); }, Qt::QueuedConnection);
}

void MediaPlayer::applyvolume() {
    output_->setVolume(warming_ ? 0.0f : static_cast<float>(volume_) / 100.0f);
}

bool MediaPlayer::endwarmup() {
    if (!warming_)
        return true;
    QPointer<MediaPlayer> self(this);
    finishwarmup();
    return !self.isNull();
}

void MediaPlayer::play(const QString& file) {
    if (!endwarmup())
        return;
    checksoundoutput();
    const bool ready = std::exchange(prepared_, false) && file == file_ && !broken_;
    file_ = file;
    attempt_ = 1;
    if (!ready) {
        startattempt();
        return;
    }
    started_ = false;
    startposition_ = 0;
    paused_ = Start::idle;
    start_ = Start::waiting;
    watch_->start(startbound_);
    inowncall_ = true;
    player_->play();
    inowncall_ = false;
}

void MediaPlayer::prepare(const QString& file) {
    if (!endwarmup())
        return;
    checksoundoutput();
    cancelwatch();
    paused_ = Start::idle;
    started_ = false;
    startposition_ = 0;
    file_ = file;
    if (!loadfile()) {
        // The play that follows tries afresh and reports what fails.
        broken_ = true;
        return;
    }
    // Paused from the start: the pipeline reads and decodes up to its first sound.
    inowncall_ = true;
    if (!broken_)
        player_->pause();
    inowncall_ = false;
    prepared_ = true;
}

void MediaPlayer::warmup(const QString& anyfile, int timeoutms) {
    if (!endwarmup())
        return;
    prepared_ = false;
    checksoundoutput();
    warming_ = true;
    applyvolume();
    file_ = anyfile;
    attempt_ = 2;
    warmuptimer_->start(qBound(0, timeoutms, 60000));
    startattempt();
}

void MediaPlayer::pause() {
    if (warming_) {
        finishwarmup();
        return;
    }
    if (start_ != Start::idle)
        paused_ = start_;
    cancelwatch();
    if (broken_)
        return;
    inowncall_ = true;
    player_->pause();
    inowncall_ = false;
}

void MediaPlayer::resume() {
    // A prepared file waits for its play().
    if (file_.isEmpty() || warming_ || prepared_)
        return;
    const Start was = paused_;
    paused_ = Start::idle;
    if (!broken_) {
        inowncall_ = true;
        player_->play();
        inowncall_ = false;
    }
    // A play that had not started yet is watched again.
    if (was == Start::waiting) {
        start_ = Start::waiting;
        watch_->start(startbound_);
    } else if (was == Start::failing) {
        attemptfailed();
    }
}

void MediaPlayer::stop() {
    if (warming_) {
        finishwarmup();
        return;
    }
    prepared_ = false;
    cancelwatch();
    paused_ = Start::idle;
    // Stopping a pipeline seeks it to the start, which deadlocks with one still starting as
    // above; a fresh one is stopped at the start as well.
    inowncall_ = true;
    if (broken_ || used_)
        renew();
    inowncall_ = false;
}

void MediaPlayer::close() {
    if (warming_) {
        finishwarmup();
        return;
    }
    // The fresh pipeline stop() makes here, between questions, saves the next play that time.
    stop();
    file_.clear();
}

void MediaPlayer::setvolume(int percent) {
    volume_ = qBound(0, percent, 100);
    applyvolume();
}

int MediaPlayer::audiblevolume() const {
    return qRound(output_->volume() * 100.0f);
}

void MediaPlayer::setrate(double rate) {
    if (std::isnan(rate))
        return;
    rate_ = qBound(0.25, rate, 4.0);
    player_->setPlaybackRate(rate_);
}

bool MediaPlayer::isplaying() const {
    return started_ && !broken_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

qint64 MediaPlayer::position() const {
    return player_->position();
}

bool MediaPlayer::soundoutputavailable() {
    return !QMediaDevices::audioOutputs().isEmpty() &&
           !QMediaDevices::defaultAudioOutput().isNull();
}
