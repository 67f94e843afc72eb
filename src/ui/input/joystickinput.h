#pragma once

#include <array>

class Joystick;

using JoystickButtons = std::array<bool, 16>;

// Reads joystick 1 (the system's first) into its 16 button flags. An absent joystick
// leaves the flags as they were.
void readjoystick1(Joystick& joystick, JoystickButtons& joystick1buttons);

// The lowest-numbered button that is down, or -1.
int lowestpressed(const JoystickButtons& buttons);
