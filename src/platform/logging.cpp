#include "platform/logging.h"

#include <QString>

Q_LOGGING_CATEGORY(klinkormedia, "klinkor.media", QtWarningMsg)

namespace {

// Stands for the PulseAudio probe of Qt Multimedia, whose line comes without a category.
Q_LOGGING_CATEGORY(pulseaudioprobe, "qt.multimedia.pulseaudio", QtWarningMsg)

bool pulseaudioline(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    return type == QtWarningMsg && context.category && qstrcmp(context.category, "default") == 0 &&
           message.startsWith(QLatin1String("PulseAudioService: "));
}

// Qt keeps one message handler for the whole process; the one before ours writes
// everything we let through.
QtMessageHandler& previoushandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void filtermessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (pulseaudioline(type, context, message) && !pulseaudioprobe().isWarningEnabled())
        return;
    previoushandler()(type, context, message);
}

} // namespace

void quietmedialogs() {
    // Rules set here give way to QT_LOGGING_RULES and QT_LOGGING_CONF, which Qt applies
    // after them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia.*.warning=false"));
    if (!previoushandler())
        previoushandler() = qInstallMessageHandler(filtermessage);
}
