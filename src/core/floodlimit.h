#pragma once

#include <cstdint>

// How many lines one sender may send: a burst at once, then one per interval. Time comes
// from the caller in milliseconds of a clock that wraps at 2^32.
class FloodLimit {
  public:
    FloodLimit(int burst, std::uint32_t intervalms);
    // Whether a line may go now; if so it is counted.
    bool take(std::uint32_t now);

  private:
    std::uint32_t interval_;
    std::uint32_t most_;     // the credit of a full burst, in milliseconds
    std::uint32_t credit_;   // milliseconds of sending earned and not spent
    std::uint32_t last_ = 0; // when the credit was last brought up to date
    bool started_ = false;
};
