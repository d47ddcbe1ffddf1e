#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// ISO-8601 dates in UTC, as the stored files write them.
namespace ZembISO8601 {

using TimePoint = std::chrono::system_clock::time_point;

// "2026-12-14T05:52:54Z"
std::string format(TimePoint time);
// "2026-12-14T05:52:54.123Z"
std::string formatWithFractionalSeconds(TimePoint time);

// Accepts both forms above and a numeric offset ("+03:00", "+0300") in place of "Z".
std::optional<TimePoint> parse(std::string_view text);

}  // namespace ZembISO8601
