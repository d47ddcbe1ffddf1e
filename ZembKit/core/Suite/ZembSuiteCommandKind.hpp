/*
 * Defines two small value types, a command and the way it is executed, each wrapping a one-byte
 * enum. Both convert implicitly to and from their enum, which lets them be compared, switched on
 * and used as array indexes like plain enums while still carrying member functions. Text enters
 * through fromRaw and leaves through rawValue, and executionStyle leads from a command to its
 * style. The JSON functions and hash specializations at the end let both types be serialized and
 * used as keys in unordered containers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// Whether a command can run without the target's window, needs a small overlay or
// heads-up window, or opens the target's main window.
class ZembSuiteCommandExecutionStyle {
public:
    // The numeric values 0 to 2 index the table of raw texts, so a new style needs a text at the
    // same position there.
    enum Value : std::uint8_t { headlessFeature, overlayOrMiniUI, openUI };
    // In enum order; fromRaw walks this list, so a style missing from it could never be read back
    // from text.
    static constexpr std::array<Value, 3> allCases = {headlessFeature, overlayOrMiniUI, openUI};

    constexpr ZembSuiteCommandExecutionStyle() = default;  // the first case
    // Deliberately not explicit, so a bare enum value can be passed or returned where the class is
    // expected, as executionStyle does with the table's style.
    constexpr ZembSuiteCommandExecutionStyle(Value value) : value_(value) {}
    // Lets two styles be compared with == without an operator of their own, since both sides
    // convert to Value.
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // the case name
    // Exact, case-sensitive match of the raw value.
    static std::optional<ZembSuiteCommandExecutionStyle> fromRaw(std::string_view raw);

private:
    // Keeps a default-constructed style valid, so it can be used as an index at once.
    Value value_ = headlessFeature;
};

// The closed vocabulary of commands one application of the suite may send another. Each
// case name begins with the short word of the application it is addressed to; the raw
// value is the case name and travels in every command envelope.
class ZembSuiteCommandKind {
public:
    // Values are numbered from 0 without gaps, and each is the row of its command in the table of
    // raw texts and styles. A new command therefore goes at the same position in both lists, and
    // caseCount grows with it. Only the text is serialized, so renumbering does not alter the
    // JSON, but renaming a raw value does. One byte leaves room for 256 commands.
    enum Value : std::uint8_t {
        ramSmartOffload,
        ramBalancedOffload,
        ramThawAll,
        ramFreezePID,
        ramOpenDiskLab,
        ramOpenAppFreezer,
        ramToggleHUD,
        killAllFrozen,
        killOpenCrosshair,
        killToggleQuickHUD,
        killProcessTree,
        killInspectPID,
        killOpenAnalytics24h,
        killOpenStartup,
        killOpenPorts,
        pulseToggleHUD,
        pulseOpenMemoryDisk,
        pulseOpenThermalsPower,
        pulseStartThermalBenchmark,
        voltToggleTopUp,
        voiceToggleDictation,
        torNewIdentity,
        torToggleConnection,
        proxyToggleCapture,
        notchToggleExpanded,
        manImportRequest,
        playOpenMediaURL,
        beamOpenSFTPHost,
        dnsToggleShield,
        dnsSwitchProfile,
        flowRunWorkflow,
        findQuickSearch,
        readSaveURL,
        waveOpenAudioFile,
        canvasNewBoard,
        designToggleRuler,
        musicTogglePlayPause,
        musicNextTrack,
        musicPreviousTrack,
        musicSetVolume,
        linkConnectDevice,
        mixerToggleAppMute,
        mixerMuteAllActive,
        mixerUnmuteAll,
        mindAskPrompt,
        mindIndexFolder,
        mindToggleQuickBar,
        mailCompose,
        mailSyncNow,
        mailOpenUnread,
        dbOpenConnection,
        dbRunQuery,
        dbOpenSQLiteFile,
        serveStartAll,
        serveStopAll,
        serveOpenSite,
        serveParkFolder,
        serveToggleTLS,
        passLockVault,
        passUnlockVault,
        passQuickSearch,
        passCopyTOTP,
        passInjectEnv,
        containerRefresh,
        containerStartAll,
        containerStopAll,
        containerOpenLogs,
        containerPruneDangling,
        gitOpenRepo,
        gitRefresh,
        gitOpenWorktrees,
        gitGenerateAICommit,
        diskRefreshDrives,
        diskEjectAllExternal,
        diskInspectLocks,
        diskOpenFlasher,
        diskOpenBenchmark,
        sheetOpenFile,
        sheetRunSQL,
        sheetOpenDemo,
        wallToggleLockdown,
        wallSetMode,
        wallSwitchProfile,
        wallBlockProcess,
        wallOpenAudit,
        wallSimulateAlert,
        vmRefresh,
        vmStartMachine,
        vmStopMachine,
        vmCreateSnapshot,
        vmLaunchBurner,
        photoOpenImage,
        photoQuickUpscale,
        photoRemoveBackground,
        photoOpenBatch,
        phoneScanDevices,
        phoneStartBackup,
        phoneExportMessages,
        phoneOpenFiles,
        rescueScanSnapshots,
        rescueStartCarve,
        rescueOpenRepair,
        rescueOpenDiskImage,
        vpnConnect,
        vpnDisconnect,
        vpnToggle,
        vpnSwitchTopology,
        vpnNewTorIdentity,
        vpnToggleKillSwitch,
        vpnImportURI,
        finderOpenPath,
        finderRevealPath,
        finderOpenDualPane,
        finderOpenDiff,
        finderOpenBatchRename,
        finderToggleShelf,
        backupRunAll,
        backupRunPlan,
        backupOpenTimeTravel,
        backupOpenVerify,
        backupBindVolume,
        focusStartTaskSession,
        focusOpenMiniHUD,
        focusTogglePause,
        focusStopSession,
        focusAddFiveMinutes,
        focusCompleteSession,
        focusToggleHUD,
        focusToggleShield,
        focusToggleAmbient,
        focusUndockFromTask,
        focusSyncProjectRules,
        taskOpenQuickCapture,
        taskOpenMiniCompanion,
        taskDockFocusHUD,
        taskSelectTask,
        taskCompleteTask,
        taskRefreshFromFocus,
        taskOpenToday,
    };
    // Must equal the number of enumerators: the last one, taskOpenToday, is 138, so the count is
    // 139. It sizes the command table and bounds the fromRaw scan. If it is too small for the
    // table's rows, the build fails; if too large, the surplus rows are silently filled with empty
    // text and the first style.
    static constexpr std::size_t caseCount = 139;
    // Every command in enum order, so the element at index n has the numeric value n.
    static const std::array<ZembSuiteCommandKind, caseCount>& allCases();

    // Needed so that containers and JSON reading can create a kind first and fill it in
    // afterwards.
    constexpr ZembSuiteCommandKind() = default;  // the first case
    // Takes the value unchecked; a number cast to Value must be below caseCount, or the later
    // table reads run past the end.
    constexpr ZembSuiteCommandKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "dnsToggleShield"
    // Exact, case-sensitive match of the raw value.
    static std::optional<ZembSuiteCommandKind> fromRaw(std::string_view raw);

    // Looked up by position in the command table, not worked out from the name.
    ZembSuiteCommandExecutionStyle executionStyle() const;
    // True only for commands that need no window; both the overlay and the main-window styles give
    // false.
    bool isHeadlessFeature() const {
        return executionStyle() == ZembSuiteCommandExecutionStyle::headlessFeature;
    }

private:
    Value value_ = ramSmartOffload;
};

// Both serialized as the raw value; any other text fails to decode.
void to_json(nlohmann::json& json, const ZembSuiteCommandKind& kind);
// Throws when the value is not a string or names no command, and leaves kind unchanged in that
// case.
void from_json(const nlohmann::json& json, ZembSuiteCommandKind& kind);
void to_json(nlohmann::json& json, const ZembSuiteCommandExecutionStyle& style);
void from_json(const nlohmann::json& json, ZembSuiteCommandExecutionStyle& style);

// Lets a command be the key of an unordered map or set; equality comes from the conversion to
// Value.
template <>
struct std::hash<ZembSuiteCommandKind> {
    std::size_t operator()(ZembSuiteCommandKind kind) const noexcept {
        // Hashes the same number that equality compares, so equal commands always hash alike.
        return std::hash<int>()(static_cast<int>(kind));
    }
};

template <>
struct std::hash<ZembSuiteCommandExecutionStyle> {
    std::size_t operator()(ZembSuiteCommandExecutionStyle style) const noexcept {
        // Same scheme as for commands: the hash depends only on the enum value.
        return std::hash<int>()(static_cast<int>(style));
    }
};
