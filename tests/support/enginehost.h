#pragma once

// A host's engine without a window, for the tests of games.
#include "core/gamestate.h"
#include "core/lobbystatements.h"
#include "core/m3u.h"
#include "engine/gameserver.h"
#include "engine/hostgame.h"
#include "engine/hostround.h"
#include "enginesupport.h"
#include "platform/randomgen.h"

#include <QTemporaryDir>
#include <functional>

// A host that only hosts, as klinkor-host runs it: the engine, its server on a free port
// and a playlist of six songs, waiting for "Start!". On the test clock, or on the real one
// where the players' machines must take their time.
template <class GameClock> struct HostOn {
    GameState game;
    GameClock clock;
    SystemRandom random{7};
    DbConnection db;
    RecordingDialogs dialogs;
    GameServer server{game, clock};
    HostRound round{game};
    HostGame host{{game, clock, random, db, dialogs}, round};
    QTemporaryDir folder;
    quint16 port = freeport();

    // With a start key, the connection starts at that key's server of a cluster.
    HostOn(const QString& kind, int questions, int answertime,
           const QString& startkey = QString()) {
        db.setstartkey(startkey);
        TestDatabase::connectprogram(db);
        host.setserver([this] { return &server; });
        host.setaccount([] { return DbAccount{"ann", passwordhash("pw")}; });
        server.setview([this]() -> ServerView* { return &host; });
        round.setclipfile(folder.filePath("server.mp3"));
        game.isserver = 1;
        game.hostonly = true;
        game.gametype = kind;
        game.roundtype = kind == QLatin1String("trivia") ? kind : QStringLiteral("music");
        game.musicshare = MusicShare{1, 2};
        game.answertimetext = QString::number(answertime);
        game.clipbytes = (answertime + 2) * 25000;
        game.questioncount = static_cast<std::int16_t>(questions);
        const QString playlist = makeplaylist(folder.filePath("music"), 6, game.clipbytes + 100);
        LoadM3U(playlist, game.playlist, dialogs);
        game.songcount = static_cast<std::int32_t>(game.playlist.count());
        server.setsettings({4, 0, ServerSettings{}.sendboundms});
        server.listen(port);
        host.open();
    }
    // Plays the songs of another playlist (real MP3s, where the sound matters).
    void useplaylist(const QString& m3u) {
        game.playlist = Playlist();
        LoadM3U(m3u, game.playlist, dialogs);
        game.songcount = static_cast<std::int32_t>(game.playlist.count());
    }
    // Runs the clock until the condition holds, two minutes of game time at most.
    bool rununtil(const std::function<bool()>& done) {
        for (int step = 0; step < 1200 && !done(); ++step)
            clock.advance(100);
        return done();
    }
};
