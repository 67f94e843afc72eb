#pragma once

#include <QObject>
#include <QString>

class FileFeed;
class QAudioOutput;
class QMediaPlayer;
class QTimer;

// Plays one file at a time: songs, clips and sound effects. Every operation ignores
// failures, as a game must go on without sound.
//
// The media pipeline now and then drops a play without a sound (it goes straight to
// stopped or end of media) or never gets going. So every play gets a fresh pipeline and is
// watched until the sound runs: a try that fails, drops or has not started within the start
// bound is made once more, and only a second failure is reported, by failed(). No
// operation waits for the pipeline by letting events run.
class MediaPlayer : public QObject {
    Q_OBJECT
  public:
    // startboundms: how long one try of a play may take to start (1..60000 ms).
    explicit MediaPlayer(QObject* parent = nullptr, int startboundms = 1500);
    ~MediaPlayer() override;

    // Plays a file from its beginning (controls.play after setting URL). Exactly one of
    // playing() or failed() follows, unless pause(), stop(), close() or another play() comes
    // first. Ends a running warm-up.
    void play(const QString& file);
    // Loads a file into a fresh pipeline and decodes its start without a sound, so that a
    // play() of the same file that follows starts it at once. Any other operation, or a
    // play() of another file, lets the prepared one go; a pipeline that failed meanwhile is
    // replaced by the play as usual.
    void prepare(const QString& file);
    bool prepared(const QString& file) const { return prepared_ && file_ == file; }
    // Holds the sound where it stands; resume() goes on from there. A play that had not
    // started yet is watched again from resume().
    void pause();
    void resume();
    void stop();
    // Lets go of the file, so it can be rewritten.
    void close();
    void setvolume(int percent); // 0..100; kept for after a warm-up
    int volume() const { return volume_; }
    // The volume the sound is played at now: 0 during a warm-up, volume() otherwise.
    int audiblevolume() const;
    void setrate(double rate); // 0.25..4
    // True once the sound of the current file runs.
    bool isplaying() const;
    qint64 position() const;
    // The position in the report that showed the sound running: that much had already
    // played when the report came, so the sound started that long before it.
    qint64 startposition() const { return startposition_; }
    QString file() const { return file_; }

    // Plays a file silently until its sound runs, it fails, or timeoutms have passed, then
    // closes it and gives back the volume, so the pipeline is loaded before the first clip
    // of a game. Returns at once; warmedup() follows. play(), pause(), stop() and close()
    // end it early. Deleting the player during a warm-up is safe.
    void warmup(const QString& anyfile, int timeoutms = 3000);
    bool warmingup() const { return warming_; }

    // False when there is no sound device or sound server to play to.
    static bool soundoutputavailable();

  signals:
    // The sound of the current file runs.
    void playing();
    // The current file could not be played, also when tried once more.
    void failed();
    // The first try of the current play did not start; the file is tried once more.
    void retrying();
    // A warm-up is over, whichever way it ended (not when the player is deleted).
    void warmedup();
    // The first play or warm-up of this player found no sound output; it comes after the
    // call returned. The player still plays, silently.
    void nosoundoutput();

  private:
    enum class Start { idle, waiting, failing };

    void makeplayer();
    void renew();
    // Lets the current pipeline read to the end of what it has been given.
    void endfeed();
    void startattempt();
    // Gives file_ to the pipeline, a fresh one if the current one has had a file or
    // failed; false when the file cannot be read.
    bool loadfile();
    void attemptfailed();
    void checkdrop();
    void onposition(qint64 position);
    void onwatch();
    void finishwarmup();
    // Ends a running warm-up before a new one or a play; false when the player was
    // deleted meanwhile (by a slot of warmedup()).
    bool endwarmup();
    void cancelwatch();
    void checksoundoutput();
    void applyvolume();

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    // Feeds the current pipeline its file; a child of player_.
    FileFeed* feed_ = nullptr;
    QTimer* watch_ = nullptr;
    QTimer* warmuptimer_ = nullptr;
    QString file_;
    int startbound_;
    int volume_ = 100;
    double rate_ = 1.0;
    Start start_ = Start::idle;
    // What the watch was doing when pause() came, for resume().
    Start paused_ = Start::idle;
    int attempt_ = 0;
    bool started_ = false;
    qint64 startposition_ = 0;
    // The pipeline failed: it is replaced before its next use, as stopping it would
    // block for a second.
    bool broken_ = false;
    // The pipeline has had a file: the next play gets a fresh one.
    bool used_ = false;
    // Set while this object drives the pipeline, whose own state reports are then no news.
    bool inowncall_ = false;
    bool warming_ = false;
    bool prepared_ = false; // the pipeline holds file_, decoded and held before its start
    bool soundchecked_ = false;
};
