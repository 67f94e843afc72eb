/*
 * Wraps a QMediaPlayer and its QAudioOutput behind plain calls and turns the player's events into
 * two signals: playing once the position of a freshly started file moves past zero, failed on any
 * error. play arms a flag that the position handler and isplaying share, so isplaying stays false
 * until the sound really runs. warmupmedia drives one player through a silent play and waits in a
 * local event loop for either signal or a timeout.
 */
#include "mediaplayer.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFile>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent), player_(new QMediaPlayer(this)), output_(new QAudioOutput(this)) {
    player_->setAudioOutput(output_);
    // The playback state turns to playing at once; the sound really runs once the
    // position moves.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
        // An error ends the wait, so a later position change cannot report playing for this file.
        waitingforstart_ = false;
        emit failed();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // The flag makes playing fire once per play call, not on every position tick.
        if (position > 0 && waitingforstart_) {
            waitingforstart_ = false;
            emit playing();
        }
    });
}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::play(const QString& file) {
    file_ = file;
    player_->stop();
    // Setting the same source again would not reload a file that changed on disk.
    player_->setSource(QUrl());
    player_->setSource(QUrl::fromLocalFile(file));
    waitingforstart_ = true;
    player_->play();
}

void MediaPlayer::pause() {
    player_->pause();
}

void MediaPlayer::resume() {
    // After close clears file_, resume does nothing.
    if (!file_.isEmpty())
        player_->play();
}

void MediaPlayer::stop() {
    player_->stop();
}

void MediaPlayer::close() {
    player_->stop();
    player_->setSource(QUrl());
    file_.clear();
}

void MediaPlayer::setvolume(int percent) {
    // Clamped, then scaled: 150 gives 1.0, 50 gives 0.5, -5 gives 0.0.
    output_->setVolume(static_cast<float>(qBound(0, percent, 100)) / 100.0f);
}

void MediaPlayer::setrate(double rate) {
    player_->setPlaybackRate(rate);
}

bool MediaPlayer::isplaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState && !waitingforstart_;
}

qint64 MediaPlayer::position() const {
    return player_->position();
}

void warmupmedia(MediaPlayer& player, const QString& anyfile, int timeoutms) {
    if (!QFile::exists(anyfile))
        return;
    player.setvolume(0);
    QEventLoop loop;
    QObject::connect(&player, &MediaPlayer::playing, &loop, &QEventLoop::quit);
    QObject::connect(&player, &MediaPlayer::failed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutms, &loop, &QEventLoop::quit);
    player.play(anyfile);
    if (!player.isplaying())
        loop.exec();
    player.close();
    // The volume goes back to 100, not to the level it had before the call.
    player.setvolume(100);
}
