#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/FileReplacementWatch.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/ReadOnlyFolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

namespace {

struct VEZIzarevViewModelPipeline : testing::Test {
    ViewModelTestHarness harness;
    ZembDNSConfig initial;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    int restarts = 0;

    void SetUp() override {
        initial = harness.configOnFreePort();
        harness.writeConfig(initial);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
        QObject::connect(viewModel.get(), &VEZIzarevViewModel::proxyStatusChanged, [this] {
            if (!viewModel->proxyStatus().isRunning && !viewModel->proxyStatus().lastError)
                ++restarts;
        });
    }
    void TearDown() override { viewModel->prepareForTermination(); }

    // Runs everything queued so far (forwarder statuses included).
    void settle() {
        bool marker = false;
        ZembMainThread::post([&] { marker = true; });
        ASSERT_TRUE(runEventsUntil([&] { return marker; }));
    }
    // What another program (zembdns-cli) does: write the file behind the view model's back.
    void writeBehindTheViewModel(const std::function<void(ZembDNSConfig&)>& change) {
        ZembDNSConfig onDisk = harness.readConfig();
        change(onDisk);
        harness.writeConfig(onDisk);
    }
};

}  // namespace

TEST_F(VEZIzarevViewModelPipeline, OnlyAChangedPortRestartsTheForwarder) {
    struct Case {
        const char* what;
        std::function<void(ZembDNSConfig&)> change;
    };
    const std::vector<Case> cases = {
        {"shield", [](ZembDNSConfig& c) { c.shieldEnabled = !c.shieldEnabled; }},
        {"cache switch", [](ZembDNSConfig& c) { c.cacheEnabled = !c.cacheEnabled; }},
        {"cache size", [](ZembDNSConfig& c) { c.cacheMaxEntries = 1000; }},
        {"categories", [](ZembDNSConfig& c) { c.enabledCategories.clear(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        restarts = 0;
        EXPECT_TRUE(viewModel->updateConfig(row.change));
        settle();
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(harness.readConfig(), viewModel->config()) << "every change is saved";
    }
    restarts = 0;
    const std::uint16_t newPort = freeLoopbackPort();
    viewModel->updateConfig([&](ZembDNSConfig& c) { c.proxyPort = newPort; });
    settle();
    EXPECT_EQ(restarts, 1);
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
    EXPECT_EQ(viewModel->proxyStatus().listeningPort, newPort);
    // Forwarded (no category blocks it now) to an upstream out of reach, the name may wait for
    // the next setup until its 6 s limit: any answer shows the new port listening.
    EXPECT_TRUE(LoopbackTestClient::udpExchange(newPort, queryFor("doubleclick.net"), std::chrono::seconds(10)).has_value());
}

TEST_F(VEZIzarevViewModelPipeline, TheDockCallbackHearsOnlyRealChangesAndNotReloads) {
    std::vector<bool> heard;
    viewModel->onHideDockIconChanged = [&](bool hidden) { heard.push_back(hidden); };
    viewModel->updateConfig([](ZembDNSConfig& c) { c.hideDockIcon = false; });  // unchanged
    EXPECT_TRUE(heard.empty());
    viewModel->updateConfig([](ZembDNSConfig& c) { c.hideDockIcon = true; });
    EXPECT_EQ(heard, std::vector<bool>{true});
    writeBehindTheViewModel([](ZembDNSConfig& c) { c.hideDockIcon = false; });
    viewModel->reloadFromDisk();
    EXPECT_FALSE(viewModel->config().hideDockIcon);
    EXPECT_EQ(heard, std::vector<bool>{true}) << "a reload never calls it";
}

TEST_F(VEZIzarevViewModelPipeline, OneChangePublishesTheConfigurationOnce) {
    struct Case {
        const char* name;
        std::function<void(ZembDNSConfig&)> mutation;
        int ruleCountSignals;
    };
    const Case cases[] = {
        {"shield", [](ZembDNSConfig& c) { c.shieldEnabled = !c.shieldEnabled; }, 0},
        {"the sinkhole", [](ZembDNSConfig& c) { c.sinkholeMode = c.sinkholeMode == SinkholeMode::zeroIP ? SinkholeMode::nxdomain : SinkholeMode::zeroIP; }, 0},
        {"a custom rule", [](ZembDNSConfig& c) { c.customBlocklist.push_back("counted.example"); }, 1},
        {"nothing", [](ZembDNSConfig&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int configSignals = 0, changedSignals = 0, ruleCountSignals = 0;
        const auto counters = {
            QObject::connect(viewModel.get(), &VEZIzarevViewModel::configChanged, [&] { ++configSignals; }),
            QObject::connect(viewModel.get(), &VEZIzarevViewModel::changed, [&] { ++changedSignals; }),
            QObject::connect(viewModel.get(), &VEZIzarevViewModel::ruleCountChanged, [&] { ++ruleCountSignals; }),
        };
        viewModel->updateConfig(c.mutation);
        for (const auto& counter : counters)
            QObject::disconnect(counter);
        EXPECT_EQ(configSignals, 1);
        EXPECT_EQ(changedSignals, 1);
        EXPECT_EQ(ruleCountSignals, c.ruleCountSignals);
    }
}

TEST_F(VEZIzarevViewModelPipeline, AReloadTakesTheFileAsItIsWithoutMovingTheForwarder) {
    int changes = 0;
    QObject::connect(viewModel.get(), &VEZIzarevViewModel::changed, [&] { ++changes; });
    viewModel->reloadFromDisk();
    EXPECT_EQ(changes, 0) << "an unchanged file publishes nothing";

    const std::uint16_t otherPort = freeLoopbackPort();
    writeBehindTheViewModel([&](ZembDNSConfig& c) { c.proxyPort = otherPort; });
    viewModel->reloadFromDisk();
    settle();
    EXPECT_EQ(viewModel->config().proxyPort, otherPort);
    EXPECT_EQ(VEZIzarevViewModelProbe::proxyServer(*viewModel)->currentStatus().listeningPort,
              initial.proxyPort);
    EXPECT_EQ(restarts, 0);
}

TEST_F(VEZIzarevViewModelPipeline, AChangeOfTheToolOnDiskIsKeptByTheNextChangeAndByTheShutdown) {
    const auto rule = DNSRewriteRule::make("printer.lan", "10.0.0.9");
    // No notice reaches the view model: only the file tells.
    writeBehindTheViewModel([&](ZembDNSConfig& c) { c.localRewrites.push_back(rule); });
    viewModel->setShield(false);
    ZembDNSConfig onDisk = harness.readConfig();
    EXPECT_FALSE(onDisk.shieldEnabled);
    EXPECT_EQ(onDisk.localRewrites, std::vector<DNSRewriteRule>{rule});
    EXPECT_EQ(viewModel->config().localRewrites, std::vector<DNSRewriteRule>{rule});

    // Nothing changed in memory since: the shutdown leaves a later write of the tool alone.
    writeBehindTheViewModel([&](ZembDNSConfig& c) { c.customBlocklist = {"ads.example"}; });
    viewModel->prepareForTermination();
    EXPECT_EQ(harness.readConfig().customBlocklist, std::vector<std::string>{"ads.example"});
}

// Another program holds the configuration writers' lock (a zembdns-cli write stopped with
// Ctrl+Z): a change applies at once and the main thread goes on serving events, neither
// waiting for the lock nor for a keystroke's write that waits for it; the change lands once
// the lock is free. With the lock free, the change is written before the call returns.
TEST_F(VEZIzarevViewModelPipeline, AChangeWhileAnotherProgramHoldsTheLockLeavesTheMainThreadServing) {
    viewModel->setLanguage(ZembLanguage::en);
    std::vector<std::pair<std::string, bool>> toasts;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage())
            toasts.emplace_back(*viewModel->notices().toastMessage(), viewModel->notices().toastIsError());
    });
    const int held =
        ::open((harness.dataFolder() / "config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    viewModel->updateConfigSavingLater([](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; });
    viewModel->setShield(false);
    EXPECT_FALSE(viewModel->config().shieldEnabled) << "memory and engines carry the change at once";

    // A queued event comes through while the save still waits; it frees the lock.
    bool delivered = false;
    bool pendingWhenDelivered = false;
    std::optional<ZembDNSConfig> onDiskWhenDelivered;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            delivered = true;
            pendingWhenDelivered = viewModel->isSavingConfigInBackground();
            onDiskWhenDelivered = harness.readConfig();
            ::flock(held, LOCK_UN);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(runEventsUntil([&] { return delivered; }));
    EXPECT_TRUE(pendingWhenDelivered);
    EXPECT_EQ(onDiskWhenDelivered, initial) << "nothing is written while another program holds the lock";
    EXPECT_TRUE(runEventsUntil([&] {
        const ZembDNSConfig onDisk = harness.readConfig();
        return !onDisk.shieldEnabled && onDisk.upstream.nextDNSProfileID == "abc123";
    })) << "both changes land once the lock is free";
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
    settle();
    const std::pair<std::string, bool> paused{"ZembDNS Shield Paused (Bypassing blocklists)", true};
    EXPECT_EQ(toasts, std::vector{paused}) << "the action's toast, and no failure";

    viewModel->setShield(true);
    EXPECT_FALSE(viewModel->isSavingConfigInBackground());
    EXPECT_TRUE(harness.readConfig().shieldEnabled) << "the lock free: written at once, as ever";
    ::close(held);
}

// Another program holds the writers' lock for longer than a save waits (a zembdns-cli
// write stopped with Ctrl+Z): the changes stay in memory, the studio says who holds the
// lock and that the changes are saved when it lets go (no loss is announced), and once it
// does every change is in config.json, the main thread serving throughout. How soon is
// bench/ConfigLockRelease's figure.
TEST_F(VEZIzarevViewModelPipeline, ChangesMadeWhileAnotherProgramHoldsTheLockAreWrittenWhenItLetsGo) {
    viewModel->prepareForTermination();
    viewModel.reset();
    VEZIzarevViewModel::Environment environment = harness.environment();
    environment.configLockWait = std::chrono::milliseconds(300);
    viewModel = std::make_unique<VEZIzarevViewModel>(environment);
    viewModel->setLanguage(ZembLanguage::en);
    std::vector<std::string> toasts;
    std::vector<std::string> errors;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (!viewModel->notices().toastMessage())
            return;
        toasts.push_back(*viewModel->notices().toastMessage());
        if (viewModel->notices().toastIsError())
            errors.push_back(toasts.back());
    });
    // The main thread's pulse: ticks of a timer, which it handles only while it serves.
    QTimer pulse;
    int ticks = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] { ++ticks; });

    // The holder: another process that takes the lock and keeps it until it is let go.
    ForkedLockHolder holder(harness.dataFolder() / "config.json.lock");
    ASSERT_TRUE(holder.held());

    const ZembDNSConfig before = harness.readConfig();
    const auto changesStart = std::chrono::steady_clock::now();
    viewModel->rules().toggleCategory(BlocklistCategory::social);
    viewModel->setShield(false);
    viewModel->updateConfig([](ZembDNSConfig& c) { c.sinkholeMode = SinkholeMode::nxdomain; });
    viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
    viewModel->updateConfigSavingLater([](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; });
    const ZembDNSConfig made = viewModel->config();
    // From here on the main thread only waits: nothing of it may wait for the lock.
    pulse.start(10);

    const auto standing = [&](std::string_view id) -> const VEZIzarevNotices::Standing* {
        for (const auto& notice : viewModel->notices().standing())
            if (notice.id == id)
                return &notice;
        return nullptr;
    };
    ASSERT_TRUE(runEventsUntil([&] { return standing("configLockHeld") != nullptr; }));
    const auto told = std::chrono::steady_clock::now();
    EXPECT_GE(told - changesStart, environment.configLockWait) << "told once a save has waited its time";
    std::ifstream comm("/proc/self/comm");  // the holder is a copy of this program
    std::string command;
    std::getline(comm, command);
    const std::string heldText = command + " (process " + std::to_string(holder.pid()) +
                                 ") holds the configuration; ZembDNS saves your changes as soon as it lets go.";
    EXPECT_EQ(standing("configLockHeld")->text(ZembLanguage::en), heldText);
    EXPECT_FALSE(standing("configLockHeld")->closable) << "it goes when the changes are written";
    // Held for several times the save's wait, the main thread serving: its pulse ticks on
    // after the notice.
    const int ticksWhenTold = ticks;
    ASSERT_FALSE(runEventsUntil([] { return false; }, 3 * environment.configLockWait));
    EXPECT_GT(ticks, ticksWhenTold) << "the main thread served while the lock was held";
    EXPECT_EQ(harness.readConfig(), before) << "nothing is written while it holds the lock";
    EXPECT_TRUE(viewModel->isSavingConfigInBackground());

    // The writer waits on the lock by itself: the release is the one event it needs. So
    // config.json is written while the test holds the main thread, which serves nothing (no
    // timer of the view model, no further change): the write neither runs on the main thread
    // nor waits for it, so the main thread is free throughout. Before a watchdog dozens of
    // times what the write takes on a loaded machine (bench/ConfigLockRelease: under 0.3 s
    // at load 30): a writer that looks at the lock only now and then outlasts it.
    constexpr auto writeWatchdog = std::chrono::seconds(10);
    FileReplacementWatch written(harness.dataFolder() / "config.json");
    holder.release();
    ASSERT_TRUE(written.wait(writeWatchdog)) << "nothing written after the release";
    ASSERT_TRUE(runEventsUntil([&] { return harness.readConfig() == made; }));
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
    settle();
    pulse.stop();
    const ZembDNSConfig onDisk = harness.readConfig();
    EXPECT_TRUE(onDisk.enabledCategories.contains(BlocklistCategory::social) !=
                before.enabledCategories.contains(BlocklistCategory::social));
    EXPECT_FALSE(onDisk.shieldEnabled);
    EXPECT_EQ(onDisk.sinkholeMode, SinkholeMode::nxdomain);
    EXPECT_EQ(onDisk.localRewrites.size(), 1u);
    EXPECT_EQ(onDisk.upstream.nextDNSProfileID, "abc123");
    EXPECT_EQ(standing("configLockHeld"), nullptr) << "written: the notice goes";
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), heldText), 1) << "and a toast says it once, for the popover";
    EXPECT_EQ(errors, (std::vector<std::string>{"ZembDNS Shield Paused (Bypassing blocklists)", heldText}))
        << "the pause's own warning look, the wait's (a wait is no success), and no loss announced";
}

