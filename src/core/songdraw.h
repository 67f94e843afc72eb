#pragma once

#include "core/playlist.h"

#include <QString>
#include <array>
#include <cstdint>

class RandomGenerator;

// The draw of one music question. Indices are 32-bit: a playlist may hold far more songs
// than a 16-bit count can name.
struct SongDraw {
    std::int32_t rightsong = 0, wrong1 = 0, wrong2 = 0, wrong3 = 0;
    QString currentsong;
    std::array<QString, 5> choicetexts{}; // 1..4
    std::int16_t correctchoice = 0;
};

// The playlist's last index minus one: songs are drawn from 0..songcount.
std::int32_t songcountof(const Playlist& playlist);

// Whether a playlist offers the four different songs a question needs.
bool enoughsongs(std::int32_t songcount);
// What a player reads when it does not.
QString toofewsongs();

// A random index in 0..songcount, the product taken in single precision. Never below 0
// nor above songcount, also where the product rounds up.
std::int32_t randomsong(RandomGenerator& random, std::int32_t songcount);

// Draws the song and three other songs and places the right answer among the four
// choices. The playlist must offer four songs (enoughsongs); with fewer the draw could
// never end, so it returns an empty draw (correctchoice 0) instead.
SongDraw drawsong(RandomGenerator& random, const Playlist& playlist, std::int32_t songcount);
