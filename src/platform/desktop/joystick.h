#pragma once

#include <cstdint>

// The buttons of the system's joysticks. Joystick 0 is the first one the system lists.
class Joystick {
  public:
    virtual ~Joystick() = default;
    // The button bit mask (bit i = button i down) of a joystick; 0 when it is absent.
    virtual std::uint32_t buttons(int id) = 0;
    virtual bool present(int id) = 0;
};

// Joysticks through SDL. SDL's joystick part starts on first use.
class SdlJoystick : public Joystick {
  public:
    SdlJoystick();
    ~SdlJoystick() override;
    std::uint32_t buttons(int id) override;
    bool present(int id) override;

  private:
    bool started_ = false;
};
