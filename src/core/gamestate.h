#pragma once

#include "core/mixed.h"
#include "core/playlist.h"

#include <QString>
#include <array>
#include <cstdint>

constexpr int playercount = 6;
constexpr int maxtriviaanswers = 15;

struct Player {
    QString name; // empty: the slot is free
    std::int16_t questionpoints = 0;
    std::int16_t totalscore = 0;
    std::int16_t answer = 0;      // answer box 1..4 chosen; 0 = none
    std::int16_t answerclock = 0; // whole seconds left when answered
    std::int16_t slot = 0;
    std::int16_t country = 0;
    QString key1, key2, key3, key4; // player 0 only: the four answer inputs
    std::array<double, maxtriviaanswers + 1> triviatimes{};
    std::array<QString, maxtriviaanswers + 1> foundanswers{};
};

// The one game state of a copy of the program: what kind of game runs, who plays and
// how the current question stands.
struct GameState {
    QString gametype;
    QString roundtype;
    std::int16_t isserver = 0;
    std::int16_t clientcount = 0;
    std::int16_t questioncount = 32000;
    QString answertimetext;
    QString serveranswertime;
    std::int16_t questionnumber = 0;
    std::int16_t answeredcount = 0;
    std::int16_t remoteanswered = 0;
    std::int16_t localanswered = 0;
    std::int16_t clientanswered = 0;
    std::int16_t keyboardon = 0;
    std::int16_t joystickon = 0;
    std::int16_t kickrequest = 0;
    QString playlistfile;
    Playlist playlist; // the paths and names of its songs
    std::int16_t playlistloaded = 0;
    std::int32_t songcount = 0;
    QString currentsong;
    std::array<QString, 5> choicetexts{}; // index 1..4
    std::int16_t correctchoice = 0;
    std::int16_t delayticks = 0;
    double timeleft = 0;
    std::int32_t clockstart = 0;
    double clipbytes = 0;
    // The trivia question of the moment (triviaquestionnr "0": none found).
    QString triviatotal;
    QString triviaquestionnr = QStringLiteral("0");
    std::int16_t triviaanswercount = 0;
    std::array<QString, maxtriviaanswers> triviaanswers{}; // lower case, index 0..14
    QString triviaquestion;
    QString triviaposter;
    QString triviafastest = QStringLiteral("nobody");
    double triviafastesttime = 100;
    QString triviamask;
    QString triviahint;
    QString decimalseparator = QStringLiteral(".");
    std::array<bool, 16> joystick1buttons{};
    // A mixed game: which of its questions are music questions.
    MusicShare musicshare{};
    // The host runs the game without playing: player 0 stays empty.
    bool hostonly = false;

    std::array<Player, playercount> players{};
};
