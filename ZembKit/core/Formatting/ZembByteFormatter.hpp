#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Short display texts for sizes, rates and durations, the same under every locale
// ("1.5 KB", never "1,5 KB"), and text made safe for a CSV cell.
namespace ZembByteFormatter {

// Decimal units: "999 B", "1.0 KB", "1.5 MB", "2.50 GB", "3.00 TB"; negatives count as 0.
std::string format(std::int64_t bytes);
// (original - optimized) / original × 100; 0 when original is not positive.
double savingsPercent(std::int64_t original, std::int64_t optimized);
// "00:59", "59:59", "1:00:00", "100:00:00"; rounded to the second, negatives and
// not-a-number as 0, values beyond the 64-bit range held at its largest.
std::string formatDuration(double seconds);
// "999 B/s", "1.5 KB/s", "2.0 MB/s", "2.00 GB/s"; negative or not-a-number as 0.
std::string formatRate(double bytesPerSecond);
// Always quoted, quotes doubled, and a leading apostrophe when the text would start with
// a character that spreadsheets read as a formula.
std::string csvSafeField(std::string_view text);

}  // namespace ZembByteFormatter
