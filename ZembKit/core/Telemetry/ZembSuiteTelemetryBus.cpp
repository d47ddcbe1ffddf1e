/*
 * Shares live status between the suite's applications through small JSON files in one folder, with
 * notifications to tell others to look again. Publishing encodes a record, writes it under its
 * application's file name and may post a notice; reading decodes that file and drops the record
 * unless it is fresh. Tiles work the same way in a subfolder, one file per application. The memory
 * summary joins the RAM application's file with the kernel's own figures. File trouble never
 * reaches the caller as an error: writes are dropped and reads come back empty.
 */
#include "ZembKit/core/Telemetry/ZembSuiteTelemetryBus.hpp"

#include <algorithm>
#include <cmath>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

namespace fs = std::filesystem;

namespace {

// The publish, read and clear methods all take their names from these constants; a name changed
// here changes for the three together, but applications built with the former name no longer meet
// the others.
constexpr const char* ramFile = "vidorev-live.json";
constexpr const char* pulseFile = "zembpulse-live.json";
constexpr const char* killFile = "zembkill-live.json";
constexpr const char* mixerFile = "zembmixer-live.json";
constexpr const char* musicFile = "zembmusic-live.json";
constexpr const char* focusFile = "zembfocus-live.json";
constexpr const char* taskFile = "zembtask-live.json";

// The RAM application's status counts for the memory summary within this distance.
constexpr double memoryStatusMaxAgeSeconds = 18;

// The largest legitimate status or tile is a few KB; a reader never takes in more than this.
constexpr std::size_t fileMaxBytes = 1024 * 1024;
// Records nest a few levels at most.
constexpr std::size_t jsonMaxDepth = 32;

// What the suite says about itself is the user's own: the folders are private whoever
// makes them first (a folder another writer left open is closed again), the files too.
void createFolder(const fs::path& folder) {
    // A failure is not reported here; the write that follows then fails just as quietly.
    try {
        ZembAtomicFile::createFolders(folder, 0700, true);
    } catch (const std::exception&) {
    }
}

// The compact field-ordered text, or nothing when the record has no JSON form.
template <class Record>
std::optional<std::string> encoded(const Record& record) {
    // Only the JSON library's exceptions mean "no JSON form". Anything else, such as running out
    // of memory, passes on to the publisher's caller.
    try {
        return ZembJSON::compact(nlohmann::ordered_json(record));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void writeQuietly(const fs::path& path, const std::string& bytes) {
    try {
        ZembAtomicFile::write(path, bytes, {.fileMode = 0600, .directoryMode = {}});
    } catch (const std::exception&) {
    }
}

// Absent, oversized, malformed and incomplete files all give the same empty result, because a
// missing key makes from_json throw and the catch below takes it. Age is not looked at: each
// caller tests isFresh() itself.
template <class Record>
std::optional<Record> decoded(const fs::path& path) {
    try {
        // Opened before it is judged, so a pipe swapped in after a look cannot block us.
        const auto text = ZembAtomicFile::readPlainFile(path, fileMaxBytes);
        if (!text)
            return std::nullopt;
        const auto json = ZembJSON::parse(*text, jsonMaxDepth);
        if (!json)
            return std::nullopt;
        return json->get<Record>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The notice carries no data and does not say which file changed, so observers read again whatever
// they show.
void postTelemetryUpdated() {
    ZembDistributedNotificationCenter::defaultCenter().post(ZembSuiteTelemetryBus::telemetryUpdatedNotification);
}

// An application without a status file gives nothing, which makes clearStatus() do nothing for it.
std::optional<const char*> statusFile(ZembSuiteApp app) {
    switch (app) {
        case ZembSuiteApp::vidoREV: return ramFile;
        case ZembSuiteApp::zembPulse: return pulseFile;
        case ZembSuiteApp::zembKill: return killFile;
        case ZembSuiteApp::zembMixer: return mixerFile;
        case ZembSuiteApp::zembMusic: return musicFile;
        case ZembSuiteApp::zembFocus: return focusFile;
        case ZembSuiteApp::zembTask: return taskFile;
        default: return std::nullopt;
    }
}

// Joins a fresh status with the kernel's figures. Physical and compressed sizes come from the
// status unless they are 0 or less, which counts as not reported: a status total of 0 beside a
// kernel total of 16 GB gives 16 GB.
ZembVirtualMemorySummary merged(const ZembKernelMemoryFigures& kernel, const VidoREVLiveStatus& status) {
    ZembVirtualMemorySummary summary;
    summary.physicalTotalBytes = status.physicalTotalBytes > 0 ? status.physicalTotalBytes : kernel.physicalTotalBytes;
    summary.physicalUsedBytes = status.physicalUsedBytes > 0 ? status.physicalUsedBytes : kernel.physicalUsedBytes;
    summary.compressedBytes = status.compressedBytes > 0 ? status.compressedBytes : kernel.compressedBytes;
    // For swap the larger figure wins, so 2 GB used in the status and 3 GB in the kernel give 3
    // GB. Encryption and the pressure word come from the status alone.
    summary.swapTotalBytes = std::max(status.swapTotalBytes, kernel.swapTotalBytes);
    summary.swapUsedBytes = std::max(status.swapUsedBytes, kernel.swapUsedBytes);
    summary.swapFileCount = status.swapFileCount;
    summary.swapEncrypted = status.swapEncrypted;
    summary.pressureLevel = status.pressureLevel;
    summary.isVidoREVRunning = true;
    summary.activeDiskPoolCount = status.activeDiskPoolCount;
    summary.diskPoolVirtualBytes = status.diskPoolVirtualBytes;
    summary.diskPoolActualDiskBytes = status.diskPoolActualDiskBytes;
    summary.diskPoolNames = status.diskPoolNames;
    summary.mountedSparseDiskCount = status.mountedSparseDiskCount;
    summary.sparseDiskVirtualBytes = status.sparseDiskVirtualBytes;
    summary.sparseDiskActualBytes = status.sparseDiskActualBytes;
    summary.sparseDiskNames = status.sparseDiskNames;
    summary.mountedRAMDiskCount = status.mountedRAMDiskCount;
    summary.ramDiskTotalBytes = status.ramDiskTotalBytes;
    summary.ramDiskNames = status.ramDiskNames;
    summary.frozenAppCount = status.frozenAppCount;
    summary.frozenPIDs = status.frozenPIDs;
    summary.reclaimedFromFrozenBytes = status.reclaimedFromFrozenBytes;
    return summary;
}

// Used without a fresh status. Pools, RAM disks and frozen applications are known only from the
// status, so those fields keep the summary's defaults.
ZembVirtualMemorySummary kernelOnly(const ZembKernelMemoryFigures& kernel, const ZembSparseDiskFigures& sparse) {
    ZembVirtualMemorySummary summary;
    summary.physicalTotalBytes = kernel.physicalTotalBytes;
    summary.physicalUsedBytes = kernel.physicalUsedBytes;
    summary.compressedBytes = kernel.compressedBytes;
    summary.swapTotalBytes = kernel.swapTotalBytes;
    summary.swapUsedBytes = kernel.swapUsedBytes;
    summary.swapEncrypted = kernel.swapEncrypted;
    summary.pressureLevel = kernel.pressureLevel;
    summary.mountedSparseDiskCount = sparse.count;
    summary.sparseDiskVirtualBytes = sparse.capacityBytes;
    summary.sparseDiskActualBytes = sparse.usedBytes;
    summary.sparseDiskNames = sparse.names;
    return summary;
}

// Containment as the platform's rectangles have it: the maximum edges lie outside.
bool contains(const ZembScreenRect& rect, double x, double y) {
    // For a frame from 0 to 100, x = 0 is inside and x = 100 is not, so a point on the edge shared
    // by two adjoining frames belongs to one of them.
    return x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY();
}

double overlapArea(const ZembScreenRect& a, const ZembScreenRect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    // Frames that are apart give a negative side: 0 to 100 against 150 to 250 gives −50. Both
    // sides are tested before multiplying, as two negatives would make a positive area.
    if (!(width > 0) || !(height > 0))
        return 0;
    return width * height;
}

}  // namespace

// Built on the first call, and the language makes that first construction thread-safe; every
// caller in the process gets the same bus.
ZembSuiteTelemetryBus& ZembSuiteTelemetryBus::shared() {
    static ZembSuiteTelemetryBus bus;
    return bus;
}

// The Application Support folder is looked up only when no base folder is passed. Nothing is
// created here; the folders are made on publishing.
ZembSuiteTelemetryBus::ZembSuiteTelemetryBus(std::optional<fs::path> baseDirectory, ZembMemoryProbe memoryProbe)
    : baseDirectory_(baseDirectory ? std::move(*baseDirectory)
                                   : ZembPaths::applicationSupportDirectory() / "Zembrakor" / "SuiteTelemetry"),
      memoryProbe_(std::move(memoryProbe)) {}

// The folder is made before the write. The notice depends on notifyPeers alone, not on whether
// anything was written, whereas publishLiveTile() stays silent when encoding fails.
template <class Record>
void ZembSuiteTelemetryBus::publish(const Record& record, const char* fileName, bool notifyPeers) const {
    createFolder(baseDirectory_);
    if (const auto bytes = encoded(record))
        writeQuietly(baseDirectory_ / fileName, *bytes);
    if (notifyPeers)
        postTelemetryUpdated();
}

// A stale record is withheld but its file stays on disk until it is overwritten or cleared.
template <class Record>
std::optional<Record> ZembSuiteTelemetryBus::read(const char* fileName, TimePoint now, double maxAgeSeconds) const {
    auto record = decoded<Record>(baseDirectory_ / fileName);
    if (!record || !record->isFresh(now, maxAgeSeconds))
        return std::nullopt;
    return record;
}

void ZembSuiteTelemetryBus::publishRAMStatus(const VidoREVLiveStatus& status, bool notifyPeers) const {
    publish(status, ramFile, notifyPeers);
}

// Pulse and kill statuses are written without a notice, so observers of telemetry updates are not
// woken by them and see new values at their next read.
void ZembSuiteTelemetryBus::publishPulseStatus(const ZembPulseLiveStatus& status) const {
    publish(status, pulseFile, false);
}

void ZembSuiteTelemetryBus::publishKillStatus(const ZembKillLiveStatus& status) const {
    publish(status, killFile, false);
}

void ZembSuiteTelemetryBus::publishMixerStatus(const ZembMixerLiveStatus& status, bool notifyPeers) const {
    publish(status, mixerFile, notifyPeers);
}

void ZembSuiteTelemetryBus::publishMusicStatus(const ZembMusicLiveStatus& status, bool notifyPeers) const {
    publish(status, musicFile, notifyPeers);
}

void ZembSuiteTelemetryBus::publishFocusStatus(const ZembFocusLiveStatus& status, bool notifyPeers) const {
    publish(status, focusFile, notifyPeers);
}

void ZembSuiteTelemetryBus::publishTaskStatus(const ZembTaskLiveStatus& status, bool notifyPeers) const {
    publish(status, taskFile, notifyPeers);
}

// Each read method must pair its record type with the same file constant as its publish method; a
// mismatch compiles but decodes to nothing when the required keys differ.
std::optional<VidoREVLiveStatus> ZembSuiteTelemetryBus::readRAMStatus(TimePoint now, double maxAgeSeconds) const {
    return read<VidoREVLiveStatus>(ramFile, now, maxAgeSeconds);
}

std::optional<ZembPulseLiveStatus> ZembSuiteTelemetryBus::readPulseStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembPulseLiveStatus>(pulseFile, now, maxAgeSeconds);
}

std::optional<ZembKillLiveStatus> ZembSuiteTelemetryBus::readKillStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembKillLiveStatus>(killFile, now, maxAgeSeconds);
}

std::optional<ZembMixerLiveStatus> ZembSuiteTelemetryBus::readMixerStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembMixerLiveStatus>(mixerFile, now, maxAgeSeconds);
}

std::optional<ZembMusicLiveStatus> ZembSuiteTelemetryBus::readMusicStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembMusicLiveStatus>(musicFile, now, maxAgeSeconds);
}

