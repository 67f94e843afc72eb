/*
 * Turns joystick 1's button mask into 16 flags, bit i to button i (a mask of 5 sets buttons 0 and
 * 2; higher bits are dropped), and finds the lowest pressed button, or -1 when none is down.
 */
#include "joystickinput.h"

#include <cstddef>

#include "platform/desktop/joystick.h"

void readjoystick1(Joystick& joystick, JoystickButtons& joystick1buttons) {
    if (!joystick.present(0))
        return;
    const std::uint32_t mask = joystick.buttons(0);
    for (int i = 0; i < 16; ++i)
        joystick1buttons[static_cast<std::size_t>(i)] = (mask >> i) & 1u;
}

int lowestpressed(const JoystickButtons& buttons) {
    for (int i = 0; i < 16; ++i)
        if (buttons[static_cast<std::size_t>(i)])
            return i;
    return -1;
}
