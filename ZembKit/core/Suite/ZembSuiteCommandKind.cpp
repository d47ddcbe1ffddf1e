/*
 * Holds the table that ties each suite command to its raw text and its execution style, and the
 * lookups built on it. An enum value is used directly as an index, so rawValue and executionStyle
 * are single array reads, while fromRaw scans the table and turns the matching index back into a
 * value. The JSON functions write the raw text and read it through fromRaw, reporting unknown text
 * as a decoding error. The tables are constant, so the lookups share no changing state.
 */
#include "ZembKit/core/Suite/ZembSuiteCommandKind.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

// Indexed by the style's numeric value, so the order must follow the Value enum: overlayOrMiniUI
// is 1 and reads the second string.
constexpr std::array<std::string_view, 3> styleRawValues = {"headlessFeature", "overlayOrMiniUI", "openUI"};

// One row of the command table; the command it belongs to is given only by the row's position.
struct KindEntry {
    std::string_view raw;
    ZembSuiteCommandExecutionStyle::Value style;
};

// Short names keep the table below to one brief row per command.
constexpr auto H = ZembSuiteCommandExecutionStyle::headlessFeature;
constexpr auto O = ZembSuiteCommandExecutionStyle::overlayOrMiniUI;
constexpr auto U = ZembSuiteCommandExecutionStyle::openUI;

// In declaration order; the raw values travel between applications.
constexpr std::array<KindEntry, ZembSuiteCommandKind::caseCount> kinds = {{
    {"ramSmartOffload", H},
    {"ramBalancedOffload", H},
    {"ramThawAll", H},
    {"ramFreezePID", H},
    {"ramOpenDiskLab", U},
    {"ramOpenAppFreezer", U},
    {"ramToggleHUD", O},
    {"killAllFrozen", H},
    {"killOpenCrosshair", O},
    {"killToggleQuickHUD", O},
    {"killProcessTree", H},
    {"killInspectPID", U},
    {"killOpenAnalytics24h", U},
    {"killOpenStartup", U},
    {"killOpenPorts", U},
    {"pulseToggleHUD", O},
    {"pulseOpenMemoryDisk", U},
    {"pulseOpenThermalsPower", U},
    {"pulseStartThermalBenchmark", U},
    {"voltToggleTopUp", H},
    {"voiceToggleDictation", O},
    {"torNewIdentity", H},
    {"torToggleConnection", H},
    {"proxyToggleCapture", H},
    {"notchToggleExpanded", O},
    {"manImportRequest", U},
    {"playOpenMediaURL", U},
    {"beamOpenSFTPHost", U},
    {"dnsToggleShield", H},
    {"dnsSwitchProfile", H},
    {"flowRunWorkflow", H},
    {"findQuickSearch", H},
    {"readSaveURL", H},
    {"waveOpenAudioFile", U},
    {"canvasNewBoard", U},
    {"designToggleRuler", O},
    {"musicTogglePlayPause", H},
    {"musicNextTrack", H},
    {"musicPreviousTrack", H},
    {"musicSetVolume", H},
    {"linkConnectDevice", U},
    {"mixerToggleAppMute", H},
    {"mixerMuteAllActive", H},
    {"mixerUnmuteAll", H},
    {"mindAskPrompt", H},
    {"mindIndexFolder", H},
    {"mindToggleQuickBar", O},
    {"mailCompose", U},
    {"mailSyncNow", H},
    {"mailOpenUnread", U},
    {"dbOpenConnection", U},
    {"dbRunQuery", H},
    {"dbOpenSQLiteFile", U},
    {"serveStartAll", H},
    {"serveStopAll", H},
    {"serveOpenSite", U},
    {"serveParkFolder", H},
    {"serveToggleTLS", H},
    {"passLockVault", H},
    {"passUnlockVault", U},
    {"passQuickSearch", U},
    {"passCopyTOTP", H},
    {"passInjectEnv", H},
    {"containerRefresh", H},
    {"containerStartAll", H},
    {"containerStopAll", H},
    {"containerOpenLogs", U},
    {"containerPruneDangling", H},
    {"gitOpenRepo", U},
    {"gitRefresh", H},
    {"gitOpenWorktrees", U},
    {"gitGenerateAICommit", H},
    {"diskRefreshDrives", H},
    {"diskEjectAllExternal", H},
    {"diskInspectLocks", U},
    {"diskOpenFlasher", U},
    {"diskOpenBenchmark", U},
    {"sheetOpenFile", U},
    {"sheetRunSQL", H},
    {"sheetOpenDemo", U},
    {"wallToggleLockdown", H},
    {"wallSetMode", H},
    {"wallSwitchProfile", H},
    {"wallBlockProcess", H},
    {"wallOpenAudit", U},
    {"wallSimulateAlert", U},
    {"vmRefresh", H},
    {"vmStartMachine", H},
    {"vmStopMachine", H},
    {"vmCreateSnapshot", H},
    {"vmLaunchBurner", U},
    {"photoOpenImage", U},
    {"photoQuickUpscale", H},
    {"photoRemoveBackground", H},
    {"photoOpenBatch", U},
    {"phoneScanDevices", H},
    {"phoneStartBackup", H},
    {"phoneExportMessages", H},
    {"phoneOpenFiles", U},
    {"rescueScanSnapshots", H},
    {"rescueStartCarve", U},
    {"rescueOpenRepair", U},
    {"rescueOpenDiskImage", U},
    {"vpnConnect", H},
    {"vpnDisconnect", H},
    {"vpnToggle", H},
    {"vpnSwitchTopology", H},
    {"vpnNewTorIdentity", H},
    {"vpnToggleKillSwitch", H},
    {"vpnImportURI", H},
    {"finderOpenPath", U},
    {"finderRevealPath", U},
    {"finderOpenDualPane", U},
    {"finderOpenDiff", U},
    {"finderOpenBatchRename", U},
    {"finderToggleShelf", O},
    {"backupRunAll", H},
    {"backupRunPlan", H},
    {"backupOpenTimeTravel", U},
    {"backupOpenVerify", U},
    {"backupBindVolume", U},
    {"focusStartTaskSession", O},
    {"focusOpenMiniHUD", O},
    {"focusTogglePause", H},
    {"focusStopSession", H},
    {"focusAddFiveMinutes", H},
    {"focusCompleteSession", H},
    {"focusToggleHUD", O},
    {"focusToggleShield", H},
    {"focusToggleAmbient", H},
    {"focusUndockFromTask", H},
    {"focusSyncProjectRules", H},
    {"taskOpenQuickCapture", U},
    {"taskOpenMiniCompanion", O},
    {"taskDockFocusHUD", O},
    {"taskSelectTask", U},
    {"taskCompleteTask", H},
    {"taskRefreshFromFocus", H},
    {"taskOpenToday", U},
}};

}  // namespace

