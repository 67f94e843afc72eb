// What a person does with the game window, for other parts of the program (the program
// that plays by itself): start the game, type a chat line, read the chat pane.
#include "form1.h"

#include "engine/hostgame.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

bool Form1::canstart() const {
    return game_.isserver == 1 && !host_->started();
}

void Form1::startgame() {
    Command8_Click();
}

bool Form1::chatsendable() const {
    return chatopen_;
}

bool Form1::chatlocked() const {
    return chatwaiting_;
}

void Form1::sendchatline(const QString& line) {
    txtchat1->setText(line);
    txtchat1_KeyPress(13);
}

// New lines are those at the end of the pane not yet marked as taken.
QStringList Form1::newchatlines() {
    QStringList fresh;
    QTextDocument* document = txtchat2->document();
    // An empty pane still has one block: the first line goes into it.
    if (document->isEmpty())
        return fresh;
    constexpr int taken = 1;
    for (QTextBlock b = document->lastBlock(); b.isValid() && b.userState() != taken;
         b = b.previous()) {
        fresh.prepend(b.text());
        b.setUserState(taken);
    }
    return fresh;
}
