#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class RandomGenerator;

// The draw of one music question.
struct SongDraw {
    std::int16_t rightsong = 0, wrong1 = 0, wrong2 = 0, wrong3 = 0;
    QString currentsong;
    std::array<QString, 5> choicetexts{}; // 1..4
    std::int16_t correctchoice = 0;
};

// The playlist's last index minus one: songs are drawn from 0..songcount.
std::int16_t songcountof(const QStringList& paths);

// Whether a playlist offers the four different songs a question needs.
bool enoughsongs(std::int16_t songcount);
// What a player reads when it does not.
QString toofewsongs();

// A random index in 0..songcount, the product taken in single precision.
std::int16_t randomsong(RandomGenerator& random, std::int16_t songcount);

// Draws the song and three other songs and places the right answer among the four
// choices. The playlist must offer four songs (enoughsongs).
SongDraw drawsong(RandomGenerator& random, const QStringList& paths, const QStringList& names,
                  std::int16_t songcount);
