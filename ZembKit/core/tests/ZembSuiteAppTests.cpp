/*
 * Checks the registry of suite applications and the names derived from it, the lookup of desktop
 * entries and command-line tools, and launching. Most tests walk a table of cases and name the
 * current one in the failure trace. The lookup tests build files in a temporary home and point
 * environment variables at it, so that what is found comes from the case itself. Those variables
 * and the current folder belong to the whole process, so they are put back before the next case.
 * The launch tests run on a session bus of their own and tell activation of a running instance
 * from the start of an installed entry by a marker file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"
#include "ZembKit/core/Suite/ZembDesktopEntry.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestRunningApplication.hpp"
#include "ZembKit/core/tests/support/ZembTestSessionBus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One application with the two texts that cannot be derived from each other; the suite name,
// bundle identifier and usual tool names all follow from raw.
struct Row {
    ZembSuiteApp app;
    // Serves as both the raw value and the id, and is matched with its exact letter case.
    std::string raw;
    std::string symbol;
};

// The registry as the suite's other applications know it, in declaration order.
const std::vector<Row> registry = {
    {ZembSuiteApp::zembKill, "ZembKill", "xmark.octagon.fill"},
    {ZembSuiteApp::vidoREV, "VidoREV", "memorychip.fill"},
    {ZembSuiteApp::zembPulse, "ZembPulse", "waveform.path.ecg"},
    {ZembSuiteApp::zembNet, "ZembNet", "antenna.radiowaves.left.and.right"},
    {ZembSuiteApp::zembClean, "ZembClean", "sparkles"},
    {ZembSuiteApp::zembWake, "ZembWake", "cup.and.saucer.fill"},
    {ZembSuiteApp::zembFocus, "ZembFocus", "timer"},
    {ZembSuiteApp::zembTask, "ZembTask", "checklist.checked"},
    {ZembSuiteApp::zembMan, "ZembMan", "paperplane.fill"},
    {ZembSuiteApp::zembBeam, "ZembBeam", "arrow.left.arrow.right.circle.fill"},
    {ZembSuiteApp::zembTorrent, "ZembTorrent", "arrow.down.circle.fill"},
    {ZembSuiteApp::zembDownloader, "ZembDownloader", "arrow.down.to.line.circle.fill"},
    {ZembSuiteApp::zembCam, "ZembCam", "camera.aperture"},
    {ZembSuiteApp::zembVolt, "ZembVolt", "bolt.batteryblock.fill"},
    {ZembSuiteApp::zembNotch, "ZembNotch", "rectangle.topthird.inset.filled"},
    {ZembSuiteApp::zembTweak, "ZembTweak", "slider.horizontal.2.square.on.square"},
    {ZembSuiteApp::zembVoice, "ZembVoice", "waveform.and.mic"},
    {ZembSuiteApp::zembPlay, "ZembPlay", "play.rectangle.on.rectangle.fill"},
    {ZembSuiteApp::zembProxy, "ZembProxy", "network.badge.shield.half.filled"},
    {ZembSuiteApp::zembTerm, "ZembTerm", "terminal.fill"},
    {ZembSuiteApp::zembTor, "ZembTor", "shield.lefthalf.filled"},
    {ZembSuiteApp::zembDNS, "ZembDNS", "lock.shield.fill"},
    {ZembSuiteApp::zembFlow, "ZembFlow", "point.3.connected.trianglepath.dotted"},
    {ZembSuiteApp::zembFind, "ZembFind", "magnifyingglass.circle.fill"},
    {ZembSuiteApp::zembRead, "ZembRead", "book.pages.fill"},
    {ZembSuiteApp::zembWave, "ZembWave", "waveform.path"},
    {ZembSuiteApp::zembCanvas, "ZembCanvas", "scribble.variable"},
    {ZembSuiteApp::zembDesign, "ZembDesign", "ruler.fill"},
    {ZembSuiteApp::zembMusic, "ZembMusic", "music.note.list"},
    {ZembSuiteApp::zembLink, "ZembLink", "iphone.and.arrow.forward"},
    {ZembSuiteApp::zembMixer, "ZembMixer", "slider.horizontal.3"},
    {ZembSuiteApp::zembMind, "ZembMind", "brain.head.profile"},
    {ZembSuiteApp::zembMail, "ZembMail", "envelope.badge.shield.half.filled.fill"},
    {ZembSuiteApp::zembDB, "ZembDB", "cylinder.split.1x2.fill"},
    {ZembSuiteApp::zembServe, "ZembServe", "server.rack"},
    {ZembSuiteApp::zembPass, "ZembPass", "key.viewfinder"},
    {ZembSuiteApp::zembContainer, "ZembContainer", "shippingbox.fill"},
    {ZembSuiteApp::zembGit, "ZembGit", "arrow.triangle.branch"},
    {ZembSuiteApp::zembDisk, "ZembDisk", "externaldrive.fill.badge.checkmark"},
    {ZembSuiteApp::zembSheet, "ZembSheet", "tablecells.fill"},
    {ZembSuiteApp::zembWall, "ZembWall", "checkerboard.shield"},
    {ZembSuiteApp::zembVM, "ZembVM", "desktopcomputer.and.macbook"},
    {ZembSuiteApp::zembPhoto, "ZembPhoto", "camera.filters"},
    {ZembSuiteApp::zembPhone, "ZembPhone", "iphone.gen3.radiowaves.left.and.right"},
    {ZembSuiteApp::zembRescue, "ZembRescue", "externaldrive.badge.timemachine"},
    {ZembSuiteApp::zembSMART, "ZembSMART", "stethoscope"},
    {ZembSuiteApp::zembVPN, "ZembVPN", "checkmark.shield.fill"},
    {ZembSuiteApp::zembFinder, "ZembFinder", "folder.fill.badge.gearshape"},
    {ZembSuiteApp::zembBackup, "ZembBackup", "externaldrive.badge.checkmark"},
    {ZembSuiteApp::rivaVivu, "RivaVivu", "bubble.left.and.bubble.right.fill"},
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TEST(ZembSuiteApp, NamesEveryApplicationInDeclarationOrder) {
    // Stops the test on a size mismatch, since the loop uses registry positions to index allCases.
    ASSERT_EQ(ZembSuiteApp::allCases().size(), registry.size());
    std::set<std::string> bundleIdentifiers;
    for (std::size_t index = 0; index < registry.size(); ++index) {
        const Row& row = registry[index];
        SCOPED_TRACE(row.raw);
        // Reading by position ties the order of allCases to the order of the table, so a new
        // application must go to the same place in both.
        const ZembSuiteApp app = ZembSuiteApp::allCases()[index];
        EXPECT_EQ(app, row.app);
        EXPECT_EQ(app.rawValue(), row.raw);
        EXPECT_EQ(app.id(), row.raw);
        EXPECT_EQ(app.symbolName(), row.symbol);
        EXPECT_EQ(app.suiteName(), lowered(row.raw));
        EXPECT_EQ(app.bundleIdentifier(), "ruv.idazezodu." + lowered(row.raw));
        EXPECT_EQ(ZembSuiteApp::fromRaw(row.raw), row.app);
        bundleIdentifiers.insert(app.bundleIdentifier());
        // These two applications order or name their tools differently; DerivedNames lists them in
        // full.
        if (row.app != ZembSuiteApp::zembVM && row.app != ZembSuiteApp::zembDownloader) {
            EXPECT_EQ(app.cliBinaryNames(),
                      (std::vector<std::string>{lowered(row.raw) + "-cli", lowered(row.raw)}));
        }
    }
    // The set drops duplicates, so its size equals the registry's only when no two applications
    // share an identifier.
    EXPECT_EQ(bundleIdentifiers.size(), registry.size());
}

TEST(ZembSuiteApp, DerivedNames) {
    struct Case {
        ZembSuiteApp app;
        std::string suiteName;
        std::string bundleIdentifier;
        std::vector<std::string> tools;
    };
    // The usual tool order is the "-cli" name, then the plain one. zembVM turns that round, and
    // zembDownloader puts the short name zembdl before both. Order matters because the tool lookup
    // tries the names in this sequence.
    const std::vector<Case> cases = {
        {ZembSuiteApp::zembDNS, "zembdns", "ruv.idazezodu.zembdns", {"zembdns-cli", "zembdns"}},
        {ZembSuiteApp::zembVM, "zembvm", "ruv.idazezodu.zembvm", {"zembvm", "zembvm-cli"}},
        {ZembSuiteApp::zembDownloader,
         "zembdownloader",
         "ruv.idazezodu.zembdownloader",
         {"zembdl", "zembdownloader-cli", "zembdownloader"}},
        {ZembSuiteApp::vidoREV, "vidorev", "ruv.idazezodu.vidorev", {"vidorev-cli", "vidorev"}},
        {ZembSuiteApp::zembSMART, "zembsmart", "ruv.idazezodu.zembsmart", {"zembsmart-cli", "zembsmart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suiteName);
        EXPECT_EQ(c.app.suiteName(), c.suiteName);
        EXPECT_EQ(c.app.bundleIdentifier(), c.bundleIdentifier);
        EXPECT_EQ(c.app.cliBinaryNames(), c.tools);
    }
}

TEST(ZembSuiteApp, RawValuesMatchExactly) {
    struct Case {
        std::string text;
        std::optional<ZembSuiteApp> expected;
    };
    // Letter case counts and nothing is trimmed: "ZembDNS" matches, while "zembdns" and "ZembDNS "
    // with its trailing space do not.
    const std::vector<Case> cases = {
        {"ZembDNS", ZembSuiteApp::zembDNS},
        {"zembdns", std::nullopt},
        {"ZEMBDNS", std::nullopt},
        {"zembDNS", std::nullopt},
        {"ZembDNS ", std::nullopt},
        {"", std::nullopt},
        {"RivaVivu", ZembSuiteApp::rivaVivu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZembSuiteApp::fromRaw(c.text), c.expected);
        // The JSON form is the bare raw string, checked in both directions; text that fromRaw
        // turns down must throw when read from JSON.
        const nlohmann::json json = c.text;
        if (c.expected) {
            EXPECT_EQ(json.get<ZembSuiteApp>(), *c.expected);
            EXPECT_EQ(nlohmann::json(*c.expected), json);
        } else {
            EXPECT_THROW(json.get<ZembSuiteApp>(), nlohmann::json::exception);
        }
    }
    // A number is not taken as a position in the registry, and null is not taken as an absent
    // value: both throw.
    EXPECT_THROW(nlohmann::json(21).get<ZembSuiteApp>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(nullptr).get<ZembSuiteApp>(), nlohmann::json::exception);
}

namespace {

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // Passing no value removes the variable for the object's lifetime, which differs from setting
    // it to an empty string.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old text is copied before the change, because setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A variable that was absent before is removed again, not left behind as an empty one.
    ~ScopedVariable() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Replaces "$T" with the test folder.
std::string expand(std::string text, const fs::path& root) {
    // Each search starts from the beginning of the text, so the loop ends only if root itself does
    // not contain "$T".
    for (std::size_t at; (at = text.find("$T")) != std::string::npos;)
        text.replace(at, 2, root.string());
    return text;
}

// Creates the parent folders and sets the mode last. chmod ignores the umask, so a case gets
// exactly the permission bits it lists.
void makeFile(const fs::path& path, std::string_view contents, mode_t mode) {
    fs::create_directories(path.parent_path());
    writeFile(path, contents);
    ::chmod(path.c_str(), mode);
}

}  // namespace

TEST(ZembDesktopEntry, SplitsExecWithoutAShell) {
    struct Case {
        std::string exec;
        std::optional<std::vector<std::string>> expected;
    };
    // Field codes vanish, "%%" becomes "%", and quotes keep spaces or an empty argument. For
    // example "--file=%f" gives "--file=", a lone "%U" gives no argument, and "\"\"" gives an
    // empty one. Shell signs such as ";" and "$HOME" stay plain text, since no shell reads the
    // line. An unclosed quote gives nothing, and so does a line that leaves no program name.
    const std::vector<Case> cases = {
        {"/opt/zemb/zembdns", std::vector<std::string>{"/opt/zemb/zembdns"}},
        {"zembdns %U", std::vector<std::string>{"zembdns"}},
        {"zembdns --open %f %F %u %i %c %k", std::vector<std::string>{"zembdns", "--open"}},
        {"zembdns --file=%f --rate=100%%", std::vector<std::string>{"zembdns", "--file=", "--rate=100%"}},
        {"\"/opt/Zemb Apps/zembdns\" \"a b\" \"\"",
         std::vector<std::string>{"/opt/Zemb Apps/zembdns", "a b", ""}},
        {"zembdns \"say \\\"hi\\\" \\$HOME \\`id\\` \\\\\"",
         std::vector<std::string>{"zembdns", "say \"hi\" $HOME `id` \\"}},
        {"zembdns ; rm -rf $HOME", std::vector<std::string>{"zembdns", ";", "rm", "-rf", "$HOME"}},
        {"zembdns   two\tspaces ", std::vector<std::string>{"zembdns", "two", "spaces"}},
        {"zembdns \"open", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(ZembDesktopEntry::splitExec(c.exec), c.expected);
    }
}

TEST(ZembDesktopEntry, ReadsExecOfTheMainGroupOnly) {
    ZembTemporaryHome home;
    const fs::path entry = home.path() / "a.desktop";
    // The wrong Exec lines sit in a comment, in another group and under a language key, each
    // naming /bin/false. The right one has spaces around "=" and an escaped "\s" that must become
    // a space; "%U" stays, because dropping field codes is the job of splitExec.
    writeFile(entry,
              "# Exec=/bin/false\n[Desktop Action New]\nExec=/bin/false\n[Desktop Entry]\nName=ZembDNS\n"
              "Exec[tr]=/bin/false\nExec = /opt/zemb/zembdns\\s--tray %U\n");
    EXPECT_EQ(ZembDesktopEntry::execValue(entry), "/opt/zemb/zembdns --tray %U");
    // A main group without Exec and a file that is absent give the same answer, no value.
    writeFile(entry, "[Desktop Entry]\nName=ZembDNS\n");
    EXPECT_EQ(ZembDesktopEntry::execValue(entry), std::nullopt);
    EXPECT_EQ(ZembDesktopEntry::execValue(home.path() / "missing.desktop"), std::nullopt);
}

TEST(ZembSuiteApp, FindsTheInstalledDesktopEntryHomeFirst) {
    struct Case {
        std::string name;
        std::vector<std::string> entries;  // relative to the test folder
        std::string dataDirs;
        std::optional<std::string> expected;
    };
    const std::string file = "applications/ruv.idazezodu.zembdns.desktop";
    // The expected path tells which folder won, because the same entry name is used in several
    // places. A near miss, such as another application's entry or one spelled ZembDNS in mixed
    // case, must count as not installed.
    const std::vector<Case> cases = {
        {"home beats the system", {"home/" + file, "sys1/" + file}, "$T/sys1", "$T/home/" + file},
        {"system folders in order",
         {"sys2/" + file, "sys3/" + file},
         "$T/sys1:$T/sys2:$T/sys3",
         "$T/sys2/" + file},
        {"relative and empty data folders skipped",
         {"sys1/" + file},
         "sys1::./sys1:$T/sys1",
         "$T/sys1/" + file},
        {"another application's entry",
         {"home/applications/ruv.idazezodu.zembvm.desktop"},
         "$T/sys1",
         std::nullopt},
        {"entry named in other letter case",
         {"home/applications/ruv.idazezodu.ZembDNS.desktop"},
         "",
         std::nullopt},
        {"nowhere", {}, "$T/sys1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZembTemporaryHome home;
        const fs::path root = home.path();
        // The user's data folder becomes home under the test folder, so entries listed under
        // "home/" are the ones that must beat the system folders.
        ScopedVariable dataHome("XDG_DATA_HOME", (root / "home").string());
        // An empty list in the table removes the variable, so that case runs without it instead of
        // with an empty text.
        ScopedVariable dataDirs("XDG_DATA_DIRS",
                                c.dataDirs.empty() ? std::nullopt : std::optional(expand(c.dataDirs, root)));
        // Relative folders are looked up from here, so a relative hit would show.
        const fs::path before = fs::current_path();
        fs::current_path(root);
        for (const auto& entry : c.entries)
            makeFile(root / entry, "[Desktop Entry]\nExec=/bin/true\n", 0644);
        // Compares the full path, so a hit through the relative "sys1" would differ from the
        // expected absolute one.
        const auto expected = c.expected ? std::optional(fs::path(expand(*c.expected, root))) : std::nullopt;
        EXPECT_EQ(ZembSuiteApp(ZembSuiteApp::zembDNS).installedURL(), expected);
        EXPECT_EQ(ZembSuiteApp(ZembSuiteApp::zembDNS).isInstalled(), expected.has_value());
        // Goes back before home is destroyed at the end of the loop body, so the process does not
        // stay inside that folder.
        fs::current_path(before);
    }
}

TEST(ZembSuiteApp, LooksForItsToolInOrder) {
    struct Case {
        std::string name;
        // The modes are octal. 0644 and 0600 make a file that exists but cannot be run, which the
        // lookup has to pass over.
        std::vector<std::pair<std::string, mode_t>> files;  // relative; mode 0 makes a folder
        std::vector<std::string> extra;
        std::optional<std::string> expected;
    };
    // zembTask's tool names are P = zembtask-cli, then Q = zembtask (no program of this
    // project, which the locator could find beside the test).
    const std::vector<Case> cases = {
        {"A/P first",
         {{"A/zembtask-cli", 0755}, {"A/zembtask", 0755}, {"B/zembtask-cli", 0755}},
         {"$T/A", "$T/B"},
         "$T/A/zembtask-cli"},
        {"A/Q before B/P",
         {{"A/zembtask", 0755}, {"B/zembtask-cli", 0755}},
         {"$T/A", "$T/B"},
         "$T/A/zembtask"},
        {"non-executable and folder skipped",
         {{"A/zembtask-cli", 0644}, {"A/zembtask", 0}, {"B/zembtask-cli", 0644}, {"B/zembtask", 0755}},
         {"$T/A", "$T/B"},
         "$T/B/zembtask"},
        {"extra folders before the installed program's folder",
         {{"app/bin/zembtask-cli", 0755}, {"A/zembtask", 0755}},
         {"$T/A"},
         "$T/A/zembtask"},
        {"the installed program's folder before ~/.local/bin",
         {{"app/bin/zembtask", 0755}, {".local/bin/zembtask-cli", 0755}},
         {},
         "$T/app/bin/zembtask"},
        {"~/.local/bin", {{".local/bin/zembtask", 0755}}, {}, "$T/.local/bin/zembtask"},
        {"found only by the locator on the search path", {{"path/zembtask", 0755}}, {}, "$T/path/zembtask"},
        {"nowhere", {{"A/zembtask", 0644}, {"path/zembtask-cli", 0600}}, {"$T/A"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZembTemporaryHome home;
        const fs::path root = home.path();
        // Points at a folder that is not created, so entries installed on the machine cannot enter
        // the result.
        ScopedVariable dataDirs("XDG_DATA_DIRS", (root / "none").string());
        // Limits the search path to one folder of the case, so a tool found there can come only
        // from the table.
        ScopedVariable path("PATH", (root / "path").string());
        // The installed application's program lives in app/bin.
        makeFile(root / ".local/share/applications/ruv.idazezodu.zembtask.desktop",
                 "[Desktop Entry]\nExec=" + (root / "app/bin/zembtask-gui").string() + " %U\n", 0644);
        // The desktop entry leads to this program, and its folder is one of the places searched.
        // The program's own name is not a tool name, so it cannot be mistaken for a hit.
        makeFile(root / "app/bin/zembtask-gui", "#!/bin/sh\n", 0755);
        for (const auto& [file, mode] : c.files) {
            // A folder usually carries execute bits too, so this case shows that being executable
            // is not enough.
            if (mode == 0)
                fs::create_directories(root / file);
            else
                makeFile(root / file, "#!/bin/sh\n", mode);
        }
        std::vector<std::string> extra;
        for (const auto& folder : c.extra)
            extra.push_back(expand(folder, root));
        const ZembSuiteApp app = ZembSuiteApp::zembTask;
        const auto expected = c.expected ? std::optional(fs::path(expand(*c.expected, root))) : std::nullopt;
        // Folders outrank names: with zembtask in A and zembtask-cli in B, the answer is
        // A/zembtask, although zembtask-cli is the first name tried.
        EXPECT_EQ(app.cliExecutableURL(extra), expected);
        // isCLIAvailable takes no extra folders, so its answer can be compared only when the case
        // lists none.
        if (c.extra.empty()) {
            EXPECT_EQ(app.isCLIAvailable(), expected.has_value());
        }
    }
}

// Running and activation on a bus of the test's own, so that parallel cases never see
// each other's application names.
class ZembSuiteAppOnTheBus : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running when the bus could not be brought up, and
    // reports the reason.
    void SetUp() override {
        if (!bus_.problem().empty())
            GTEST_SKIP() << bus_.problem();
    }
    // GoogleTest builds a new fixture for each test, so names owned in one test are gone in the
    // next.
    ZembTestSessionBus bus_;
};

TEST_F(ZembSuiteAppOnTheBus, RunningMeansOwningTheBundleIdentifierOnTheBus) {
    const ZembSuiteApp dns = ZembSuiteApp::zembDNS;
    EXPECT_FALSE(dns.isRunning());
    {
        // The name is held for this block alone. The check after it shows that isRunning asks the
        // bus again and does not remember an earlier answer.
        ZembTestRunningApplication running("ruv.idazezodu.zembdns");
        EXPECT_TRUE(dns.isRunning());
        EXPECT_FALSE(ZembSuiteApp(ZembSuiteApp::zembVM).isRunning());
    }
    EXPECT_FALSE(dns.isRunning());
}

TEST_F(ZembSuiteAppOnTheBus, LaunchActivatesARunningApplication) {
    ZembTemporaryHome home;
    // Installed too: the running instance must win, and its entry must not be started.
    const fs::path marker = home.path() / "started";
    // The script's one effect is to create the marker, so the marker's absence shows that the
    // entry was not started.
    makeFile(home.path() / "launch.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n", 0755);
    makeFile(home.path() / ".local/share/applications/ruv.idazezodu.zembdns.desktop",
             "[Desktop Entry]\nExec=" + (home.path() / "launch.sh").string() + "\n", 0644);

    ZembTestRunningApplication running("ruv.idazezodu.zembdns");
    EXPECT_TRUE(ZembSuiteApp(ZembSuiteApp::zembDNS).launch());
    // Waits because the call arrives in its own time. Both assertions must hold before calls()[0]
    // is read, and the second rules out a repeated activation.
    ASSERT_TRUE(running.waitForCalls(1, 60s));
    ASSERT_EQ(running.calls().size(), 1u);
    EXPECT_EQ(running.calls()[0].interface, "org.freedesktop.Application");
    EXPECT_EQ(running.calls()[0].member, "Activate");
    // The signature means a dictionary from strings to variants, the platform data that Activate
    // takes in the desktop application interface.
    EXPECT_EQ(running.calls()[0].signature, "a{sv}");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ZembSuiteAppOnTheBus, LaunchStartsTheInstalledEntryDetached) {
    ZembTemporaryHome home;
    const fs::path root = home.path();
    // The script records its arguments and its session, then appears whole under its name.
    makeFile(root / "bin dir/launch.sh",
             "#!/bin/sh\n"
             "{ printf '%s|' \"$@\"; echo; cut -d' ' -f6 /proc/$$/stat; } > '" +
                 (root / "marker.tmp").string() + "'\nmv '" + (root / "marker.tmp").string() + "' '" +
                 (root / "marker").string() + "'\n",
             0755);
    // The program path holds a space and so needs its quotes. "%U" disappears because no file is
    // passed, and "two words" stays one argument. "\s" turns into a space before the split, so
    // ";touch" and the path after it arrive as two plain arguments.
    makeFile(root / ".local/share/applications/ruv.idazezodu.zembdns.desktop",
             "[Desktop Entry]\nType=Application\nExec=\"" + (root / "bin dir/launch.sh").string() +
                 "\" --tray %U \"two words\" ;touch\\s" + (root / "injected").string() + "\n",
             0644);
    const ZembSuiteApp dns = ZembSuiteApp::zembDNS;
    // A running instance would be activated instead, and the script would not start.
    ASSERT_FALSE(dns.isRunning());
    EXPECT_TRUE(dns.launch());
    // The launch does not wait for the program, so the test waits for the file. The script moves
    // it into place when finished, so it cannot be read half written.
    ASSERT_TRUE(waitForFile(root / "marker", 30s));
    const std::string marker = contentsOf(root / "marker");
    const std::size_t newline = marker.find('\n');
    // The script puts a bar after each argument, which makes the borders between arguments
    // visible.
    EXPECT_EQ(marker.substr(0, newline), "--tray|two words|;touch|" + (root / "injected").string() + "|");
    // The second line is field 6 of the script's /proc stat entry, its session id. A value other
    // than the test's own session shows that the program was detached.
    EXPECT_NE(std::stol(marker.substr(newline + 1)), static_cast<long>(::getsid(0)));
    // This file would exist if a shell had read the Exec line and run the part after ";".
    EXPECT_FALSE(fs::exists(root / "injected"));
}

TEST_F(ZembSuiteAppOnTheBus, LaunchFailsWhenNeitherRunningNorInstalled) {
    ZembTemporaryHome home;
    // Keeps an entry installed on the machine from making the launch succeed.
    ScopedVariable dataDirs("XDG_DATA_DIRS", (home.path() / "none").string());
    EXPECT_FALSE(ZembSuiteApp(ZembSuiteApp::zembDNS).launch());
    EXPECT_FALSE(ZembSuiteApp(ZembSuiteApp::zembDNS).isInstalled());
}

TEST(ZembApplicationBusName, ObjectPathFromBusName) {
    EXPECT_EQ(ZembApplicationBusName::objectPath("ruv.idazezodu.zembdns"), "/ruv/idazezodu/zembdns");
    // Dots become slashes and the hyphen becomes an underscore, because a D-Bus object path allows
    // only letters, digits and underscores between its slashes.
    EXPECT_EQ(ZembApplicationBusName::objectPath("org.example.my-app"), "/org/example/my_app");
}
