#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The kernel's memory and swap figures, as the virtual-memory summary takes them.
struct ZembKernelMemoryFigures {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    bool swapEncrypted = true;
    std::string pressureLevel = "normal";

    bool operator==(const ZembKernelMemoryFigures&) const = default;
};

// The RAM application's sparse disk images that are mounted right now.
struct ZembSparseDiskFigures {
    std::int64_t count = 0;
    std::int64_t capacityBytes = 0;
    std::int64_t usedBytes = 0;
    std::vector<std::string> names;

    bool operator==(const ZembSparseDiskFigures&) const = default;
};

// Reads the machine's memory figures from Linux's own files. Every root is a field of
// Sources so tests point the probe at copies in a temporary folder.
class ZembMemoryProbe {
public:
    struct VolumeCapacity {
        std::optional<std::int64_t> totalBytes;
        std::optional<std::int64_t> availableBytes;
    };
    struct Sources {
        std::filesystem::path procDirectory = "/proc";
        std::filesystem::path sysDirectory = "/sys";
        std::filesystem::path cachesDirectory;              // holds "VidoREV/Pools"
        std::filesystem::path applicationSupportDirectory;  // holds "VidoREV/config.json"
        // Where a volume named N is mounted: the first of these folders holding N.
        std::vector<std::filesystem::path> volumeDirectories;
        // Nothing when the capacities cannot be read.
        std::function<std::optional<VolumeCapacity>(const std::filesystem::path&)> volumeCapacity;
    };

    // The running system: /proc, /sys, $XDG_CACHE_HOME (else ~/.cache), the Application
    // Support folder, /run/media/<user> then /media/<user>, and statvfs(3).
    static Sources systemSources();

    explicit ZembMemoryProbe(Sources sources = systemSources());

    // Physical total and used (MemTotal − MemAvailable), compressed (Zswap), swap total
    // and used (SwapTotal, SwapFree), swap encrypted (every active swap device a
    // dm-crypt mapping) and the pressure word from the pressure-stall figures. A source
    // that cannot be read gives zero usage, zero swap marked encrypted, or "normal".
    ZembKernelMemoryFigures kernelMemoryAndSwap() const;
    // MemTotal alone, for callers that need only the installed memory; 0 when unreadable.
    std::int64_t physicalTotalBytes() const;

    // The mounted sparse bundles of the RAM application's pool folders, each name once.
    ZembSparseDiskFigures mountedVidoREVSparseDisks() const;

    const Sources& sources() const { return sources_; }

private:
    Sources sources_;
};
