/*
 * Runs the window where a player assigns four answer inputs in turn. controlers or keyboards first
 * resets the state for a player index. Keyboard presses then arrive through keyPressEvent and
 * Form_KeyPress, and joystick buttons through Timer1's ticks. Each accepted input goes through
 * bind into the player's key1..key4 and its box, and assigned counts how many are bound. After the
 * fourth, finish stops the timer, emits keyschosen, writes the keys to the settings file and
 * closes the window.
 */
#include "form6.h"

#include "app/app.h"
#include "core/inifile.h"
#include "ui/extras/controlname.h"
#include "ui/extras/startuphelpers.h"
#include "ui/input/joystickinput.h"

#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

// True only for a single character that is not "[" and not a control character: "a" passes, while
// "ab", a tab (9) or DEL (127) do not.
bool storablekey(const QString& key) {
    if (key.size() != 1 || key == QLatin1String("["))
        return false;
    const char16_t c = key.at(0).unicode();
    return c >= 32 && c != 127;
}

Form6::Form6(App& app) : QWidget(nullptr, Qt::Window), app_(app) {
    setWindowTitle(QStringLiteral("Controls"));
    Timer1 = named(new ClockTimer(app.clock(), 1, this), "Timer1");
    connect(Timer1, &ClockTimer::tick, this, &Form6::Timer1_Timer);

    // A keyboard sign from a font every installation has.
    Image1 = named(new QLabel(QString(QChar(0x2328))), "Image1");
    Image1->setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    auto* layout = new QGridLayout(this);
    layout->addWidget(Image1, 0, 0, 4, 1, Qt::AlignTop);
    // Only the first prompt starts visible; each bind reveals the next prompt, and each box
    // appears once it gets a value.
    for (int i = 0; i < 4; ++i) {
        // The labels are Label1..Label4.
        Label[i] = named(new QLabel(QStringLiteral("Press a button to use answer %1:").arg(i + 1)),
                         "Label", i + 1);
        txtknop[i] = named(new QLineEdit, "txtknop", i);
        txtknop[i]->setReadOnly(true);
        txtknop[i]->setFocusPolicy(Qt::NoFocus);
        txtknop[i]->setMaximumWidth(60);
        Label[i]->setVisible(i == 0);
        txtknop[i]->setVisible(false);
        layout->addWidget(Label[i], i, 1);
        layout->addWidget(txtknop[i], i, 2);
    }
    // The window itself takes the key presses, because the boxes take no focus.
    setFocusPolicy(Qt::StrongFocus);
    resize(420, 180);
    RemoveCloseMenuItem(this);
}

void Form6::reset(std::int16_t spelernr) {
    assigned = 0;
    // 16 lies outside buttons 0..15, so no button counts as used yet.
    usedbutton1 = usedbutton2 = usedbutton3 = 16;
    setupplayer = spelernr;
    for (int i = 0; i < 4; ++i) {
        Label[i]->setVisible(i == 0);
        txtknop[i]->setVisible(false);
        txtknop[i]->clear();
    }
}

void Form6::controlers(std::int16_t spelernr, std::int16_t invoer) {
    reset(spelernr);
    keyboardmode = QStringLiteral("nee");
    setupjoystick = invoer;
    Timer1->setenabled(true);
}

void Form6::keyboards(std::int16_t spelernr, std::int16_t) {
    reset(spelernr);
    aantalkeyboard = 1;
    Timer1->setenabled(false);
    keyboardmode = QStringLiteral("ja");
    setFocus();
}

// Stores input in the player's key at index 0..3 and shows it; binding index 3 reveals no further
// label, since there are only four.
void Form6::bind(int index, const QString& input) {
    Player& p = app_.game().players[static_cast<size_t>(setupplayer)];
    QString* keys[] = {&p.key1, &p.key2, &p.key3, &p.key4};
    *keys[index] = input;
    txtknop[index]->setText(input);
    txtknop[index]->setVisible(true);
    if (index < 3)
        Label[index + 1]->setVisible(true);
}

// Keys with no text, such as Shift alone, are ignored.
void Form6::keyPressEvent(QKeyEvent* event) {
    if (!event->text().isEmpty())
        Form_KeyPress(event->text());
}

void Form6::Form_KeyPress(const QString& key) {
    // Only a window opened by keyboards, with one keyboard, takes keys.
    if (keyboardmode != QLatin1String("ja") || aantalkeyboard != 1)
        return;
    if (!storablekey(key)) {
        app_.dialogs().message(
            QStringLiteral("This key cannot be used as an answer key, please press another one"));
        return;
    }
    const Player& p = app_.game().players[static_cast<size_t>(setupplayer)];
    // Each branch accepts the key only if it differs from the keys bound so far. A repeat matches
    // no branch and is ignored: pressing "h" again right after binding "h" leaves assigned at 1.
    if (assigned == 3 && key != p.key3 && key != p.key2 && key != p.key1) {
        bind(3, key);
        finish();
    } else if (assigned == 2 && key != p.key2 && key != p.key1) {
        bind(2, key);
        assigned = 3;
    } else if (assigned == 1 && key != p.key1) {
        bind(1, key);
        assigned = 2;
    } else if (assigned == 0) {
        bind(0, key);
        assigned = 1;
    }
}

void Form6::Timer1_Timer() {
    // Only device number 1 is polled; any other value makes the tick do nothing.
    if (setupjoystick != 1)
        return;
    JoystickButtons& buttons = app_.game().joystick1buttons;
    readjoystick1(app_.joystick(), buttons);
    // At most one button is taken per tick: the lowest pressed one not yet used, so a held button
    // is not bound twice.
    for (int i = 0; i < 16; ++i) {
        if (!buttons[static_cast<size_t>(i)] || i == usedbutton1 || i == usedbutton2 ||
            i == usedbutton3)
            continue;
        bind(assigned, QString::number(i));
        switch (assigned) {
        case 0:
            usedbutton1 = static_cast<std::int16_t>(i);
            break;
        case 1:
            usedbutton2 = static_cast<std::int16_t>(i);
            break;
        case 2:
            usedbutton3 = static_cast<std::int16_t>(i);
            break;
        // When assigned is 3, the fourth button has just been bound, so the window finishes.
        default:
            ++assigned;
            finish();
            return;
        }
        ++assigned;
        return;
    }
}

// Closing shows the inputs in the lobby and stores them in settings.ini.
void Form6::finish() {
    Timer1->setenabled(false);
    keyboardmode.clear();
    const Player& me = app_.game().players[0];
    const QString keys[] = {me.key1, me.key2, me.key3, me.key4};
    emit keyschosen({keys[0], keys[1], keys[2], keys[3]});
    // A failing write is shown as a warning, and the window still closes.
    try {
        for (int i = 0; i < 4; ++i)
            INIwrite(app_.settingsfile(), QStringLiteral("controls"),
                     QStringLiteral("button%1").arg(i + 1), keys[i]);
    } catch (const std::exception& e) {
        app_.dialogs().message(QString::fromStdString(e.what()), QString(), Dialogs::Icon::warning);
    }
    closewindow(this);
}
