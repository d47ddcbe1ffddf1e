#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Telemetry/VidoREVLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembFocusLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembKillLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembLiveActivityTile.hpp"
#include "ZembKit/core/Telemetry/ZembMemoryProbe.hpp"
#include "ZembKit/core/Telemetry/ZembMixerLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembMusicLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembPulseLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembScreenRect.hpp"
#include "ZembKit/core/Telemetry/ZembTaskLiveStatus.hpp"
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"

// The suite's status board: a folder of small JSON files that every sibling writes and
// every other reads, plus two distributed notifications. A reader takes a file only
// while it is fresh and its writer is alive, and never deletes one.
//
// Nothing here throws, logs or locks: a folder, file or record that fails is silent
// (publishing leaves the previous file, reading answers nothing). Files are replaced
// atomically, so readers in other processes never see half a file.
class ZembSuiteTelemetryBus {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ObserverToken = ZembDistributedNotificationCenter::Token;

    static constexpr const char* telemetryUpdatedNotification = "ruv.idazezodu.suite.telemetryUpdated";
    static constexpr const char* focusDockHoverNotification = "ruv.idazezodu.suite.focusDockHover";

    // The process-wide bus over the default folder.
    static ZembSuiteTelemetryBus& shared();

    // A given folder is the telemetry folder itself; without one it is
    // "<Application Support>/Zembrakor/SuiteTelemetry". Nothing is created on disk.
    explicit ZembSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
                                   ZembMemoryProbe memoryProbe = ZembMemoryProbe());

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }

    // One file per publishing application; `notifyPeers` posts the telemetry notice
    // whether or not the file could be written. Pulse and process-manager never post.
    void publishRAMStatus(const VidoREVLiveStatus& status, bool notifyPeers) const;
    void publishPulseStatus(const ZembPulseLiveStatus& status) const;
    void publishKillStatus(const ZembKillLiveStatus& status) const;
    void publishMixerStatus(const ZembMixerLiveStatus& status, bool notifyPeers) const;
    void publishMusicStatus(const ZembMusicLiveStatus& status, bool notifyPeers) const;
    void publishFocusStatus(const ZembFocusLiveStatus& status, bool notifyPeers) const;
    void publishTaskStatus(const ZembTaskLiveStatus& status, bool notifyPeers) const;

    std::optional<VidoREVLiveStatus> readRAMStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembPulseLiveStatus> readPulseStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembKillLiveStatus> readKillStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembMixerLiveStatus> readMixerStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembMusicLiveStatus> readMusicStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembFocusLiveStatus> readFocusStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZembTaskLiveStatus> readTaskStatus(TimePoint now, double maxAgeSeconds) const;

    // Removes the status file of one of the seven publishers; does nothing for the others.
    void clearStatus(ZembSuiteApp app) const;

    static bool isPIDAlive(std::int32_t pid);

    // Handlers run on the main thread. End an observation with
    // ZembDistributedNotificationCenter::defaultCenter().removeObserver(token).
    ObserverToken observeTelemetryUpdates(std::function<void()> handler) const;
    // Sends the target, or "none" without one.
    void postFocusDockHoverTarget(const std::optional<std::string>& target) const;
    // Passes "mini" or "studio"; anything else arrives as nothing.
    ObserverToken observeFocusDockHover(std::function<void(std::optional<std::string>)> handler) const;

    // "mini", "studio" or nothing: the first target (mini first) that holds the dragged
    // frame's centre or covers at least 22 % of it. Frames of 1 point or less never count.
    static std::optional<std::string> detectDockDropTarget(const ZembScreenRect& draggedFrame,
                                                           const std::optional<ZembScreenRect>& miniTarget,
                                                           const std::optional<ZembScreenRect>& studioTarget);

    // The kernel's figures merged with the RAM application's status when it is at most
    // 18 s from `now` and its writer runs; otherwise with the mounted sparse disks.
    ZembVirtualMemorySummary readVirtualMemorySummary(TimePoint now) const;

    // Tiles live in "LiveTiles": one "<suite name>.json" per application.
    void publishLiveTile(const ZembLiveActivityTile& tile, bool notifyPeers) const;
    void clearLiveTile(ZembSuiteApp app) const;
    // Every fresh tile of a running writer, larger priority first, then newer first.
    std::vector<ZembLiveActivityTile> readLiveTiles(TimePoint now, double maxAgeSeconds) const;

private:
    template <class Record>
    void publish(const Record& record, const char* fileName, bool notifyPeers) const;
    template <class Record>
    std::optional<Record> read(const char* fileName, TimePoint now, double maxAgeSeconds) const;
    std::filesystem::path tileDirectory() const;

    std::filesystem::path baseDirectory_;
    ZembMemoryProbe memoryProbe_;
};
