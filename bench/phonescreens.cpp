// Takes the README's pictures of the phones' page: a host's engine with its phone server on
// loopback hosts a music game of one question (demo songs made by scripts/makedemo) and
// then a trivia game of one question from the community database's bank; a desktop player
// joins each, and a page in a headless Chromium (tests/engine/phonepage.py) joins as a phone
// and saves a picture as the question opens: phone-music.png and phone-trivia.png.
// Needs the community database (KLINKOR_DB_HOST, KLINKOR_DB_PORT) for the trivia bank.
//
// Usage: phonescreens OUTFOLDER
#include "benchsupport.h"
#include "engine/phones/phoneserver.h"
#include "enginehost.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int answertime = 10;

// One game of kind with the page in it; false when the page did not get to its end.
bool shoot(const QString& kind, const QString& playlist, const QString& out) {
    HostOn<SystemClock> h(kind, 1, answertime);
    if (!playlist.isEmpty())
        h.useplaylist(playlist);
    PhoneServer phones(h.game, h.clock);
    if (!phones.listen(0, h.port)) {
        std::fprintf(stderr, "phonescreens: %s\n", qPrintable(phones.error()));
        return false;
    }
    Peer joost(h.port);
    if (joost.join(QStringLiteral("Joost"), 20) != 1) {
        std::fprintf(stderr, "phonescreens: the desktop player did not join\n");
        return false;
    }
    PageScript page("tests/engine/phonepage.py",
                    {QStringLiteral("http://127.0.0.1:%1/").arg(phones.port()),
                     QStringLiteral("Marieke"),
                     QDir(out).filePath(QStringLiteral("phone-{kind}.png"))});
    return page.waitfor(QStringLiteral("joined")) && h.host.start() && page.finish();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: phonescreens OUTFOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    const QString playlist = makedemoplaylist(folder.filePath("demo"), answertime, "phonescreens");
    if (playlist.isEmpty())
        return 1;
    for (const QString& kind : {QStringLiteral("music"), QStringLiteral("trivia")})
        if (!shoot(kind, kind == QLatin1String("music") ? playlist : QString(), out)) {
            std::fprintf(stderr, "phonescreens: no picture of the %s question\n", qPrintable(kind));
            return 1;
        }
    return 0;
}
