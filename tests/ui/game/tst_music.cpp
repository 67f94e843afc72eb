/*
 * Qt Test suite for the music side of the game: loading M3U playlists into a Playlist, reading
 * ID3v1 tags, drawing a song with its three wrong choices, and cutting tag-free clips out of MP3
 * files. Most tests write their input into one temporary folder shared by the whole run, call a
 * core function and compare the result with fixed expectations. RecordingDialogs collects every
 * warning the code under test shows, so tests can check its text and icon; init empties it before
 * each test and data row. Draw tests feed SequenceRandom a fixed list of values so every pick can
 * be traced by hand, while one test uses a seeded SystemRandom for repeated draws. The demo and
 * real-clip tests run external programs and decode the result with mpg123 to check the clip's
 * length.
 */
#include "core/clip.h"
#include "core/id3.h"
#include "core/m3u.h"
#include "core/songdraw.h"
#include "testsupport.h"

#include <QProcess>
#include <QSet>
#include <QtTest>
#include <cmath>
#include <mpg123.h>
#include <random>
#include <unistd.h>

namespace {

// Builds a 128-byte ID3v1 block: 3 marker bytes, then 30 for title, 30 for artist, 30 for album, 4
// for year, 30 for comment and 1 for genre. Title and artist are padded with spaces or cut to 30
// bytes, so a test can pass padded or zero-filled text and see how the reader trims it.
QByteArray id3v1tag(const QByteArray& title, const QByteArray& artist) {
    QByteArray tag = "TAG";
    tag += title.leftJustified(30, ' ', true);
    tag += artist.leftJustified(30, ' ', true);
    tag += QByteArray("Album").leftJustified(30, ' ');
    tag += "1999";
    tag += QByteArray("  comment  ").leftJustified(30, ' ');
    // Genre byte, which the id3 test reads back as 12.
    tag += char(12);
    return tag;
}

// Decodes an MP3 file; the number of samples per channel, or -1 on a decoding error.
long long decodedsamples(const QString& path) {
    mpg123_init();
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    // Whole frames only: no trimming by the encoder's gapless information, which
    // describes the song and not the clip.
    if (h)
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Either a failed handle or a failed open counts as a decoding error.
    if (!h || mpg123_open(h, path.toLocal8Bit().constData()) != MPG123_OK)
        return -1;
    long rate = 0;
    int channels = 0, encoding = 0;
    long long samples = 0;
    unsigned char buffer[16384];
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(h, buffer, sizeof buffer, &done);
        // The output format is known only once reading has begun, so channels stays 0 until this
        // result arrives, and bytes read before it are not counted.
        if (result == MPG123_NEW_FORMAT) {
            mpg123_getformat(h, &rate, &channels, &encoding);
            continue;
        }
        // Each sample takes two bytes per channel, as in 16-bit output: for example, 4608 bytes of
        // stereo are 1152 samples.
        if (channels > 0)
            samples += static_cast<long long>(done) / (2 * channels);
        // Bytes delivered together with the end result have already been counted above.
        if (result == MPG123_DONE)
            break;
        // Any other result makes the whole count -1 rather than a partial length.
        if (result != MPG123_OK) {
            samples = -1;
            break;
        }
    }
    mpg123_close(h);
    mpg123_delete(h);
    return samples;
}

// The largest single-precision value below 1.
const float belowone = std::nextafter(1.0f, 0.0f);

// A playlist of the given entries, each with an info line.
QByteArray playlisttext(const QList<QByteArray>& entries) {
    // Lines end in CRLF, and each entry is named Song 0, Song 1 and so on, so tests that check
    // only paths still get well-formed info lines.
    QByteArray text = "#EXTM3U\r\n";
    for (qsizetype i = 0; i < entries.size(); ++i)
        text += "#EXTINF:1,Song " + QByteArray::number(i) + "\r\n" + entries[i] + "\r\n";
    return text;
}

// Builds an ID3v2.3 header followed by payload bytes. The size is stored as four 7-bit bytes that
// exclude the 10-byte header: 3000 becomes 0, 0, 23, 56, because 23 × 128 + 56 = 3000. The whole
// tag is therefore payload + 10 bytes long.
QByteArray id3v2tag(int payload) {
    // The explicit length of 6 keeps the two zero bytes, which a plain C-string constructor would
    // stop at.
    QByteArray tag("ID3\x03\x00\x00", 6);
    tag += char((payload >> 21) & 0x7f);
    tag += char((payload >> 14) & 0x7f);
    tag += char((payload >> 7) & 0x7f);
    tag += char(payload & 0x7f);
    // Marker text padded with zero bytes to the payload size. The clip test searches the cut clip
    // for it.
    tag += QByteArray("TIT2 secret title").leftJustified(payload, '\0');
    return tag;
}

} // namespace

