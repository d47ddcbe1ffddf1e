#include "ZembDNS/ViewModel/VEZIzarevSystemState.hpp"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Services/ZembLaunchAtLogin.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"

VEZIzarevSystemState::VEZIzarevSystemState(VEZIzarevViewModel& model) : model_(model) {
    launchAtLogin_ = ZembLaunchAtLogin::isEnabled();
    systemDNSStatus_.inspectedAt = std::chrono::system_clock::now();
    const auto& locate = model_.environment_.locateWireGuardBinary;
    if (auto binary = locate ? locate() : WireGuardConfigEngine::locateWireGuardBinary())
        wireGuardBinaryPath_ = binary->string();
}

void VEZIzarevSystemState::publish(void (VEZIzarevSystemState::*signal)()) {
    (this->*signal)();
    model_.publishChange();
}

void VEZIzarevSystemState::refreshSystemNetworkState() {
    if (refreshing_)
        return;  // one refresh at a time: presses while it runs are ignored
    refreshing_ = true;
    const std::uint64_t round = ++refreshRound_;
    const auto limit = model_.environment_.systemStateTimeLimit;
    // A D-Bus call or resolvectl that never answers must not keep the refresh running:
    // after the limit the last reading stays and the refresh can be pressed again.
    QTimer::singleShot(limit, this, [this, round, limit] {
        if (model_.terminated_ || !refreshing_ || round != refreshRound_)
            return;
        refreshing_ = false;
        model_.logger().warn("System network state gave no answer within " + std::to_string(limit.count()) +
                                 " ms; the last reading stays",
                             "network");
        publish(&VEZIzarevSystemState::systemStateChanged);
    });
    publish(&VEZIzarevSystemState::systemStateChanged);
    if (readingInFlight_)
        return;  // the reading an earlier refresh gave up on is still out: wait for it, not beside it
    readingInFlight_ = true;
    auto service = model_.profileService_;
    auto networkManager = model_.environment_.systemSources.networkManager;
    model_.runOnWorker([this, service, networkManager] {
        SystemDNSStatus status = service->inspectSystemDNS();
        std::vector<LocalVPNTunnelInfo> tunnels =
            networkManager ? WireGuardConfigEngine::inspectLocalTunnels(*networkManager)
                           : WireGuardConfigEngine::inspectLocalTunnels();
        // Taken even after the limit: it is the newest reading there is.
        return [this, status = std::move(status), tunnels = std::move(tunnels)] {
            readingInFlight_ = false;
            refreshing_ = false;
            systemDNSStatus_ = status;
            localVPNTunnels_ = tunnels;
            publish(&VEZIzarevSystemState::systemStateChanged);
            evaluateWiFiAutoProfile(false);
        };
    });
}

void VEZIzarevSystemState::readWiFiForMonitor() {
    const ZembDNSConfig& config = model_.config();
    if (!config.autoSwitchWiFiProfiles || config.wifiRules.empty())
        return;
    // The Wi-Fi name is read afresh for every pass (over D-Bus, so off this thread):
    // switching follows the network the machine is on now. A NetworkManager that does
    // not answer holds one worker, not one more every pass.
    if (monitorReadingInFlight_)
        return;
    monitorReadingInFlight_ = true;
    auto service = model_.profileService_;
    model_.runOnWorker([this, service] {
        std::optional<std::string> ssid = service->currentWiFiSSID();
        return [this, ssid = std::move(ssid)] {
            monitorReadingInFlight_ = false;
            systemDNSStatus_.currentSSID = ssid;
            publish(&VEZIzarevSystemState::systemStateChanged);
            evaluateWiFiAutoProfile(false);
        };
    });
}

void VEZIzarevSystemState::takeSystemDNS(SystemDNSStatus status) {
    systemDNSStatus_ = std::move(status);
    publish(&VEZIzarevSystemState::systemStateChanged);
    evaluateWiFiAutoProfile(false);
}

void VEZIzarevSystemState::evaluateWiFiAutoProfile(bool force) {
    // The name was read off the main thread by the caller's refresh; reading it here
    // would wait on D-Bus.
    const std::optional<std::string> ssid = systemDNSStatus_.currentSSID;
    const ZembDNSConfig& config = model_.config();
    if (!config.autoSwitchWiFiProfiles)
        return;
    if (!force && ssid == lastObservedSSID_)
        return;
    lastObservedSSID_ = ssid;
    const ProfileEvaluationResult result =
        NetworkProfileService::evaluateProfile(ssid, config.wifiRules, config.defaultUnknownWiFiProfile);
    lastMatchedWiFiRule_ = result.matchedRule;
    publish(&VEZIzarevSystemState::systemStateChanged);
    if (!result.matchedRule)
        return;  // the default profile is never applied from here
    if (result.profileKind != model_.config().activeProfileKind)
        model_.switchProfile(result.profileKind, ssid);
}

void VEZIzarevSystemState::addWiFiRule(std::string_view patternText, NetworkProfileKind profile) {
    const std::string pattern = ZembUnicode::trimmingWhitespaceAndNewlines(patternText);
    if (WiFiProfileRule::entryProblem(pattern))
        return;
    // Once, however often a change kept for a later merge is applied.
    model_.updateConfig(
        [rule = WiFiProfileRule::make(zembMakeUUID(), pattern, profile, true)](ZembDNSConfig& config) {
            if (std::none_of(config.wifiRules.begin(), config.wifiRules.end(),
                             [&](const WiFiProfileRule& stored) { return stored.id == rule.id; }))
                config.wifiRules.push_back(rule);
        });
    evaluateWiFiAutoProfile(true);
}

void VEZIzarevSystemState::removeWiFiRule(const WiFiProfileRule& rule) {
    model_.updateConfig([id = rule.id](ZembDNSConfig& config) {
        std::erase_if(config.wifiRules, [&](const WiFiProfileRule& stored) { return stored.id == id; });
    });
}

void VEZIzarevSystemState::setLaunchAtLogin(bool enabled) {
    VEZIzarevDesktop& desktop = model_.desktop();
    const bool succeeded = desktop.setLaunchAtLogin(enabled);
    launchAtLogin_ = desktop.launchAtLoginEnabled();  // what the system holds, whatever was reported
    publish(&VEZIzarevSystemState::launchAtLoginChanged);
    if (!succeeded) {
        model_.showToast(
            model_.t("Could not update the autostart entry.", "Otomatik başlatma girdisi güncellenemedi."),
            true);
    }
}