std::optional<ZembFocusLiveStatus> ZembSuiteTelemetryBus::readFocusStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembFocusLiveStatus>(focusFile, now, maxAgeSeconds);
}

std::optional<ZembTaskLiveStatus> ZembSuiteTelemetryBus::readTaskStatus(TimePoint now, double maxAgeSeconds) const {
    return read<ZembTaskLiveStatus>(taskFile, now, maxAgeSeconds);
}

// The error_code form of remove keeps a missing file from throwing, so clearing twice is harmless.
// No notice is posted.
void ZembSuiteTelemetryBus::clearStatus(ZembSuiteApp app) const {
    if (const auto fileName = statusFile(app)) {
        std::error_code ignored;
        fs::remove(baseDirectory_ / *fileName, ignored);
    }
}

bool ZembSuiteTelemetryBus::isPIDAlive(std::int32_t pid) {
    return ZembLiveFreshness::isPIDAlive(pid);
}

ZembSuiteTelemetryBus::ObserverToken ZembSuiteTelemetryBus::observeTelemetryUpdates(
    std::function<void()> handler) const {
    // The center already hands each delivery to the main thread.
    return ZembDistributedNotificationCenter::defaultCenter().addObserver(
        telemetryUpdatedNotification, [handler = std::move(handler)](const ZembDistributedNotification&) { handler(); });
}

