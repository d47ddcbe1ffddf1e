#include "ZembKit/core/Support/ZembClockMath.hpp"

#include <cmath>

namespace ZembClockMath {

double secondsApart(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    using Period = std::chrono::system_clock::period;
    const auto first = a.time_since_epoch().count();
    const auto second = b.time_since_epoch().count();
    std::chrono::system_clock::rep difference = 0;
    if (__builtin_sub_overflow(first, second, &difference))
        return std::abs(static_cast<double>(first) - static_cast<double>(second)) * Period::num / Period::den;
    return std::abs(std::chrono::duration<double>(std::chrono::system_clock::duration(difference)).count());
}

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point start, double seconds) {
    using Clock = std::chrono::steady_clock;
    if (!(seconds > 0))
        return start;
    // The room left before the clock's end, in seconds, less one for the rounding of
    // doubles this large; a limit past it is no limit.
    const double room = std::chrono::duration<double>(Clock::time_point::max() - start).count() - 1;
    if (seconds >= room)
        return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace ZembClockMath
