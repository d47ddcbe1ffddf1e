/*
 * Exercises the telemetry bus against real folders, a real run loop and a real message bus.
 * Statuses and tiles are published as JSON files in a temporary home, then read back through the
 * bus, which turns down records that are too old, come from an ended sender or are not in the
 * written form. A second group checks how a fresh status is merged with kernel figures taken from
 * copied files. The last group listens for notices, which arrive only while the main run loop
 * runs, so those tests publish first and then wait.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"
#include "support/ZembTemporaryHome.hpp"
#include "support/ZembTestClock.hpp"
#include "support/ZembTestDaemon.hpp"
#include "support/ZembTestFiles.hpp"
#include "support/ZembTestSessionBus.hpp"

extern char** environ;
using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TimePoint = system_clock::time_point;

// How long a wait for a notice lasts before the notice counts as lost; a notice that comes
// ends the wait at once, however loaded the machine.
constexpr auto noticeLost = 120s;

namespace {

// The warning level and the count of 3 swap files are marks: a summary showing 3 files took them
// from this record, as the kernel path in the merge test reports 0.
VidoREVLiveStatus ramStatus(TimePoint stamp, std::int32_t pid) {
    VidoREVLiveStatus status;
    status.timestamp = stamp;
    status.senderPID = pid;
    status.pressureLevel = "warning";
    status.swapFileCount = 3;
    return status;
}

// The error code overload makes a missing folder read as an empty set instead of throwing.
// Subfolders are listed by name too, so exact comparisons hold only where no tile has been
// published.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// A probe over empty folders: no kernel files, no pools.
ZembMemoryProbe emptyProbe(const fs::path& root) {
    // None of these folders is made here, and callers may pass a root that does not exist. The
    // volume settings keep their defaults.
    ZembMemoryProbe::Sources sources;
    sources.procDirectory = root / "proc";
    sources.sysDirectory = root / "sys";
    sources.cachesDirectory = root / "cache";
    sources.applicationSupportDirectory = root / "support";
    return ZembMemoryProbe(sources);
}

}  // namespace

TEST(ZembSuiteTelemetryBus, FolderIsTheGivenOneOrTheSuiteFolderUnderApplicationSupport) {
    ZembTemporaryHome home;
    // The home has to be set up before this bus, because the default folder is expected to lie
    // inside it.
    const ZembSuiteTelemetryBus defaultBus;
    EXPECT_EQ(defaultBus.baseDirectory(), home.path() / ".local/share/Zembrakor/SuiteTelemetry");
    EXPECT_FALSE(fs::exists(defaultBus.baseDirectory()));  // nothing made until a publication

    const fs::path given = home.path() / "board";
    ZembSuiteTelemetryBus bus(given);
    bus.publishTaskStatus(ZembTaskLiveStatus(), false);
    // The folder did not exist before the publication, so publishing makes it. Comparing the whole
    // listing also shows that no helper file stays behind beside the status.
    EXPECT_EQ(filesIn(given), (std::set<std::string>{"zembtask-live.json"}));
}

TEST(ZembSuiteTelemetryBus, EachPublisherWritesItsOwnFileAndReadsItBackWhileFresh) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    // The stamp is written as text to the second, so a time with a fraction would come back
    // changed and the equality checks below would fail.
    const TimePoint now = zembWholeSecondsNow();
    // Readers look at whether the sender still runs, so records meant to be accepted carry the pid
    // of this very process.
    const std::int32_t self = ::getpid();

    const VidoREVLiveStatus ram = ramStatus(now, self);
    ZembPulseLiveStatus pulse;
    pulse.timestamp = now;
    pulse.senderPID = self;
    pulse.thermalState = "nominal";
    ZembKillLiveStatus kill;
    kill.timestamp = now;
    kill.senderPID = self;
    kill.autoFrozenPIDs = {7};
    // 0.5 and 0.25 have exact binary forms, so they survive the trip through text and whole
    // records can be compared with ==.
    const ZembMixerLiveStatus mixer(now, self, 0.5, "Speakers", {{"1", "b", "A", true, false, 1, 0.25f}});
    const ZembMusicLiveStatus music(now, self, "t", "a", "b", "q", true, 1, 2, 0.5);
    ZembFocusLiveStatus focus;
    focus.timestamp = now;
    focus.senderPID = self;
    focus.activeTaskID = "T1";
    const ZembTaskLiveStatus task(now, self, 1, 2, 3, 4, 5, 60, "T", "Title", 25, ZembScreenRect(0, 0, 10, 10),
                                  std::nullopt, true);

    bus.publishRAMStatus(ram, false);
    bus.publishPulseStatus(pulse);
    bus.publishKillStatus(kill);
    bus.publishMixerStatus(mixer, false);
    bus.publishMusicStatus(music, false);
    bus.publishFocusStatus(focus, false);
    bus.publishTaskStatus(task, false);
    EXPECT_EQ(filesIn(bus.baseDirectory()),
              (std::set<std::string>{"vidorev-live.json", "zembpulse-live.json", "zembkill-live.json",
                                     "zembmixer-live.json", "zembmusic-live.json", "zembfocus-live.json",
                                     "zembtask-live.json"}));
    // The stamp equals the time passed in, so the age is 0 against a limit of 5 seconds, and these
    // checks are about the contents of the record alone.
    EXPECT_EQ(bus.readRAMStatus(now, 5), ram);
    EXPECT_EQ(bus.readPulseStatus(now, 5), pulse);
    EXPECT_EQ(bus.readKillStatus(now, 5), kill);
    EXPECT_EQ(bus.readMixerStatus(now, 5), mixer);
    EXPECT_EQ(bus.readMusicStatus(now, 5), music);
    EXPECT_EQ(bus.readFocusStatus(now, 5), focus);
    EXPECT_EQ(bus.readTaskStatus(now, 5), task);

    // The file is compact and in field order.
    std::ifstream file(bus.baseDirectory() / "zembmusic-live.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("{\"timestamp\":\"")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // clearStatus touches only the seven publishers' files.
    bus.clearStatus(ZembSuiteApp::zembDNS);
    // This app's only file in these tests is a live tile in a subfolder, not a status, so clearing
    // it must leave the seven files alone.
    EXPECT_EQ(filesIn(bus.baseDirectory()).size(), 7u);
    bus.clearStatus(ZembSuiteApp::zembTask);
    EXPECT_FALSE(filesIn(bus.baseDirectory()).contains("zembtask-live.json"));
    EXPECT_EQ(filesIn(bus.baseDirectory()).size(), 6u);
    EXPECT_EQ(bus.readTaskStatus(now, 5), std::nullopt);
    bus.clearStatus(ZembSuiteApp::zembTask);  // a missing file is no error
}

TEST(ZembSuiteTelemetryBus, ReadersDropStaleOrOrphanedStatusesAndLeaveTheFile) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    const TimePoint now = zembWholeSecondsNow();
    const fs::path file = bus.baseDirectory() / "vidorev-live.json";

    // One record 30 seconds old serves both limits: 20 refuses it and 60 accepts it. That the
    // later read succeeds also proves the refusal did not remove or alter the file.
    bus.publishRAMStatus(ramStatus(now - 30s, ::getpid()), false);
    EXPECT_EQ(bus.readRAMStatus(now, 20), std::nullopt);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(bus.readRAMStatus(now, 60));
    // Comparisons with NaN are false, so a reader that merely asked whether the age exceeds the
    // limit would accept this record. A limit that is not a number must yield nothing.
    EXPECT_EQ(bus.readRAMStatus(now, std::nan("")), std::nullopt);

    struct Sender {
        const char* what;
        std::int32_t pid;
        bool accepted;
    };
    // The stamps are fresh in these rows, so the pid alone decides. Zero and negative numbers name
    // groups of processes in kill(), never a single sender, and must be refused.
    const Sender senders[] = {{"pid 0", 0, false},
                              {"pid -1", -1, false},
                              {"ended process", static_cast<std::int32_t>(zembEndedProcess()), false},
                              {"another user's process", 4242, true}};
    // Stands in for the signal check until the test ends. ESRCH means there is no such process,
    // while EPERM means it exists but belongs to another user, so pid 4242 counts as alive.
    ZembLiveFreshness::ScopedSignalProbe probe([](std::int32_t pid) { return pid == 4242 ? EPERM : ESRCH; });
    for (const Sender& s : senders) {
        bus.publishRAMStatus(ramStatus(now, s.pid), false);
        EXPECT_EQ(bus.readRAMStatus(now, 60).has_value(), s.accepted) << s.what;
        EXPECT_TRUE(fs::exists(file)) << s.what;
    }

    // Damaged files answer nothing.
    for (const char* damaged : {"", "{", "[]", R"({"timestamp":"2026-12-14T12:00:00Z"})"}) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the read. A limit of 1e9 seconds, over 31 years, keeps age from being the reason
        // for the refusal; the last text is valid JSON that lacks the other fields.
        std::ofstream(file, std::ios::trunc) << damaged;
        EXPECT_EQ(bus.readRAMStatus(now, 1e9), std::nullopt) << damaged;
    }
}

// Status files and tiles come from other programs: only a plain file of modest size in
// the one form the suite writes is read, and nothing under the name can block the reader.
TEST(ZembSuiteTelemetryBus, ReadersTakeOnlyModestPlainFilesInTheWrittenForm) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    const TimePoint now = zembWholeSecondsNow();
    const std::int32_t self = ::getpid();
    bus.publishRAMStatus(ramStatus(now, self), false);
    bus.publishLiveTile(ZembLiveActivityTile(ZembSuiteApp::zembDNS, now, self, "Shield on", "Kalkan açık",
                                             "12 blocked", std::nullopt, std::nullopt, std::nullopt,
                                             ZembLiveActivityTile::Tone::active, 80),
                        false);
    const fs::path statusFile = bus.baseDirectory() / "vidorev-live.json";
    const fs::path tileFile = bus.baseDirectory() / "LiveTiles/zembdns.json";
    const auto contents = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Both records are taken as the bus wrote them, and the cases below are built from these
    // texts. Each case therefore differs from an accepted record in one respect.
    const std::string status = contents(statusFile);
    const std::string tileText = contents(tileFile);
    const std::string stamp = ZembISO8601::format(now);
    // The record with one more key in front, which readers otherwise ignore.
    const auto withKey = [](const std::string& record, const std::string& value) {
        // Drops the opening brace of the record and puts a new one with the extra key before it:
        // {"a":1} with value 2 becomes {"pad":2,"a":1}.
        return "{\"pad\":" + value + "," + record.substr(1);
    };
    const auto restamped = [&](const std::string& record, const std::string& text) {
        std::string out = record;
        // Relies on the record holding the stamp exactly as the formatter gives it; if it were not
        // found, replace would throw and the test would fail.
        out.replace(out.find(stamp), stamp.size(), text);
        return out;
    };
    const auto write = [](const fs::path& path, const std::string& text) {
        // An earlier case may have left a link or a pipe under this name. Writing through the link
        // would change the file it points to, and opening a pipe for writing would wait for a
        // reader.
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << text;
    };
    const fs::path elsewhere = home.path() / "elsewhere.json";

    struct Case {
        std::string name;
        std::function<void(const fs::path& file, const std::string& record)> make;
        bool read;
    };
    const std::vector<Case> cases = {
        {"as written", [&](const fs::path& file, const std::string& record) { write(file, record); }, true},
        {"just under the size limit",
         [&](const fs::path& file, const std::string& record) {
             // A pad of 1,000,000 characters plus the record must still be read, while the next
             // case's pad of 1,048,576 must not, so the two cases hold the limit from both sides.
             write(file, withKey(record, "\"" + std::string(1000 * 1000, 'x') + "\""));
         },
         true},
        {"over the size limit",
         [&](const fs::path& file, const std::string& record) {
             write(file, withKey(record, "\"" + std::string(1024 * 1024, 'x') + "\""));
         },
         false},
        {"nested past the depth limit",
         [&](const fs::path& file, const std::string& record) {
             // The brackets are balanced, so this is valid JSON of small size, and only the depth
             // of 100 arrays can make the reader refuse it.
             write(file, withKey(record, std::string(100, '[') + std::string(100, ']')));
         },
         false},
        {"link to the record",
         [&](const fs::path& file, const std::string& record) {
             // The link leads to a good record, so a reader that followed it would succeed. The
             // refusal has to come from the link itself.
             write(elsewhere, record);
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
         },
         false},
        {"named pipe",
         [&](const fs::path& file, const std::string&) {
             // Opening a pipe for reading normally waits until a writer appears. A reader that did
             // so would hang here rather than fail.
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         false},
        {"zone offset", [&](const fs::path& file, const std::string& record) {
             // The first 19 characters run up to the seconds, so this names the same instant with
             // +00:00 in place of Z. It is refused for its form, not its time.
             write(file, restamped(record, stamp.substr(0, 19) + "+00:00"));
         },
         false},
        {"lower-case letters", [&](const fs::path& file, const std::string& record) {
             std::string text = stamp;
             // Positions 10 and 19 hold the T between date and time and the closing Z.
             text[10] = 't';
             text[19] = 'z';
             write(file, restamped(record, text));
         },
         false},
    };
    // The same maker is applied to the status file and then to the tile file, so both readers are
    // held to the same rules. The summary is checked as well, because it must not count an app as
    // running on the strength of a file the status reader refuses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(statusFile, status);
        EXPECT_EQ(bus.readRAMStatus(now, 60).has_value(), c.read);
        EXPECT_EQ(bus.readVirtualMemorySummary(now).isVidoREVRunning, c.read);
        c.make(tileFile, tileText);
        EXPECT_EQ(bus.readLiveTiles(now, 60).size(), c.read ? 1u : 0u);
    }
}

// The status board says what the user runs: private whoever makes the folders first.
TEST(ZembSuiteTelemetryBus, FoldersAndFilesArePrivateWhoeverMadeThemFirst) {
    struct Case {
        std::string name;
        bool madeOpenBefore;  // by a writer that left the folders 0755
    };
    // With this mask, plain creation would give folders 0755 and files 0644. The private modes
    // expected below must therefore come from the bus and not from the mask of whoever runs the
    // tests. The old mask is put back after the loop, since it belongs to the whole process.
    const mode_t savedMask = ::umask(022);
    for (const Case& c : {Case{"made by us", false}, Case{"left open by another writer", true}}) {
        SCOPED_TRACE(c.name);
        ZembTemporaryHome home;
        const fs::path suite = home.path() / "Zembrakor";
        const ZembSuiteTelemetryBus bus(suite / "SuiteTelemetry");
        if (c.madeOpenBefore) {
            // Made before the first publication, so the bus finds the folders in place and has to
            // tighten them; setting a mode only on creation would leave them open.
            fs::create_directories(bus.baseDirectory() / "LiveTiles");
            ::chmod(suite.c_str(), 0755);
            ::chmod(bus.baseDirectory().c_str(), 0755);
            ::chmod((bus.baseDirectory() / "LiveTiles").c_str(), 0755);
        }
        const TimePoint now = zembWholeSecondsNow();
        bus.publishRAMStatus(ramStatus(now, ::getpid()), false);
        bus.publishLiveTile(ZembLiveActivityTile(ZembSuiteApp::zembDNS, now, ::getpid(), "a", "b", "c",
                                                 std::nullopt, std::nullopt, std::nullopt,
                                                 ZembLiveActivityTile::Tone::neutral, 1),
                            false);
        EXPECT_EQ(modeOf(bus.baseDirectory()), 0700u);
        EXPECT_EQ(modeOf(bus.baseDirectory() / "LiveTiles"), 0700u);
        EXPECT_EQ(modeOf(bus.baseDirectory() / "vidorev-live.json"), 0600u);
        EXPECT_EQ(modeOf(bus.baseDirectory() / "LiveTiles/zembdns.json"), 0600u);
        // The parent's mode is checked only when the bus made it. For a parent that another writer
        // left open, the test makes no demand.
        if (!c.madeOpenBefore) {
            EXPECT_EQ(modeOf(suite), 0700u);  // the suite's own parent, made here
        }
    }
    ::umask(savedMask);
}

TEST(ZembSuiteTelemetryBus, DockDropTarget) {
    // The centre is at (50, 50) and the area is 10,000, the base of the percentages below. A
    // studio frame at x 70 and y 10, 200 by 80, shares 30 by 80 with it: 2,400, or 24 %, which is
    // enough, while 20 % is not.
    const ZembScreenRect dragged(0, 0, 100, 100);
    struct Case {
        const char* what;
        ZembScreenRect dragged;
        std::optional<ZembScreenRect> mini, studio;
        std::optional<std::string> target;
    };
    // The first row shows mini winning although studio covers the whole dragged frame. Edges are
    // half open: a mini from 40 to 50 misses the centre at 50, one from 50 to 60 holds it. A frame
    // 1 point wide or high never matches, even where the centre lies inside the target.
    const Case cases[] = {
        {"centre inside mini", dragged, ZembScreenRect(40, 40, 300, 300), ZembScreenRect(0, 0, 500, 500), "mini"},
        {"30x80 overlap of studio (24 %)", dragged, std::nullopt, ZembScreenRect(70, 10, 200, 80), "studio"},
        {"30x80 overlap, mini far away", dragged, ZembScreenRect(1000, 1000, 50, 50), ZembScreenRect(70, 10, 200, 80),
         "studio"},
        {"20x100 overlap (20 %)", dragged, std::nullopt, ZembScreenRect(80, -50, 100, 200), std::nullopt},
        {"dragged frame 1 point wide", ZembScreenRect(50, 50, 1, 100), ZembScreenRect(0, 0, 500, 500), std::nullopt,
         std::nullopt},
        {"target 1 point high", dragged, ZembScreenRect(0, 50, 500, 1), std::nullopt, std::nullopt},
        {"centre on the maximum edge", dragged, ZembScreenRect(40, 40, 10, 10), std::nullopt, std::nullopt},
        {"centre on the minimum edge", dragged, ZembScreenRect(50, 50, 10, 10), std::nullopt, "mini"},
        {"no targets", dragged, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembSuiteTelemetryBus::detectDockDropTarget(c.dragged, c.mini, c.studio), c.target) << c.what;
}

TEST(ZembSuiteTelemetryBus, MemorySummaryMergesOnlyAFreshRAMStatus) {
    ZembTemporaryHome home;
    // Kernel figures from copies: 8 GB total, 5 GB available, 3 GB of swap, 1 GB free.
    const fs::path proc = home.path() / "proc";
    // The kernel counts in units of 1024 bytes, so 8,000,000 kB becomes 8,192,000,000 bytes. Used
    // memory is total less available, 3,000,000 kB or 3,072,000,000 bytes, and used swap is
    // 2,000,000 kB or 2,048,000,000 bytes.
    fs::create_directories(proc / "pressure");
    std::ofstream(proc / "meminfo") << "MemTotal:        8000000 kB\nMemAvailable:    5000000 kB\n"
                                       "SwapTotal:       3000000 kB\nSwapFree:        1000000 kB\n";
    std::ofstream(proc / "swaps") << "Filename\tType\tSize\tUsed\tPriority\n/swapfile file 3000000 2000000 -2\n";
    std::ofstream(proc / "pressure/memory") << "some avg10=12.00 avg60=0 avg300=0 total=1\n"
                                               "full avg10=0.00 avg60=0 avg300=0 total=1\n";
    ZembMemoryProbe::Sources sources;
    sources.procDirectory = proc;
    sources.sysDirectory = home.path() / "sys";
    sources.cachesDirectory = home.path() / "cache";
    sources.applicationSupportDirectory = home.path() / "support";
    sources.volumeDirectories = {home.path() / "volumes"};
    // A bundle in the pools folder and a volume of the same name together make one mounted sparse
    // disk, Work.
    fs::create_directories(home.path() / "cache/VidoREV/Pools/Work.sparsebundle");
    fs::create_directories(home.path() / "volumes/Work");
    int sparseProbes = 0;
    sources.volumeCapacity = [&](const fs::path&) {
        ++sparseProbes;
        // The first figure is the size and the second what is free, so the summary reports 10 less
        // 4, or 6 billion bytes, as actually used.
        return ZembMemoryProbe::VolumeCapacity{10'000'000'000, 4'000'000'000};
    };
    const ZembSuiteTelemetryBus bus(home.path() / "board", ZembMemoryProbe(sources));
    const TimePoint now = zembWholeSecondsNow();

    // An age of 17 seconds is still merged and 19 is not, so the summary's own limit lies between
    // them; the caller passes none.
    VidoREVLiveStatus status = ramStatus(now - 17s, ::getpid());
    status.physicalTotalBytes = 0;              // falls back to the kernel's
    status.physicalUsedBytes = 1'000'000'000;   // taken
    status.swapTotalBytes = 2'000'000'000;      // the kernel's 3 GB is larger
    status.swapUsedBytes = 2'500'000'000;       // larger than the kernel's 2 GB
    status.swapEncrypted = true;
    status.activeDiskPoolCount = 1;
    status.diskPoolVirtualBytes = 20'000'000'000;
    status.diskPoolNames = {"Pool"};
    status.frozenPIDs = {99};
    bus.publishRAMStatus(status, false);

    // The two sources are joined field by field: a zero total gives way to the kernel's, and for
    // each swap figure the larger wins. Swap total is thus 3,072,000,000 from the kernel, but swap
    // used is 2,500,000,000 from the status.
    const ZembVirtualMemorySummary fresh = bus.readVirtualMemorySummary(now);
    EXPECT_TRUE(fresh.isVidoREVRunning);
    EXPECT_EQ(fresh.physicalTotalBytes, 8'192'000'000);
    EXPECT_EQ(fresh.physicalUsedBytes, 1'000'000'000);
    EXPECT_EQ(fresh.swapTotalBytes, 3'072'000'000);
    EXPECT_EQ(fresh.swapUsedBytes, 2'500'000'000);
    EXPECT_EQ(fresh.swapFileCount, 3);
    EXPECT_TRUE(fresh.swapEncrypted);  // the status's flag wins over the kernel's
    EXPECT_EQ(fresh.pressureLevel, "warning");
    EXPECT_EQ(fresh.diskPoolNames, (std::vector<std::string>{"Pool"}));
    EXPECT_EQ(fresh.frozenPIDs, (std::vector<std::int32_t>{99}));
    EXPECT_EQ(sparseProbes, 0);  // the sparse-disk probe runs only without a status

    struct Stale {
        const char* what;
        seconds age;
        std::int32_t pid;
    };
    // A negative age puts the stamp in the future, as after a clock change; 19 seconds ahead is
    // refused just like 19 seconds behind. The last row has a perfect stamp and fails on its
    // sender alone.
    const Stale stale[] = {{"19 s old", 19s, ::getpid()},
                           {"19 s ahead", -19s, ::getpid()},
                           {"writer ended", 0s, static_cast<std::int32_t>(zembEndedProcess())}};
    for (const Stale& s : stale) {
        // Only stamp and pid change, and the other figures stay as they were. Any of them showing
        // up below, such as 1,000,000,000 bytes used, would mean a refused status had leaked into
        // the summary.
        status.timestamp = now - s.age;
        status.senderPID = s.pid;
        bus.publishRAMStatus(status, false);
        const ZembVirtualMemorySummary kernel = bus.readVirtualMemorySummary(now);
        EXPECT_FALSE(kernel.isVidoREVRunning) << s.what;
        EXPECT_EQ(kernel.physicalUsedBytes, 3'072'000'000) << s.what;
        EXPECT_EQ(kernel.swapTotalBytes, 3'072'000'000) << s.what;
        EXPECT_EQ(kernel.swapUsedBytes, 2'048'000'000) << s.what;
        EXPECT_FALSE(kernel.swapEncrypted) << s.what;  // a plain swap file
        // Here the level comes from the pressure file, where the 10 second average of 12.00 counts
        // as a warning.
        EXPECT_EQ(kernel.pressureLevel, "warning") << s.what;
        // The swap file listed in the kernel's table is not counted here; this number comes from
        // the status alone.
        EXPECT_EQ(kernel.swapFileCount, 0) << s.what;
        EXPECT_EQ(kernel.activeDiskPoolCount, 0) << s.what;
        EXPECT_EQ(kernel.mountedSparseDiskCount, 1) << s.what;
        EXPECT_EQ(kernel.sparseDiskActualBytes, 6'000'000'000) << s.what;
        EXPECT_EQ(kernel.sparseDiskNames, (std::vector<std::string>{"Work"})) << s.what;
        EXPECT_TRUE(kernel.frozenPIDs.empty()) << s.what;
    }

    // With no status and no readable kernel files: zero swap marked encrypted, "normal".
    const ZembSuiteTelemetryBus bare(home.path() / "empty", emptyProbe(home.path() / "nothing"));
    const ZembVirtualMemorySummary nothing = bare.readVirtualMemorySummary(now);
    EXPECT_EQ(nothing.swapTotalBytes, 0);
    EXPECT_TRUE(nothing.swapEncrypted);
    EXPECT_FALSE(nothing.isSwapActive());
    EXPECT_EQ(nothing.pressureLevel, "normal");
}

// The notice tests count every telemetry notice they hear, so they listen on a bus of the
// program's own: on a shared one, any other program of the suite (a running ZembDNS, the
// application's tests) posts the same notice.
class ZembSuiteTelemetryNotices : public ::testing::Test {
protected:
    void SetUp() override {
        // Where no private session bus can be had, the tests are skipped with the reason instead
        // of failing. The file tests above do not use this fixture and still run.
        if (!ZembTestSessionBus::program().problem().empty())
            GTEST_SKIP() << ZembTestSessionBus::program().problem();
    }

    // Runs `publish`, then posts a marker notice from the same sender; signals keep their
    // order, so once the marker is in, everything `publish` posted is in too.
    std::vector<std::string> telemetryNoticesDuring(const std::function<void()>& publish) {
        std::vector<std::string> objects;
        auto& center = ZembDistributedNotificationCenter::defaultCenter();
        const auto token = center.addObserver(ZembSuiteTelemetryBus::telemetryUpdatedNotification,
                                              [&](const ZembDistributedNotification& n) { objects.push_back(n.object); });
        // A token of 0 means the observer was not taken on, and then no notice would ever arrive.
        EXPECT_NE(token, 0u);
        publish();
        // The bus posts its own notices with an empty object, so this word cannot be mistaken for
        // one of them.
        EXPECT_TRUE(center.post(ZembSuiteTelemetryBus::telemetryUpdatedNotification, "marker"));
        EXPECT_TRUE(ZembRunLoop::main().runUntil(
            [&] { return !objects.empty() && objects.back() == "marker"; }, noticeLost));
        // The observer refers to the local list, so it has to go before this function returns.
        center.removeObserver(token);
        objects.pop_back();
        return objects;
    }
};

TEST_F(ZembSuiteTelemetryNotices, PublishersPostOnlyWhenAskedEvenWhenTheWriteFails) {
    ZembTemporaryHome home;
    std::ofstream(home.path() / "plain-file") << "x";
    // A folder beneath a plain file cannot be made, not even by root.
    const ZembSuiteTelemetryBus unwritable(home.path() / "plain-file/board");
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    const TimePoint now = zembWholeSecondsNow();
    ZembPulseLiveStatus pulse;
    pulse.timestamp = now;

    // The notice is still posted although nothing could be written, and exactly once, with an
    // empty object. Listeners may therefore hear a notice without finding a new file.
    EXPECT_EQ(telemetryNoticesDuring([&] { unwritable.publishRAMStatus(ramStatus(now, 1), true); }),
              std::vector<std::string>{""});
    EXPECT_FALSE(fs::exists(home.path() / "plain-file/board"));
    // Pulse and kill statuses take no notice flag and are silent by design of the call; the other
    // two are silent because the flag is false.
    EXPECT_TRUE(telemetryNoticesDuring([&] {
                    bus.publishPulseStatus(pulse);
                    bus.publishKillStatus(ZembKillLiveStatus());
                    bus.publishRAMStatus(ramStatus(now, 1), false);
                    bus.publishTaskStatus(ZembTaskLiveStatus(), false);
                }).empty());
    // Four publications that ask for a notice give four notices; they are not merged into one,
    // even when they follow directly on each other.
    EXPECT_EQ(telemetryNoticesDuring([&] {
                  bus.publishMixerStatus(ZembMixerLiveStatus(), true);
                  bus.publishMusicStatus(ZembMusicLiveStatus(), true);
                  bus.publishFocusStatus(ZembFocusLiveStatus(), true);
                  bus.publishTaskStatus(ZembTaskLiveStatus(), true);
              }).size(),
              4u);
    // Shows that a silent publication still wrote its file.
    EXPECT_TRUE(fs::exists(bus.baseDirectory() / "zembpulse-live.json"));
}

TEST_F(ZembSuiteTelemetryNotices, TelemetryObserversHearEveryPublication) {
    ZembTemporaryHome home;
    const ZembSuiteTelemetryBus bus(home.path() / "board");
    int heard = 0;
    // The handler must run on the main thread, so callers can touch main-thread state in it
    // without handing work over.
    const auto token = bus.observeTelemetryUpdates([&] {
        EXPECT_TRUE(ZembMainThread::isMainThread());
        ++heard;
    });
    ASSERT_NE(token, 0u);
    bus.publishMusicStatus(ZembMusicLiveStatus(), true);
    EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return heard == 1; }, noticeLost));
    // The token the bus returns is one of the centre's own, so it is taken back there. This must
    // happen before the counter used by the handler goes out of scope.
    ZembDistributedNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ZembSuiteTelemetryNotices, DockHoverPassesOnlyMiniOrStudio) {
    const ZembSuiteTelemetryBus bus(fs::path("/nonexistent"));
    std::vector<std::optional<std::string>> heard;
    std::vector<std::string> sent;
    auto& center = ZembDistributedNotificationCenter::defaultCenter();
    // This second observer sees the notice as sent, while the one below sees what the bus makes of
    // it. Comparing the two shows that unknown names are dropped on the receiving side, not when
    // posting.
    const auto raw = center.addObserver(ZembSuiteTelemetryBus::focusDockHoverNotification,
                                        [&](const ZembDistributedNotification& n) { sent.push_back(n.object); });
    const auto token = bus.observeFocusDockHover([&](std::optional<std::string> target) { heard.push_back(target); });
    ASSERT_NE(token, 0u);
    // No target travels as the word "none". Matching is exact, so "Mini" is sent unchanged but
    // heard as no target.
    const std::optional<std::string> posted[] = {std::nullopt, "Mini", "mini", "studio", "none", "dock", ""};
    for (const auto& target : posted)
        bus.postFocusDockHoverTarget(target);
    // Both lists have to be full, as the two observers are served separately. A refused name still
    // calls the handler, with an empty value, so 7 posts give 7 calls in the same order.
    ASSERT_TRUE(
        ZembRunLoop::main().runUntil([&] { return heard.size() == 7 && sent.size() == 7; }, noticeLost));
    EXPECT_EQ(sent, (std::vector<std::string>{"none", "Mini", "mini", "studio", "none", "dock", ""}));
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "mini", "studio",
                                                               std::nullopt, std::nullopt, std::nullopt}));
    center.removeObserver(token);
    center.removeObserver(raw);
}
