/*
 * Draws music questions from a playlist. songcountof sets the highest index that can be drawn, and
 * randomsong scales the generator's value to an index. drawsong picks a right song and three
 * different wrong songs, then places the right name among four choices.
 */
#include "songdraw.h"

#include "platform/randomgen.h"

#include <algorithm>
#include <cmath>

std::int32_t songcountof(const Playlist& playlist) {
    // The last two entries fall outside the range: with 10 entries, songcount is 8 and draws come
    // from 0..8, so index 9 is never drawn. The cap keeps songcount + 1 within int32.
    const qsizetype count = playlist.count() - 2;
    return static_cast<std::int32_t>(std::min<qsizetype>(count, INT32_MAX - 1));
}

bool enoughsongs(std::int32_t songcount) {
    return songcount >= 3;
}

std::int32_t randomsong(RandomGenerator& random, std::int32_t songcount) {
    if (songcount <= 0)
        return 0;
    // songcount + 1 is formed in double. Example: rnd() 0.5 with songcount 8 gives the product 4.5
    // and the index 4.
    const float product = random.rnd() * static_cast<float>(static_cast<double>(songcount) + 1);
    // Whatever the rounding of the single-precision product, and whatever the generator
    // returns, the index stays within 0..songcount. Compared as double, which holds every
    // 32-bit count exactly.
    const double index = std::floor(static_cast<double>(product));
    if (!(index > 0)) // also a NaN from a broken generator
        return 0;
    if (index >= static_cast<double>(songcount))
        return songcount;
    return static_cast<std::int32_t>(index);
}

SongDraw drawsong(RandomGenerator& random, const Playlist& playlist, std::int32_t songcount) {
    SongDraw d;
    if (!enoughsongs(songcount))
        return d;
    d.rightsong = randomsong(random, songcount);
    const QString path = playlist.path(d.rightsong);
    // A path that starts with a single backslash gets "c:" in front; a path starting with "\\" is
    // left as it is.
    d.currentsong = path.startsWith(QLatin1Char('\\')) && !path.startsWith(QLatin1String("\\\\"))
                        ? QStringLiteral("c:") + path
                        : path;
    // Each loop redraws until its index differs from every earlier one. enoughsongs ensures at
    // least four indices (0..3), so all three loops can end.
    do
        d.wrong1 = randomsong(random, songcount);
    while (d.wrong1 == d.rightsong);
    do
        d.wrong2 = randomsong(random, songcount);
    while (d.wrong2 == d.wrong1 || d.wrong2 == d.rightsong);
    do
        d.wrong3 = randomsong(random, songcount);
    while (d.wrong3 == d.wrong2 || d.wrong3 == d.wrong1 || d.wrong3 == d.rightsong);

    const QString right = playlist.name(d.rightsong);
    const QString w1 = playlist.name(d.wrong1), w2 = playlist.name(d.wrong2),
                  w3 = playlist.name(d.wrong3);
    const double count = songcount;
    // The right answer's slot follows where wrong1 falls in the range. With songcount 8: wrong1 1
    // gives choice 1, 3 gives 2, 5 gives 3 (8/1.33 is about 6.02), and 7 gives 4.
    if (count / 4 > d.wrong1) {
        d.choicetexts = {QString(), right, w1, w2, w3};
        d.correctchoice = 1;
    } else if (count / 2 > d.wrong1) {
        d.choicetexts = {QString(), w1, right, w2, w3};
        d.correctchoice = 2;
    } else if (count / 1.33 > d.wrong1) {
        d.choicetexts = {QString(), w1, w2, right, w3};
        d.correctchoice = 3;
    } else {
        d.choicetexts = {QString(), w1, w2, w3, right};
        d.correctchoice = 4;
    }
    return d;
}

QString toofewsongs() {
    return QStringLiteral("The playlist has too few songs for a music game: it needs at least "
                          "five entries (the last entry is never asked).");
}
