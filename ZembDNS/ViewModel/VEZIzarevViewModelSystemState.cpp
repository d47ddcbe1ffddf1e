// The machine around the application: system DNS state, Wi-Fi profile, remote lists.
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

void VEZIzarevViewModel::refreshSystemNetworkState() {
    if (refreshingSystemState_) {
        refreshSystemStateAgain_ = true;  // the caller wants a reading taken after its call
        return;
    }
    refreshingSystemState_ = true;
    auto service = profileService_;
    auto networkManager = environment_.systemSources.networkManager;
    runOnWorker([this, service, networkManager] {
        SystemDNSStatus status = service->inspectSystemDNS();
        std::vector<LocalVPNTunnelInfo> tunnels = networkManager
                                                      ? WireGuardConfigEngine::inspectLocalTunnels(*networkManager)
                                                      : WireGuardConfigEngine::inspectLocalTunnels();
        return [this, status = std::move(status), tunnels = std::move(tunnels)] {
            systemDNSStatus_ = status;
            localVPNTunnels_ = tunnels;
            refreshingSystemState_ = false;
            publish(&VEZIzarevViewModel::systemStateChanged);
            publish(&VEZIzarevViewModel::wireGuardChanged);
            evaluateWiFiAutoProfile(false);
            if (refreshSystemStateAgain_) {
                refreshSystemStateAgain_ = false;
                refreshSystemNetworkState();
            }
        };
    });
}

void VEZIzarevViewModel::evaluateWiFiAutoProfile(bool force) {
    // The name was read off the main thread by the caller's refresh; reading it here
    // would wait on D-Bus.
    const std::optional<std::string> ssid = systemDNSStatus_.currentSSID;
    if (!config_.autoSwitchWiFiProfiles)
        return;
    if (!force && ssid == lastObservedSSID_)
        return;
    lastObservedSSID_ = ssid;
    const ProfileEvaluationResult result =
        NetworkProfileService::evaluateProfile(ssid, config_.wifiRules, config_.defaultUnknownWiFiProfile);
    lastMatchedWiFiRule_ = result.matchedRule;
    publish(&VEZIzarevViewModel::systemStateChanged);
    if (!result.matchedRule)
        return;  // the default profile is never applied from here
    if (result.profileKind != config_.activeProfileKind)
        switchProfile(result.profileKind, ssid);
}

void VEZIzarevViewModel::refreshRemoteListsAtStart() {
    // Installed rules live only in memory: an enabled list blocks nothing after a start
    // until it is downloaded again. Through the one download queue, so the row shows its
    // download and the count and error are stored as after any refresh.
    const std::vector<RemoteBlocklistSubscription> lists = config_.remoteSubscriptions;
    for (const auto& subscription : lists) {
        if (subscription.isEnabled)
            refreshRemoteSubscription(subscription);
    }
}