// Changes kept for the background writer are applied again onto every version the file
// gives (a reload, a merge); one that already reached the file is not made twice: each
// sets a state (a category on, a rewrite off) or adds only what is missing, so a reload
// while the writer's outcome waits keeps what the user did.
TEST_F(VEZIzarevViewModelPipeline, AChangeKeptForTheWriterIsMadeOnceWhateverReadsItBack) {
    viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
    viewModel->systemState().addWiFiRule("Cafe", NetworkProfileKind::publicCafe);
    viewModel->rules().addRemoteSubscription("Mine", "https://127.0.0.1:1/list.txt");
    viewModel->wireGuard().createNewWireGuardConfig();
    viewModel->wireGuard().createNewWireGuardConfig();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->rules().isImportingRemoteList(); }));
    settle();
    const auto rewrite = [&] { return viewModel->config().localRewrites.front(); };
    const auto list = [&] { return viewModel->config().remoteSubscriptions.front(); };
    const auto tunnel = [&](std::size_t index) { return viewModel->config().wireGuardConfigs.at(index); };
    const BlocklistCategory category = BlocklistCategory::social;
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a category", [&] { viewModel->rules().toggleCategory(category); }},
        {"the category back", [&] { viewModel->rules().toggleCategory(category); }},
        {"the shield", [&] { viewModel->toggleShield(); }},
        {"the sinkhole mode",
         [&] { viewModel->updateConfig([](ZembDNSConfig& c) { c.sinkholeMode = SinkholeMode::nxdomain; }); }},
        {"the port", [&, port = freeLoopbackPort()] {
             viewModel->updateConfig([port](ZembDNSConfig& c) { c.proxyPort = port; });
         }},
        {"the cache", [&] { viewModel->updateConfig([](ZembDNSConfig& c) { c.cacheEnabled = false; }); }},
        {"a profile", [&] { viewModel->switchProfile(NetworkProfileKind::office); }},
        {"the upstream",
         [&] {
             const bool quad9 = viewModel->config().upstream.preset == DNSUpstreamPreset::quad9;
             viewModel->resolverTools().selectUpstreamPreset(quad9 ? DNSUpstreamPreset::cloudflare
                                                                   : DNSUpstreamPreset::quad9);
         }},
        {"a keystroke of the upstream",
         [&] { viewModel->updateConfigSavingLater([](ZembDNSConfig& c) { c.upstream.nextDNSProfileID = "abc123"; }); }},
        {"a custom line blocked", [&] { viewModel->quickBlockDomain("ads.example"); }},
        {"a custom line allowed", [&] { viewModel->quickAllowDomain("ads.example"); }},
        {"imported lines", [&] { viewModel->rules().importRawBlocklistText("one.example\n@@two.example\n"); }},
        {"a list off", [&] { viewModel->rules().toggleRemoteSubscription(list()); }},
        {"a list on", [&] { viewModel->rules().toggleRemoteSubscription(list()); }},
        {"a list removed", [&] { viewModel->rules().removeRemoteSubscription(list()); }},
        {"a tunnel added", [&] { viewModel->wireGuard().createNewWireGuardConfig(); }},
        {"a tunnel chosen", [&] { viewModel->wireGuard().selectWireGuardConfig(tunnel(0)); }},
        {"a tunnel removed", [&] { viewModel->wireGuard().deleteSelectedWireGuardConfig(); }},
        {"a Wi-Fi rule added",
         [&] { viewModel->systemState().addWiFiRule("Office", NetworkProfileKind::office); }},
        {"a Wi-Fi rule removed",
         [&] { viewModel->systemState().removeWiFiRule(viewModel->config().wifiRules.front()); }},
        {"excluded networks", [&] { viewModel->updateMobileConfigExcludedSSIDs("Home, Lab"); }},
        {"a rewrite added", [&] { viewModel->rules().addLocalRewrite("nas.lan", "10.0.0.7", ""); }},
        {"a rewrite off", [&] { viewModel->rules().toggleLocalRewrite(rewrite()); }},
        {"a rewrite on", [&] { viewModel->rules().toggleLocalRewrite(rewrite()); }},
        {"a rewrite removed", [&] { viewModel->rules().removeLocalRewrite(rewrite()); }},
    };
    const int held =
        ::open((harness.dataFolder() / "config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const ZembDNSConfig before = viewModel->config();
        row.change();
        const ZembDNSConfig made = viewModel->config();
        EXPECT_NE(made, before) << "the row changes something";
        EXPECT_TRUE(viewModel->isSavingConfigInBackground());
        ::flock(held, LOCK_UN);

        // The writer's version on disk while its outcome still waits in the event queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (harness.readConfig() != made && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(harness.readConfig(), made);
        viewModel->reloadFromDisk();
        EXPECT_EQ(viewModel->config(), made) << "read back, the change is made once";
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
        settle();
        EXPECT_EQ(harness.readConfig(), viewModel->config());
    }
    ::close(held);
}

