#pragma once

#include <algorithm>
#include <cstdint>

// Scores are 16-bit: points added stop at the type's bounds instead of wrapping round
// to a negative total.
inline std::int16_t addpoints(std::int16_t score, int points) {
    return static_cast<std::int16_t>(std::clamp(int{score} + points, -32768, 32767));
}
