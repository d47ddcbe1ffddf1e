// The machine around the application: system DNS state, Wi-Fi profile, remote lists.
#include <QTimer>

#include <string>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

void VEZIzarevViewModel::refreshSystemNetworkState() {
    if (refreshingSystemState_)
        return;  // one refresh at a time: presses while it runs are ignored
    refreshingSystemState_ = true;
    const std::uint64_t round = ++systemStateRefreshRound_;
    const auto limit = environment_.systemStateTimeLimit;
    // A D-Bus call or resolvectl that never answers must not keep the refresh running:
    // after the limit the last reading stays and the refresh can be pressed again.
    QTimer::singleShot(limit, this, [this, round, limit] {
        if (terminated_ || !refreshingSystemState_ || round != systemStateRefreshRound_)
            return;
        refreshingSystemState_ = false;
        logger_->warn("System network state gave no answer within " + std::to_string(limit.count()) +
                          " ms; the last reading stays",
                      "network");
        publish(&VEZIzarevViewModel::systemStateChanged);
    });
    publish(&VEZIzarevViewModel::systemStateChanged);
    if (systemReadingInFlight_)
        return;  // the reading an earlier refresh gave up on is still out: wait for it, not beside it
    systemReadingInFlight_ = true;
    auto service = profileService_;
    auto networkManager = environment_.systemSources.networkManager;
    runOnWorker([this, service, networkManager] {
        SystemDNSStatus status = service->inspectSystemDNS();
        std::vector<LocalVPNTunnelInfo> tunnels = networkManager
                                                      ? WireGuardConfigEngine::inspectLocalTunnels(*networkManager)
                                                      : WireGuardConfigEngine::inspectLocalTunnels();
        // Taken even after the limit: it is the newest reading there is.
        return [this, status = std::move(status), tunnels = std::move(tunnels)] {
            systemReadingInFlight_ = false;
            refreshingSystemState_ = false;
            systemDNSStatus_ = status;
            localVPNTunnels_ = tunnels;
            publish(&VEZIzarevViewModel::systemStateChanged);
            publish(&VEZIzarevViewModel::wireGuardChanged);
            evaluateWiFiAutoProfile(false);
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