// No target travels as the word "none", which observeFocusDockHover() turns back into an empty
// value.
void ZembSuiteTelemetryBus::postFocusDockHoverTarget(const std::optional<std::string>& target) const {
    ZembDistributedNotificationCenter::defaultCenter().post(focusDockHoverNotification, target.value_or("none"));
}

ZembSuiteTelemetryBus::ObserverToken ZembSuiteTelemetryBus::observeFocusDockHover(
    std::function<void(std::optional<std::string>)> handler) const {
    // Only the two known names are passed on; "none" and every other word reach the handler as no
    // target.
    return ZembDistributedNotificationCenter::defaultCenter().addObserver(
        focusDockHoverNotification, [handler = std::move(handler)](const ZembDistributedNotification& notice) {
            if (notice.object == "mini" || notice.object == "studio")
                handler(notice.object);
            else
                handler(std::nullopt);
        });
}

std::optional<std::string> ZembSuiteTelemetryBus::detectDockDropTarget(const ZembScreenRect& draggedFrame,
                                                                       const std::optional<ZembScreenRect>& miniTarget,
                                                                       const std::optional<ZembScreenRect>& studioTarget) {
    // The order is the priority: mini is tried first and wins when both frames would accept the
    // window. Pointers avoid copying the optionals.
    const std::pair<const char*, const std::optional<ZembScreenRect>*> targets[] = {{"mini", &miniTarget},
                                                                                    {"studio", &studioTarget}};
    for (const auto& [name, target] : targets) {
        if (!*target)
            continue;
        const ZembScreenRect& frame = **target;
        // Decoded frames may have zero or negative sizes, so both are checked here; this also
        // keeps the area division below away from zero.
        if (!(draggedFrame.width > 1 && draggedFrame.height > 1 && frame.width > 1 && frame.height > 1))
            continue;
        // The window's centre inside the target is enough, however small the overlap.
        if (contains(frame, draggedFrame.x + draggedFrame.width / 2, draggedFrame.y + draggedFrame.height / 2))
            return name;
        // The share is of the dragged window, not of the target. For a 400 × 300 window, an
        // overlap of 200 × 150 is 0.25 and counts, while 200 × 100 is about 0.17 and does not.
        if (overlapArea(frame, draggedFrame) / (draggedFrame.width * draggedFrame.height) >= 0.22)
            return name;
    }
    return std::nullopt;
}

