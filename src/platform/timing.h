#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

// Timestamps of the moments that shape a networked question, for measuring the game from
// outside: "klinkor.timing" is off unless QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(klinkortiming)

// Writes "<event> <question> <ms>" to the category: ms is the machine's monotonic clock
// (CLOCK_MONOTONIC, the same in every process) in milliseconds with decimals, less
// earlierms for a moment that lies that long before the call. Costs nothing while off.
void logtiming(const char* event, int question, qint64 earlierms = 0);
// Besides, the host of a trivia game writes "found <question number in the bank> <name>
// <seconds its clock measured> <seconds taken>" for every answer found.
