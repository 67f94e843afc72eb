// The game window on the host of a networked game: what the game server shows in it.
#include "form1.h"

#include "app/app.h"
#include "core/lobbytext.h"
#include "engine/gameserver.h"
#include "engine/hostround.h"
#include "platform/dialogs.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

void Form1::showclientcount(int count) {
    txtaantalclients->setText(QString::number(count));
}

// The waiting room shows who has joined: name, flag and score of the slot.
void Form1::showplayer(int k, const QString& name, int country) {
    if (k < 1 || k > 4)
        return;
    Imaget[k]->setPixmap(app_.flag(country));
    naam[k]->setText(oneline(name));
    for (QWidget* w : {static_cast<QWidget*>(Imaget[k]), static_cast<QWidget*>(naam[k]),
                       static_cast<QWidget*>(score[k])})
        w->setVisible(true);
    showaway(k, false);
}

void Form1::clearplayer(int k) {
    if (k < 1 || k > 4)
        return;
    showaway(k, false);
    score[k]->setText(QStringLiteral("0"));
    naam[k]->clear();
    for (QWidget* w : {static_cast<QWidget*>(score[k]), static_cast<QWidget*>(naam[k]),
                       static_cast<QWidget*>(border[k]), static_cast<QWidget*>(bonus[k]),
                       static_cast<QWidget*>(Imaget[k])})
        w->setVisible(false);
    markanswer(k, 0);
}

void Form1::addchatline(const QString& line) {
    txtchat2->appendPlainText(oneline(line));
    txtchat2->moveCursor(QTextCursor::End);
}

// The slot stays as it was, greyed, with "away" under the name.
void Form1::showaway(int k, bool away) {
    if (k < 0 || k > 4)
        return;
    for (QWidget* w : {static_cast<QWidget*>(Imaget[k]), static_cast<QWidget*>(naam[k]),
                       static_cast<QWidget*>(score[k])})
        w->setEnabled(!away);
    awaylabel[k]->setVisible(away);
}
