/*
 * Checks how a suite command becomes the command line of an application's tool, or nothing when
 * its inputs are missing or unfit. Rows of a table go through check, which has invocationFor wrap
 * the inputs in an envelope and compares the chosen application and the exact arguments.
 * Hand-picked rows cover trimming, the order in which inputs are preferred, and values that look
 * like options. A final table fixes the result for the full list of kinds with all three inputs
 * present, which shows which input a kind uses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace ZembSuiteCLIBridgeTests {

namespace {

using Kind = ZembSuiteCommandKind;
using Args = std::vector<std::string>;

// One command with its three optional inputs and the expected outcome. When tool is empty, the
// arguments are not looked at.
struct Row {
    std::string name;
    Kind::Value kind;
    // Signed, so rows can hold 0 and negative numbers such as -5, which must not reach a command
    // line.
    std::optional<std::int32_t> pid;
    // Which of the name and the payload comes first depends on the kind: a profile switch prefers
    // the payload, while killing a tree, running a workflow and blocking a process prefer the
    // name.
    std::optional<std::string> targetName;
    std::optional<std::string> payload;
    std::optional<ZembSuiteApp::Value> tool;  // nothing: no command line
    // The arguments in exact order, without the program's name; the tool itself is looked up from
    // the application.
    Args arguments;
};

// Wraps a row in an envelope. The id and the time are new on each call, so a result that depended
// on them could not match a fixed table.
std::optional<ZembSuiteCLIInvocation> invocationFor(const Row& row) {
    // Addressed to another application on purpose: the kind decides whose tool runs.
    const ZembSuiteCommandEnvelope envelope{zembMakeUUID(),
                                            std::chrono::system_clock::now(),
                                            ZembSuiteApp::zembTask,
                                            ZembSuiteApp::rivaVivu,
                                            row.kind,
                                            row.pid,
                                            row.targetName,
                                            row.payload};
    return ZembSuiteCLIBridge::invocation(envelope);
}

void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = invocationFor(row);
        if (!row.tool) {
            // Compares with nothing, so on failure the unexpected invocation itself is reported.
            EXPECT_EQ(got, std::nullopt);
        } else {
            // Stops before the optional is read. The assertion returns from check, so later rows
            // of the same table are not run, while a plain mismatch below lets them go on.
            ASSERT_TRUE(got.has_value());
            // The envelope names another application as its target, so this holds only if the tool
            // was chosen from the kind.
            EXPECT_EQ(got->targetApp, *row.tool);
            EXPECT_EQ(got->arguments, row.arguments);
        }
    }
}

// One short word for every empty column, since nullopt converts to an optional number, text or
// application alike.
constexpr auto none = std::nullopt;

}  // namespace

TEST(ZembSuiteCLIBridge, DNSCommandLines) {
    const auto dns = ZembSuiteApp::zembDNS;
    // Shield words are trimmed and their letter case is ignored: "  Enable \n" and "TRUE" give on,
    // "0" and "DISABLED" give off, and other text or no payload gives toggle. The payload is not
    // copied into the arguments there, so "-rf" is harmless and also means toggle. A profile is
    // copied, so the trimmed payload is tried first, then the name if the payload is blank, and a
    // value that begins with a dash gives no command at all.
    check({
        {"Enable with spaces",
         Kind::dnsToggleShield,
         none,
         none,
         "  Enable \n",
         dns,
         {"shield", "on", "--json"}},
        {"0", Kind::dnsToggleShield, none, none, "0", dns, {"shield", "off", "--json"}},
        {"DISABLED", Kind::dnsToggleShield, none, none, "DISABLED", dns, {"shield", "off", "--json"}},
        {"TRUE", Kind::dnsToggleShield, none, none, "TRUE", dns, {"shield", "on", "--json"}},
        {"unknown word", Kind::dnsToggleShield, none, none, "maybe", dns, {"shield", "toggle", "--json"}},
        {"no payload", Kind::dnsToggleShield, none, "Home", none, dns, {"shield", "toggle", "--json"}},
        {"an option as payload is only a word",
         Kind::dnsToggleShield,
         none,
         none,
         "-rf",
         dns,
         {"shield", "toggle", "--json"}},
        {"profile: payload before name",
         Kind::dnsSwitchProfile,
         none,
         "Office",
         " Home Wi-Fi ",
         dns,
         {"profile", "Home Wi-Fi", "--json"}},
        {"profile: name alone",
         Kind::dnsSwitchProfile,
         none,
         "Office",
         none,
         dns,
         {"profile", "Office", "--json"}},
        {"profile: blank payload falls to the name",
         Kind::dnsSwitchProfile,
         none,
         "Office",
         "   ",
         dns,
         {"profile", "Office", "--json"}},
        {"profile: neither", Kind::dnsSwitchProfile, none, none, none, none, {}},
        {"profile: blank payload, no name", Kind::dnsSwitchProfile, none, none, " \t\n", none, {}},
        {"profile: option-like payload refused", Kind::dnsSwitchProfile, none, none, "-rf", none, {}},
        {"profile: option-like name refused",
         Kind::dnsSwitchProfile,
         none,
         "--config=/etc/shadow",
         none,
         none,
         {}},
    });
}

// Covers the other applications by hand-picked rows, mainly where an input is missing, out of
// range or shaped like an option. Two kinds of fallback appear: some commands turn to another
// input, and others to a fixed word.
TEST(ZembSuiteCLIBridge, SiblingCommandLines) {
    using A = ZembSuiteApp;
    // A pid counts from 2 upwards: freezing pid 1 gives nothing even with a name at hand, while 2
    // is accepted. Killing a tree tries the pid, then the name, then the payload, so pid 0 with
    // payload "Xcode" gives "kill-tree Xcode". Missing inputs may have a default: "all" for TLS,
    // "/" for rescue snapshots, "--all" for a backup plan, "--clipboard" for saving. Without that
    // URL the title is dropped; with it, a title such as "-x" refuses the whole command instead of
    // being left out.
    check({
        {"fixed row ignores inputs",
         Kind::ramSmartOffload,
         812,
         "n",
         "p",
         A::vidoREV,
         {"offload", "--mode", "gentle", "--json"}},
        {"freeze pid 1", Kind::ramFreezePID, 1, "Safari", none, none, {}},
        {"freeze pid 812 with name",
         Kind::ramFreezePID,
         812,
         " Safari ",
         "ignored",
         A::vidoREV,
         {"freeze", "812", "--json", "--name", "Safari"}},
        {"freeze pid 2 without name",
         Kind::ramFreezePID,
         2,
         none,
         none,
         A::vidoREV,
         {"freeze", "2", "--json"}},
        {"kill tree pid",
         Kind::killProcessTree,
         4242,
         "n",
         "p",
         A::zembKill,
         {"kill-tree", "4242", "--json"}},
        {"kill tree pid 0 falls to payload",
         Kind::killProcessTree,
         0,
         none,
         "Xcode",
         A::zembKill,
         {"kill-tree", "Xcode", "--json"}},
        {"kill tree name before payload",
         Kind::killProcessTree,
         none,
         "Finder",
         "Xcode",
         A::zembKill,
         {"kill-tree", "Finder", "--json"}},
        {"kill tree nothing", Kind::killProcessTree, -5, none, none, none, {}},
        {"kill tree -rf never an option", Kind::killProcessTree, none, none, "-rf", none, {}},
        {"negative pid text never an option", Kind::killProcessTree, -9, "-9", none, none, {}},
        {"flow without inputs", Kind::flowRunWorkflow, none, none, none, A::zembFlow, {"run", "--json"}},
        {"flow name first",
         Kind::flowRunWorkflow,
         none,
         "Backup",
         "Other",
         A::zembFlow,
         {"run", "Backup", "--json"}},
        {"search",
         Kind::findQuickSearch,
         none,
         "name",
         "report.pdf",
         A::zembFind,
         {"search", "report.pdf", "--limit", "25", "--json"}},
        {"search nothing", Kind::findQuickSearch, none, none, none, none, {}},
        {"search for an option", Kind::findQuickSearch, none, none, "--delete", none, {}},
        {"save clipboard whatever the name",
         Kind::readSaveURL,
         none,
         "Title",
         none,
         A::zembRead,
         {"save", "--clipboard", "--json"}},
        {"save with title",
         Kind::readSaveURL,
         none,
         "Title",
         "https://example.com",
         A::zembRead,
         {"save", "https://example.com", "--json", "--title", "Title"}},
        {"save with an option-like title", Kind::readSaveURL, none, "-x", "https://example.com", none, {}},
        {"ask", Kind::mindAskPrompt, none, "n", "Why?", A::zembMind, {"ask", "Why?", "--json"}},
        {"ask nothing", Kind::mindAskPrompt, none, "n", none, none, {}},
        {"park without json",
         Kind::serveParkFolder,
         none,
         none,
         "/srv/site",
         A::zembServe,
         {"park", "/srv/site"}},
        {"tls all", Kind::serveToggleTLS, none, "n", none, A::zembServe, {"secure", "all"}},
        {"tls site", Kind::serveToggleTLS, none, none, "site.test", A::zembServe, {"secure", "site.test"}},
        {"git refresh bare", Kind::gitRefresh, none, none, none, A::zembGit, {"refresh", "--json"}},
        {"lockdown", Kind::wallToggleLockdown, none, none, "off", A::zembWall, {"lockdown", "off", "--json"}},
        {"block name first",
         Kind::wallBlockProcess,
         none,
         "curl",
         "wget",
         A::zembWall,
         {"block", "curl", "--json"}},
        {"vm start",
         Kind::vmStartMachine,
         none,
         "Debian",
         none,
         A::zembVM,
         {"start", "Debian", "--headless"}},
        {"vm stop", Kind::vmStopMachine, none, none, "Debian", A::zembVM, {"stop", "Debian"}},
        {"vm stop option-like", Kind::vmStopMachine, none, "--all", none, none, {}},
        {"snapshot both",
         Kind::vmCreateSnapshot,
         none,
         "Debian",
         "before-upgrade",
         A::zembVM,
         {"snapshot", "Debian", "before-upgrade"}},
        {"snapshot one", Kind::vmCreateSnapshot, none, none, "Debian", A::zembVM, {"snapshot", "Debian"}},
        {"snapshot none", Kind::vmCreateSnapshot, none, none, none, none, {}},
        {"upscale",
         Kind::photoQuickUpscale,
         none,
         "a.png",
         none,
         A::zembPhoto,
         {"upscale", "a.png", "--scale", "2", "--json"}},
        {"rescue root",
         Kind::rescueScanSnapshots,
         none,
         none,
         none,
         A::zembRescue,
         {"snapshots", "/", "--json"}},
        {"killswitch",
         Kind::vpnToggleKillSwitch,
         none,
         none,
         "enabled",
         A::zembVPN,
         {"killswitch", "on", "--json"}},
        {"import", Kind::vpnImportURI, none, none, "wg://x", A::zembVPN, {"import", "wg://x", "--json"}},
        {"backup plan bare", Kind::backupRunPlan, none, none, none, A::zembBackup, {"run", "--all"}},
        {"backup plan", Kind::backupRunPlan, none, "Nightly", none, A::zembBackup, {"run", "Nightly"}},
        {"focus shield",
         Kind::focusToggleShield,
         none,
         none,
         none,
         A::zembFocus,
         {"shield", "toggle", "--json"}},
        {"task done", Kind::taskCompleteTask, none, none, "42", A::zembTask, {"done", "42"}},
        {"headless without a command line", Kind::musicTogglePlayPause, none, none, "on", none, {}},
        {"vpn connect", Kind::vpnConnect, none, none, none, none, {}},
        {"open-window kind", Kind::ramOpenDiskLab, none, none, "x", none, {}},
        {"overlay kind", Kind::ramToggleHUD, none, none, none, none, {}},
    });
}

TEST(ZembSuiteCLIBridge, PathAndSQLForms) {
    // Four rows reach this same command line from different input forms. The file name holds a
    // space on purpose: path and SQL must each stay a single argument.
    const Args expected = {"query", "/tmp/my db.sqlite", "SELECT 1", "--json"};
    using A = ZembSuiteApp;
    // The payload may be a JSON object, a "path :: SQL" text, or bare SQL with the path given as
    // the name. In JSON the file is trimmed, a path that is a number is skipped in favour of
    // "file", and the SQL may stand under "query" or "sql". "{SELECT 1" does not parse, so it is
    // passed on whole as SQL for the named file. SQL that opens with "--" is valid as a comment
    // but could be read as an option, so it gives nothing.
    check({
        {"json file and query", Kind::dbRunQuery, none, none,
         R"({"file":"  /tmp/my db.sqlite \n","query":"SELECT 1"})", A::zembDB, expected},
        {"json path over file, number path skipped", Kind::dbRunQuery, none, none,
         R"({"path":7,"file":"/tmp/my db.sqlite","sql":"SELECT 1"})", A::zembDB, expected},
        {"separator", Kind::dbRunQuery, none, none, "/tmp/my db.sqlite :: SELECT 1", A::zembDB, expected},
        {"sql with the path as name", Kind::dbRunQuery, none, "/tmp/my db.sqlite", "SELECT 1", A::zembDB,
         expected},
        {"sql alone", Kind::dbRunQuery, none, none, "SELECT 1", none, {}},
        {"bad json falls to the name",
         Kind::dbRunQuery,
         none,
         "/tmp/my db.sqlite",
         "{SELECT 1",
         A::zembDB,
         {"query", "/tmp/my db.sqlite", "{SELECT 1", "--json"}},
        {"empty json path and no other form",
         Kind::dbRunQuery,
         none,
         none,
         R"({"path":"","sql":"x"})",
         none,
         {}},
        {"sheet shares the forms",
         Kind::sheetRunSQL,
         none,
         none,
         "/tmp/my db.sqlite::SELECT 1",
         A::zembSheet,
         {"sql", "/tmp/my db.sqlite", "SELECT 1", "--json"}},
        {"sql led by a comment could pass for an option",
         Kind::dbRunQuery,
         none,
         "/tmp/a.db",
         "--x\nSELECT 1",
         none,
         {}},
    });
}

TEST(ZembSuiteCLIBridge, DataChangedName) {
    // The name ends in the lowercase suite name, so vidoREV gives "vidorev". Sender and listener
    // must build the same text, as the two sides meet only through it.
    EXPECT_EQ(ZembSuiteCLIBridge::dataChangedNotificationName(ZembSuiteApp::zembDNS),
              "ruv.idazezodu.suite.datachanged.zembdns");
    EXPECT_EQ(ZembSuiteCLIBridge::dataChangedNotificationName(ZembSuiteApp::vidoREV),
              "ruv.idazezodu.suite.datachanged.vidorev");
}

// Every kind with a command line, compared whole, with every input present (pid 812, name
// "name", payload "payload"); every other kind gives none.
TEST(ZembSuiteCLIBridge, EveryCommandLineWithEveryInputPresent) {
    using A = ZembSuiteApp;
    // A kind with its expected command line. The inputs are not stored, because they are the same
    // for the whole table.
    struct Mapped {
        Kind::Value kind;
        A::Value tool;
        Args arguments;
    };
    // The words "name" and "payload" in the arguments show which input a kind picked. With all
    // three present, killing a tree uses pid 812 and ignores both texts, a query takes the name as
    // its file and the payload as its SQL, and a saved page takes the payload as its address and
    // the name as its title. "payload" is not an on or off word, so the switches come out as
    // toggle.
    const std::vector<Mapped> mapped = {
        {Kind::ramSmartOffload, A::vidoREV, {"offload", "--mode", "gentle", "--json"}},
        {Kind::ramBalancedOffload, A::vidoREV, {"offload", "--mode", "balanced", "--json"}},
        {Kind::ramThawAll, A::vidoREV, {"thaw", "--all", "--json"}},
        {Kind::ramFreezePID, A::vidoREV, {"freeze", "812", "--json", "--name", "name"}},
        {Kind::killAllFrozen, A::zembKill, {"kill-frozen", "--json"}},
        {Kind::killProcessTree, A::zembKill, {"kill-tree", "812", "--json"}},
        {Kind::voltToggleTopUp, A::zembVolt, {"topup", "toggle", "--json"}},
        {Kind::torNewIdentity, A::zembTor, {"newnym", "--json"}},
        {Kind::dnsToggleShield, A::zembDNS, {"shield", "toggle", "--json"}},
        {Kind::dnsSwitchProfile, A::zembDNS, {"profile", "payload", "--json"}},
        {Kind::flowRunWorkflow, A::zembFlow, {"run", "name", "--json"}},
        {Kind::findQuickSearch, A::zembFind, {"search", "payload", "--limit", "25", "--json"}},
        {Kind::readSaveURL, A::zembRead, {"save", "payload", "--json", "--title", "name"}},
        {Kind::mindAskPrompt, A::zembMind, {"ask", "payload", "--json"}},
        {Kind::mindIndexFolder, A::zembMind, {"index", "payload", "--json"}},
        {Kind::dbRunQuery, A::zembDB, {"query", "name", "payload", "--json"}},
        {Kind::serveParkFolder, A::zembServe, {"park", "payload"}},
        {Kind::serveToggleTLS, A::zembServe, {"secure", "payload"}},
        {Kind::containerRefresh, A::zembContainer, {"status", "--json"}},
        {Kind::containerStartAll, A::zembContainer, {"start-all", "--json"}},
        {Kind::containerStopAll, A::zembContainer, {"stop-all", "--json"}},
        {Kind::containerPruneDangling, A::zembContainer, {"prune", "--json"}},
        {Kind::gitRefresh, A::zembGit, {"refresh", "payload", "--json"}},
        {Kind::gitGenerateAICommit, A::zembGit, {"ai-commit", "payload", "--json"}},
        {Kind::diskRefreshDrives, A::zembDisk, {"list", "--json"}},
        {Kind::diskEjectAllExternal, A::zembDisk, {"eject-all", "--json"}},
        {Kind::sheetRunSQL, A::zembSheet, {"sql", "name", "payload", "--json"}},
        {Kind::wallToggleLockdown, A::zembWall, {"lockdown", "toggle", "--json"}},
        {Kind::wallSetMode, A::zembWall, {"mode", "payload", "--json"}},
        {Kind::wallSwitchProfile, A::zembWall, {"profile", "payload", "--json"}},
        {Kind::wallBlockProcess, A::zembWall, {"block", "name", "--json"}},
        {Kind::vmRefresh, A::zembVM, {"list", "--json"}},
        {Kind::vmStartMachine, A::zembVM, {"start", "name", "--headless"}},
        {Kind::vmStopMachine, A::zembVM, {"stop", "name"}},
        {Kind::vmCreateSnapshot, A::zembVM, {"snapshot", "name", "payload"}},
        {Kind::photoQuickUpscale, A::zembPhoto, {"upscale", "payload", "--scale", "2", "--json"}},
        {Kind::photoRemoveBackground, A::zembPhoto, {"remove-bg", "payload", "--json"}},
        {Kind::phoneScanDevices, A::zembPhone, {"scan", "--json"}},
        {Kind::phoneStartBackup, A::zembPhone, {"backup", "payload", "--json"}},
        {Kind::phoneExportMessages, A::zembPhone, {"export-messages", "payload", "--json"}},
        {Kind::rescueScanSnapshots, A::zembRescue, {"snapshots", "payload", "--json"}},
        {Kind::vpnSwitchTopology, A::zembVPN, {"mode", "payload", "--json"}},
        {Kind::vpnToggleKillSwitch, A::zembVPN, {"killswitch", "toggle", "--json"}},
        {Kind::vpnImportURI, A::zembVPN, {"import", "payload", "--json"}},
        {Kind::backupRunAll, A::zembBackup, {"run", "--all"}},
        {Kind::backupRunPlan, A::zembBackup, {"run", "payload"}},
        {Kind::focusToggleShield, A::zembFocus, {"shield", "toggle", "--json"}},
        {Kind::focusSyncProjectRules, A::zembFocus, {"sync-rules", "--json"}},
        {Kind::taskCompleteTask, A::zembTask, {"done", "payload"}},
        {Kind::taskRefreshFromFocus, A::zembTask, {"status", "--json"}},
    };
    // Walks the full list of kinds, not the table, so a new kind that gains a command line fails
    // here until a row is added for it.
    for (const ZembSuiteCommandKind kind : ZembSuiteCommandKind::allCases()) {
        // Takes the first row with this kind, so a second row for the same kind would not be
        // checked.
        const auto row = std::find_if(mapped.begin(), mapped.end(), [&](const Mapped& m) { return m.kind == kind; });
        // A kind without a row must give nothing even though no input is missing. Each kind goes
        // to check as a table of one row, named by its raw value, so an assertion that ends one
        // call does not stop the remaining kinds.
        if (row == mapped.end())
            check({{std::string(kind.rawValue()), kind, 812, "name", "payload", none, {}}});
        else
            check({{std::string(kind.rawValue()), kind, 812, "name", "payload", row->tool, row->arguments}});
    }
}

}  // namespace ZembSuiteCLIBridgeTests
