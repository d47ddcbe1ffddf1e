/*
 * Pins the spelling, order and execution style of the command kinds against a table written out by
 * hand. The table is flattened and compared by position with allCases(), so adding, moving,
 * renaming or restyling a kind fails until the table follows. The other two tests pass text to
 * fromRaw and, for kinds, also through nlohmann::json, to show that only the exact spelling is
 * read and that a value writes back the same text. The tests share only the constants at the top
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Suite/ZembSuiteCommandKind.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembSuiteCommandKindTests {

namespace {

// One letter per execution style keeps the long table readable, and the tests below use the same
// constants as expected values.
constexpr auto H = ZembSuiteCommandExecutionStyle::headlessFeature;
constexpr auto O = ZembSuiteCommandExecutionStyle::overlayOrMiniUI;
constexpr auto U = ZembSuiteCommandExecutionStyle::openUI;

// One expected row. raw is typed out as text instead of being asked of the kind, because a changed
// raw value would otherwise change on both sides and go unnoticed.
struct Kind {
    std::string raw;
    ZembSuiteCommandExecutionStyle::Value style;
};

// Every kind in declaration order, grouped by the word of the application it addresses.
const std::vector<std::pair<std::string, std::vector<Kind>>> vocabulary = {
    {"ram",
     {{"ramSmartOffload", H},
      {"ramBalancedOffload", H},
      {"ramThawAll", H},
      {"ramFreezePID", H},
      {"ramOpenDiskLab", U},
      {"ramOpenAppFreezer", U},
      {"ramToggleHUD", O}}},
    {"kill",
     {{"killAllFrozen", H},
      {"killOpenCrosshair", O},
      {"killToggleQuickHUD", O},
      {"killProcessTree", H},
      {"killInspectPID", U},
      {"killOpenAnalytics24h", U},
      {"killOpenStartup", U},
      {"killOpenPorts", U}}},
    {"pulse",
     {{"pulseToggleHUD", O},
      {"pulseOpenMemoryDisk", U},
      {"pulseOpenThermalsPower", U},
      {"pulseStartThermalBenchmark", U}}},
    {"volt", {{"voltToggleTopUp", H}}},
    {"voice", {{"voiceToggleDictation", O}}},
    {"tor", {{"torNewIdentity", H}, {"torToggleConnection", H}}},
    {"proxy", {{"proxyToggleCapture", H}}},
    {"notch", {{"notchToggleExpanded", O}}},
    {"man", {{"manImportRequest", U}}},
    {"play", {{"playOpenMediaURL", U}}},
    {"beam", {{"beamOpenSFTPHost", U}}},
    {"dns", {{"dnsToggleShield", H}, {"dnsSwitchProfile", H}}},
    {"flow", {{"flowRunWorkflow", H}}},
    {"find", {{"findQuickSearch", H}}},
    {"read", {{"readSaveURL", H}}},
    {"wave", {{"waveOpenAudioFile", U}}},
    {"canvas", {{"canvasNewBoard", U}}},
    {"design", {{"designToggleRuler", O}}},
    {"music",
     {{"musicTogglePlayPause", H}, {"musicNextTrack", H}, {"musicPreviousTrack", H}, {"musicSetVolume", H}}},
    {"link", {{"linkConnectDevice", U}}},
    {"mixer", {{"mixerToggleAppMute", H}, {"mixerMuteAllActive", H}, {"mixerUnmuteAll", H}}},
    {"mind", {{"mindAskPrompt", H}, {"mindIndexFolder", H}, {"mindToggleQuickBar", O}}},
    {"mail", {{"mailCompose", U}, {"mailSyncNow", H}, {"mailOpenUnread", U}}},
    {"db", {{"dbOpenConnection", U}, {"dbRunQuery", H}, {"dbOpenSQLiteFile", U}}},
    {"serve",
     {{"serveStartAll", H},
      {"serveStopAll", H},
      {"serveOpenSite", U},
      {"serveParkFolder", H},
      {"serveToggleTLS", H}}},
    {"pass",
     {{"passLockVault", H},
      {"passUnlockVault", U},
      {"passQuickSearch", U},
      {"passCopyTOTP", H},
      {"passInjectEnv", H}}},
    {"container",
     {{"containerRefresh", H},
      {"containerStartAll", H},
      {"containerStopAll", H},
      {"containerOpenLogs", U},
      {"containerPruneDangling", H}}},
    {"git", {{"gitOpenRepo", U}, {"gitRefresh", H}, {"gitOpenWorktrees", U}, {"gitGenerateAICommit", H}}},
    {"disk",
     {{"diskRefreshDrives", H},
      {"diskEjectAllExternal", H},
      {"diskInspectLocks", U},
      {"diskOpenFlasher", U},
      {"diskOpenBenchmark", U}}},
    {"sheet", {{"sheetOpenFile", U}, {"sheetRunSQL", H}, {"sheetOpenDemo", U}}},
    {"wall",
     {{"wallToggleLockdown", H},
      {"wallSetMode", H},
      {"wallSwitchProfile", H},
      {"wallBlockProcess", H},
      {"wallOpenAudit", U},
      {"wallSimulateAlert", U}}},
    {"vm",
     {{"vmRefresh", H},
      {"vmStartMachine", H},
      {"vmStopMachine", H},
      {"vmCreateSnapshot", H},
      {"vmLaunchBurner", U}}},
    {"photo",
     {{"photoOpenImage", U}, {"photoQuickUpscale", H}, {"photoRemoveBackground", H}, {"photoOpenBatch", U}}},
    {"phone",
     {{"phoneScanDevices", H}, {"phoneStartBackup", H}, {"phoneExportMessages", H}, {"phoneOpenFiles", U}}},
    {"rescue",
     {{"rescueScanSnapshots", H},
      {"rescueStartCarve", U},
      {"rescueOpenRepair", U},
      {"rescueOpenDiskImage", U}}},
    {"vpn",
     {{"vpnConnect", H},
      {"vpnDisconnect", H},
      {"vpnToggle", H},
      {"vpnSwitchTopology", H},
      {"vpnNewTorIdentity", H},
      {"vpnToggleKillSwitch", H},
      {"vpnImportURI", H}}},
    {"finder",
     {{"finderOpenPath", U},
      {"finderRevealPath", U},
      {"finderOpenDualPane", U},
      {"finderOpenDiff", U},
      {"finderOpenBatchRename", U},
      {"finderToggleShelf", O}}},
    {"backup",
     {{"backupRunAll", H},
      {"backupRunPlan", H},
      {"backupOpenTimeTravel", U},
      {"backupOpenVerify", U},
      {"backupBindVolume", U}}},
    {"focus",
     {{"focusStartTaskSession", O},
      {"focusOpenMiniHUD", O},
      {"focusTogglePause", H},
      {"focusStopSession", H},
      {"focusAddFiveMinutes", H},
      {"focusCompleteSession", H},
      {"focusToggleHUD", O},
      {"focusToggleShield", H},
      {"focusToggleAmbient", H},
      {"focusUndockFromTask", H},
      {"focusSyncProjectRules", H}}},
    {"task",
     {{"taskOpenQuickCapture", U},
      {"taskOpenMiniCompanion", O},
      {"taskDockFocusHUD", O},
      {"taskSelectTask", U},
      {"taskCompleteTask", H},
      {"taskRefreshFromFocus", H},
      {"taskOpenToday", U}}},
};

}  // namespace

TEST(ZembSuiteCommandKind, ListsEveryKindInOrderWithItsStyle) {
    std::vector<Kind> flat;
    for (const auto& [word, kinds] : vocabulary) {
        for (const auto& kind : kinds) {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test. finderOpenPath therefore satisfies find as well as finder.
            EXPECT_EQ(kind.raw.rfind(word, 0), 0u) << kind.raw;
            flat.push_back(kind);
        }
    }
    const auto& all = ZembSuiteCommandKind::allCases();
    // Both size checks are fatal because the loop below uses one index for two lists; with flat
    // shorter than all, flat[index] would read past its end. The literal 139 makes a change in the
    // number of kinds a deliberate edit here.
    ASSERT_EQ(all.size(), 139u);
    ASSERT_EQ(flat.size(), all.size());
    std::map<ZembSuiteCommandExecutionStyle::Value, int> perStyle;
    for (std::size_t index = 0; index < all.size(); ++index) {
        SCOPED_TRACE(flat[index].raw);
        EXPECT_EQ(all[index].rawValue(), flat[index].raw);
        EXPECT_EQ(all[index].executionStyle(), flat[index].style);
        EXPECT_EQ(all[index].isHeadlessFeature(), flat[index].style == H);
        // Reading the raw text must lead back to this very kind. If two kinds shared a raw value,
        // fromRaw could return only one of them and the other's row would fail.
        EXPECT_EQ(ZembSuiteCommandKind::fromRaw(flat[index].raw), all[index]);
        ++perStyle[all[index].executionStyle()];
    }
    // Counted from what the kinds report: 75 + 14 + 50 = 139, the size asserted above. Each style
    // already matched its row, so the totals catch a row and its kind being changed together.
    EXPECT_EQ(perStyle[H], 75);
    EXPECT_EQ(perStyle[O], 14);
    EXPECT_EQ(perStyle[U], 50);
    EXPECT_EQ(all.front(), ZembSuiteCommandKind::ramSmartOffload);
    EXPECT_EQ(all.back(), ZembSuiteCommandKind::taskOpenToday);
}

// A raw value matches as a whole: another letter case, a leading space or empty text gives no
// kind. Each text takes both routes, fromRaw and JSON, and they have to agree.
TEST(ZembSuiteCommandKind, RawValuesMatchExactly) {
    struct Case {
        std::string text;
        std::optional<ZembSuiteCommandKind> expected;
    };
    const std::vector<Case> cases = {
        {"dnsToggleShield", ZembSuiteCommandKind::dnsToggleShield},
        {"DnsToggleShield", std::nullopt},
        {"dnstoggleshield", std::nullopt},
        {"DNSTOGGLESHIELD", std::nullopt},
        {" dnsToggleShield", std::nullopt},
        {"", std::nullopt},
        {"vpnNewTorIdentity", ZembSuiteCommandKind::vpnNewTorIdentity},
        {"torNewIdentity", ZembSuiteCommandKind::torNewIdentity},
        {"dnsSwitchProfile", ZembSuiteCommandKind::dnsSwitchProfile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZembSuiteCommandKind::fromRaw(c.text), c.expected);
        const nlohmann::json json = c.text;
        // The two routes report unknown text differently: fromRaw returns an empty optional, while
        // the JSON conversion throws, so code that reads kinds from JSON has to expect an
        // exception.
        if (c.expected) {
            EXPECT_EQ(json.get<ZembSuiteCommandKind>(), *c.expected);
            EXPECT_EQ(nlohmann::json(*c.expected), json);
        } else {
            EXPECT_THROW(json.get<ZembSuiteCommandKind>(), nlohmann::json::exception);
        }
    }
    // Close in wording, yet separate kinds, one under vpn and one under tor; neither may become an
    // alias of the other.
    EXPECT_NE(ZembSuiteCommandKind::vpnNewTorIdentity, ZembSuiteCommandKind::torNewIdentity);
    // A number is refused even though 28 could pass for a position among the 139 kinds: the JSON
    // form is text only.
    EXPECT_THROW(nlohmann::json(28).get<ZembSuiteCommandKind>(), nlohmann::json::exception);
}

// Styles follow the same exact matching, so openUI is read and openui is not. The way back to text
// is checked only where a style was expected.
TEST(ZembSuiteCommandExecutionStyle, RawValuesMatchExactly) {
    struct Case {
        std::string text;
        std::optional<ZembSuiteCommandExecutionStyle> expected;
    };
    const std::vector<Case> cases = {
        {"headlessFeature", H},   {"overlayOrMiniUI", O}, {"openUI", U}, {"HeadlessFeature", std::nullopt},
        {"openui", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZembSuiteCommandExecutionStyle::fromRaw(c.text), c.expected);
        if (c.expected) {
            EXPECT_EQ(c.expected->rawValue(), c.text);
        }
    }
}

}  // namespace ZembSuiteCommandKindTests
