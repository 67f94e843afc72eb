#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The share of music questions in a mixed game: `music` of every `cycle` questions, the
// music ones first in each cycle. One in two plays music, trivia, music, ...; two in
// three music, music, trivia, ...
struct MusicShare {
    int music = 1;
    int cycle = 2;
    bool operator==(const MusicShare&) const = default;
};

// The shares a host can choose, written "1/2", "1/3" and "2/3"; empty for any other text.
std::optional<MusicShare> parsemusicshare(QStringView text);
QString musicsharetext(MusicShare share);

// Question `number` (counted from 1) of a mixed game is a music question; every other
// one is a trivia question. A share that is none of the offered ones counts as one in two.
bool mixedmusicquestion(int number, MusicShare share);
