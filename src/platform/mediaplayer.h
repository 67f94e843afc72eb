#pragma once

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

// Plays one file at a time: songs, clips and sound effects. Every operation ignores
// failures, as a game must go on without sound.
class MediaPlayer : public QObject {
    Q_OBJECT
  public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Plays a file from its beginning (controls.play after setting URL).
    void play(const QString& file);
    void pause();
    void resume();
    void stop();
    // Lets go of the file, so it can be rewritten.
    void close();
    void setvolume(int percent); // 0..100
    void setrate(double rate);
    // True once the sound of the current file runs.
    bool isplaying() const;
    qint64 position() const;
    QString file() const { return file_; }

  signals:
    // The player has started to play the current file.
    void playing();
    // The current file cannot be played.
    void failed();

  private:
    QMediaPlayer* player_;
    QAudioOutput* output_;
    QString file_;
    bool waitingforstart_ = false;
};

// Plays a file silently until its sound runs (or the time is up) and stops again, so the
// media pipeline is loaded before the first clip of a game.
void warmupmedia(MediaPlayer& player, const QString& anyfile, int timeoutms = 3000);