TEST_F(VEZIzarevViewModelPipeline, AnUnreadableFileOnDiskNeverReplacesTheSettingsInMemory) {
    viewModel->updateConfig([](ZembDNSConfig& c) { c.customBlocklist = {"mine.example"}; });
    std::ofstream(harness.configFile(), std::ios::trunc) << "{ half a file";

    viewModel->reloadFromDisk();
    EXPECT_EQ(viewModel->config().customBlocklist, std::vector<std::string>{"mine.example"});

    viewModel->setShield(false);
    EXPECT_EQ(viewModel->config().customBlocklist, std::vector<std::string>{"mine.example"});
    const ZembDNSConfig onDisk = harness.readConfig();
    EXPECT_EQ(onDisk.customBlocklist, std::vector<std::string>{"mine.example"});
    EXPECT_FALSE(onDisk.shieldEnabled);
    // The broken file is kept beside the new one, and the log says so.
    bool keptAside = false;
    for (const auto& file : std::filesystem::directory_iterator(harness.dataFolder()))
        keptAside |= file.path().filename().string().starts_with("config.json.unreadable-");
    EXPECT_TRUE(keptAside);
    const auto entries = harness.logEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
        return entry.level == ZembLogLevel::warn && entry.message.starts_with("config.json could not be read and was kept as ");
    }));
}