ZembVirtualMemorySummary ZembSuiteTelemetryBus::readVirtualMemorySummary(TimePoint now) const {
    const ZembKernelMemoryFigures kernel = memoryProbe_.kernelMemoryAndSwap();
    const auto status = decoded<VidoREVLiveStatus>(baseDirectory_ / ramFile);
    if (status && status->isFresh(now, memoryStatusMaxAgeSeconds))
        return merged(kernel, *status);
    // The mounted disks are looked up only on this path, since merged() takes its disk figures
    // from the status.
    return kernelOnly(kernel, memoryProbe_.mountedVidoREVSparseDisks());
}

// Kept apart from the status files, so readLiveTiles() can take every visible JSON file here as a
// possible tile.
fs::path ZembSuiteTelemetryBus::tileDirectory() const {
    return baseDirectory_ / "LiveTiles";
}

// The file is named after the tile's application, so a newer tile replaces the older one;
// clearLiveTile() must build the same name.
void ZembSuiteTelemetryBus::publishLiveTile(const ZembLiveActivityTile& tile, bool notifyPeers) const {
    createFolder(tileDirectory());
    const auto bytes = encoded(tile);
    if (!bytes)
        return;  // nothing written, nobody told
    writeQuietly(tileDirectory() / (tile.app.suiteName() + ".json"), *bytes);
    if (notifyPeers)
        postTelemetryUpdated();
}

void ZembSuiteTelemetryBus::clearLiveTile(ZembSuiteApp app) const {
    std::error_code ignored;
    fs::remove(tileDirectory() / (app.suiteName() + ".json"), ignored);
}

std::vector<ZembLiveActivityTile> ZembSuiteTelemetryBus::readLiveTiles(TimePoint now, double maxAgeSeconds) const {
    std::vector<ZembLiveActivityTile> tiles;
    std::error_code error;
    fs::directory_iterator entries(tileDirectory(), error);
    // A folder that does not exist yet, as before the first tile, gives an empty list.
    if (error)
        return tiles;
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        // Lowercasing the extension lets "X.JSON" count too. Dot files are skipped before they are
        // opened.
        if (path.filename().string().starts_with(".") ||
            ZembUnicode::lowercased(path.extension().string()) != ".json")
            continue;
        auto tile = decoded<ZembLiveActivityTile>(path);
        // A tile that is unreadable or stale is left out by itself and does not stop the others.
        if (tile && tile->isFresh(now, maxAgeSeconds))
            tiles.push_back(std::move(*tile));
    }
    // Higher priority comes first, then the newer tile: priority 5 from 11:30, priority 5 from
    // 11:00, then priority 1 from 12:00. Full ties keep the order in which the folder listed them.
    std::stable_sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.timestamp > b.timestamp;
    });
    return tiles;
}
