#pragma once

#include <QLoggingCategory>

// The game's own word about sound: the one line that says it plays without a sound output.
Q_DECLARE_LOGGING_CATEGORY(klinkormedia)

// Keeps the media layer quiet by default: without a sound server it would otherwise write
// a warning for every sound it tries. Qt Multimedia's warnings (qt.multimedia.*) are off
// unless QT_LOGGING_RULES turns them on, and so is the PulseAudio probe's line, which has
// no category of its own (it follows qt.multimedia.pulseaudio). Called once, first thing.
void quietmedialogs();
