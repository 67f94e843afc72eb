#pragma once

#include <QString>
#include <array>

// What the results window shows when a game has ended, as the game window words it: the
// number of questions, the time to answer and each slot's name and score (a slot without
// a name had nobody in it).
struct FinalResults {
    struct Player {
        QString name;
        QString score;
    };
    QString questions;
    QString answertime;
    std::array<Player, 5> players;
};
