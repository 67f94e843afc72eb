#pragma once

#include "core/wire.h"

#include <QString>
#include <array>
#include <optional>

// What the game client needs of the game window. The client keeps the connection and the
// game state; the window shows them. Every call comes from the client's dispatcher, one
// message at a time, in the order the server sent them.
// The chat lines of a trivia question that show in a colour of their own.
enum class ChatColour { found, revealed, record };

class ClientView {
  public:
    virtual ~ClientView() = default;

    // klsestar: the host's flag, and the size of the clips to come (0: unknown).
    virtual void showhost(int country, qint64 clipbytes) = 0;
    // klseregi: player n (0..4) has joined with that name and country. An empty name: the
    // slot is free (slot 0 of a host that does not play).
    virtual void showplayerflag(int n, const QString& name, int country) = 0;
    // A line of the host says player n (1..4) is away (its slot kept) or back.
    virtual void showaway(int n, bool away) {
        (void)n;
        (void)away;
    }
    // klsekeuz: a music question comes; the heading reads "Question " + number. The
    // choices are in the client (clientchoices).
    virtual void preparemusicquestion(const QString& number) = 0;
    // klseantw: one call per player 0..4 whose entry could be read.
    virtual void alleantwoorden(const PlayerEntry& entry, int spelernr) = 0;
    // klsetriv: a trivia question starts; its fields are in the game state too.
    virtual void receivetrivia(const TriviaMessage& trivia) = 0;
    // klseant2: the results of a trivia question; an entry that could not be read is empty.
    virtual void showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>& entries) = 0;
    // klseeind: the final results; an entry that could not be read is empty.
    virtual void showendresults(const std::array<std::optional<PlayerEntry>, 5>& entries) = 0;
    // A line at the end of the chat pane, shown as it is (no markup).
    virtual void showchatline(const QString& text) = 0;
    virtual void showcolouredline(const QString& text, ChatColour colour) = 0;

    // The clip of a question: it starts (klseopen), has arrived up to some bytes, is
    // complete (klseclos, before it is written), and has been written to "temp.mp3".
    virtual void clipstarted() = 0;
    virtual void clipprogress(qint64 received) = 0;
    virtual void clipended() = 0;
    virtual void clipwritten() = 0;
    // The whole clip has come and is written to file, before its klseclos: it may be
    // loaded now, so that it starts at once.
    virtual void clipready(const QString& file) { (void)file; }

    // The connection has ended; the client has already closed it.
    virtual void clientgetskicked() = 0;
    virtual void serverstopped() = 0;
    virtual void connectionfailed() = 0;
    // The connection broke during a game: the game can be joined again.
    virtual void connectionlost() {}
};
