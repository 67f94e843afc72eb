/*
 * Shows the final results of a game in its own window. The constructor builds a grid of five name
 * and score rows, under which sit the playlist path, the answer time and the question count.
 * showresults fills these labels from a FinalResults and shows the window. Print builds its report
 * from the label texts, so it prints exactly what showresults last set. Close emits closed and
 * then closes the window.
 */
#include "form7.h"

#include "app/app.h"
#include "platform/desktop/cursor.h"
#include "platform/desktop/screenplacement.h"
#include "ui/extras/controlname.h"
#include "ui/extras/printing.h"
#include "ui/extras/startuphelpers.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

Form7::Form7(App& app, QWidget* parent) : QWidget(parent, Qt::Window), app_(app) {
    setWindowTitle(QStringLiteral("Results"));
    auto* layout = new QGridLayout(this);
    auto* title = new QLabel(QStringLiteral("Results"));
    title->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    layout->addWidget(title, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("<b>Name</b>")), 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("<b>Score</b>")), 1, 1);
    // Slot i goes in grid row 2 + i, so rows 2 to 6 sit under the headers, and rows 7 to 9 stay
    // free for the details below. Every row starts hidden until showresults fills it.
    for (int i = 0; i < 5; ++i) {
        naam[i] = named(new QLabel, "naam", i);
        // A player's name is shown as typed, never read as markup.
        naam[i]->setTextFormat(Qt::PlainText);
        score[i] = named(new QLabel, "score", i);
        naam[i]->setVisible(false);
        score[i]->setVisible(false);
        layout->addWidget(naam[i], 2 + i, 0);
        layout->addWidget(score[i], 2 + i, 1);
    }
    lblpad = named(new QLabel, "lblpad");
    lblpad->setVisible(false);
    lbltijd = named(new QLabel, "lbltijd");
    lblvragen = named(new QLabel, "lblvragen");
    layout->addWidget(new QLabel(QStringLiteral("m3u-file:")), 7, 0);
    layout->addWidget(lblpad, 7, 1);
    layout->addWidget(new QLabel(QStringLiteral("Time to answer(seconds):")), 8, 0);
    layout->addWidget(lbltijd, 8, 1);
    layout->addWidget(new QLabel(QStringLiteral("Number of questions:")), 9, 0);
    layout->addWidget(lblvragen, 9, 1);
    Command2 = named(new QPushButton(QStringLiteral("&Print")), "Command2");
    Command1 = named(new QPushButton(QStringLiteral("&Close")), "Command1");
    layout->addWidget(Command2, 10, 0);
    layout->addWidget(Command1, 10, 1);
    connect(Command1, &QPushButton::clicked, this, &Form7::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form7::Command2_Click);
    RemoveCloseMenuItem(this);
    // Opens over the game window, and stays on the screen when long names widen it.
    keepinsidescreen(this, [&app]() -> const QWidget* { return app.gamewidget(); });
}

// Emits closed before the window closes, so listeners hear of it while the window still exists.
void Form7::Command1_Click() {
    emit closed();
    closewindow(this);
}

// Writes every slot, empty names included, which clears rows left from an earlier game. A row and
// its score show only when the name is not empty.
void Form7::showresults(const FinalResults& results) {
    lblvragen->setText(results.questions);
    lbltijd->setText(results.answertime);
    for (std::size_t i = 0; i < results.players.size(); ++i) {
        const FinalResults::Player& player = results.players[i];
        naam[i]->setText(player.name);
        score[i]->setText(player.score);
        naam[i]->setVisible(!player.name.isEmpty());
        score[i]->setVisible(!player.name.isEmpty());
    }
    show();
}

void Form7::Command2_Click() {
    // Reads the report back from the labels rather than from a stored FinalResults.
    ResultsReport report;
    report.pad = lblpad->text();
    report.tijd = lbltijd->text();
    report.vragen = lblvragen->text();
    // Every player with a name, whether or not the window is on screen.
    for (int i = 0; i < 5; ++i)
        if (!naam[i]->text().isEmpty())
            report.players.push_back({naam[i]->text(), score[i]->text()});
    // Stamps the report with the time of printing, taken from the app's clock.
    report.when = app_.clock().now();
    report.webaddress = app_.config().webpage();
    // Shows the busy cursor only while printing runs, and restores it before any error dialog
    // appears.
    showbusycursor();
    const QString error = printresults(app_.printer(), report);
    showdefaultcursor();
    // The window stays open: the player can mend the printer and print again.
    if (!error.isEmpty())
        app_.dialogs().message(QStringLiteral("Printing failed: ") + error,
                               QStringLiteral("Results"), Dialogs::Icon::warning);
}
