#pragma once

#include <QString>

// What the game server shows in the host's game window, and the one thing it asks of
// it. Players are numbered 1..4, like their connections.
class ServerView {
  public:
    virtual ~ServerView() = default;

    // The number of remote players (txtaantalclients).
    virtual void showclientcount(int count) = 0;
    // A player has registered: its slot shows the name and the flag of its country
    // (a position in the country list; out of range: the unknown country).
    virtual void showplayer(int k, const QString& name, int country) = 0;
    // A player has been dropped: its slot is emptied and hidden.
    virtual void clearplayer(int k) = 0;
    // The connection of player k broke during the game and its slot is kept (away), or
    // the player is back.
    virtual void showaway(int k, bool away) {
        (void)k;
        (void)away;
    }
    // A line at the end of the chat pane (txtchat2).
    virtual void addchatline(const QString& line) = 0;
    // A failure the host is told about in a message box.
    virtual void showsenderror(const QString& text) = 0;

    // The current question's clock runs: remote answers count only then.
    virtual bool questionrunning() const = 0;
    // The whole seconds the current question's clock shows (txtklok).
    virtual int secondsleft() const = 0;
    // A music answer 1..4 of player k, with the seconds it scores when it is right.
    virtual void answerreceived(int k, int answer, int seconds) = 0;

    // A line that player k typed during a trivia question, with the seconds it says were
    // left on its clock.
    virtual void checkclientanswer(const QString& text, const QString& timeleft, int k) = 0;
    // A chat line is not passed on: it holds an answer of the running question.
    virtual bool withholdchat(const QString& line) const = 0;
};