std::string_view ZembSuiteCommandExecutionStyle::rawValue() const {
    // Relies on value_ being 0 to 2; there is no bounds check.
    return styleRawValues[value_];
}

std::optional<ZembSuiteCommandExecutionStyle> ZembSuiteCommandExecutionStyle::fromRaw(std::string_view raw) {
    // Tries the three styles in turn; an empty or differently cased text matches none of them and
    // falls through to nothing.
    for (Value value : allCases) {
        if (styleRawValues[value] == raw)
            return ZembSuiteCommandExecutionStyle(value);
    }
    return std::nullopt;
}

// Returns a reference to one array that lives until the program ends, so callers may keep it and
// need not copy it.
const std::array<ZembSuiteCommandKind, ZembSuiteCommandKind::caseCount>& ZembSuiteCommandKind::allCases() {
    // Built on the first call; the language makes initialization of a local static happen once
    // even when several threads arrive together.
    static const auto cases = [] {
        // Each element starts as the default first case and is then overwritten with the case of
        // its own index.
        std::array<ZembSuiteCommandKind, caseCount> all{};
        for (std::size_t index = 0; index < caseCount; ++index)
            all[index] = ZembSuiteCommandKind(static_cast<Value>(index));
        return all;
    }();
    return cases;
}

std::string_view ZembSuiteCommandKind::rawValue() const {
    // The enum value is the row number: ramToggleHUD is 6, so row 6 supplies "ramToggleHUD". A row
    // inserted, removed or moved without the same change in the enum would make later commands
    // travel under another command's name.
    return kinds[value_].raw;
}

std::optional<ZembSuiteCommandKind> ZembSuiteCommandKind::fromRaw(std::string_view raw) {
    // Takes the first row whose text matches and casts its index to Value, the reverse of
    // rawValue. The scan is linear over 139 rows, and a text that repeated in the table would
    // always resolve to its earlier row.
    for (std::size_t index = 0; index < caseCount; ++index) {
        if (kinds[index].raw == raw)
            return ZembSuiteCommandKind(static_cast<Value>(index));
    }
    return std::nullopt;
}

ZembSuiteCommandExecutionStyle ZembSuiteCommandKind::executionStyle() const {
    // Reads the same row as rawValue, so text and style cannot drift apart for one command:
    // ramToggleHUD, row 6, gives overlayOrMiniUI.
    return kinds[value_].style;
}

void to_json(nlohmann::json& json, const ZembSuiteCommandKind& kind) {
    json = kind.rawValue();
}

void from_json(const nlohmann::json& json, ZembSuiteCommandKind& kind) {
    // get throws the library's type error when the JSON value is not a string, so only real
    // strings reach the lookup.
    const auto parsed = ZembSuiteCommandKind::fromRaw(json.get<std::string>());
    // throwDecodingError has to leave by an exception, because the line after it dereferences
    // parsed, which is empty in this branch.
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown suite command kind \"" + json.get<std::string>() + "\"");
    // Assigned last, so a failed read leaves the caller's kind as it was.
    kind = *parsed;
}

void to_json(nlohmann::json& json, const ZembSuiteCommandExecutionStyle& style) {
    json = style.rawValue();
}

void from_json(const nlohmann::json& json, ZembSuiteCommandExecutionStyle& style) {
    // Follows the same steps as the command kind: a non-string throws in get, an unknown text
    // throws below, and style changes only on success.
    const auto parsed = ZembSuiteCommandExecutionStyle::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown execution style \"" + json.get<std::string>() + "\"");
    style = *parsed;
}
