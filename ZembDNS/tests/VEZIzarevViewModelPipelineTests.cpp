#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <fstream>
#include <thread>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ReadOnlyFolder.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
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
    EXPECT_TRUE(LoopbackTestClient::udpExchange(newPort, queryFor("doubleclick.net")).has_value());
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

// Changes kept for the background writer are applied again onto every version the file
// gives (a reload, a merge); one that already reached the file is not made twice: a new
// tunnel is not added again, a toggled rewrite is not toggled back.
TEST_F(VEZIzarevViewModelPipeline, AChangeKeptForTheWriterIsMadeOnceWhateverReadsItBack) {
    viewModel->rules().addLocalRewrite("printer.lan", "10.0.0.9", "");
    const DNSRewriteRule rule = viewModel->config().localRewrites.front();
    const std::size_t tunnels = viewModel->config().wireGuardConfigs.size();
    const int held =
        ::open((harness.dataFolder() / "config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    viewModel->wireGuard().createNewWireGuardConfig();
    viewModel->rules().toggleLocalRewrite(rule);
    ASSERT_TRUE(viewModel->isSavingConfigInBackground());
    ::flock(held, LOCK_UN);
    ::close(held);

    // The writer's version on disk while its outcome still waits in the event queue.
    const auto landed = [&] {
        const ZembDNSConfig onDisk = harness.readConfig();
        return onDisk.wireGuardConfigs.size() == tunnels + 1 && !onDisk.localRewrites.front().isEnabled;
    };
    while (!landed())
        std::this_thread::yield();
    viewModel->reloadFromDisk();
    EXPECT_EQ(viewModel->config().wireGuardConfigs.size(), tunnels + 1);
    EXPECT_FALSE(viewModel->config().localRewrites.front().isEnabled);
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
    settle();
    EXPECT_EQ(harness.readConfig(), viewModel->config());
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

TEST_F(VEZIzarevViewModelPipeline, AFailedSaveWarnsAfterTheActionsOwnToastAndKeepsRunning) {
    ReadOnlyFolder readOnly(harness.dataFolder());
    ASSERT_TRUE(readOnly.ok()) << "cannot make " << harness.dataFolder() << " read-only";
    std::vector<std::pair<std::string, bool>> toasts;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage())
            toasts.emplace_back(*viewModel->notices().toastMessage(), viewModel->notices().toastIsError());
    });
    const std::string warning = "Could not save the configuration; this change will be lost when ZembDNS quits.";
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
         {{"Yapılandırma kaydedilemedi; bu değişiklik ZembDNS kapanınca kaybolacak.", true}}},
    };
    for (const auto& row : cases) {
        toasts.clear();
        row.action();
        settle();
        EXPECT_EQ(toasts, row.expected) << row.name;
    }
    EXPECT_FALSE(viewModel->config().shieldEnabled) << "memory and engines carry the change";
    EXPECT_EQ(viewModel->config().customBlocklist, std::vector<std::string>{"b.example"});
    EXPECT_TRUE(harness.readConfig().shieldEnabled) << "the file keeps the old settings";
    const auto entries = harness.logEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
        return entry.level == ZembLogLevel::warn && entry.message.starts_with("Could not save ");
    })) << "the log says why";
    viewModel->prepareForTermination();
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
