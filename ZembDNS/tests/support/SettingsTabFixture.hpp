#pragma once

#include <sys/stat.h>

#include <QAbstractButton>
#include <QLabel>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

// NetworkManager as the Settings tab's tests set it up: the active connection names.
class FixtureConnections final : public NetworkManagerSource {
public:
    explicit FixtureConnections(std::vector<std::string> names) : names_(std::move(names)) {}
    void set(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        names_ = std::move(names);
        running_ = true;
    }
    // NetworkManager does not answer at all, as on a system without it.
    void stop() {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    std::optional<std::string> primaryAccessPointSSID() override { return std::nullopt; }
    std::optional<std::vector<std::string>> activeConnectionNames() override {
        std::lock_guard lock(mutex_);
        if (!running_)
            return std::nullopt;
        return names_;
    }
    std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override {
        return std::vector<NetworkManagerVPNConnection>{};
    }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
    bool running_ = true;
};

// The Settings tab over a view model whose system readings come from files of the test:
// a resolv.conf, a stub `resolvectl` script and fixture NetworkManager connections.
class SettingsTabFixture : public TabTestFixture {
protected:
    // A `resolvectl` that logs each call's arguments to "resolvectl.log", then runs `body`.
    void writeResolvectl(const std::string& body) const {
        const std::filesystem::path tool = tools.path() + std::string("/resolvectl");
        writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + tools.path() + "/resolvectl.log'\n" + body + "\n");
        ::chmod(tool.c_str(), 0755);
    }
    std::string resolvectlLog() const { return contentsOf(tools.path() + std::string("/resolvectl.log")); }
    void writeResolvConf(const std::string& text) const { writeFile(tools.path() + std::string("/resolv.conf"), text); }

    // Starts the view model with those readings and shows the Settings tab once the first
    // system reading has arrived.
    void openSettings(bool waitForReading = true) {
        harness.writeConfig(config);
        auto environment = harness.environment();
        environment.addressOverrides = upstream().overrides();
        environment.desktop = systemDesktop ? systemDesktop : desktop;
        environment.systemSources = {tools.path() + std::string("/resolv.conf"),
                                     tools.path() + std::string("/resolvectl"), connections};
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
        viewModel->setLanguage(ZembLanguage::en);
        if (waitForReading) {
            ASSERT_TRUE(runEventsUntil([&] {
                return viewModel->systemState().systemDNSStatus().inspectedAt !=
                       std::chrono::system_clock::time_point();
            }));
        }
        openTab(VEZIzarevTab::settingsLogs);
    }

    QString labelText(const char* name) const { return control<QLabel>(name)->text(); }
    void click(const char* name) const {
        auto* button = control<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    ZembTestFolder tools{"zemb-settings-tab"};
    // Set: the desktop the view model gets instead of the recording one.
    std::shared_ptr<VEZIzarevDesktop> systemDesktop;
    std::shared_ptr<FixtureConnections> connections =
        std::make_shared<FixtureConnections>(std::vector<std::string>{"Wi-Fi"});
};
