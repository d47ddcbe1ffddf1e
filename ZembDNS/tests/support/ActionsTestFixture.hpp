#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZembDNS/tests/support/LoopbackUpstream.hpp"
#include "ZembDNS/tests/support/RecordingDesktop.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"

// One view model per test over a loopback upstream shared by the suite, with a recording
// desktop. Tests change `config` in their body and call start().
class ActionsTestFixture : public testing::Test {
protected:
    static void SetUpTestSuite() { upstream_ = std::make_unique<LoopbackUpstream>(); }
    static void TearDownTestSuite() { upstream_.reset(); }
    void SetUp() override { config = harness.configOnFreePort(); }
    void TearDown() override {
        if (viewModel)
            viewModel->prepareForTermination();
    }

    // Writes `config`, builds the view model and waits for its forwarder.
    void start();
    // Runs everything already queued for the main thread.
    void settle();
    // Each name as one A query over UDP to the forwarder; returns once all are logged.
    void query(const std::vector<std::string>& names);
    // `dig +short` against the forwarder: its answer lines.
    std::vector<std::string> dig(const std::string& name) const;

    ViewModelTestHarness harness;
    ZembDNSConfig config;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    EncryptedDNSResolver::AddressOverrides overrides;  // empty: the loopback upstream
    // Changes the view model's surroundings before start() builds it.
    std::function<void(VEZIzarevViewModel::Environment&)> adjustEnvironment;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    static LoopbackUpstream& upstream() { return *upstream_; }
    static inline std::unique_ptr<LoopbackUpstream> upstream_;
};

// The toast shown now, or "" without one.
std::string toastText(const VEZIzarevViewModel& viewModel);

// The permission bits of a file.
unsigned fileMode(const std::filesystem::path& file);
