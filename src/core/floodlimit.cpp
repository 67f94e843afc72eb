/*
 * Rate-limits lines with a millisecond credit that refills by elapsed time up to a full burst;
 * each accepted line spends one interval.
 */
#include "floodlimit.h"

#include <algorithm>

FloodLimit::FloodLimit(int burst, std::uint32_t intervalms)
    : interval_(std::max<std::uint32_t>(1, intervalms)),
      most_(static_cast<std::uint32_t>(std::clamp(burst, 1, 1000)) * interval_), credit_(most_) {}

bool FloodLimit::take(std::uint32_t now) {
    if (started_) {
        // Unsigned: right across the clock's wrap.
        const std::uint32_t elapsed = now - last_;
        // Comparing against the room left, not summing, keeps long gaps from overflowing; with
        // burst 3 and interval 100, credit caps at 300, three lines at once.
        credit_ = elapsed >= most_ - credit_ ? most_ : credit_ + elapsed;
    }
    started_ = true;
    last_ = now;
    if (credit_ < interval_)
        return false;
    credit_ -= interval_;
    return true;
}
