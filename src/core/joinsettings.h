#pragma once

#include <QString>

// A game to join, as the "Join game" tab or the command line gives it. The address and
// the port are as typed: joining checks them and says what is wrong.
struct JoinSettings {
    QString address;
    QString port = QStringLiteral("6060");
    // Typed by hand rather than picked in the server list: a game the list has must be
    // picked there.
    bool manual = false;
    // Picked in the server list, which says the game is private.
    bool listedprivate = false;
    // A private game's password; empty: none given yet.
    QString password;
};
