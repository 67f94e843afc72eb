#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>

class App;
class ClockTimer;
class QLabel;
class QLineEdit;

// The key-assignment window: the player presses the four answer inputs in turn, keys of
// the keyboard or buttons of a joystick.
class Form6 : public QWidget {
    Q_OBJECT
  public:
    explicit Form6(App& app);

    void controlers(std::int16_t spelernr, std::int16_t invoer);
    void keyboards(std::int16_t spelernr, std::int16_t invoer);
    void Form_KeyPress(const QString& key);
    void Timer1_Timer();

    std::int16_t aantalkeyboard = 0;
    QString keyboardmode;
    std::int16_t assigned = 0;
    std::int16_t setupplayer = 0;
    std::int16_t setupjoystick = 0;
    std::int16_t usedbutton1 = 16, usedbutton2 = 16, usedbutton3 = 16;

  signals:
    // The four answer inputs are chosen and stored: the lobby shows them.
    void keyschosen(const QStringList& keys);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The window's controls, each named after its member (see named()), by which tests
    // find them.
    std::array<QLineEdit*, 4> txtknop{};
    std::array<QLabel*, 4> Label{}; // Label1..Label4
    QLabel* Image1 = nullptr;
    ClockTimer* Timer1 = nullptr;

    void reset(std::int16_t spelernr);
    void bind(int index, const QString& input);
    void finish();

    App& app_;
};

// Whether the settings file can hold a key as an answer input.
bool storablekey(const QString& key);
