// The lobby window's "Problems" tab: a problem report into the community database, or a
// prepared mail for a user who cannot connect.
#include "frmmulti.h"

#include "app/app.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "ui/extras/controlname.h"
#include "ui/lobby/clicklabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Cuts a box's text to `limit` UTF-16 units (never inside a surrogate pair), so the box
// holds no more than its column does.
void limittext(QPlainTextEdit* box, int limit) {
    // Reads the whole text. When it already fits the limit, nothing changes.
    const QString text = box->toPlainText();
    if (text.size() <= limit)
        return;
    int cut = limit;
    // For example, with limit 5 and a six-unit text whose fifth unit (index 4) is a high
    // surrogate, cut becomes 4 and the pair is dropped whole.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    // The cut is made through the document, from the cut position to the end. The textChanged it
    // raises calls limittext again, which finds the text short enough and returns.
    QTextCursor cursor(box->document());
    cursor.setPosition(cut);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The caret is put back at the end, where the trimmed text now stops.
    box->moveCursor(QTextCursor::End);
}

} // namespace

QWidget* frmmulti::buildproblemstab() {
    auto* page = new QWidget;
    auto* hint = new QLabel(QStringLiteral("Report your problems here in case you could log in"));
    hint->setWordWrap(true);
    txtrepusername = named(new QLineEdit, "txtrepusername");
    txtrepusername->setMaxLength(reportusernamemax);
    txtrepemail = named(new QLineEdit, "txtrepemail");
    txtrepemail->setMaxLength(reportemailmax);
    txtrepdescription = named(new QPlainTextEdit, "txtrepdescription");
    // Runs on every change, so typed and pasted text are both cut to reportmessagemax.
    connect(txtrepdescription, &QPlainTextEdit::textChanged, this,
            [this] { limittext(txtrepdescription, reportmessagemax); });
    Command3 = named(new QPushButton(QStringLiteral("Send")), "Command3");
    Label8 =
        named(new ClickLabel(QStringLiteral(
                  "-- In case you are not connected you have to report us by clicking here --")),
              "Label8");

    // Names a screen reader reads: the captions beside the inputs.
    txtrepusername->setAccessibleName(QStringLiteral("Username"));
    txtrepemail->setAccessibleName(QStringLiteral("Email address"));
    txtrepdescription->setAccessibleName(QStringLiteral("Your message"));
    Command3->setAccessibleName(QStringLiteral("Send problem report"));

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Username:")), 0, 0);
    form->addWidget(txtrepusername, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Email address:")), 1, 0);
    form->addWidget(txtrepemail, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Your message:")), 2, 0, Qt::AlignTop);
    form->addWidget(txtrepdescription, 2, 1);
    form->addWidget(Command3, 3, 1, Qt::AlignRight);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(hint);
    layout->addLayout(form, 1);
    layout->addWidget(Label8);

    connect(Command3, &QPushButton::clicked, this, &frmmulti::Command3_Click);
    connect(Label8, &ClickLabel::clicked, this, &frmmulti::Label8_Click);
    return page;
}

// Stores a problem report when the community database is open. It sends the logged-in account, the
// three boxes, today's date in the locale's short format and programversion. With the connection
// closed, the user gets the mail address instead, and the host, join and controls tabs are
// disabled.
void frmmulti::Command3_Click() {
    DbConnection& db = app_.db();
    if (db.state() == DbConnection::stateclosed) {
        app_.dialogs().message(QStringLiteral("mail to: ") + app_.config().mailaddress +
                               QStringLiteral(" don't forget to include your username - thx in "
                                              "advance!"));
        for (int tab : {tabhost, tabjoin, tabcontrols})
            SSTab1->setTabEnabled(tab, false);
        return;
    }
    execute(reportstatement(loggedinaccount(), txtrepusername->text(), txtrepemail->text(),
                            txtrepdescription->toPlainText(),
                            QLocale().toString(app_.clock().now().date(), QLocale::ShortFormat),
                            QString::fromLatin1(programversion)));
    // Read before the error box, which lets other events run.
    const bool stored = db.error().number == 0;
    CheckError();
    if (!stored)
        return; // the texts stay, to be sent again
    app_.dialogs().message(QStringLiteral("message sent"));
    // The username box keeps its text; only the email and message boxes are emptied.
    txtrepemail->clear();
    txtrepdescription->clear();
}

// Opens the prepared mail link built from the configured address and the stored loggedinuser,
// whatever that holds at this point.
void frmmulti::Label8_Click() {
    app_.shell().openurl(reportmaillink(app_.config().mailaddress, loggedinuser));
}
