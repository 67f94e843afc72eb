#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The chat lines with which the host tells its players that the connection of player k
// (1..4) was lost and its slot and score are kept for it, and that it is back. Every copy
// shows them as chat; a copy that knows them greys the slot while its player is away.
QString awayline(int k, const QString& name); // "[system] player2 (bo) is away"
QString backline(int k, const QString& name); // "[system] player2 (bo) is back"

struct Presence {
    int player = 0; // 1..4
    bool away = false;
};
// What a chat line says about a player's presence; empty for any other line.
std::optional<Presence> parsepresence(QStringView line);
