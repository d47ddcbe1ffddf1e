// Keystrokes of the configuration's text fields: applied at once, written by the
// background writer, newest last, without losing a save made at once or by zembdns-cli.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"

namespace {

struct VEZIzarevViewModelBackgroundSave : testing::Test {
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;

    void SetUp() override {
        harness.writeConfig(harness.configOnFreePort());
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
    }
    void TearDown() override {
        if (viewModel)
            viewModel->prepareForTermination();
    }
    void type(const std::string& text) {
        for (std::size_t length = 1; length <= text.size(); ++length)
            viewModel->updateConfigSavingLater(
                [id = text.substr(0, length)](ZembDNSConfig& config) { config.upstream.nextDNSProfileID = id; });
    }
    bool fileHolds(const std::string& id) const { return harness.readConfig().upstream.nextDNSProfileID == id; }
};

}  // namespace

TEST_F(VEZIzarevViewModelBackgroundSave, ABurstOfKeystrokesEndsOnDiskAsTheLastOne) {
    type("abcdefghijklmnop");
    EXPECT_EQ(viewModel->config().upstream.nextDNSProfileID, "abcdefghijklmnop") << "applied at once";
    ASSERT_TRUE(runEventsUntil([&] { return fileHolds("abcdefghijklmnop"); }));
    EXPECT_FALSE(viewModel->notices().toastMessage()) << "a background save shows no toast";
}

TEST_F(VEZIzarevViewModelBackgroundSave, ASaveAtOnceIsNeverOvertakenByAnOlderBackgroundWrite) {
    for (int round = 0; round < 20; ++round) {
        type("id" + std::to_string(round));
        viewModel->updateConfig([round](ZembDNSConfig& config) { config.cacheMaxEntries = 1000 + round; });
        const ZembDNSConfig onDisk = harness.readConfig();
        EXPECT_EQ(onDisk.cacheMaxEntries, 1000 + round);
        EXPECT_EQ(onDisk.upstream.nextDNSProfileID, "id" + std::to_string(round)) << "the keystrokes go with it";
    }
    bool marker = false;
    ZembMainThread::post([&] { marker = true; });
    ASSERT_TRUE(runEventsUntil([&] { return marker; }));
    EXPECT_EQ(harness.readConfig().upstream.nextDNSProfileID, "id19");
}

TEST_F(VEZIzarevViewModelBackgroundSave, AChangeOfTheToolIsKeptByTheNextKeystroke) {
    type("abc");
    // The file holds the text before the writer is done with it: wait for the writer.
    ASSERT_TRUE(runEventsUntil([&] { return fileHolds("abc") && !viewModel->isSavingConfigInBackground(); }));
    ZembDNSConfig tool = harness.readConfig();
    tool.shieldEnabled = !tool.shieldEnabled;
    harness.writeConfig(tool);
    type("abcd");
    // The writer finds the tool's version under the lock and leaves the merge to the main
    // thread: the keystroke goes onto the tool's version.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->config().shieldEnabled == tool.shieldEnabled; }));
    ASSERT_TRUE(runEventsUntil([&] { return fileHolds("abcd"); }));
    EXPECT_EQ(harness.readConfig().shieldEnabled, tool.shieldEnabled);
}

TEST_F(VEZIzarevViewModelBackgroundSave, AFailedBackgroundWriteIsReportedOnTheMainThread) {
    // A file where the data folder was: nothing can be written there.
    const std::filesystem::path folder = harness.configFile().parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream{folder};
    type("abc");
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->notices().toastMessage().has_value(); }));
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_EQ(viewModel->config().upstream.nextDNSProfileID, "abc") << "memory and engines keep the change";
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
}

TEST_F(VEZIzarevViewModelBackgroundSave, TheShutdownWritesTheNewestKeystroke) {
    type("xyz");
    viewModel->prepareForTermination();
    EXPECT_TRUE(fileHolds("xyz"));
    viewModel.reset();
    EXPECT_TRUE(fileHolds("xyz"));
}