// Entries of config.json that do not read are left out and the rest used: the log says at
// start which and why, the file is kept aside at once, and a standing notice says so in
// words that fit (how many, which, where the file went) until the user closes it; the
// words of a file that did not read at all are not used.
TEST(VEZIzarevViewModelEntriesLeftOut, AreLoggedAtStartAndToldUntilClosed) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        std::vector<std::string> entries;  // as the log and the notice name them
        std::string english;               // the notice up to the entries
        std::string turkish;
        std::vector<std::string> unnamed = {};  // counted, not named
    };
    const std::vector<Case> cases = {
        {"a list whose id is no UUID",
         [](nlohmann::json& stored) { stored["remoteSubscriptions"][0]["id"] = "../elsewhere"; },
         {"remoteSubscriptions[0]: "},
         "1 entry of config.json could not be read and was left out: ",
         "config.json dosyasının 1 girdisi okunamadı ve dışarıda bırakıldı: "},
        {"and a rewrite with a field of the wrong type",
         [](nlohmann::json& stored) {
             stored["remoteSubscriptions"][0]["id"] = "../elsewhere";
             stored["localRewrites"][1]["isEnabled"] = "yes";
         },
         {"remoteSubscriptions[0]: ", "localRewrites[1]: "},
         "2 entries of config.json could not be read and were left out: ",
         "config.json dosyasının 2 girdisi okunamadı ve dışarıda bırakıldı: "},
        // However many there are, the first five are named and the rest only counted.
        {"and a hundred thousand lines that are no rule",
         [](nlohmann::json& stored) {
             stored["remoteSubscriptions"][0]["id"] = "../elsewhere";
             stored["customBlocklist"] = nlohmann::json(std::vector<int>(100'000, 0));
         },
         {"customBlocklist[0]: ", "customBlocklist[4]: ", "; \u2026"},
         "100001 entries of config.json could not be read and were left out: ",
         "config.json dosyasının 100001 girdisi okunamadı ve dışarıda bırakıldı: ",
         {"customBlocklist[5]: ", "remoteSubscriptions[0]: "}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ViewModelTestHarness harness;
        ZembDNSConfig config = harness.configOnFreePort();
        config.localRewrites = {DNSRewriteRule::make("a.lan", "10.0.0.1"), DNSRewriteRule::make("b.lan", "10.0.0.2")};
        RemoteBlocklistSubscription list;
        list.id = zembMakeUUID();
        list.name = "Mine";
        list.urlString = "https://lists.example/mine.txt";
        config.remoteSubscriptions = {list};
        nlohmann::json stored = config;
        row.spoil(stored);
        const std::string original = stored.dump(2);
        std::filesystem::create_directories(harness.dataFolder());
        std::ofstream(harness.configFile()) << original;

        VEZIzarevViewModel viewModel(harness.environment());
        viewModel.setLanguage(ZembLanguage::en);
        std::vector<std::filesystem::path> kept;
        for (const auto& file : std::filesystem::directory_iterator(harness.dataFolder()))
            if (file.path().filename().string().starts_with("config.json.unreadable-"))
                kept.push_back(file.path());
        ASSERT_EQ(kept.size(), 1u) << "kept aside at start";
        std::ifstream keptFile(kept.front());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), original);
        const std::string name = kept.front().filename().string();

        const auto entries = harness.logEntries();
        const auto leftOut = std::find_if(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
            return entry.level == ZembLogLevel::warn && entry.message.starts_with("config.json: ");
        });
        ASSERT_NE(leftOut, entries.end()) << "logged at start";
        for (const std::string& entry : row.entries)
            EXPECT_NE(leftOut->message.find(entry), std::string::npos) << leftOut->message;
        for (const std::string& entry : row.unnamed)
            EXPECT_EQ(leftOut->message.find(entry), std::string::npos) << entry;
        EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
            return entry.message.starts_with("config.json could not be read and was kept as");
        })) << "the whole file's words are not used";

        const auto& notices = viewModel.notices().standing();
        ASSERT_EQ(notices.size(), 1u);
        const VEZIzarevNotices::Standing notice = notices.front();
        EXPECT_TRUE(notice.closable);
        const std::string english = notice.text(ZembLanguage::en);
        EXPECT_TRUE(english.starts_with(row.english)) << english;
        EXPECT_TRUE(english.ends_with("; the original file is kept as " + name)) << english;
        for (const std::string& entry : row.entries)
            EXPECT_NE(english.find(entry), std::string::npos) << english;
        for (const std::string& entry : row.unnamed)
            EXPECT_EQ(english.find(entry), std::string::npos) << entry;
        const std::string turkish = notice.text(ZembLanguage::tr);
        EXPECT_TRUE(turkish.starts_with(row.turkish)) << turkish;
        EXPECT_TRUE(turkish.ends_with("; özgün dosya " + name + " olarak saklandı")) << turkish;

        // A toast does not replace it; it stays until it is closed.
        viewModel.showToast("Mine: loaded 2 rules", false);
        ASSERT_EQ(viewModel.notices().standing().size(), 1u);
        viewModel.notices().clearStanding(notice.id);
        EXPECT_TRUE(viewModel.notices().standing().empty());
        viewModel.prepareForTermination();
    }
}

