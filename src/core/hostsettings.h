#pragma once

#include "core/mixed.h"

#include <QString>

// A game to host, as the "Host game" form or the command line gives it. The address and
// the port are as typed: hosting checks them and says what is wrong.
struct HostSettings {
    QString kind = QStringLiteral("music"); // music, trivia or mixed
    QString playlist;                       // music and mixed: the M3U file
    QString description;                    // what the server list shows
    QString address;                        // the address the server list publishes
    QString port = QStringLiteral("6060");
    int answertime = 10; // seconds to answer
    int questions = 100; // 0: unlimited
    int maxplayers = 4;  // players who may join
    bool internet = false;
    QString password;      // a private game's password; empty: a public game
    bool spectate = false; // the host runs the game and does not play
    bool phones = false;   // players on a phone may join: the page is on the game port + 1
    MusicShare musicshare; // mixed: which questions are music questions

    bool music() const { return kind == QLatin1String("music"); }
    bool mixed() const { return kind == QLatin1String("mixed"); }
    // Music and mixed games play songs; trivia and mixed games ask the trivia bank.
    bool songs() const { return music() || mixed(); }
    bool questionsfrombank() const { return !music(); }
};
