/*
 * Derives totals, percentages and short texts from the summary's raw figures. Nothing is cached,
 * so a changed field shows at the next call. Byte totals go through sum, which stops at the ends
 * of the 64-bit range, and percentages through percent; the usage text and the compact token build
 * on the same used and allocated totals.
 */
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

// Adds from left to right and returns at the first overflow, ignoring later terms: the maximum, 1
// and -5 give the maximum. An addition overflows only when both sides have the same sign, so the
// sign of the term tells which end was passed.
std::int64_t sum(std::initializer_list<std::int64_t> terms) {
    std::int64_t total = 0;
    for (std::int64_t term : terms) {
        if (__builtin_add_overflow(total, term, &total))
            return term < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return total;
}

// Divides as double, so 1 of 4 gives 25 where integer division would give 0. A part above the
// whole, such as 3 of 2, reads as 100.
double percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0)
        return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

}  // namespace

bool ZembVirtualMemorySummary::isSwapActive() const {
    return swapUsedBytes > 0 || swapTotalBytes > 0;
}

bool ZembVirtualMemorySummary::isVidoREVVirtualExpansionActive() const {
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

// Swap counts here only once some is used, unlike in isSwapActive: 2 GB of swap with none used is
// true there and false here.
bool ZembVirtualMemorySummary::isAnyVirtualMemoryActive() const {
    return isVidoREVVirtualExpansionActive() || swapUsedBytes > 0;
}

std::int64_t ZembVirtualMemorySummary::totalVidoREVVirtualCapacityBytes() const {
    return sum({diskPoolVirtualBytes, sparseDiskVirtualBytes, ramDiskTotalBytes});
}

// Taking the larger swap figure keeps swap from adding more to the used total than to this one: a
// total of 0 with 1 GB used counts as 1 GB.
std::int64_t ZembVirtualMemorySummary::totalVirtualAllocatedBytes() const {
    return sum({diskPoolVirtualBytes, sparseDiskVirtualBytes, ramDiskTotalBytes, std::max(swapTotalBytes, swapUsedBytes)});
}

// RAM disks add the same amount here as to the allocated total, so a lone 4 GB RAM disk with no
// swap reads as 100 percent used.
std::int64_t ZembVirtualMemorySummary::totalVirtualUsedBytes() const {
    return sum({swapUsedBytes, diskPoolActualDiskBytes, sparseDiskActualBytes, ramDiskTotalBytes});
}

std::int64_t ZembVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const {
    return sum({physicalTotalBytes, totalVirtualAllocatedBytes()});
}

std::int64_t ZembVirtualMemorySummary::totalEffectiveUsedBytes() const {
    return sum({physicalUsedBytes, totalVirtualUsedBytes()});
}

double ZembVirtualMemorySummary::physicalUsedPercent() const {
    return percent(physicalUsedBytes, physicalTotalBytes);
}

double ZembVirtualMemorySummary::swapUsedPercent() const {
    return percent(swapUsedBytes, swapTotalBytes);
}

double ZembVirtualMemorySummary::virtualUsedPercent() const {
    return percent(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

std::string ZembVirtualMemorySummary::virtualSpaceUsageText() const {
    const std::int64_t allocated = totalVirtualAllocatedBytes();
    if (allocated < 1)
        return "0 B";
    return ZembByteFormatter::format(totalVirtualUsedBytes()) + " / " + ZembByteFormatter::format(allocated);
}

std::string ZembVirtualMemorySummary::compactVirtualUsedToken() const {
    const std::int64_t used = totalVirtualUsedBytes();
    const std::int64_t allocated = totalVirtualAllocatedBytes();
    if (used > 0) {
        // Units are decimal: 250,000,000 bytes is 0.25 here, falls below both limits and is shown
        // as 250 megabytes.
        const double gigabytes = static_cast<double>(used) / 1e9;
        if (gigabytes >= 100)
            return ZembNumberFormat::fixed(gigabytes, 0) + "G";
        if (gigabytes >= 1)
            return ZembNumberFormat::fixed(gigabytes, 1) + "G";
        return ZembNumberFormat::fixed(static_cast<double>(used) / 1e6, 0) + "M";
    }
    if (allocated <= 0)
        return "0G";
    const double gigabytes = static_cast<double>(allocated) / 1e9;
    // The decimal is dropped from 10 GB up, but from 100 GB up for used space: 20 GB in use keeps
    // one decimal, 20 GB merely allocated has none.
    return ZembNumberFormat::fixed(gigabytes, gigabytes >= 10 ? 0 : 1) + "G";
}

std::string ZembVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount > 0)
        parts.push_back("Pool " + ZembByteFormatter::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount > 0)
        parts.push_back("vDisk " + ZembByteFormatter::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount > 0)
        parts.push_back("RAMDisk " + ZembByteFormatter::format(ramDiskTotalBytes));
    // Idle swap is mentioned only when nothing else is listed: with a 20 GB pool and 2 GB of
    // unused swap, the badge shows the pool alone.
    if (swapUsedBytes > 0)
        parts.push_back("Swap " + ZembByteFormatter::format(swapUsedBytes));
    else if (parts.empty() && swapTotalBytes > 0)
        parts.push_back("Swap 0 B / " + ZembByteFormatter::format(swapTotalBytes));
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " + ") + part;
    return text;
}
