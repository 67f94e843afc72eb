#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <vector>

class Printer;

// What the results window prints: its labels, the moment of printing and the address at
// the foot of the page.
struct ResultsReport {
    struct Entry {
        QString name;
        QString score;
    };
    QString pad;                // the playlist label
    QString tijd;               // the answer time
    QString vragen;             // the number of questions
    std::vector<Entry> players; // in slot order
    QDateTime when;
    QString webaddress;
};

// One printed line in the font it is printed with.
struct PrintLine {
    QString text;
    int size = 10;
    bool bold = false;
};

// A player's line: the name padded to 15 characters, then "SCORE: ". A longer name keeps
// one blank before "SCORE: " so the columns never run together.
QString playerprintline(const QString& name, const QString& score);

// The lines of the page, top to bottom; dates and times in the system's short formats.
std::vector<PrintLine> resultslines(const ResultsReport& report);

// The game's logo, drawn rather than loaded so every copy has it.
QImage klinkorlogo();

// Prints the page on the printer, in "Courier New" (any fixed-pitch font standing in),
// with the logo at the top. Returns an empty text, or why nothing was printed.
QString printresults(Printer& printer, const ResultsReport& report);
