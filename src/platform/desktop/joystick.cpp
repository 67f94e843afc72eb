#include "joystick.h"

#include <SDL.h>

SdlJoystick::SdlJoystick() {
    // Buzzers are read while the game window may not have the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL would take SIGTERM and Ctrl+C for itself and the program would never end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

SdlJoystick::~SdlJoystick() {
    if (started_)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlJoystick::present(int id) {
    if (!started_)
        return false;
    SDL_JoystickUpdate();
    return id >= 0 && id < SDL_NumJoysticks();
}

std::uint32_t SdlJoystick::buttons(int id) {
    if (!present(id))
        return 0;
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(id));
    if (!stick)
        stick = SDL_JoystickOpen(id); // kept open: SDL closes it when the subsystem ends
    if (!stick)
        return 0;
    std::uint32_t mask = 0;
    const int count = std::min(SDL_JoystickNumButtons(stick), 32);
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetButton(stick, i))
            mask |= 1u << i;
    return mask;
}
