// The lobby window's "Lobby" tab: the chat, the users in the lobby and the system
// messages, kept up to date by a poll of the community database.
#include "frmmulti.h"

#include "app/app.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "engine/lobbypoll.h"
#include "platform/clock.h"
#include "ui/extras/controlname.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QString nomessages = QStringLiteral("<none>");
const QString waitnote = QStringLiteral("Not so fast: this line waits here, send it again in a "
                                        "moment.");

// A read-only box that shows its text literally: a name like <b> or <img src=...> is
// text, never markup.
QPlainTextEdit* plainbox() {
    auto* box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
}

} // namespace

const QString frmmulti::databasesilent =
    QStringLiteral("The community database does not answer; the lobby goes on as soon as it "
                   "does.");

const QString frmmulti::servermoved =
    QStringLiteral("-- The lobby lost its database server and carries on at another one.");

QWidget* frmmulti::buildlobbytab() {
    auto* page = new QWidget;

    txtlobbychat = named(plainbox(), "txtlobbychat");
    txtlobbychat->setMaximumBlockCount(chatlineskept);
    txtlobbysturen = named(new QLineEdit, "txtlobbysturen");
    cmdlobbysend = named(new QPushButton(QStringLiteral("Send")), "cmdlobbysend");
    txtlobbyonline = named(plainbox(), "txtlobbyonline");
    txtsystemmessages = named(plainbox(), "txtsystemmessages");
    txtsystemmessages->setPlainText(nomessages);
    Command12 = named(new QPushButton(QStringLiteral("Clear all")), "Command12");
    Command10 = named(new QPushButton(QStringLiteral("Exit")), "Command10");

    // Names a screen reader reads: the captions beside the inputs, and what a button
    // whose text is short does.
    txtlobbychat->setAccessibleName(QStringLiteral("Chat messages since you logged in"));
    txtlobbysturen->setAccessibleName(QStringLiteral("Chat line"));
    cmdlobbysend->setAccessibleName(QStringLiteral("Send chat line"));
    txtlobbyonline->setAccessibleName(QStringLiteral("Users in lobby section"));
    txtsystemmessages->setAccessibleName(QStringLiteral("System messages"));
    Command12->setAccessibleName(QStringLiteral("Clear all system messages"));
    Command10->setAccessibleName(QStringLiteral("Exit Klinkor"));

    auto* chat = new QVBoxLayout;
    chat->addWidget(new QLabel(QStringLiteral("Chat messages since you logged in")));
    chat->addWidget(txtlobbychat, 1);
    auto* input = new QHBoxLayout;
    input->addWidget(txtlobbysturen, 1);
    input->addWidget(cmdlobbysend);
    chat->addLayout(input);
    lbllobbynote = named(new QLabel, "lbllobbynote");
    lbllobbynote->setTextFormat(Qt::PlainText);
    chat->addWidget(lbllobbynote);
    txtlobbyonline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtlobbyonline, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (std::unique_ptr<QMenu> menu = onlineusermenu(pos))
            menu->exec(txtlobbyonline->viewport()->mapToGlobal(pos));
    });

    auto* system = new QGroupBox(QStringLiteral("System messages"));
    auto* systemlayout = new QVBoxLayout(system);
    systemlayout->addWidget(txtsystemmessages, 1);
    auto* clearrow = new QHBoxLayout;
    clearrow->addStretch();
    clearrow->addWidget(Command12);
    systemlayout->addLayout(clearrow);

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Users in lobby section")));
    side->addWidget(txtlobbyonline, 1);
    side->addWidget(system, 1);
    auto* exitrow = new QHBoxLayout;
    exitrow->addStretch();
    exitrow->addWidget(Command10);
    side->addLayout(exitrow);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(chat, 2);
    layout->addLayout(side, 1);

    connect(cmdlobbysend, &QPushButton::clicked, this, &frmmulti::cmdlobbysend_Click);
    connect(txtlobbysturen, &QLineEdit::returnPressed, this, &frmmulti::cmdlobbysend_Click);
    connect(Command12, &QPushButton::clicked, this, &frmmulti::Command12_Click);
    connect(Command10, &QPushButton::clicked, this, &frmmulti::Command10_Click);
    return page;
}