// One test object holds the temporary folder and the dialog recorder for every test function.
class TestMusic : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Stands in for the dialogs LoadM3U shows. Tests read shown and texts() to check warnings.
    RecordingDialogs dialogs;

    // Loads into a playlist of the given lists and gives back what it then holds.
    bool load(const QByteArray& text, QStringList& paths, QStringList& names,
              const QString& name = "list.m3u") {
        writefile(dir.filePath(name), text);
        // The playlist starts from the caller's lists, so a test can see whether a refused load
        // leaves them as they were.
        Playlist playlist(paths, names);
        const bool loaded = LoadM3U(dir.filePath(name), playlist, dialogs);
        // Copied back whether or not the load succeeded.
        paths = playlist.paths();
        names = playlist.names();
        return loaded;
    }

  private slots:
    // Qt Test calls this before every test function and every data row, so dialogs.shown holds
    // only the current case's warnings.
    void init() { dialogs.clear(); }

    void m3u() {
        QStringList paths, names;
        QVERIFY(load("#EXTM3U\r\n#EXTINF:215,Artist - Title\r\nmusic\\song.mp3\r\n"
                     "#EXTINF:100,B, with comma\r\n/abs/b.mp3\r\n#EXTINF:noco\r\nsub/c.mp3\r\n",
                     paths, names));
        const QString folder = dir.path() + "/";
        // A relative entry is joined to the playlist's folder. An entry that is not found, such as
        // music\song.mp3 here, keeps its backslash. An absolute entry is taken as written.
        QCOMPARE(paths,
                 QStringList({folder + "music\\song.mp3", "/abs/b.mp3", folder + "sub/c.mp3"}));
        // The name is everything after the first comma of the info line, so later commas stay. An
        // info line with no comma becomes the name whole.
        QCOMPARE(names, QStringList({"Artist - Title", "B, with comma", "#EXTINF:noco"}));
        QVERIFY(dialogs.shown.empty());
    }

    void m3uwindowspaths_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "music\\song.mp3"
                                  << "D:\\lists\\music\\song.mp3";
        QTest::newRow("root-relative") << "\\mp3\\a.mp3"
                                       << "D:\\mp3\\a.mp3";
        QTest::newRow("network") << "\\\\server\\a.mp3"
                                 << "\\\\server\\a.mp3";
        QTest::newRow("absolute") << "E:\\a.mp3"
                                  << "E:\\a.mp3";
        QTest::newRow("empty") << ""
                               << "D:\\lists\\";
    }
    void m3uwindowspaths() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The Windows folder keeps its trailing backslash, as the empty row shows. A root-relative
        // line takes the drive of that folder, and network and drive paths pass unchanged.
        QCOMPARE(resolveplaylistpath(line, playlistfolder("D:\\lists\\my.m3u")), expected);
    }

    void m3urefused_data() {
        QTest::addColumn<QByteArray>("text");
        // The header is matched case-sensitively. A headed list of three lines is refused too, and
        // so is a list without a header, whatever its length.
        QTest::newRow("lower case header") << QByteArray("#extm3u\r\na.mp3\r\nb.mp3\r\nc.mp3\r\n");
        QTest::newRow("three lines") << QByteArray("#EXTM3U\r\na.mp3\r\nb.mp3");
        QTest::newRow("no header") << QByteArray("a.mp3\r\nb.mp3\r\nc.mp3\r\nd.mp3\r\n");
    }
    void m3urefused() {
        QFETCH(QByteArray, text);
        // Non-empty starting lists, so that an untouched playlist can be told apart from a cleared
        // one.
        QStringList paths{"keep"}, names{"keep"};
        QVERIFY(!load(text, paths, names));
        QCOMPARE(paths, QStringList{"keep"});
        Playlist playlist(paths, names);
        // A playlist file that does not exist is refused without any dialog, unlike an unreadable
        // one (see m3uunreadable).
        QVERIFY(!LoadM3U(dir.filePath("missing.m3u"), playlist, dialogs));
        QCOMPARE(playlist.paths(), QStringList{"keep"});
        QVERIFY(dialogs.shown.empty());
    }

    void m3ulineends() {
        QStringList crlf, crlfnames, lf, lfnames;
        const QByteArray text = "#EXTM3U\n#EXTINF:1,One\none.mp3\n#EXTINF:2,Two\ntwo.mp3\n";
        QVERIFY(load(text, lf, lfnames));
        // The copy is needed because replace changes the array in place and text is const.
        QVERIFY(load(QByteArray(text).replace("\n", "\r\n"), crlf, crlfnames));
        QCOMPARE(lf, crlf);
        QCOMPARE(lfnames, QStringList({"One", "Two"}));
    }

    // Entries without info lines take their file name; a first bare path gets no name of
    // its own, so the names run one ahead of their paths.
    void m3ubareandblank() {
        QStringList paths, names;
        QVERIFY(load("#EXTM3U\r\nfirst.mp3\r\n\r\ndir\\second.mp3\r\nthird.x.mp3\r\n"
                     "#EXTINF:1,Blank\r\n\r\n#EXTINF:2,Dangling",
                     paths, names));
        const QString folder = dir.path() + "/";
        // The blank line after first.mp3 gives no entry, but the blank line after an info line
        // gives an entry whose path is just the folder.
        QCOMPARE(paths, QStringList({folder + "first.mp3", folder + "dir\\second.mp3",
                                     folder + "third.x.mp3", folder}));
        // A name taken from a file name loses only its last extension (third.x) and any folder
        // before a backslash (second). The dangling info line adds a name with no path.
        QCOMPARE(names, QStringList({"second", "third.x", "Blank", "Dangling"}));
    }

    void m3unameless() {
        QStringList paths, names;
        // An entry without a dot makes the load report failure with this warning. The test expects
        // the playlist to be partly filled, starting with one.mp3.
        QVERIFY(!load("#EXTM3U\r\n#EXTINF:1,One\r\none.mp3\r\nnodot\r\nb.mp3\r\n", paths, names));
        QCOMPARE(dialogs.texts(), QStringList{"Invalid procedure call or argument Number: 5"});
        QVERIFY(dialogs.shown[0].icon == Dialogs::Icon::warning);
        QCOMPARE(paths.size(), 6); // one entry per line after the header
        QCOMPARE(paths.at(0), dir.path() + "/one.mp3");
    }

    void id3() {
        const QString song = dir.filePath("song.mp3");
        // 500 filler bytes come first, so the tag occupies the file's last 128 bytes. The title's
        // spaces are trimmed on both sides.
        writefile(song, QByteArray(500, 'x') + id3v1tag("  Title  ", QByteArray("Art\0\0\0", 6)));
        const auto tag = readid3v1(song);
        QVERIFY(tag);
        QCOMPARE(tag->title, QStringLiteral("Title"));
        QCOMPARE(tag->artist, QString::fromLatin1("Art\0\0\0", 6)); // zero bytes stay
        QCOMPARE(tag->album, QStringLiteral("Album"));
        QCOMPARE(tag->year, QStringLiteral("1999"));
        QCOMPARE(tag->comment, QStringLiteral("comment"));
        QCOMPARE(int(tag->genre), 12);

        // No marker in the last 128 bytes means no tag.
        writefile(song, QByteArray(500, 'x'));
        QVERIFY(!readid3v1(song));
        // A file shorter than a whole tag yields none, even though it starts with the marker.
        writefile(song, "TAG short");
        QVERIFY(!readid3v1(song));
        QVERIFY(!readid3v1(dir.filePath("missing.mp3")));
        // The marker is matched case-sensitively: a lower-case "tag" in an otherwise full block is
        // refused.
        writefile(song, QByteArray(10, 'x') + id3v1tag("a", "b").replace(0, 3, "tag"));
        QVERIFY(!readid3v1(song));
    }

    void placement_data() {
        // rnd values pick right, wrong1, wrong2, wrong3 (and any redraws) in that order.
        QTest::addColumn<int>("entries");
        QTest::addColumn<std::vector<float>>("draws");
        QTest::addColumn<int>("correct");
        QTest::addColumn<QStringList>("choices");
        // Nine entries give a song count of 7, so each draw r picks floor(r × 8). The correct
        // choice follows from where wrong1 falls: below 7/4 gives 1, below 7/2 gives 2, below
        // 7/1.33 ≈ 5.26 gives 3, and otherwise 4. The wrong songs fill the other places in order.
        // In this row the right song is 4, wrong1 is 0, wrong2 is 2 and wrong3 is 7.
        QTest::newRow("wrong1 in the lowest quarter")
            << 9 << std::vector<float>{0.5f, 0.1f, 0.3f, 0.9f} << 1
            << QStringList{"s4", "s0", "s2", "s7"};
        QTest::newRow("second quarter") << 9 << std::vector<float>{0.5f, 0.3f, 0.0f, 0.9f} << 2
                                        << QStringList{"s2", "s4", "s0", "s7"};
        QTest::newRow("below songcount / 1.33") << 9 << std::vector<float>{0.1f, 0.65f, 0.3f, 0.9f}
                                                << 3 << QStringList{"s5", "s2", "s0", "s7"};
        QTest::newRow("above") << 9 << std::vector<float>{0.1f, 0.8f, 0.3f, 0.9f} << 4
                               << QStringList{"s6", "s2", "s7", "s0"};
        // With a count of 4 there are five shares: 0.6 gives wrong1 = 3. That is below 4/1.33 ≈
        // 3.008 but not below 4/3 = 3, so the choice is 3 only under the 1.33 rule.
        QTest::newRow("1.33 is not 4/3") << 6 << std::vector<float>{0.0f, 0.6f, 0.2f, 0.4f} << 3
                                         << QStringList{"s3", "s1", "s0", "s2"};
        // Traced: right = 4; wrong1 draws 4 (same as right) then 0; wrong2 draws 0, then 4, then
        // 2; wrong3 draws 2, then 0, then 4, then 7. Each repeat costs one value, and the final
        // choices match the first row.
        QTest::newRow("redraws until all differ")
            << 9 << std::vector<float>{0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.3f, 0.3f, 0.1f, 0.5f, 0.9f}
            << 1 << QStringList{"s4", "s0", "s2", "s7"};
    }
    void placement() {
        QFETCH(int, entries);
        QFETCH(std::vector<float>, draws);
        QFETCH(int, correct);
        QFETCH(QStringList, choices);
        QStringList paths, names;
        for (int i = 0; i < entries; ++i) {
            paths << QString("/m/s%1.mp3").arg(i);
            names << QString("s%1").arg(i);
        }
        const Playlist playlist(paths, names);
        SequenceRandom random;
        random.values = draws;
        const SongDraw d = drawsong(random, playlist, songcountof(playlist));
        QCOMPARE(int(d.correctchoice), correct);
        // Choices are read from index 1, which matches the 1-based correctchoice.
        QCOMPARE(QStringList(d.choicetexts.begin() + 1, d.choicetexts.end()), choices);
        QCOMPARE(d.currentsong, paths[d.rightsong]);
        // next counts the values taken, so every redraw must use exactly the listed values, no
        // fewer and no more.
        QCOMPARE(random.next, draws.size());
    }

    // Five entries give four drawable songs: always four different choices, and the last
    // entry never appears.
    void smallestplaylist() {
        QStringList paths{"\\music\\a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
        QStringList names{"a", "b", "c", "d", "e"};
        const Playlist playlist(paths, names);
        // Five entries are enough, but four are not.
        QVERIFY(enoughsongs(songcountof(playlist)));
        QVERIFY(!enoughsongs(songcountof(Playlist(paths.mid(1), names.mid(1)))));
        // A fixed seed makes a failing round repeat on every run.
        SystemRandom random(20261212);
        for (int round = 0; round < 200; ++round) {
            const SongDraw d = drawsong(random, playlist, songcountof(playlist));
            const QStringList shown(d.choicetexts.begin() + 1, d.choicetexts.end());
            QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 4);
            QVERIFY(!shown.contains("e"));
            // correctchoice is 1-based, hence the minus one.
            QCOMPARE(shown.at(d.correctchoice - 1), names[d.rightsong]);
            // The root-relative entry is handed on with the drive c: in front.
            if (d.rightsong == 0)
                QCOMPARE(d.currentsong, QStringLiteral("c:\\music\\a.mp3"));
        }
        SequenceRandom top;
        top.values = {0.99999994f};
        // 0.99999994 × 30001 shares lands in the last share, which is index 30000.
        QCOMPARE(int(randomsong(top, 30000)), 30000);
    }

    // Counts and indices are 32-bit: a playlist far beyond 32767 entries is not refused,
    // and no part of it is left out of the draw.
    void songcounts_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("songcount");
        QTest::addColumn<bool>("enough");
        QTest::newRow("four entries") << 4 << 2 << false;
        QTest::newRow("five entries") << 5 << 3 << true;
        // The song count is two less than the entry count. Among these rows, a count of 2 is too
        // few and 3 is enough.
        QTest::newRow("past 16 bits") << 32770 << 32768 << true;
        QTest::newRow("70000") << 70000 << 69998 << true;
        QTest::newRow("100000") << 100000 << 99998 << true;
        QTest::newRow("a million") << 1000000 << 999998 << true;
    }
    void songcounts() {
        QFETCH(int, entries);
        QFETCH(int, songcount);
        QFETCH(bool, enough);
        // A list of that many empty paths and no names: only the number of paths matters to the
        // count.
        const Playlist playlist(QStringList(entries), {});
        QCOMPARE(songcountof(playlist), songcount);
        QCOMPARE(enoughsongs(songcountof(playlist)), enough);
    }

    void randomsongrange_data() {
        QTest::addColumn<int>("songcount");
        QTest::addColumn<float>("r");
        QTest::addColumn<int>("expected");
        // Each index owns one 1/(songcount + 1) share of [0, 1). For example, 0.5 × 999999 =
        // 499999.5 falls in index 499999's share, and belowone falls in the last share.
        QTest::newRow("top of 69998") << 69998 << belowone << 69998;
        QTest::newRow("top of a million") << 999998 << belowone << 999998;
        QTest::newRow("middle of a million") << 999998 << 0.5f << 499999;
        QTest::newRow("first") << 999998 << 0.0f << 0;
        // 16777218 is above 2^24, where single precision no longer holds every whole number, yet
        // the top index is still reached.
        QTest::newRow("count beyond single precision") << 16777218 << belowone << 16777218;
        // A generator that breaks its promise still yields an index of the playlist.
        QTest::newRow("r of 1") << 999998 << 1.0f << 999998;
        QTest::newRow("r above 1") << 70000 << 1.5f << 70000;
        QTest::newRow("negative r") << 70000 << -0.5f << 0;
        // Out-of-range draws are held to the range from 0 to songcount, and a count of 0 gives
        // index 0.
        QTest::newRow("no songs") << 0 << 0.7f << 0;
    }
    void randomsongrange() {
        QFETCH(int, songcount);
        QFETCH(float, r);
        QFETCH(int, expected);
        SequenceRandom random;
        random.values = {r};
        QCOMPARE(randomsong(random, songcount), expected);
    }

    // The middle of each index's share of [0, 1) draws that index: every song of a
    // playlist of a million entries can be asked.
    void randomsongreacheseveryindex() {
        SequenceRandom random;
        for (const std::int32_t songcount : {69998, 999999}) {
            // Indices run from 0 to songcount inclusive, so there is one share more than the
            // count: 69999 shares for 69998.
            const double shares = static_cast<double>(songcount) + 1;
            std::int32_t wrong = -1;
            // Stops at the first index that a draw from the middle of its share does not reach, so
            // the failure message shows that index.
            for (std::int32_t k = 0; k <= songcount && wrong < 0; ++k) {
                random.values = {static_cast<float>((k + 0.5) / shares)};
                if (randomsong(random, songcount) != k)
                    wrong = k;
            }
            QCOMPARE(wrong, -1);
        }
    }

    // A playlist of 100000 entries loads whole, and its high entries are asked.
    void largeplaylist() {
        QByteArray text = "#EXTM3U\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "#EXTINF:100,Band " + QByteArray::number(i) + " - Song\r\nsongs/" +
                    QByteArray::number(i) + ".mp3\r\n";
        writefile(dir.filePath("list.m3u"), text);
        Playlist playlist;
        QVERIFY(LoadM3U(dir.filePath("list.m3u"), playlist, dialogs));
        QCOMPARE(playlist.paths().size(), 100000);
        QCOMPARE(playlist.names().size(), 100000);
        QVERIFY(enoughsongs(songcountof(playlist)));

        SequenceRandom random;
        // Traced with 99999 shares: belowone gives right = 99998; 0.7 gives wrong1 = 69999; 0.2
        // gives 19999; 0.4 gives 39999. wrong1 lies between 99998/2 and 99998/1.33 ≈ 75186, so the
        // correct choice is 3 and choice 1 holds wrong1.
        random.values = {belowone, 0.7f, 0.2f, 0.4f};
        const SongDraw d = drawsong(random, playlist, songcountof(playlist));
        QCOMPARE(d.rightsong, 99998);
        QCOMPARE(d.currentsong, dir.path() + "/songs/99998.mp3");
        QCOMPARE(d.wrong1, 69999);
        QCOMPARE(d.choicetexts[d.correctchoice], QStringLiteral("Band 99998 - Song"));
        QCOMPARE(d.choicetexts[1], QStringLiteral("Band 69999 - Song"));
        QVERIFY(dialogs.shown.empty());
    }

    // UTF-8 when the whole file is valid UTF-8, else the Windows code page.
    void m3uencoding_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("expectedname");
        QTest::addColumn<QString>("expectedfile");
        // Both encoding rows expect the same text, each written in its own encoding.
        const QString cafe = QString::fromUtf8("Caf\xc3\xa9");
        QTest::newRow("UTF-8")
            << QByteArray("Caf\xc3\xa9 \xe2\x80\x9cNoir\xe2\x80\x9d \xe2\x82\xac")
            << QByteArray("Caf\xc3\xa9.mp3")
            << cafe + QString::fromUtf8(" \xe2\x80\x9cNoir\xe2\x80\x9d \xe2\x82\xac")
            << cafe + ".mp3";
        QTest::newRow("Windows-1252")
            << QByteArray("Caf\xe9 \x93Noir\x94 \x80") << QByteArray("Caf\xe9.mp3")
            << cafe + QString::fromUtf8(" \xe2\x80\x9cNoir\xe2\x80\x9d \xe2\x82\xac")
            << cafe + ".mp3";
        // Bytes with no meaning in Windows-1252 become the character with the same number, as the
        // QChar values show.
        QTest::newRow("Windows-1252 letters and undefined bytes")
            << QByteArray("\x8a\x9a\x9f\x99\x85|\x81\x8d\x8f\x90\x9d") << QByteArray("a.mp3")
            << QString::fromUtf8("\xc5\xa0\xc5\xa1\xc5\xb8\xe2\x84\xa2\xe2\x80\xa6|") +
                   QString(QChar(0x81)) + QChar(0x8d) + QChar(0x8f) + QChar(0x90) + QChar(0x9d)
            << "a.mp3";
        // One byte that is not UTF-8 makes the whole file Windows-1252.
        QTest::newRow("UTF-8 with a stray byte")
            << QByteArray("Caf\xc3\xa9") << QByteArray("Caf\xe9.mp3")
            << QString::fromUtf8("Caf\xc3\x83\xc2\xa9") << cafe + ".mp3";
        QTest::newRow("overlong form is not UTF-8")
            << QByteArray("a\xc0\xaf") + "b" << QByteArray("a.mp3")
            << QString::fromUtf8("a\xc3\x80\xc2\xaf") + "b"
            << "a.mp3";
        QTest::newRow("surrogate is not UTF-8")
            << QByteArray("\xed\xa0\x80") << QByteArray("a.mp3")
            << QString::fromUtf8("\xc3\xad\xc2\xa0\xe2\x82\xac") << "a.mp3";
        // The cut sequence sits in the last line, so the check covers the whole file and not just
        // the first entry.
        QTest::newRow("cut sequence at the end is not UTF-8")
            << QByteArray("x") << QByteArray("a.mp3\r\n#EXTINF:1,\xe2\x82") << "x"
            << "a.mp3";
    }
    void m3uencoding() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, path);
        QFETCH(QString, expectedname);
        QFETCH(QString, expectedfile);
        // The expected file is created so the loaded path can be checked against a real name on
        // disk.
        writefile(dir.filePath(expectedfile), "song");
        QStringList paths, names;
        // Two more entries follow, so the list is never refused for being too short.
        QVERIFY(load("#EXTM3U\r\n#EXTINF:1," + name + "\r\n" + path +
                         "\r\n#EXTINF:2,B\r\nb.mp3\r\n#EXTINF:3,C\r\nc.mp3\r\n",
                     paths, names));
        QCOMPARE(names.at(0), expectedname);
        QCOMPARE(paths.at(0), dir.filePath(expectedfile));
        QVERIFY(QFile::exists(paths.at(0)));
    }

    // Some Windows editors put a byte order mark before UTF-8 text.
    void m3ubyteordermark() {
        QStringList paths, names;
        // With the mark skipped, the first line is the header and the name reads as UTF-8.
        QVERIFY(load("\xef\xbb\xbf#EXTM3U\r\n#EXTINF:1,\xc3\x84rger\r\na.mp3\r\nb.mp3\r\nc.mp3\r\n",
                     paths, names));
        QCOMPARE(names.at(0), QString::fromUtf8("\xc3\x84rger"));
        // Only the whole mark is skipped: a part of it leaves a first line that is no header.
        QVERIFY(!load("\xef\xbb#EXTM3U\r\na.mp3\r\nb.mp3\r\nc.mp3\r\n", paths, names));
    }

    // Entries written on Windows are looked for on this system; an entry that is found
    // nowhere stays as written.
    void m3uwindowsentries_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        const QString folder = dir.path() + "/win/";
        QString elsewhere = dir.path() + "/elsewhere/x.mp3";
        // The absolute path without its leading slash, with backslashes, so that a drive or root
        // prefix in front of it names that same file from the root.
        const QString windowselsewhere = elsewhere.mid(1).replace('/', '\\');
        QTest::newRow("relative") << "music\\song.mp3" << folder + "music/song.mp3";
        QTest::newRow("relative upward") << "..\\elsewhere\\x.mp3" << folder + "../elsewhere/x.mp3";
        // A drive letter is dropped and the rest is looked up under the playlist's folder, with
        // slashes.
        QTest::newRow("drive") << "D:\\music\\song.mp3" << folder + "music/song.mp3";
        QTest::newRow("drive with slashes") << "d:/music/song.mp3" << folder + "music/song.mp3";
        QTest::newRow("root-relative") << "\\music\\song.mp3" << folder + "music/song.mp3";
        QTest::newRow("drive, from the root") << "E:\\" + windowselsewhere << elsewhere;
        QTest::newRow("root-relative, from the root") << "\\" + windowselsewhere << elsewhere;
        // The lookup is case-sensitive, so a different letter case counts as not found and stays
        // as written.
        QTest::newRow("letter case differs") << "MUSIC\\Song.mp3" << folder + "MUSIC\\Song.mp3";
        QTest::newRow("missing relative") << "music\\gone.mp3" << folder + "music\\gone.mp3";
        QTest::newRow("missing folder")
            << "nothing\\here\\gone.mp3" << folder + "nothing\\here\\gone.mp3";
        QTest::newRow("missing drive") << "D:\\music\\gone.mp3"
                                       << "D:\\music\\gone.mp3";
        QTest::newRow("missing root-relative") << "\\music\\gone.mp3"
                                               << "\\music\\gone.mp3";
        QTest::newRow("a file under a file")
            << "music\\song.mp3\\x.mp3" << folder + "music\\song.mp3\\x.mp3";
        // A file whose name itself contains a backslash is preferred over the converted path, even
        // though odd/name.mp3 exists as well.
        QTest::newRow("exists as written") << "odd\\name.mp3" << folder + "odd\\name.mp3";
        QTest::newRow("network share") << "\\\\server\\music\\song.mp3"
                                       << "\\\\server\\music\\song.mp3";
        QTest::newRow("POSIX form untouched") << "music/gone.mp3" << folder + "music/gone.mp3";
    }
    void m3uwindowsentries() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QVERIFY(QDir(dir.path()).mkpath("win/music") && QDir(dir.path()).mkpath("win/odd") &&
                QDir(dir.path()).mkpath("elsewhere"));
        writefile(dir.filePath("win/music/song.mp3"), "song");
        // On this system a backslash is an ordinary character in a file name.
        writefile(dir.filePath("win/odd\\name.mp3"), "a file name with a backslash");
        writefile(dir.filePath("win/odd/name.mp3"), "song");
        writefile(dir.filePath("elsewhere/x.mp3"), "song");
        QStringList paths, names;
        QVERIFY(
            load(playlisttext({line.toUtf8(), "b.mp3", "c.mp3"}), paths, names, "win/list.m3u"));
        QCOMPARE(paths.at(0), expected);
        // The standalone lookup must agree with what the load produced.
        QCOMPARE(localplaylistpath(line, dir.path() + "/win/"), expected);
    }

    // The playlist gives back each entry's path and name as text, from either encoding, with
    // the names a place ahead of their paths after a first bare path and cut to the paths.
    void playlistentries_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("paths"); // under the playlist's folder
        QTest::addColumn<QStringList>("names");
        const QStringList songs{QString::fromUtf8("Bj\xc3\xb6rk\\J\xc3\xb3ga.mp3"), "sr.mp3",
                                QString::fromUtf8("Mot\xc3\xb6rhead \xe2\x80\x93 Ace.mp3")};
        const QStringList titles{QString::fromUtf8("Bj\xc3\xb6rk \xe2\x80\x93 J\xc3\xb3ga"),
                                 QString::fromUtf8("Sigur R\xc3\xb3s"),
                                 QString::fromUtf8("Mot\xc3\xb6rhead \xe2\x80\x93 Ace")};
        QTest::newRow("UTF-8") << QByteArray("#EXTM3U\r\n#EXTINF:1,Bj\xc3\xb6rk \xe2\x80\x93 "
                                             "J\xc3\xb3ga\r\nBj\xc3\xb6rk\\J\xc3\xb3ga.mp3\r\n"
                                             "#EXTINF:2,Sigur R\xc3\xb3s\r\nsr.mp3\r\n"
                                             "Mot\xc3\xb6rhead \xe2\x80\x93 Ace.mp3\r\n")
                               << songs << titles;
        QTest::newRow("Windows-1252")
            << QByteArray("#EXTM3U\r\n#EXTINF:1,Bj\xf6rk \x96 J\xf3ga\r\nBj\xf6rk\\J\xf3ga.mp3\r\n"
                          "#EXTINF:2,Sigur R\xf3s\r\nsr.mp3\r\nMot\xf6rhead \x96 Ace.mp3\r\n")
            << songs << titles;
        QTest::newRow("names one ahead")
            << QByteArray("#EXTM3U\r\nfirst.mp3\r\nsecond.mp3\r\nthird.mp3\r\n")
            << QStringList{"first.mp3", "second.mp3", "third.mp3"}
            << QStringList{"second", "third", ""};
        QTest::newRow("names cut to the paths")
            << QByteArray("#EXTM3U\r\n#EXTINF:1,A\r\n#EXTINF:2,B\r\na.mp3\r\nb.mp3\r\n")
            << QStringList{"a.mp3", "b.mp3"} << QStringList{"A", "B"};
    }
    void playlistentries() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        writefile(dir.filePath("list.m3u"), text);
        Playlist playlist;
        QVERIFY(LoadM3U(dir.filePath("list.m3u"), playlist, dialogs));
        QCOMPARE(playlist.count(), paths.size());
        for (qsizetype k = 0; k < paths.size(); ++k) {
            QCOMPARE(playlist.path(k), dir.path() + "/" + paths[k]);
            QCOMPARE(playlist.name(k), names[k]);
        }
        // Indices just outside the list, both below and above it, give empty text.
        for (const qsizetype outside : {qsizetype(-1), paths.size()}) {
            QVERIFY(playlist.path(outside).isEmpty());
            QVERIFY(playlist.name(outside).isEmpty());
        }
    }

    // The Windows entries of one playlist are looked for in folder listings read once for
    // the load: each is found as it would be alone, a link leads to its song, a broken link
    // is no song, a name in another letter case is not this system's, and a song added
    // after a load is found by the next one. Also for a playlist named relative to the
    // working folder and for one in Windows-1252.
    void m3uwindowslistings_data() {
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<bool>("relative");
        QTest::newRow("UTF-8") << true << false;
        QTest::newRow("Windows-1252") << false << false;
        QTest::newRow("relative playlist name") << true << true;
        QTest::newRow("relative, Windows-1252") << false << true;
    }
    void m3uwindowslistings() {
        QFETCH(bool, utf8);
        QFETCH(bool, relative);
        const QString cafe = QString::fromUtf8("Caf\xc3\xa9");
        QDir root(dir.path());
        QVERIFY(root.mkpath("list/music") && root.mkpath("list/" + cafe));
        writefile(dir.filePath("list/music/song.mp3"), "song");
        writefile(dir.filePath("list/" + cafe + "/a.mp3"), "song");
        // The previous data row created this file at its end, and the shared folder keeps it.
        QFile::remove(dir.filePath("list/music/later.mp3"));
        // A symbolic link to an existing song, and one to a file that does not exist.
        QFile::link(dir.filePath("list/music/song.mp3"), dir.filePath("list/music/link.mp3"));
        QFile::link(dir.filePath("list/music/none.mp3"), dir.filePath("list/music/broken.mp3"));
        const QString before = QDir::currentPath();
        // Restores the working folder even when a check returns from the test early.
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        if (relative)
            QVERIFY(QDir::setCurrent(dir.path()));
        const QString folder = relative ? QStringLiteral("list/") : dir.path() + "/list/";
        const QStringList lines{"music\\song.mp3",     "music\\gone.mp3",   "MUSIC\\song.mp3",
                                "music\\link.mp3",     "music\\broken.mp3", cafe + "\\a.mp3",
                                "D:\\music\\song.mp3", "music\\later.mp3"};
        const QStringList expected{"music/song.mp3", "music\\gone.mp3",   "MUSIC\\song.mp3",
                                   "music/link.mp3", "music\\broken.mp3", cafe + "/a.mp3",
                                   "music/song.mp3", "music\\later.mp3"};
        QByteArray text = "#EXTM3U\r\n";
        for (const QString& line : lines)
            text += "#EXTINF:1,x\r\n" + (utf8 ? line.toUtf8() : line.toLatin1()) + "\r\n";
        writefile(dir.filePath("list/list.m3u"), text);
        Playlist playlist;
        QVERIFY(LoadM3U(folder + "list.m3u", playlist, dialogs));
        QCOMPARE(playlist.count(), lines.size());
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QCOMPARE(playlist.path(k), folder + expected[k]);
            QCOMPARE(localplaylistpath(lines[k], folder), playlist.path(k));
        }
        // Created after the first load, so only a second load that reads the listings afresh can
        // find it.
        writefile(dir.filePath("list/music/later.mp3"), "song");
        QVERIFY(LoadM3U(folder + "list.m3u", playlist, dialogs));
        QCOMPARE(playlist.path(lines.size() - 1), folder + "music/later.mp3");
    }

    // A playlist that is there but cannot be read says why.
    void m3uunreadable_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder") << true << "Path/File access error Number: 75";
        QTest::newRow("no read permission") << false << "Permission denied Number: 70";
    }
    void m3uunreadable() {
        QFETCH(bool, folder);
        QFETCH(QString, message);
        const QString path = dir.filePath(folder ? "folder.m3u" : "locked.m3u");
        if (folder) {
            // A folder with a playlist's name exists but cannot be read as a file.
            QVERIFY(QDir(dir.path()).mkpath("folder.m3u"));
        } else {
            // Root ignores permission bits, so this row could not fail.
            if (geteuid() == 0)
                QSKIP("root reads any file");
            writefile(path, playlisttext({"a.mp3", "b.mp3", "c.mp3"}));
            // Only the owner's write bit is left, so no one may read the file.
            QVERIFY(QFile(path).setPermissions(QFileDevice::WriteOwner));
        }
        Playlist playlist({"keep"}, {"keep"});
        QVERIFY(!LoadM3U(path, playlist, dialogs));
        const QStringList paths = playlist.paths(), names = playlist.names();
        QCOMPARE(dialogs.texts(), QStringList{message});
        // The warning carries no title.
        QCOMPARE(dialogs.shown[0].title, QString());
        QVERIFY(dialogs.shown[0].icon == Dialogs::Icon::warning);
        QCOMPARE(paths, QStringList{"keep"});
        QCOMPARE(names, QStringList{"keep"});
    }

    // The demo playlist: thirteen songs, so that twelve can be asked, each its own tune.
    void demoplaylist() {
        const QString script = QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/makedemo");
        QVERIFY(QFile::exists(script));
        const QString demo = dir.filePath("demo");
        QProcess make;
        // The script runs under bash, with the demo tool's path and the output folder as
        // arguments.
        make.start("bash", {script, KLINKORDEMO, demo, "2"});
        // Waits up to two minutes for the script.
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);

        Playlist playlist;
        QVERIFY(LoadM3U(demo + "/demo.m3u", playlist, dialogs));
        const QStringList paths = playlist.paths(), names = playlist.names();
        QCOMPARE(paths.size(), 13);
        QCOMPARE(songcountof(playlist) + 1, 12);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 13);
        QSet<QByteArray> audio;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QVERIFY2(QFile::exists(paths[i]), qPrintable(paths[i]));
            QVERIFY2(names[i].contains(" - "), qPrintable(names[i]));
            const QByteArray song = readfile(paths[i]);
            // Only the bytes after each ID3v2 tag are compared, so songs that differ only in their
            // tags would count as one.
            audio.insert(song.mid(id3v2size(song.left(10))));
        }
        QCOMPARE(audio.size(), 13);
    }

    // A real tagged song from the demo tools: the clip holds none of the tag and decodes
    // to the length its bytes give at the song's bit rate.
    void realclip() {
        const QString wav = dir.filePath("tune.wav"), mp3 = dir.filePath("tune.mp3");
        // Makes a WAV tune with the demo tool, which the MP3 encoder then turns into a 128 kbit/s
        // constant-rate file with an ID3v2 tag.
        QCOMPARE(QProcess::execute(KLINKORDEMO, {"song", "4", "20", wav}), 0);
        QCOMPARE(QProcess::execute("lame", {"--quiet", "--cbr", "-b", "128", "--add-id3v2", "--tt",
                                            "Hidden Title", "--ta", "Secret Artist", wav, mp3}),
                 0);
        const QByteArray song = readfile(mp3);
        const qint64 tagsize = id3v2size(song.left(10));
        // A tag of only its 10-byte header would hold no text to hide.
        QVERIFY(tagsize > 10);
        // The tag holds its texts in UTF-16.
        const auto utf16 = [](const char* text) {
            const QString s = QString::fromLatin1(text);
            return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        };
        QVERIFY(song.left(tagsize).contains(utf16("Hidden Title")));
        const qint64 clipbytes = (10 + 2) * 25000;
        const QString out = dir.filePath("server.mp3");
        QVERIFY(cutclip(mp3, clipbytes, out));
        const QByteArray clip = readfile(out);
        // The clip is exactly the 300000 bytes that follow the tag.
        QCOMPARE(clip, song.mid(tagsize, clipbytes));
        QVERIFY(!clip.contains(utf16("Hidden Title")));
        QVERIFY(!clip.contains(utf16("Secret Artist")));
        QVERIFY(!clip.contains("LAME 64bits version")); // the tag's encoder frame
        QVERIFY(!clip.startsWith("ID3"));

        // 300000 bytes at 128 kbit/s are 18.75 s: 826875 samples at 44.1 kHz, less the
        // encoder's information frame and the last frame, which the cut leaves incomplete.
        const long long expected = clipbytes * 8 * 44100 / 128000;
        const long long samples = decodedsamples(out);
        QVERIFY2(samples > 0, "the clip does not decode");
        // The tolerance is two frames of 1152 samples each.
        QVERIFY2(std::llabs(samples - expected) <= 2 * 1152,
                 qPrintable(QString("%1 samples, expected %2").arg(samples).arg(expected)));
    }

    void clip() {
        const QString song = dir.filePath("tagged.mp3");
        QByteArray audio;
        // Bytes cycle from 0 to 250, so any offset error in the clip shows up as a mismatch.
        for (int i = 0; i < 4000; ++i)
            audio += char(i % 251);
        // Two ID3v2 tags in front (3010 and 30 bytes) and an ID3v1 tag at the end. The clip must
        // start right after both leading tags.
        writefile(song, id3v2tag(3000) + id3v2tag(20) + audio + id3v1tag("t", "a"));
        const QString out = dir.filePath("server.mp3");
        // An existing file at the destination is replaced.
        writefile(out, "old clip");
        QVERIFY(cutclip(song, 2500, out));
        QCOMPARE(readfile(out), audio.left(2500));
        QVERIFY(!readfile(out).contains("secret"));

        writefile(song, audio);
        // A clip exactly as long as the audio is allowed.
        QVERIFY(cutclip(song, 4000, out));
        QCOMPARE(readfile(out), audio);

        // Too short, or missing: the old clip stays, and the destination is not blamed.
        QString writeerror;
        // One byte more than the file holds fails.
        QVERIFY(!cutclip(song, 4001, out, &writeerror));
        QVERIFY(!cutclip(dir.filePath("missing.mp3"), 10, out, &writeerror));
        QCOMPARE(writeerror, QString());
        QCOMPARE(readfile(out), audio);

        // A destination that takes no file says why.
        const QString taken = dir.filePath("taken.mp3");
        // A folder at the destination path, so no file can be written there.
        QVERIFY(QDir().mkpath(taken + "/inside"));
        QVERIFY(!cutclip(song, 100, taken, &writeerror));
        QVERIFY(!writeerror.isEmpty());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestMusic)
#include "tst_music.moc"
