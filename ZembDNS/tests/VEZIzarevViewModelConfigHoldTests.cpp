// Changes that another program's hold on config.json.lock keeps from the file: what the
// notices say while it holds and after it lets go, and what becomes of the changes when the
// program ends before it lets go.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/ReadOnlyFolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

struct VEZIzarevViewModelConfigHold : testing::Test {
    ViewModelTestHarness harness;
    ZembDNSConfig initial;
    std::unique_ptr<VEZIzarevViewModel> viewModel;

    void SetUp() override {
        initial = harness.configOnFreePort();
        harness.writeConfig(initial);
        start();
    }
    void TearDown() override {
        if (viewModel)
            viewModel->prepareForTermination();
    }

    // The program starting (again) over the same data folder.
    void start() {
        VEZIzarevViewModel::Environment environment = harness.environment();
        environment.configLockWait = std::chrono::milliseconds(300);
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
        viewModel->setLanguage(ZembLanguage::en);
    }
    void end(VEZIzarevViewModel::UnsavedAtQuit unsaved = VEZIzarevViewModel::UnsavedAtQuit::setAside) {
        viewModel->prepareForTermination(unsaved);
        viewModel.reset();
    }

    const VEZIzarevNotices::Standing* standing(std::string_view id) const {
        for (const auto& notice : viewModel->notices().standing())
            if (notice.id == id)
                return &notice;
        return nullptr;
    }
    std::vector<std::string> standingIDs() const {
        std::vector<std::string> ids;
        for (const auto& notice : viewModel->notices().standing())
            ids.push_back(notice.id);
        return ids;
    }
    std::filesystem::path setAsideFile() const { return harness.dataFolder() / "config.json.unsaved"; }
    std::optional<DNSConfigSetAside> setAside() const {
        std::ifstream file(setAsideFile());
        if (!file)
            return std::nullopt;
        return DNSConfigSetAside::decoded(std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // What zembdns-cli does while the program is not running.
    void writeAsAnotherProgram(const std::function<void(ZembDNSConfig&)>& change) {
        ZembDNSConfig onDisk = harness.readConfig();
        change(onDisk);
        harness.writeConfig(onDisk);
    }
    // The user's changes, made while the lock is held.
    void makeChanges() {
        viewModel->setShield(false);
        viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
    }
    static bool hasChanges(const ZembDNSConfig& config) {
        return !config.shieldEnabled && config.localRewrites.size() == 1 &&
               config.localRewrites.front().domainPattern == "printer.lan";
    }
};

}  // namespace

// The holder lets go and the write then fails: nothing waits for the lock any more, so the
// notice that promised the save gives way to the failure's, and a save that lands later
// ends that one too. The toast of the wait has the warning look, not success's.
TEST_F(VEZIzarevViewModelConfigHold, TheHoldsNoticeGivesWayToTheFailureOfTheWriteAfterIt) {
    std::vector<std::pair<std::string, bool>> toasts;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage())
            toasts.emplace_back(*viewModel->notices().toastMessage(), viewModel->notices().toastIsError());
    });
    std::optional<ReadOnlyFolder> readOnly;
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        viewModel->updateConfigSavingLater([](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; });
        ASSERT_TRUE(runEventsUntil([&] { return standing("configLockHeld") != nullptr; }));
        const std::string held = standing("configLockHeld")->text(ZembLanguage::en);
        const auto toast =
            std::find_if(toasts.begin(), toasts.end(), [&](const auto& t) { return t.first == held; });
        ASSERT_NE(toast, toasts.end()) << "the hold is told as a toast too";
        EXPECT_TRUE(toast->second) << "a wait is no success: the warning look";

        readOnly.emplace(harness.dataFolder());
        ASSERT_TRUE(readOnly->ok());
    }  // lets go
    ASSERT_TRUE(runEventsUntil(
        [&] { return !viewModel->isSavingConfigInBackground() && standing("configSaveFailed"); }));
    EXPECT_EQ(standingIDs(), std::vector<std::string>{"configSaveFailed"})
        << "no notice of a hold that ended";
    EXPECT_EQ(standing("configSaveFailed")->text(ZembLanguage::en),
              "Could not save the configuration (Operation not permitted), nor keep your change aside. ZembDNS tries "
              "again with your next change and when it quits; if that fails too, the change is lost (Quit asks you "
              "first).");
    EXPECT_FALSE(standing("configSaveFailed")->closable) << "it goes when a save lands";
    EXPECT_NE(harness.readConfig().upstream.nextDNSProfileID, "abc123");

    readOnly.reset();
    viewModel->setShield(false);
    EXPECT_TRUE(standingIDs().empty()) << "written: the failure no longer holds";
    EXPECT_EQ(harness.readConfig().upstream.nextDNSProfileID, "abc123");
    EXPECT_FALSE(harness.readConfig().shieldEnabled);
}