void frmmulti::enterlobby() {
    inlobby = true;
    // The polls spread over a cluster's servers by the player's name.
    app_.dbworker().setstartkey(loggedinaccount().name);
    execute(lobbyenterstatement(loggedinaccount()));
    tmrlobbychat->setenabled(true);
    if (!polling_) {
        startpoll(false);
        controleeropsysteemberichten();
    }
    txtlobbysturen->setFocus();
    if (txtsystemmessages->toPlainText().isEmpty())
        txtsystemmessages->setPlainText(nomessages);
}

void frmmulti::leavelobby(bool ending) {
    if (inlobby) {
        // After every poll given before: the database's own thread runs its statements in
        // order.
        if (ending)
            app_.dbworker().execute(lobbyleavestatement(loggedinaccount()));
        else
            execute(lobbyleavestatement(loggedinaccount()));
        inlobby = false;
    }
    tmrlobbychat->setenabled(false);
}

void frmmulti::cmdlobbysend_Click() {
    const QString line = txtlobbysturen->text();
    if (line.isEmpty())
        return;
    const qsizetype length = charactercount(line);
    if (length > chatlinemax) {
        app_.dialogs().message(QStringLiteral("A chat line holds at most %1 characters; this one "
                                              "has %2. Please make it shorter.")
                                   .arg(chatlinemax)
                                   .arg(length),
                               QStringLiteral("Chat"), Dialogs::Icon::warning);
        txtlobbysturen->setFocus();
        return;
    }
    if (!sendlimit_.take(app_.clock().timegettime())) {
        lbllobbynote->setText(waitnote);
        txtlobbysturen->setFocus();
        return;
    }
    lbllobbynote->clear();
    // On the lobby's own database thread, beside the window. The line carries a key of its
    // own, so that it may go once more when the connection is lost on the way.
    const QString key = QUuid::createUuid().toString(QUuid::Id128);
    const QString statement = chatsendstatement(loggedinaccount(), line, key);
    txtlobbysturen->clear();
    app_.dbworker()
        .run([statement](DbConnection& db) { return sendchatline(db, statement); })
        .then(this, [this, line](const ChatSendResult& result) { chatsent(line, result); });
    txtlobbysturen->setFocus();
}

void frmmulti::chatsent(const QString& line, const ChatSendResult& result) {
    notemoves(result.servermoves);
    if (result.error.number == 0)
        return;
    // A refused line comes back to be sent again, unless another is being typed; the box
    // says why.
    if (txtlobbysturen->text().isEmpty())
        txtlobbysturen->setText(line);
    app_.dialogs().message(result.error.text());
}

void frmmulti::notemoves(int moves) {
    if (moves <= servermoves_)
        return;
    servermoves_ = moves;
    // A line of the chat, where it stays among the lines before and after the move.
    txtlobbychat->appendPlainText(servermoved);
}

// ---- Ignore list ----------------------------------------------------------------------

// Names are compared as the database compares them: without regard to case.
bool frmmulti::isignored(const QString& username) const {
    return ignored_.contains(username, Qt::CaseInsensitive);
}

void frmmulti::ignoreuser(const QString& username) {
    if (username.isEmpty() || isignored(username))
        return;
    ignored_ << username;
    saveignored();
}

void frmmulti::stopignoring(const QString& username) {
    ignored_.removeIf(
        [&](const QString& name) { return name.compare(username, Qt::CaseInsensitive) == 0; });
    saveignored();
}

std::unique_ptr<QMenu> frmmulti::onlineusermenu(const QPoint& pos) {
    const QTextBlock block = txtlobbyonline->cursorForPosition(pos).block();
    const int line = block.blockNumber();
    // Only on a line of a name, not in the empty space below the last one.
    const QRect row = txtlobbyonline->cursorRect(QTextCursor(block));
    if (!block.isValid() || line < 0 || line >= onlineusers_.size() || pos.y() < row.top() ||
        pos.y() > row.bottom())
        return nullptr;
    const QString name = onlineusers_.at(line);
    auto menu = std::make_unique<QMenu>();
    if (isignored(name))
        connect(menu->addAction(QStringLiteral("Stop ignoring")), &QAction::triggered, this,
                [this, name] { stopignoring(name); });
    else
        connect(menu->addAction(QStringLiteral("Ignore")), &QAction::triggered, this,
                [this, name] { ignoreuser(name); });
    return menu;
}

