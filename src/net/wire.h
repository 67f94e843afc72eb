#pragma once

#include "game/gamestate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Messages of the game protocol: tag, "|"-separated fields, end tag (tag + "einde").

QByteArray wiremessage(const char* tag, const QStringList& fields);

// A player's entry in the result messages: answer_answerclock_questionpoints_totalscore_
// name_correctchoice[_country].
QString playerentry(const Player& player, std::int16_t correctchoice, bool withcountry);

// The result message (klseantw or klseeind) over players 0..4.
QByteArray resultmessage(const char* tag, const GameState& game, bool withcountry);
