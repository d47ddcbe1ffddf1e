// Binds the default port 5354: ctest runs it in a network namespace of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"

TEST(VEZIzarevViewModelDefaultPort, AFreshHomeListensOn5354BeforeAnyWindowWithTheDefaultDraft) {
    ViewModelTestHarness harness;
    ASSERT_EQ(harness.sessionBus().problem(), "");
    auto environment = harness.environment();
    VEZIzarevViewModel viewModel(environment);

    // The running status reaches this thread through the event loop, so events must be pumped
    // before it can be seen. The assert ends the test here, since the port check and the dig call
    // mean nothing without a listener.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().isRunning; }))
        << viewModel.proxyStatus().lastError.value_or("");
    EXPECT_EQ(viewModel.proxyStatus().listeningPort, 5354);
    // The built-in ads list answers locally, so no upstream is needed for a reply.
    const ZembProcessResult dig =
        ZembProcessRunner::run("/usr/bin/dig", {"@127.0.0.1", "-p", "5354", "doubleclick.net", "+short",
                                                "+tries=1", "+time=5"});
    EXPECT_EQ(dig.stdout, "0.0.0.0\n") << dig.stderr;

    // Nothing is stored yet, so the draft holds the built-in defaults. Its listen port is unset
    // and its private key empty, and the single peer is there from the start.
    const WireGuardConfig& draft = viewModel.wireGuard().wireGuardDraft();
    EXPECT_EQ(draft.name, "ZembTunnel");
    EXPECT_EQ(draft.interface.addresses, (std::vector<std::string>{"10.66.66.2/32", "fd42:42:42::2/128"}));
    EXPECT_EQ(draft.interface.dnsServers, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(draft.interface.mtu, 1420);
    EXPECT_FALSE(draft.interface.listenPort);
    EXPECT_TRUE(draft.interface.privateKey.empty());
    EXPECT_EQ(draft.peers.size(), 1u);
    // The default draft raises no issue although its private key is empty, whereas a stored tunnel
    // without a key is judged as soon as it is loaded.
    EXPECT_TRUE(viewModel.wireGuard().wireGuardIssues().empty());

    // Stays unset if no proxy entry was logged, so the comparison below fails instead of reading a
    // missing entry.
    std::optional<std::string> firstProxyLine;
    for (const auto& entry : harness.logEntries()) {
        if (entry.category == "proxy") {
            firstProxyLine = entry.message;
            break;
        }
    }
    EXPECT_EQ(firstProxyLine, "Local DNS proxy starting on 127.0.0.1:5354");
    viewModel.prepareForTermination();
}

// Starting on defaults, the forwarder takes the default port too.
TEST(VEZIzarevViewModelDefaultPort, AnUnreadableConfigurationIsKeptAsideAtStartAndTheUserIsTold) {
    ViewModelTestHarness harness;
    std::filesystem::create_directories(harness.dataFolder());
    {
        // The block closes the stream, which flushes the text to the file before the view model is
        // built and reads it.
        std::ofstream broken(harness.configFile());
        // The port is a string and the closing brace is missing, so the text fails as JSON before
        // any field could be judged.
        broken << "{\"proxyPort\": \"not a number\"";
    }
    VEZIzarevViewModel viewModel(harness.environment());

    // A notice that stays until the user closes it: the toasts of the start would hide a toast.
    ASSERT_EQ(viewModel.notices().standing().size(), 1u);
    EXPECT_TRUE(viewModel.notices().standing().front().closable);
    const std::string told = viewModel.notices().standing().front().text(ZembLanguage::en);
    // Start and end are matched apart because the kept file's name goes on after the last hyphen
    // with a part the test does not fix.
    EXPECT_TRUE(told.starts_with("config.json could not be read and was kept as config.json.unreadable-")) << told;
    EXPECT_TRUE(told.ends_with("; rules, rewrites and WireGuard profiles are back to their defaults")) << told;
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(harness.dataFolder()))
        if (entry.path().filename().string().starts_with("config.json.unreadable-"))
            kept.push_back(entry.path());
    // An assert, since front() below needs an element; exactly one also rules out a second copy
    // from the same start.
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream keptFile(kept.front());
    // The copy must match the broken text byte for byte, missing brace included.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), "{\"proxyPort\": \"not a number\"");
    // The defaults now stand in the file.
    EXPECT_EQ(harness.readConfig().proxyPort, ZembDNSConfig().proxyPort);
    EXPECT_TRUE(harness.readConfig().localRewrites.empty());
    // Held in one local so that begin and end belong to the same sequence.
    const auto entries = harness.logEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const ZembLogEntry& entry) {
        return entry.level == ZembLogLevel::warn && entry.message.starts_with("config.json could not be read");
    }));
    viewModel.prepareForTermination();
}