// One value: the names separated by commas, each written so that it holds no comma and
// nothing that settings.ini cannot hold.
void frmmulti::loadignored() {
    ignored_.clear();
    const QString value = readsetting(QStringLiteral("lobby"), QStringLiteral("ignore"));
    for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ignored_ << frominivalue(name);
}

void frmmulti::saveignored() {
    QStringList names;
    for (const QString& name : std::as_const(ignored_))
        names << inivalue(name).replace(QLatin1Char(','), QStringLiteral("%2C"));
    writesetting(QStringLiteral("lobby"), QStringLiteral("ignore"), names.join(QLatin1Char(',')));
}

// One poll at a time: the timer is off while a poll runs and starts its next interval
// when the poll has ended, however long the database took.
void frmmulti::tmrlobbychat_Timer() {
    startpoll(true);
}

void frmmulti::startpoll(bool online) {
    if (polling_)
        return;
    polling_ = true;
    tmrlobbychat->setenabled(false);
    // Counts from the first poll not answered; an answer stops it.
    tmrdbsilence->setenabled(true);
    const LobbyPollRequest request{chatsince, lastchatid_, online};
    app_.dbworker()
        .run([request](DbConnection& db) { return lobbypoll(db, request, chatlineskept); })
        .then(this, [this](const LobbyPollResult& result) { pollresult(result); });
}

void frmmulti::pollresult(const LobbyPollResult& result) {
    if (chatsince.isEmpty())
        chatsince = result.chatsince;
    notemoves(result.servermoves);
    controleeropberichten(result);
    if (result.onlineread)
        controleeroponlinegebruikers(result.online);
    if (result.answered()) {
        tmrdbsilence->setenabled(false);
        if (lbllobbynote->text() == databasesilent)
            lbllobbynote->clear();
    }
    // Still polling while the boxes are brought up to date: a tick or a return to the
    // lobby that comes meanwhile starts no second poll.
    polling_ = false;
    if (inlobby)
        tmrlobbychat->setenabled(true);
    emit pollended();
}

void frmmulti::databasesilence() {
    tmrdbsilence->setenabled(false);
    lbllobbynote->setText(databasesilent);
}

// Shows the messages after the last one shown by appending them: what is on the screen
// is never rebuilt, so it neither flickers nor loses the reader's place. What a failed
// statement could not read comes with a later poll.
void frmmulti::controleeropberichten(const LobbyPollResult& result) {
    QStringList lines;
    for (const LobbyPollResult::Message& message : result.messages) {
        if (!recentchatids_.insert(message.id).second)
            continue; // on the screen already
        lastchatid_ = std::max(lastchatid_, message.id);
        if (!isignored(message.van))
            lines << chatline(message.van, message.bericht);
    }
    // Ids at or below the window read again are never read again.
    recentchatids_.erase(recentchatids_.begin(),
                         recentchatids_.upper_bound(lastchatid_ - chatrecheckids));

    // The box scrolls along only when its end was in view, and drops its oldest lines
    // beyond what it keeps.
    for (const QString& line : std::as_const(lines))
        txtlobbychat->appendPlainText(line);
}

void frmmulti::controleeroponlinegebruikers(const QStringList& users) {
    QStringList lines;
    onlineusers_ = users;
    for (const QString& user : users)
        lines << onlineline(user);
    showlines(txtlobbyonline, lines);
}

void frmmulti::controleeropsysteemberichten() {
    auto rs = app_.db().execute(systemmessagesstatement(loggedinaccount()));
    if (!rs)
        return;
    QStringList lines;
    for (rs->movefirst(); !rs->eof(); rs->movenext())
        lines << chatline(rs->field(0).text(), rs->field(1).text());
    showlines(txtsystemmessages, lines.isEmpty() ? QStringList{nomessages} : lines);
}

void frmmulti::Command12_Click() {
    execute(systemmessagesreadstatement(loggedinaccount()));
    CheckError();
    controleeropsysteemberichten();
    if (txtsystemmessages->toPlainText().isEmpty())
        txtsystemmessages->setPlainText(nomessages);
}

// Rewrites a box only when its lines changed, so an idle lobby does not redraw.
void frmmulti::showlines(QPlainTextEdit* box, const QStringList& lines) {
    const QString text = lines.join(QLatin1Char('\n'));
    if (box->toPlainText() == text)
        return;
    box->setPlainText(text);
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
}