// The program ends while another program still holds the lock, and nobody is asked (a
// signal, the end of the session): the changes are kept beside config.json, offered at the
// next start, and applied there onto what the file holds by then, or discarded; either way
// the file goes. Quit without the change, as the user chose, keeps nothing.
TEST_F(VEZIzarevViewModelConfigHold, ChangesAHoldKeepsAtTheEndAreSetAsideAndOfferedAtTheNextStart) {
    enum class Answer { apply, discard, quitWithout };
    struct Case {
        const char* what;
        Answer answer;
    };
    const Case cases[] = {{"applied", Answer::apply},
                          {"discarded", Answer::discard},
                          {"quit without them", Answer::quitWithout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness.writeConfig(initial);
        if (!viewModel)
            start();
        {
            ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
            ASSERT_TRUE(holder.held());
            makeChanges();
            ASSERT_TRUE(runEventsUntil([&] { return standing("configLockHeld") != nullptr; }));
            end(c.answer == Answer::quitWithout ? VEZIzarevViewModel::UnsavedAtQuit::dropped
                                                : VEZIzarevViewModel::UnsavedAtQuit::setAside);
        }
        EXPECT_EQ(harness.readConfig(), initial) << "the hold kept them from config.json";
        if (c.answer == Answer::quitWithout) {
            EXPECT_FALSE(std::filesystem::exists(setAsideFile())) << "the user chose to go without them";
            continue;
        }
        const std::optional<DNSConfigSetAside> kept = setAside();
        ASSERT_TRUE(kept) << "kept in " << setAsideFile();
        EXPECT_TRUE(hasChanges(kept->changed));
        EXPECT_EQ(kept->base, initial);
        EXPECT_EQ(std::filesystem::status(setAsideFile()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << "private keys stay private";
        bool logged = false;
        for (const ZembLogEntry& entry : harness.logEntries())
            logged = logged || entry.message.find(setAsideFile().string()) != std::string::npos;
        EXPECT_TRUE(logged) << "the log says where";

        // zembdns-cli changes the file before the next start.
        writeAsAnotherProgram([](ZembDNSConfig& config) { config.customBlocklist.push_back("cli.example"); });
        const ZembDNSConfig byTheOtherProgram = harness.readConfig();
        start();
        ASSERT_NE(standing("configSetAside"), nullptr) << "offered at the next start";
        EXPECT_EQ(standing("configSetAside")->text(ZembLanguage::en),
                  "Changes made before ZembDNS last ended could not be saved then and are kept in "
                  "config.json.unsaved: apply them to the current settings, or discard them.\n"
                  "Rewrite printer.lan → 10.0.0.9\nShield off");
        EXPECT_FALSE(standing("configSetAside")->closable) << "the user applies or discards";
        const auto& actions = standing("configSetAside")->actions;
        ASSERT_EQ(actions.size(), 2u);
        EXPECT_EQ(actions[0].title(ZembLanguage::en), "Apply");
        EXPECT_EQ(actions[1].title(ZembLanguage::en), "Discard");
        EXPECT_EQ(harness.readConfig(), byTheOtherProgram) << "nothing applied before the user chooses";
        actions[c.answer == Answer::apply ? 0 : 1].run();
        EXPECT_EQ(standing("configSetAside"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(setAsideFile())) << "gone once " << c.what;
        const ZembDNSConfig onDisk = harness.readConfig();
        if (c.answer == Answer::apply) {
            EXPECT_TRUE(hasChanges(onDisk));
            EXPECT_EQ(onDisk.customBlocklist, byTheOtherProgram.customBlocklist) << "the newer change stays";
        } else {
            EXPECT_EQ(onDisk, byTheOtherProgram);
        }
        end();
    }
}

// A second end under a hold while the first one's changes wait unanswered: both are kept,
// the newer where both changed a value.
TEST_F(VEZIzarevViewModelConfigHold, ASecondSetAsideKeepsTheChangesTheFirstKept) {
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        makeChanges();
        viewModel->updateConfig([](ZembDNSConfig& c) { c.cacheMaxEntries = 111; });
        end();
    }
    start();
    ASSERT_NE(standing("configSetAside"), nullptr);
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        viewModel->updateConfig([](ZembDNSConfig& c) {
            c.cacheMaxEntries = 222;
            c.customAllowlist.push_back("second.example");
        });
        end();
    }
    EXPECT_EQ(harness.readConfig(), initial);
    const std::optional<DNSConfigSetAside> kept = setAside();
    ASSERT_TRUE(kept);
    const std::optional<ZembDNSConfig> applied = kept->appliedTo(initial);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(hasChanges(*applied)) << "the first end's changes";
    EXPECT_EQ(applied->customAllowlist, std::vector<std::string>{"second.example"}) << "the second's";
    EXPECT_EQ(applied->cacheMaxEntries, 222) << "the newer value";
    EXPECT_EQ(kept->appliedTo(*applied), applied) << "made twice, the same";
    start();
}

// Kept changes made onto what another program wrote meanwhile: only what the user changed,
// nothing over another program's own change to the same rule, and nothing the user never
// touched (the WireGuard selection another program cleared); the notice says which is which.
TEST_F(VEZIzarevViewModelConfigHold, ApplyMakesOnlyTheKeptChangesAndNamesWhatAnotherProgramChanged) {
    end();
    const std::string home = "0B000000-0000-4000-8000-000000000001";
    ZembDNSConfig before = initial;
    before.localRewrites = {DNSRewriteRule::make("printer.lan", "10.0.0.5"),
                            DNSRewriteRule::make("nas.lan", "10.0.0.9")};
    before.wireGuardConfigs = {WireGuardConfig::make(home, "Home", {}, {})};
    before.selectedWireGuardConfigID = home;
    harness.writeConfig(before);
    start();
    {
        ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
        ASSERT_TRUE(holder.held());
        viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.6", "");
        viewModel->rules().addLocalRewrite("tv.lan", "10.0.0.3", "");
        ASSERT_TRUE(runEventsUntil([&] { return standing("configLockHeld") != nullptr; }));
        end();
    }
    // zembdns-cli replaces the printer's rule and the selection is cleared.
    writeAsAnotherProgram([](ZembDNSConfig& config) {
        std::erase_if(config.localRewrites,
                      [](const DNSRewriteRule& r) { return r.domainPattern == "printer.lan"; });
        config.localRewrites.insert(config.localRewrites.begin(),
                                    DNSRewriteRule::make("printer.lan", "10.0.0.7"));
        config.selectedWireGuardConfigID.reset();
    });
    const ZembDNSConfig byTheOtherProgram = harness.readConfig();
    const std::string notApplied =
        "Not applied: Rewrite printer.lan → 10.0.0.6; another program set 10.0.0.7 instead";

    start();
    ASSERT_NE(standing("configSetAside"), nullptr);
    EXPECT_EQ(standing("configSetAside")->text(ZembLanguage::en),
              "Changes made before ZembDNS last ended could not be saved then and are kept in "
              "config.json.unsaved: apply them to the current settings, or discard them.\n" +
                  notApplied + "\nRewrite tv.lan → 10.0.0.3");
    const std::string arabic = standing("configSetAside")->text(ZembLanguage::ar);
    EXPECT_NE(arabic.find(zembIsolate("tv.lan")), std::string::npos) << arabic;
    EXPECT_NE(arabic.find(zembIsolate("10.0.0.7")), std::string::npos) << arabic;
    standing("configSetAside")->actions.at(0).run();

    const ZembDNSConfig onDisk = harness.readConfig();
    ASSERT_EQ(onDisk.localRewrites.size(), 3u) << "one rule a name";
    EXPECT_EQ(onDisk.localRewrites[0].domainPattern, "tv.lan");
    EXPECT_EQ(std::vector(onDisk.localRewrites.begin() + 1, onDisk.localRewrites.end()),
              byTheOtherProgram.localRewrites)
        << "the other program's rule for printer.lan stands";
    EXPECT_EQ(onDisk.selectedWireGuardConfigID, std::nullopt) << "never touched, so not written back";
    EXPECT_EQ(standing("configSetAside"), nullptr);
    ASSERT_NE(standing("configSetAsideOvertaken"), nullptr) << "what was not applied stays in view";
    EXPECT_EQ(standing("configSetAsideOvertaken")->text(ZembLanguage::en), notApplied);
    EXPECT_TRUE(standing("configSetAsideOvertaken")->closable);
}

// The offered list is of the changes against the settings as they are now, a few of them and
// then how many more; a change another program makes meanwhile leaves it.
TEST_F(VEZIzarevViewModelConfigHold, TheKeptChangesListFollowsTheSettingsAndEndsWithHowManyMore) {
    end();
    ZembDNSConfig changed = initial;
    changed.shieldEnabled = false;
    for (const char* line : {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"})
        changed.customBlocklist.push_back(line);
    ASSERT_TRUE(DNSConfigStore(harness.dataFolder())
                    .saveSetAside({.base = initial, .changed = changed, .setAsideAt = {}}));
    start();
    const auto lines = [&](ZembLanguage language) {
        std::vector<std::string> lines;
        std::stringstream text(standing("configSetAside")->text(language));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    };
    ASSERT_NE(standing("configSetAside"), nullptr);
    std::vector<std::string> shown = lines(ZembLanguage::en);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[1], "Blocklist entry a.example added");
    EXPECT_EQ(shown[5], "Blocklist entry e.example added");
    EXPECT_EQ(shown[6], "and 2 more changes");
    EXPECT_EQ(lines(ZembLanguage::ru).back(), "и ещё " + zembIsolate("2") + " изменения");

    writeAsAnotherProgram([](ZembDNSConfig& config) { config.shieldEnabled = false; });
    viewModel->reloadFromDisk();
    shown = lines(ZembLanguage::en);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[6], "and 1 more change") << "the shield is off already";
    EXPECT_EQ(lines(ZembLanguage::ru).back(), "и ещё " + zembIsolate("1") + " изменение");
}

// The program's own refresh of a list writes only its download record (here its error: the
// list's server refuses): no change of the user's. While another program holds the lock and
// the program ends, there is nothing to keep aside or to name, and nothing is offered at the
// next start; a change of the user's beside it is kept, named alone. A kept file that holds
// only such a record (as an earlier release wrote it) is offered neither.
TEST_F(VEZIzarevViewModelConfigHold, TheProgramsOwnListRefreshIsNoChangeToKeepOrOffer) {
    end();
    RemoteBlocklistSubscription list{.id = "0C000000-0000-4000-8000-000000000001",
                                     .name = "Refused",
                                     .urlString = "https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/list.txt",
                                     .isEnabled = false,
                                     .ruleCount = 0,
                                     .lastUpdated = std::nullopt,
                                     .lastError = std::nullopt};
    initial.remoteSubscriptions = {list};
    const auto logged = [&](std::string_view text) {
        const std::vector<ZembLogEntry> entries = harness.logEntries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const ZembLogEntry& entry) { return entry.message.find(text) != std::string::npos; });
    };
    struct Case {
        const char* what;
        bool userChange;
    };
    for (const Case& c : {Case{"the refresh alone", false}, Case{"the shield switched off beside it", true}}) {
        SCOPED_TRACE(c.what);
        harness.writeConfig(initial);
        start();
        {
            ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
            ASSERT_TRUE(holder.held());
            viewModel->rules().refreshRemoteSubscription(list);
            ASSERT_TRUE(runEventsUntil([&] { return viewModel->config().remoteSubscriptions.at(0).lastError.has_value(); }));
            ASSERT_TRUE(viewModel->isSavingConfigInBackground());
            if (c.userChange)
                viewModel->setShield(false);
            end();
        }
        EXPECT_EQ(std::filesystem::exists(setAsideFile()), c.userChange);
        EXPECT_FALSE(logged("no change named"));
        EXPECT_EQ(logged("The last changes were not saved at quit"), c.userChange);
        start();
        ASSERT_EQ(standing("configSetAside") != nullptr, c.userChange) << "offered at the next start";
        if (c.userChange)
            EXPECT_EQ(standing("configSetAside")->text(ZembLanguage::en),
                      "Changes made before ZembDNS last ended could not be saved then and are kept in "
                      "config.json.unsaved: apply them to the current settings, or discard them.\nShield off");
        end();
        std::filesystem::remove(setAsideFile());
    }

    ZembDNSConfig refreshed = initial;
    refreshed.remoteSubscriptions.at(0).ruleCount = 1234;
    refreshed.remoteSubscriptions.at(0).lastUpdated = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));
    ASSERT_TRUE(DNSConfigStore(harness.dataFolder()).saveSetAside({.base = initial, .changed = refreshed, .setAsideAt = {}}));
    start();
    EXPECT_EQ(standing("configSetAside"), nullptr) << "nothing of the user's to offer";
    EXPECT_FALSE(std::filesystem::exists(setAsideFile()));
}
