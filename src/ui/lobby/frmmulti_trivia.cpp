// The lobby window's "Expand db" and "High score" tabs: questions submitted for the trivia
// bank, and the statistics and rankings of that bank.
#include "frmmulti.h"

#include "app/app.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "ui/extras/controlname.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

// The trivia wire message separates its fields with this: a question or answer holding
// it would come apart on the way to the players.
constexpr QChar fieldseparator = QLatin1Char('|');

// Why a question or answer cannot be submitted as it is, or an empty text when it can.
// `what` names it in the message ("The question", "Answer 3").
QString triviatextproblem(const QString& what, const QString& text, int limit) {
    if (charactercount(text) > limit)
        return what + QStringLiteral(" is too long: at most ") + QString::number(limit) +
               QStringLiteral(" characters, please shorten it");
    if (text.contains(fieldseparator))
        return what + QStringLiteral(" cannot contain the character |");
    return QString();
}

QTableWidget* makegrid() {
    auto* grid = new QTableWidget;
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row 0 and column 0 are the grid's own fixed header row and column.
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    return grid;
}

QLabel* makecount(const QString& design, const QColor& colour) {
    auto* label = new QLabel(design);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

// ---- Expand db ------------------------------------------------------------------------

QWidget* frmmulti::buildexpanddbtab() {
    auto* page = new QWidget;
    txtpostquestion = named(new QLineEdit, "txtpostquestion");
    Combo1 = named(new QComboBox, "Combo1");
    for (int i = 1; i <= triviaanswerboxes; ++i)
        Combo1->addItem(QString::number(i));
    // Not editable: only the numbers of the list can be chosen.
    Combo1->setEditable(false);
    Combo1->setCurrentIndex(0);
    cmdPostQuestion = named(new QPushButton(QStringLiteral("Post question")), "cmdPostQuestion");

    // Names a screen reader reads: the captions beside the inputs.
    txtpostquestion->setAccessibleName(QStringLiteral("Question"));
    Combo1->setAccessibleName(QStringLiteral("Number of answers"));

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Question:")), 0, 0);
    form->addWidget(txtpostquestion, 0, 1, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Answers:")), 1, 0);
    form->addWidget(Combo1, 1, 1, Qt::AlignLeft);
    auto* answers = new QGridLayout;
    for (int i = 0; i < triviaanswerboxes; ++i) {
        txtpostanswers[i] = named(new QLineEdit, "txtpostanswers", i);
        txtpostanswers[i]->setAccessibleName(QStringLiteral("Answer %1").arg(i + 1));
        answers->addWidget(txtpostanswers[i], i / 2, i % 2);
    }
    form->addLayout(answers, 2, 1, 1, 2);
    form->addWidget(cmdPostQuestion, 3, 2, Qt::AlignRight);
    form->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch();

    Combo1_Click();
    connect(Combo1, &QComboBox::currentIndexChanged, this, &frmmulti::Combo1_Click);
    connect(cmdPostQuestion, &QPushButton::clicked, this, &frmmulti::cmdPostQuestion_Click);
    return page;
}

void frmmulti::Combo1_Click() {
    const int n = std::clamp(Combo1->currentText().toInt(), 1, int(triviaanswerboxes));
    for (int i = 0; i < triviaanswerboxes; ++i)
        txtpostanswers[i]->setVisible(i < n);
}

void frmmulti::cmdPostQuestion_Click() {
    const QString question = txtpostquestion->text();
    if (question.isEmpty())
        return;
    const int n = std::clamp(Combo1->currentText().toInt(), 1, int(triviaanswerboxes));
    QStringList answers;
    for (int i = 0; i < n; ++i) {
        const QString answer = txtpostanswers[i]->text();
        if (answer.isEmpty()) {
            app_.dialogs().message(QStringLiteral("fill in all answer fiels you have selected"));
            return;
        }
        answers << answer;
    }
    // Refused here, with the texts left in their boxes to be mended: the database would
    // cut or refuse what does not fit, and a game could not send it.
    QString problem =
        triviatextproblem(QStringLiteral("The question"), question, triviaquestionmax);
    for (int i = 0; i < n && problem.isEmpty(); ++i)
        problem = triviatextproblem(QStringLiteral("Answer ") + QString::number(i + 1),
                                    answers.at(i), triviaanswermax);
    if (!problem.isEmpty()) {
        app_.dialogs().message(problem);
        return;
    }

    // The box shows the row as it is stored; the routine that stores it takes the same
    // values with the poster's account.
    app_.dialogs().message(triviapoststatement(question, loggedinuser, answers));
    execute(triviapostcallstatement(loggedinaccount(), question, answers));
    // Read before the error box, which lets other events run.
    const bool stored = app_.db().error().number == 0;
    CheckError();
    if (!stored)
        return; // the texts stay, to be posted again
    app_.dialogs().message(QStringLiteral("Thank you!\r\n\r\nA new question by ") + loggedinuser +
                           QStringLiteral(" was added to the list to be checked,\r\nyou will be "
                                          "informed by a system message"));
    txtpostquestion->clear();
    txtpostanswers[0]->clear();
    Combo1->setCurrentIndex(0);
    for (int i = 1; i < triviaanswerboxes; ++i) {
        txtpostanswers[i]->setVisible(false);
        txtpostanswers[i]->clear();
    }
    txtpostquestion->setFocus();
}

// ---- High score -----------------------------------------------------------------------

QWidget* frmmulti::buildhighscoretab() {
    auto* page = new QWidget;
    auto* stats = new QGroupBox(QStringLiteral("General trivia stats"));
    lblscoreaantalindatabase =
        named(makecount(QStringLiteral("49200"), QColor(255, 128, 0)), "lblscoreaantalindatabase");
    lblscoreaantalzonderrecord =
        named(makecount(QStringLiteral("2000"), QColor(0, 160, 0)), "lblscoreaantalzonderrecord");
    lblscoreaantalmetrecord =
        named(makecount(QStringLiteral("2000"), QColor(255, 0, 0)), "lblscoreaantalmetrecord");
    auto* statslayout = new QGridLayout(stats);
    statslayout->addWidget(new QLabel(QStringLiteral("Questions in database:")), 0, 0);
    statslayout->addWidget(lblscoreaantalindatabase, 0, 1);
    statslayout->addWidget(new QLabel(QStringLiteral("Questions with a record:")), 1, 0);
    statslayout->addWidget(lblscoreaantalzonderrecord, 1, 1);
    statslayout->addWidget(new QLabel(QStringLiteral("Questions without a record:")), 2, 0);
    statslayout->addWidget(lblscoreaantalmetrecord, 2, 1);
    statslayout->setColumnStretch(2, 1);

    auto* show = new QGroupBox(QStringLiteral("Show scores:"));
    cmdrefreshlist2 = named(new QPushButton(QStringLiteral("Refresh list")), "cmdrefreshlist2");
    auto* showlayout = new QVBoxLayout(show);
    showlayout->addWidget(cmdrefreshlist2);
    showlayout->addStretch();

    fgdata2 = named(makegrid(), "fgdata2");
    fgdata3 = named(makegrid(), "fgdata3");
    // The record tables' widths are set once their rows have come.
    connect(this, &frmmulti::gridfilled, this, [this](QTableWidget* grid) {
        if (grid == fgdata2 || grid == fgdata3)
            breedteshighscoreinstellen();
    });
    fgdata2->setAccessibleName(QStringLiteral("Record holders"));
    fgdata3->setAccessibleName(QStringLiteral("Question authors"));

    auto* top = new QHBoxLayout;
    top->addWidget(stats, 1);
    top->addWidget(show);
    auto* lists = new QHBoxLayout;
    lists->addWidget(fgdata2, 3);
    lists->addWidget(fgdata3, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(lists, 1);

    connect(cmdrefreshlist2, &QPushButton::clicked, this, &frmmulti::cmdrefreshlist2_Click);
    return page;
}

namespace {

// The first column of the first row as a whole number; NULL (the highest number of an
// empty bank) and no row at all count as 0.
qint64 firstnumber(const DbRecordset* rs) {
    if (!rs || rs->eof())
        return 0;
    bool ok = false;
    const qint64 value = rs->field(0).text().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

void frmmulti::cmdrefreshlist2_Click() {
    DbConnection& db = app_.db();
    // A count that cannot be read is reported, and the counts shown stay as they were:
    // a difference with an unknown number would be no count at all.
    const auto statistic = [&](const QString& statement) -> std::optional<qint64> {
        closeloginrecordset();
        myrslogin = db.execute(statement);
        if (db.error().number != 0) {
            CheckError();
            return std::nullopt;
        }
        return firstnumber(myrslogin.get());
    };
    const std::optional<qint64> highest = statistic(triviahighestnumberstatement());
    const std::optional<qint64> norecord =
        highest ? statistic(trivianorecordstatement()) : std::nullopt;
    if (highest && norecord) {
        lblscoreaantalindatabase->setText(QString::number(*highest));
        lblscoreaantalmetrecord->setText(QString::number(*norecord));
        lblscoreaantalzonderrecord->setText(QString::number(*highest - *norecord));
    }
    toonlijsttriviascores();
    toonlijsttriviaposters();
}

void frmmulti::toonlijsttriviascores() {
    runquerytogrid2(triviarecordholdersstatement());
}

void frmmulti::toonlijsttriviaposters() {
    runquerytogrid3(triviaauthorsstatement());
}

void frmmulti::runquerytogrid2(const QString& query) {
    fillgrid(fgdata2, query, false);
}

void frmmulti::runquerytogrid3(const QString& query) {
    fillgrid(fgdata3, query, false);
}

// Widths in twips; column 0, the fixed column, keeps the width the fill gave it.
void frmmulti::breedteshighscoreinstellen() {
    const auto setwidths = [](QTableWidget* grid, std::initializer_list<int> twips) {
        int column = 1;
        for (int width : twips) {
            if (column < grid->columnCount())
                grid->setColumnWidth(column, width / twipsperpixel);
            ++column;
        }
    };
    setwidths(fgdata2, {650, 1850, 780, 1200});
    setwidths(fgdata3, {650, 2650});
}
