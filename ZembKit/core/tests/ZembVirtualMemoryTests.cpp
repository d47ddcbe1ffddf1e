/*
 * Tests how memory, swap and mounted sparse disk figures are gathered, and how a summary turns
 * such figures into totals and short texts. The probe tests write imitation proc, sys, cache and
 * support trees into a temporary folder, point a ZembMemoryProbe at them and compare what it
 * reports; files must be in place before the probe is asked. Cases that share a test remove or
 * overwrite their input and build a new probe, so nothing carries over. The summary tests need no
 * files: they set fields directly and check the arithmetic and wording.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ZembKit/core/Telemetry/ZembMemoryProbe.hpp"
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"
#include "support/ZembTestDaemon.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembVirtualMemoryTests {

namespace fs = std::filesystem;

namespace {

// The "kB" in meminfo means 1024 bytes, so expected figures are scaled by this.
constexpr std::int64_t KiB = 1024;

// Copies of this machine's files, trimmed to the lines that matter plus a few others.
constexpr const char* meminfoCopy =
    "MemTotal:       24682156 kB\n"
    "MemFree:        11067744 kB\n"
    "MemAvailable:   17534960 kB\n"
    "Buffers:          402312 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:       8388604 kB\n"
    "SwapFree:        6291452 kB\n"
    "Zswap:             51200 kB\n"
    "Zswapped:         204800 kB\n"
    "HugePages_Total:       0\n";
// The first line of the swaps list is column titles; device entries start after it.
constexpr const char* swapsHeader = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
constexpr const char* pressureCopy =
    "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
    "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";

// Makes missing parent folders and replaces earlier content. The temporary stream closes at the
// end of the statement, so the text is on disk before a probe reads it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Googletest builds a new fixture for each test, so the folder and the capacities start empty
// every time.
class ZembMemoryProbeFiles : public ::testing::Test {
protected:
    ZembTestFolder root{"zemb-memory"};
    fs::path path(const std::string& relative) const { return fs::path(root.path()) / relative; }

    // Redirects the probe's inputs below root. The capacity callback captures this fixture, so the
    // returned sources must not outlive it; it looks in the map when called, so entries may also
    // be added later.
    ZembMemoryProbe::Sources sources() const {
        ZembMemoryProbe::Sources s;
        s.procDirectory = path("proc");
        s.sysDirectory = path("sys");
        s.cachesDirectory = path("cache");
        s.applicationSupportDirectory = path("support");
        s.volumeDirectories = {path("run-media"), path("media")};
        s.volumeCapacity = [this](const fs::path& mount) -> std::optional<ZembMemoryProbe::VolumeCapacity> {
            // Keyed by the mount folder's last component, so run-media/Work and media/Work would
            // share one entry.
            const auto found = capacities.find(mount.filename().string());
            if (found == capacities.end())
                return std::nullopt;
            return found->second;
        };
        return s;
    }
    // A dm node with the given mapping name and uuid.
    void deviceMapper(const std::string& node, const std::string& name, const std::string& uuid) const {
        // Ends in a newline, as sysfs attributes do, so the reader has to cope with it.
        writeFile(path("sys/block/" + node + "/dm/name"), name + "\n");
        writeFile(path("sys/block/" + node + "/dm/uuid"), uuid + "\n");
    }

    std::map<std::string, ZembMemoryProbe::VolumeCapacity> capacities;
};

}  // namespace

TEST_F(ZembMemoryProbeFiles, ReadsPhysicalMemoryCompressorAndSwapFromMeminfo) {
    writeFile(path("proc/meminfo"), meminfoCopy);
    writeFile(path("proc/swaps"), std::string(swapsHeader) + "/dev/dm-1 partition 8388604 2097152 -2\n");
    writeFile(path("proc/pressure/memory"), pressureCopy);
    deviceMapper("dm-1", "cryptswap", "CRYPT-PLAIN-cryptswap");
    const ZembKernelMemoryFigures figures = ZembMemoryProbe(sources()).kernelMemoryAndSwap();
    EXPECT_EQ(figures.physicalTotalBytes, 24682156 * KiB);
    // Used memory is total minus available, 7147196 kB here. MemFree is lower than MemAvailable
    // and would give a larger result.
    EXPECT_EQ(figures.physicalUsedBytes, (24682156 - 17534960) * KiB);
    // Taken from the Zswap line, not from Zswapped, whose name begins the same way but whose value
    // is 204800.
    EXPECT_EQ(figures.compressedBytes, 51200 * KiB);
    EXPECT_EQ(figures.swapTotalBytes, 8388604 * KiB);
    // 2097152 kB, which agrees with the Used column written to the swaps file.
    EXPECT_EQ(figures.swapUsedBytes, (8388604 - 6291452) * KiB);
    // The active device is dm-1, and its mapping uuid starts with CRYPT-.
    EXPECT_TRUE(figures.swapEncrypted);
    EXPECT_EQ(figures.pressureLevel, "normal");
}

TEST_F(ZembMemoryProbeFiles, MissingFiguresFallBack) {
    struct Case {
        const char* what;
        std::optional<std::string> meminfo;
        ZembKernelMemoryFigures expected;
    };
    // With 250 of 1000 kB available, 750 kB are used, which is 768000 bytes. Without MemAvailable
    // the used figure is 0, and more available than total also gives 0 instead of a negative
    // number. Malformed, negative and overflowing numbers are treated like missing ones.
    const Case cases[] = {
        {"no meminfo", std::nullopt, {0, 0, 0, 0, 0, true, "normal"}},
        {"no swap lines", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n", {1024000, 768000, 0, 0, 0, true, "normal"}},
        {"no MemAvailable, no Zswap", "MemTotal: 1000 kB\nSwapTotal: 10 kB\nSwapFree: 10 kB\n",
         {1024000, 0, 0, 10240, 0, false, "normal"}},
        {"more available than total", "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", {1024000, 0, 0, 0, 0, true, "normal"}},
        {"damaged numbers", "MemTotal: lots kB\nMemAvailable: -5 kB\nSwapTotal: 99999999999999999999 kB\n",
         {0, 0, 0, 0, 0, true, "normal"}},
    };
    // A plain swap file stays listed throughout, yet encryption is reported as false just for the
    // case whose SwapTotal is above zero; with no swap space the answer is true.
    writeFile(path("proc/swaps"), std::string(swapsHeader) + "/swapfile file 10 0 -2\n");
    for (const Case& c : cases) {
        // Removing a file that is not there is no error, so this also works on the first pass.
        fs::remove(path("proc/meminfo"));
        if (c.meminfo)
            writeFile(path("proc/meminfo"), *c.meminfo);
        EXPECT_EQ(ZembMemoryProbe(sources()).kernelMemoryAndSwap(), c.expected) << c.what;
    }
}

TEST_F(ZembMemoryProbeFiles, SwapIsEncryptedOnlyWhenEveryDeviceIsADmCryptMapping) {
    // Gives a swap total above zero, without which the device list would not affect the answer.
    writeFile(path("proc/meminfo"), meminfoCopy);
    deviceMapper("dm-0", "cryptswap", "CRYPT-LUKS2-0123456789abcdef-cryptswap");
    // Also a device mapper node, but its uuid has no CRYPT- prefix, so being mapped is not enough.
    deviceMapper("dm-2", "vg-swap", "LVM-abcdef");
    writeFile(path("sys/block/dm-3/dm/name"), "lost\n");  // no uuid to read
    struct Case {
        const char* what;
        std::optional<std::string> swaps;
        bool encrypted;
    };
    // One unencrypted entry makes the whole answer false. Where the list or a mapping cannot be
    // read, the result is true, so false needs a device that was positively identified. The
    // "\\040" reaches the file as \040, the kernel's octal escape for a space in a path.
    const Case cases[] = {
        {"dm-crypt node", "/dev/dm-0 partition 1 0 -2\n", true},
        {"dm-crypt by its mapper name", "/dev/mapper/cryptswap partition 1 0 -2\n", true},
        {"a plain partition", "/dev/sda2 partition 1 0 -2\n", false},
        {"a swap file", "/swap\\040file file 1 0 -2\n", false},
        {"dm-crypt and a swap file", "/dev/dm-0 partition 1 0 -2\n/swapfile file 1 0 -3\n", false},
        {"an LVM mapping", "/dev/dm-2 partition 1 0 -2\n", false},
        {"no active swap", "", true},
        {"unreadable list", std::nullopt, true},
        {"unreadable mapping", "/dev/dm-3 partition 1 0 -2\n", true},
        {"unknown mapper name", "/dev/mapper/nowhere partition 1 0 -2\n", true},
    };
    for (const Case& c : cases) {
        fs::remove(path("proc/swaps"));
        if (c.swaps)
            writeFile(path("proc/swaps"), swapsHeader + *c.swaps);
        EXPECT_EQ(ZembMemoryProbe(sources()).kernelMemoryAndSwap().swapEncrypted, c.encrypted) << c.what;
    }
}

TEST_F(ZembMemoryProbeFiles, PressureLevelFromStallAverages) {
    struct Case {
        std::optional<std::string> pressure;
        const char* level;
    };
    // The ten-second averages decide: "some" at 9.99 is normal and at 10.00 a warning, while an
    // avg60 of 50.00 changes nothing. A "full" average of 7.50 is critical even though "some" is
    // just 1.00. Unparsable or missing input counts as normal.
    const Case cases[] = {
        {pressureCopy, "normal"},
        {"some avg10=9.99 avg60=50.00 avg300=0.00 total=9\nfull avg10=4.99 avg60=0 avg300=0 total=1\n", "normal"},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=9\nfull avg10=0.00 avg60=0 avg300=0 total=1\n", "warning"},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=9\nfull avg10=5.00 avg60=0 avg300=0 total=1\n", "critical"},
        {"some avg10=1.00 avg60=0.00 avg300=0.00 total=9\nfull avg10=7.50 avg60=0 avg300=0 total=1\n", "critical"},
        {"garbage\n", "normal"},
        {std::nullopt, "normal"},
    };
    for (const Case& c : cases) {
        fs::remove(path("proc/pressure/memory"));
        if (c.pressure)
            writeFile(path("proc/pressure/memory"), *c.pressure);
        // This test writes no meminfo, so the level has to be found without it.
        EXPECT_EQ(ZembMemoryProbe(sources()).kernelMemoryAndSwap().pressureLevel, c.level)
            << c.pressure.value_or("(missing)");
    }
}

TEST(ZembMemoryProbe, ThisMachinesFiguresArePlausible) {
    // Uses the default sources, the real system files, so the checks below are limited to ranges
    // and relations that hold on different machines.
    const ZembKernelMemoryFigures figures = ZembMemoryProbe().kernelMemoryAndSwap();
    EXPECT_GT(figures.physicalTotalBytes, 0);
    EXPECT_GE(figures.physicalUsedBytes, 0);
    EXPECT_LE(figures.physicalUsedBytes, figures.physicalTotalBytes);
    EXPECT_GE(figures.compressedBytes, 0);
    // Zero is allowed, since a machine may have no swap.
    EXPECT_GE(figures.swapTotalBytes, 0);
    EXPECT_GE(figures.swapUsedBytes, 0);
    EXPECT_LE(figures.swapUsedBytes, figures.swapTotalBytes);
    EXPECT_TRUE(figures.pressureLevel == "normal" || figures.pressureLevel == "warning" ||
                figures.pressureLevel == "critical")
        << figures.pressureLevel;
}

TEST_F(ZembMemoryProbeFiles, SparseDisksAreCountedOncePerNameWhileMounted) {
    const std::string custom = path("custom").string();
    // The configured folder has leading spaces and a trailing newline, which must be trimmed
    // before the path is usable.
    writeFile(path("support/VidoREV/config.json"), "{\"customPoolDirectory\": \"  " + custom + "\\n\"}");
    // Work lies in both pools and must count once. Media has a suffix in mixed case and still
    // counts, while the hidden bundle and the .dmg do not.
    for (const char* bundle : {"cache/VidoREV/Pools/Work.sparsebundle", "custom/Work.sparsebundle",
                               "cache/VidoREV/Pools/Media.SparseBundle", "cache/VidoREV/Pools/Gone.sparsebundle",
                               "custom/Gone.sparsebundle", "cache/VidoREV/Pools/.Hidden.sparsebundle",
                               "cache/VidoREV/Pools/Other.dmg", "cache/VidoREV/Pools/Empty.sparsebundle",
                               "cache/VidoREV/Pools/Unreadable.sparsebundle"})
        fs::create_directories(path(bundle));
    // Mounted volumes: Work under the first folder, Media under the second; Gone is not
    // mounted, so neither of its bundles counts.
    for (const char* volume : {"run-media/Work", "media/Media", "media/Gone", "media/Empty", "media/Unreadable",
                               "media/Hidden", "media/Other"})
        fs::create_directories(path(volume));
    fs::remove(path("media/Gone"));
    // Entries are capacity, then available space. Work uses 10 - 4 = 6 billion bytes and Media 2 -
    // 0 = 2 billion, giving the 8 billion used of 12 billion expected below.
    capacities["Work"] = {10'000'000'000, 4'000'000'000};
    capacities["Media"] = {2'000'000'000, std::nullopt};  // no available figure counts as 0
    capacities["Empty"] = {0, 0};                         // reports no capacity: left out
    // Both have a mounted volume and a capacity, which leaves the bundle's own name as the reason
    // for skipping them. Unreadable gets no entry, so its capacity lookup comes back empty.
    capacities["Hidden"] = capacities["Other"] = {1, 0};

    ZembSparseDiskFigures figures = ZembMemoryProbe(sources()).mountedVidoREVSparseDisks();
    std::sort(figures.names.begin(), figures.names.end());  // listing order is the file system's
    EXPECT_EQ(figures.names, (std::vector<std::string>{"Media", "Work"}));
    EXPECT_EQ(figures.count, 2);
    EXPECT_EQ(figures.capacityBytes, 12'000'000'000);
    EXPECT_EQ(figures.usedBytes, 8'000'000'000);

    // Once its volume is mounted, Gone counts once although two pools hold it.
    fs::create_directories(path("media/Gone"));
    capacities["Gone"] = {5, 0};
    const ZembSparseDiskFigures mounted = ZembMemoryProbe(sources()).mountedVidoREVSparseDisks();
    EXPECT_EQ(mounted.count, 3);
    // Five bytes more than before; counting both Gone bundles would have added ten.
    EXPECT_EQ(mounted.capacityBytes, 12'000'000'005);
    // Only in the custom pool, it is still found there.
    fs::remove_all(path("cache/VidoREV/Pools/Gone.sparsebundle"));
    EXPECT_EQ(ZembMemoryProbe(sources()).mountedVidoREVSparseDisks().count, 3);
    // Unmounts Gone again, bringing the expected count back to two for the loop below.
    fs::remove(path("media/Gone"));

    // A faulty configuration adds no second folder.
    for (const char* config : {"not json", "[]", "{\"customPoolDirectory\": 5}", "{\"customPoolDirectory\": \" \\n\"}"}) {
        writeFile(path("support/VidoREV/config.json"), config);
        // Work and Media have bundles in the cache pool, so a broken configuration must neither
        // throw nor hide those.
        EXPECT_EQ(ZembMemoryProbe(sources()).mountedVidoREVSparseDisks().count, 2) << config;
    }
}

TEST(ZembVirtualMemorySummary, SumsPercentagesAndTexts) {
    const ZembVirtualMemorySummary empty;
    // Nothing is allocated, so the percentage has to be 0 and not the result of dividing by zero.
    EXPECT_EQ(empty.virtualUsedPercent(), 0);
    EXPECT_EQ(empty.virtualSpaceUsageText(), "0 B");
    EXPECT_EQ(empty.compactVirtualUsedToken(), "0G");
    EXPECT_EQ(empty.compactBadgeText(), "");
    EXPECT_FALSE(empty.isAnyVirtualMemoryActive());

    struct Token {
        std::int64_t used, allocated;
        const char* token;
    };
    // Used bytes take precedence, and the allocation is shown when nothing is used. Units are
    // decimal: 250'000'000 stays in M, 2'500'000'000 becomes 2.5G, and 999'999 rounds up to 1M.
    const Token tokens[] = {
        {250'000'000, 0, "250M"},      {2'500'000'000, 0, "2.5G"}, {150'000'000'000, 0, "150G"},
        {0, 12'000'000'000, "12G"},    {0, 2'500'000'000, "2.5G"}, {999'999, 0, "1M"},
    };
    for (const Token& t : tokens) {
        ZembVirtualMemorySummary summary;
        // Used bytes enter as swap and allocated bytes as sparse disk size with no actual bytes,
        // so a used value of 0 really leaves the used total at 0.
        summary.swapUsedBytes = t.used;
        summary.swapTotalBytes = t.used;
        summary.sparseDiskVirtualBytes = t.allocated;
        EXPECT_EQ(summary.compactVirtualUsedToken(), t.token) << t.used << " " << t.allocated;
    }

    ZembVirtualMemorySummary pool;
    pool.activeDiskPoolCount = 1;
    pool.diskPoolVirtualBytes = 20'000'000'000;
    pool.swapUsedBytes = 1'500'000'000;
    EXPECT_EQ(pool.compactBadgeText(), "Pool 20.00 GB + Swap 1.50 GB");
    ZembVirtualMemorySummary swapOnly;
    swapOnly.swapTotalBytes = 2'000'000'000;
    // With swap alone the badge shows used and total; beside a pool, as above, it shows the used
    // amount.
    EXPECT_EQ(swapOnly.compactBadgeText(), "Swap 0 B / 2.00 GB");
    EXPECT_TRUE(swapOnly.isSwapActive());
    // Having swap space makes swap active, but unused swap does not count as active virtual
    // memory.
    EXPECT_FALSE(swapOnly.isAnyVirtualMemoryActive());
    ZembVirtualMemorySummary disks;
    disks.mountedSparseDiskCount = 1;
    disks.sparseDiskVirtualBytes = 10'000'000'000;
    disks.sparseDiskActualBytes = 6'000'000'000;
    disks.mountedRAMDiskCount = 1;
    disks.ramDiskTotalBytes = 2'000'000'000;
    disks.swapTotalBytes = 3'000'000'000;
    // The unused 3 GB of swap is left out of the badge, though it counts in the allocated total.
    EXPECT_EQ(disks.compactBadgeText(), "vDisk 10.00 GB + RAMDisk 2.00 GB");
    // Sparse disks 10, RAM disk 2 and swap 3 make 15 billion.
    EXPECT_EQ(disks.totalVirtualAllocatedBytes(), 15'000'000'000);
    // The sparse disks' 6 billion actual bytes plus the RAM disk's full 2 billion; swap adds 0.
    EXPECT_EQ(disks.totalVirtualUsedBytes(), 8'000'000'000);
    // Sparse and RAM disks without swap: 10 + 2.
    EXPECT_EQ(disks.totalVidoREVVirtualCapacityBytes(), 12'000'000'000);
    EXPECT_EQ(disks.virtualSpaceUsageText(), "8.00 GB / 15.00 GB");
    EXPECT_DOUBLE_EQ(disks.virtualUsedPercent(), 8.0 / 15.0 * 100);

    // Used swap beyond the allocation counts as allocated; percentages stay within 0...100.
    ZembVirtualMemorySummary over;
    over.physicalTotalBytes = 100;
    over.physicalUsedBytes = 150;
    over.swapTotalBytes = 10;
    over.swapUsedBytes = 40;
    EXPECT_EQ(over.totalVirtualAllocatedBytes(), 40);
    EXPECT_EQ(over.physicalUsedPercent(), 100);
    EXPECT_EQ(over.swapUsedPercent(), 100);
    // Physical total 100 plus swap raised from 10 to the 40 in use.
    EXPECT_EQ(over.totalEffectiveMemoryCapacityBytes(), 140);
    // 150 + 40. The byte sums are not capped the way the percentages are, so used may exceed
    // capacity.
    EXPECT_EQ(over.totalEffectiveUsedBytes(), 190);
    // Adding the 40 bytes of swap to this would pass the 64-bit limit.
    over.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(over.totalVirtualAllocatedBytes(), std::numeric_limits<std::int64_t>::max());  // held, not wrapped
}

}  // namespace ZembVirtualMemoryTests