// The warning names the system's reason, as the log does, and says what becomes of the
// change: the next save, or the end, writes it once the folder takes it again.
TEST_F(VEZIzarevViewModelPipeline, AFailedSaveWarnsAfterTheActionsOwnToastAndKeepsRunning) {
    std::optional<ReadOnlyFolder> readOnly(harness.dataFolder());
    ASSERT_TRUE(readOnly->ok()) << "cannot make " << harness.dataFolder() << " read-only";
    std::vector<std::pair<std::string, bool>> toasts;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage())
            toasts.emplace_back(*viewModel->notices().toastMessage(), viewModel->notices().toastIsError());
    });
    const std::string reason = "Operation not permitted";
    // The folder takes no file: the change cannot be kept aside at the end either.
    const std::string warning = "Could not save the configuration (" + reason +
                                "), nor keep your change aside. ZembDNS tries again with your next change and when "
                                "it quits; if that fails too, the change is lost (Quit asks you first).";
    struct Case {
        std::string name;
        std::function<void()> action;
        std::vector<std::pair<std::string, bool>> expected;
    };
    const std::vector<Case> cases = {
        {"an action with a toast of its own",
         [&] { viewModel->rules().addLocalRewrite("api.foo.test", "10.0.0.5", ""); },
         {{"Rewrite added: api.foo.test → 10.0.0.5", false}, {warning, true}}},
        {"an action without one", [&] { viewModel->toggleShield(); }, {{warning, true}}},
        {"Turkish",
         [&] {
             viewModel->setLanguage(ZembLanguage::tr);
             viewModel->updateConfig([](ZembDNSConfig& c) { c.customBlocklist = {"a.example"}; });
             viewModel->updateConfig([](ZembDNSConfig& c) { c.customBlocklist = {"b.example"}; });
         },
         {{"Yapılandırma kaydedilemedi (" + reason +
               ") ve değişikliğiniz bir kenarda da saklanamadı. ZembDNS bir sonraki değişikliğinizde ve kapanırken "
               "yeniden dener; o da başarısız olursa değişiklik kaybolur (Çık önce size sorar).",
           true}}},
        {"Arabic: the system's English reason keeps its order",
         [&] {
             viewModel->setLanguage(ZembLanguage::ar);
             viewModel->updateConfig([](ZembDNSConfig& c) { c.customBlocklist = {"b.example"}; });
         },
         {{"تعذّر حفظ التكوين (\u2068" + reason +
               "\u2069) ولا الاحتفاظ بتغييرك جانبًا. يعيد ZembDNS المحاولة مع تغييرك التالي وعند إنهائه؛ وإن فشل ذلك أيضًا يضيع التغيير (ويسألك الإنهاء أولًا).",
           true}}},
    };
    for (const auto& row : cases) {
        toasts.clear();
        row.action();
        settle();
        EXPECT_EQ(toasts, row.expected) << row.name;
    }
    viewModel->setLanguage(ZembLanguage::en);
    EXPECT_FALSE(viewModel->config().shieldEnabled) << "memory and engines carry the change";
    EXPECT_EQ(viewModel->config().customBlocklist, std::vector<std::string>{"b.example"});
    EXPECT_TRUE(harness.readConfig().shieldEnabled) << "the file keeps the old settings";
    const auto entries = harness.logEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const ZembLogEntry& entry) {
        return entry.level == ZembLogLevel::warn && entry.message.starts_with("Could not save ") &&
               entry.message.ends_with(": " + reason);
    })) << "the log gives the same reason";
    // The folder takes it again: the end writes what the warning said it would.
    readOnly.reset();
    viewModel->prepareForTermination();
    EXPECT_FALSE(harness.readConfig().shieldEnabled);
    EXPECT_EQ(harness.readConfig().customBlocklist, std::vector<std::string>{"b.example"});
}

TEST_F(VEZIzarevViewModelPipeline, AFailedSaveIsLoggedWithTheStoresOwnReason) {
    // Nothing a probe write into the folder would notice: the folder itself is writable.
    std::filesystem::remove(harness.dataFolder() / "config.json.lock");
    std::filesystem::create_directory(harness.dataFolder() / "config.json.lock");
    EXPECT_FALSE(viewModel->updateConfig([](ZembDNSConfig& c) { c.customBlocklist = {"a.example"}; }));
    const auto entries = harness.logEntries();
    const std::string expected =
        "Could not save " + harness.configFile().string() + ": Cannot open config.json.lock: Is a directory";
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const ZembLogEntry& entry) {
        return entry.level == ZembLogLevel::warn && entry.message == expected;
    })) << (entries.empty() ? "" : entries.back().message);
    std::filesystem::remove(harness.dataFolder() / "config.json.lock");
}
