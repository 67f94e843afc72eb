#pragma once

#include "ui/game/finalresults.h"

#include <QWidget>
#include <array>

class App;
class QLabel;
class QPushButton;

// The results window: the players' final scores and the game's settings. It belongs to
// the App, not to a game window.
class Form7 : public QWidget {
    Q_OBJECT
  public:
    explicit Form7(App& app, QWidget* parent = nullptr);

    void Command1_Click(); // Close
    void Command2_Click(); // Print
    // The results of the game that has just ended, shown.
    void showresults(const FinalResults& results);

  signals:
    // Close was pressed: the game window goes back to its idle picture.
    void closed();

  private:
    // The window's controls, each named after its member (see named()), by which tests
    // find them.
    std::array<QLabel*, 5> naam{}, score{};
    QLabel* lblpad = nullptr;
    QLabel* lbltijd = nullptr;
    QLabel* lblvragen = nullptr;
    QPushButton* Command2 = nullptr; // Print
    QPushButton* Command1 = nullptr; // Close

    App& app_;
};
