#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One picture of the machine's memory as the suite shows it: physical memory, the
// compressor, swap, and the RAM application's disk pools, sparse disks, RAM disks and
// frozen applications. Built by ZembSuiteTelemetryBus::readVirtualMemorySummary.
struct ZembVirtualMemorySummary {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;  // "normal", "warning", "critical", or the RAM application's own word
    bool isVidoREVRunning = false;
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;

    bool isSwapActive() const;
    bool isVidoREVVirtualExpansionActive() const;
    bool isAnyVirtualMemoryActive() const;

    // Sums are held at the ends of the 64-bit range rather than wrapping.
    std::int64_t totalVidoREVVirtualCapacityBytes() const;
    // Pools, sparse disks, RAM disks and the larger of swap total and swap used.
    std::int64_t totalVirtualAllocatedBytes() const;
    // Used swap, pool and sparse-disk space, and every RAM disk in full.
    std::int64_t totalVirtualUsedBytes() const;
    std::int64_t totalEffectiveMemoryCapacityBytes() const;
    std::int64_t totalEffectiveUsedBytes() const;

    // Percentages in 0...100; 0 when the whole is not positive.
    double physicalUsedPercent() const;
    double swapUsedPercent() const;
    double virtualUsedPercent() const;

    // "used / allocated" in byte texts, "0 B" when nothing is allocated.
    std::string virtualSpaceUsageText() const;
    // "250M", "2.5G", "150G"; the allocated space when nothing is used; "0G" for none.
    std::string compactVirtualUsedToken() const;
    // "Pool 20.00 GB + Swap 1.50 GB", "Swap 0 B / 2.00 GB", or "" when nothing is in use.
    std::string compactBadgeText() const;

    bool operator==(const ZembVirtualMemorySummary&) const = default;
};
