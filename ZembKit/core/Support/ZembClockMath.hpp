#pragma once

#include <chrono>

// Clock arithmetic that never overflows: dates and limits from outside (a file's
// timestamp, a caller's time limit) can lie further apart than 64-bit nanoseconds hold.
namespace ZembClockMath {

// The distance between two dates in seconds, without sign; exact while their difference
// fits the clock, approximate (never wrapped) beyond.
double secondsApart(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b);

// `start` plus `seconds`, held at the clock's last point when that lies beyond it. A
// limit that is not a number or below zero counts as zero.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point start, double seconds);

}  // namespace ZembClockMath
