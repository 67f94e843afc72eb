#include "platform/desktop/mediaplayer.h"
#include "testsupport.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

// Long enough for any answer of the player: two tries of the default bound and more.
constexpr int answerms = 8000;

// A 16-bit stereo PCM WAV file at 44.1 kHz holding a quiet tone of the given length.
QByteArray wavfile(int ms) {
    const quint32 frames = static_cast<quint32>(ms) * 441 / 10;
    QByteArray data;
    for (quint32 i = 0; i < frames; ++i) {
        const auto s =
            static_cast<qint16>(3000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
        for (int channel = 0; channel < 2; ++channel) {
            data += static_cast<char>(s & 0xff);
            data += static_cast<char>((s >> 8) & 0xff);
        }
    }
    const auto le32 = [](quint32 v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    const auto le16 = [](quint16 v) {
        return QByteArray{} + static_cast<char>(v & 0xff) + static_cast<char>(v >> 8);
    };
    return "RIFF" + le32(36 + static_cast<quint32>(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
           le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" +
           le32(static_cast<quint32>(data.size())) + data;
}

// The signals of one player, counted.
struct Spies {
    QSignalSpy playing, failed, retrying, warmedup;
    explicit Spies(MediaPlayer& p)
        : playing(&p, &MediaPlayer::playing), failed(&p, &MediaPlayer::failed),
          retrying(&p, &MediaPlayer::retrying), warmedup(&p, &MediaPlayer::warmedup) {}
    int answers() const { return int(playing.count() + failed.count()); }
};

} // namespace

class TestMedia : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString wav, mp3, nodata, empty, text, missing;

    // Waits until the player has answered `count` plays in all.
    static bool answered(const Spies& s, int count) {
        QDeadlineTimer deadline(answerms);
        while (s.answers() < count && !deadline.hasExpired())
            QTest::qWait(10);
        return s.answers() >= count;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        wav = dir.filePath("tone.wav");
        writefile(wav, wavfile(5000));
        // A clip as the game plays it: the first bytes of a song made by the demo tools.
        const QString song = dir.filePath("song.wav"), full = dir.filePath("song.mp3");
        QCOMPARE(QProcess::execute(KLINKORDEMO, {"song", "2", "10", song}), 0);
        QCOMPARE(QProcess::execute("lame", {"--quiet", "--cbr", "-b", "128", song, full}), 0);
        mp3 = dir.filePath("server.mp3");
        writefile(mp3, readfile(full).left(120000));
        // A valid header and no sound: the pipeline goes straight to the end of the media
        // without an error, the way a dropped play looks.
        nodata = dir.filePath("nodata.wav");
        writefile(nodata, wavfile(0));
        empty = dir.filePath("empty.mp3");
        writefile(empty, QByteArray());
        text = dir.filePath("text.mp3");
        writefile(text, "This is no sound at all, just a line of text.\n");
        missing = dir.filePath("missing.mp3");
    }

    // Question after question: every play is answered by playing(), once; a play over a
    // running one and a play after stop and close alike.
    void plays_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("wav") << "tone.wav";
        QTest::newRow("mp3 clip") << "server.mp3";
    }
    void plays() {
        QFETCH(QString, name);
        const QString file = dir.filePath(name);
        MediaPlayer player;
        Spies s(player);
        for (int round = 1; round <= 3; ++round) {
            player.play(file);
            QCOMPARE(player.file(), file);
            QVERIFY(!player.isplaying());
            QVERIFY(answered(s, round));
            QCOMPARE(s.failed.count(), 0);
            QCOMPARE(s.playing.count(), round);
            QVERIFY(player.isplaying());
            QVERIFY(player.startposition() > 0);
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > player.startposition(), answerms);
            if (round == 2) {
                player.stop();
                QVERIFY(!player.isplaying());
                player.close();
                QVERIFY(player.file().isEmpty());
            }
        }
        // No late answer for any of the plays.
        QTest::qWait(2000);
        QCOMPARE(s.playing.count(), 3);
        QCOMPARE(s.failed.count(), 0);
        QCOMPARE(s.warmedup.count(), 0);
    }

    // A play that cannot start is tried once more and then reported once, whichever way
    // it fails: an error, a drop to the end of the media, or no start within the bound.
    void unplayable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("boundms");
        // A bound longer than the wait: the player must see these failures by itself.
        QTest::newRow("missing file") << "missing.mp3" << 60000;
        QTest::newRow("empty file") << "empty.mp3" << 60000;
        QTest::newRow("not audio") << "text.mp3" << 60000;
        QTest::newRow("ends before any sound") << "nodata.wav" << 60000;
        // The bound falls due before the first position report can come.
        QTest::newRow("no start within the bound") << "tone.wav" << 1;
    }
    void unplayable() {
        QFETCH(QString, name);
        QFETCH(int, boundms);
        MediaPlayer player(nullptr, boundms);
        Spies s(player);
        player.play(dir.filePath(name));
        QVERIFY(s.failed.wait(answerms));
        QCOMPARE(s.retrying.count(), 1);
        QTest::qWait(500);
        QCOMPARE(s.failed.count(), 1);
        QCOMPARE(s.playing.count(), 0);
        QVERIFY(!player.isplaying());
        // The game stops and closes the player before the next question, quickly.
        player.stop();
        player.close();
        QVERIFY(player.file().isEmpty());
        if (boundms > 1) {
            player.play(wav);
            QVERIFY(answered(s, 2));
            QCOMPARE(s.playing.count(), 1);
        }
    }

    // Whatever the pipeline still reports about a play the caller ended is no news: no
    // retry, no failed(), no playing(). The 1 ms bound would fall due at once.
    void cancelled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        for (const char* how : {"stop", "close", "pause", "play another"})
            for (const char* name : {"tone.wav", "text.mp3", "nodata.wav"})
                QTest::addRow("%s %s", how, name) << name << how;
    }
    void cancelled() {
        QFETCH(QString, name);
        QFETCH(QString, how);
        MediaPlayer player(nullptr, 1);
        Spies s(player);
        player.play(dir.filePath(name));
        if (how == "stop")
            player.stop();
        else if (how == "close")
            player.close();
        else if (how == "pause")
            player.pause();
        else
            player.play(dir.filePath(name));
        QTest::qWait(600);
        const int expectedanswers = how == "play another" ? 1 : 0;
        QCOMPARE(s.answers(), expectedanswers);
        QCOMPARE(s.retrying.count(), expectedanswers);
    }

    // Clips that come while the last play is still starting, as in a quick game, on two
    // players side by side: every request returns at once, none fails, and the next play
    // still sounds. Started by the file's name, about one such play in a few hundred hung
    // for good.
    void quickrestarts() {
        MediaPlayer a, b;
        Spies sa(a), sb(b);
        for (int round = 0; round < 400; ++round) {
            for (MediaPlayer* player : {&a, &b}) {
                player->close();
                player->play(round % 2 ? mp3 : wav);
            }
            QTest::qWait(round % 20);
        }
        for (auto [player, spies] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
            const qsizetype before = spies->playing.count();
            player->play(mp3);
            QTRY_VERIFY_WITH_TIMEOUT(spies->playing.count() > before, answerms);
            QCOMPARE(spies->failed.count(), 0);
        }
    }

    // The game's Pause menu: the sound holds and goes on from where it stood.
    void pauseresume_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("wav") << "tone.wav";
        QTest::newRow("mp3 clip") << "server.mp3";
    }
    void pauseresume() {
        QFETCH(QString, name);
        MediaPlayer player;
        Spies s(player);
        player.play(dir.filePath(name));
        QVERIFY(s.playing.wait(answerms));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500, answerms);
        player.pause();
        QVERIFY(!player.isplaying());
        const qint64 atpause = player.position();
        QTest::qWait(400);
        QVERIFY(player.position() >= atpause);
        player.resume();
        QVERIFY(player.isplaying());
        // Never back to the beginning: every position from here on is past the pause.
        qint64 last = player.position();
        QDeadlineTimer deadline(answerms);
        while (last < atpause + 400 && !deadline.hasExpired()) {
            QVERIFY2(last >= atpause,
                     qPrintable(QString("position %1 after pausing at %2").arg(last).arg(atpause)));
            QTest::qWait(20);
            last = player.position();
        }
        QVERIFY2(last >= atpause + 400, "the sound does not go on after resume()");
        QCOMPARE(s.playing.count(), 1);
        QCOMPARE(s.failed.count(), 0);
    }

    // A prepared file stays silent, also through a pause and a resume, until its play,
    // which answers as any play does; a play of another file, or a file that cannot be
    // played, goes the usual way.
    void prepared_data() {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("play");
        QTest::addColumn<bool>("plays");
        QTest::newRow("its play") << "server.mp3"
                                  << "server.mp3" << true;
        QTest::newRow("another file") << "server.mp3"
                                      << "tone.wav" << true;
        QTest::newRow("missing file") << "missing.mp3"
                                      << "missing.mp3" << false;
    }
    void prepared() {
        QFETCH(QString, prepare);
        QFETCH(QString, play);
        QFETCH(bool, plays);
        MediaPlayer player;
        Spies s(player);
        player.prepare(dir.filePath(prepare));
        // A file that cannot be read is not prepared; its play reports it.
        QCOMPARE(player.prepared(dir.filePath(prepare)), plays);
        player.pause();
        player.resume();
        QCOMPARE(player.prepared(dir.filePath(prepare)), plays);
        QVERIFY(!player.isplaying());
        QCOMPARE(s.answers(), 0);
        player.play(dir.filePath(play));
        QVERIFY(!player.prepared(dir.filePath(prepare)));
        QCOMPARE(player.file(), dir.filePath(play));
        QVERIFY(answered(s, 1));
        QCOMPARE(s.playing.count(), plays ? 1 : 0);
        QCOMPARE(player.isplaying(), plays);
        if (plays)
            QVERIFY(player.startposition() < 1000); // from its beginning
        // Stopping lets a prepared file go.
        player.prepare(mp3);
        player.stop();
        QVERIFY(!player.prepared(mp3));
    }

    // A play paused before its sound started is watched again from resume().
    void pausebeforestart() {
        MediaPlayer player;
        Spies s(player);
        player.play(wav);
        player.pause();
        QTest::qWait(1800);
        QCOMPARE(s.answers(), 0);
        QCOMPARE(s.retrying.count(), 0);
        player.resume();
        QVERIFY(answered(s, 1));
        QCOMPARE(s.playing.count(), 1);
        QVERIFY(player.isplaying());
    }

    // A warm-up ends on its own, silently, and gives the volume back; it answers with
    // warmedup() only, and the player plays normally afterwards.
    void warmup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("timeoutms");
        QTest::newRow("wav") << "tone.wav" << 3000;
        QTest::newRow("mp3 clip") << "server.mp3" << 3000;
        QTest::newRow("missing file") << "missing.mp3" << 3000;
        QTest::newRow("ends before any sound") << "nodata.wav" << 3000;
        QTest::newRow("time up at once") << "tone.wav" << 0;
    }
    void warmup() {
        QFETCH(QString, name);
        QFETCH(int, timeoutms);
        MediaPlayer player;
        Spies s(player);
        player.setvolume(37);
        player.warmup(dir.filePath(name), timeoutms);
        QVERIFY(player.warmingup());
        QCOMPARE(player.audiblevolume(), 0);
        QCOMPARE(player.volume(), 37);
        // The slider moves during the warm-up: still silent, the new value comes after.
        player.setvolume(42);
        QCOMPARE(player.audiblevolume(), 0);
        QVERIFY(s.warmedup.wait(answerms));
        QVERIFY(!player.warmingup());
        QCOMPARE(player.volume(), 42);
        QCOMPARE(player.audiblevolume(), 42);
        QVERIFY(player.file().isEmpty());
        QCOMPARE(s.answers(), 0);
        QCOMPARE(s.retrying.count(), 0);

        player.play(mp3);
        QVERIFY(answered(s, 1));
        QCOMPARE(s.playing.count(), 1);
        QCOMPARE(player.audiblevolume(), 42);
        QCOMPARE(s.warmedup.count(), 1);
    }

    // The first question comes before the warm-up is over: the warm-up ends at once and
    // the real play goes ahead at the player's volume. Stop, close and pause end it too.
    void warmupcutshort_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("play") << "play";
        QTest::newRow("stop") << "stop";
        QTest::newRow("close") << "close";
        QTest::newRow("pause") << "pause";
    }
    void warmupcutshort() {
        QFETCH(QString, how);
        MediaPlayer player;
        Spies s(player);
        player.setvolume(80);
        player.warmup(wav);
        if (how == "play")
            player.play(mp3);
        else if (how == "stop")
            player.stop();
        else if (how == "close")
            player.close();
        else
            player.pause();
        QCOMPARE(s.warmedup.count(), 1);
        QVERIFY(!player.warmingup());
        QCOMPARE(player.audiblevolume(), 80);
        if (how == "play") {
            QCOMPARE(player.file(), mp3);
            QVERIFY(answered(s, 1));
            QCOMPARE(s.playing.count(), 1);
        }
        QTest::qWait(how == "play" ? 500 : 2000);
        QCOMPARE(s.warmedup.count(), 1);
        QCOMPARE(s.failed.count(), 0);
        QCOMPARE(s.playing.count(), how == "play" ? 1 : 0);
    }

    // The game window closes during the warm-up and takes its players along; nothing of
    // the warm-up comes after.
    void deleteduringwarmup_data() {
        QTest::addColumn<int>("afterms");
        for (int ms : {0, 5, 20, 60, 150})
            QTest::addRow("after %d ms", ms) << ms;
    }
    void deleteduringwarmup() {
        QFETCH(int, afterms);
        auto* window = new QObject;
        auto* player = new MediaPlayer(window);
        QPointer<MediaPlayer> alive(player);
        Spies s(*player);
        player->warmup(wav);
        if (afterms > 0)
            QTest::qWait(afterms);
        const int warmed = int(s.warmedup.count());
        delete window;
        QVERIFY(!alive);
        QTest::qWait(300);
        QCOMPARE(int(s.warmedup.count()), warmed);
    }

    void volume_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("expected");
        QTest::newRow("middle") << 55 << 55;
        QTest::newRow("silent") << 0 << 0;
        QTest::newRow("full") << 100 << 100;
        QTest::newRow("below range") << -5 << 0;
        QTest::newRow("above range") << 150 << 100;
        QTest::newRow("lowest int") << INT_MIN << 0;
    }
    void volume() {
        QFETCH(int, set);
        QFETCH(int, expected);
        MediaPlayer player;
        player.setvolume(set);
        QCOMPARE(player.volume(), expected);
        QCOMPARE(player.audiblevolume(), expected);
    }

    // A player without a sound output says so once, after the call that found it out,
    // and still answers its plays.
    void nosoundoutput() {
        const int expected = MediaPlayer::soundoutputavailable() ? 0 : 1;
        for (const bool warm : {false, true}) {
            MediaPlayer player;
            Spies s(player);
            QSignalSpy none(&player, &MediaPlayer::nosoundoutput);
            if (warm)
                player.warmup(wav);
            player.play(wav);
            QCOMPARE(none.count(), 0);
            QVERIFY(answered(s, 1));
            player.play(wav);
            QVERIFY(answered(s, 2));
            QCOMPARE(int(none.count()), expected);
            QCOMPARE(s.playing.count(), 2);
        }
    }
};

QTEST_MAIN(TestMedia)
#include "tst_media.moc"
