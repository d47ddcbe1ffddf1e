// The machine around the application: system DNS state, Wi-Fi profile, remote lists.
#include <QTimer>

#include <atomic>
#include <string>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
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
    struct List {
        std::string id, name, url;
    };
    std::vector<List> lists;
    for (const auto& subscription : config_.remoteSubscriptions) {
        if (subscription.isEnabled && !subscription.urlString.empty())
            lists.push_back({subscription.id, subscription.name, subscription.urlString});
    }
    if (lists.empty())
        return;
    // Installed rules live only in memory: an enabled list blocks nothing after a start
    // until it is downloaded again. One at a time, each installed as soon as it arrives.
    QPointer<VEZIzarevViewModel> self(this);
    auto stopping = stopBackgroundDownloads_;
    workers_.start([self, lists = std::move(lists), stopping] {
        for (const auto& list : lists) {
            if (stopping->load())
                return;
            try {
                ParsedBlocklistRules rules = BlocklistEngine::fetchRemoteBlocklist(list.url);
                ZembMainThread::post([self, list, rules = std::move(rules)]() mutable {
                    if (self && !self->terminated_)
                        self->installRemoteList(list.id, list.name, std::move(rules));
                });
            } catch (const std::exception& error) {
                ZembMainThread::post([self, name = list.name, reason = std::string(error.what())] {
                    if (self && !self->terminated_)
                        self->logger_->warn("Remote blocklist " + name + " could not be downloaded: " + reason,
                                            "blocklist");
                });
            }
        }
    });
}

void VEZIzarevViewModel::installRemoteList(const std::string& id, const std::string& name,
                                           ParsedBlocklistRules rules) {
    // The user may have switched the list off or removed it while it downloaded.
    const auto& subscriptions = config_.remoteSubscriptions;
    const bool stillWanted = std::any_of(subscriptions.begin(), subscriptions.end(), [&](const auto& subscription) {
        return subscription.id == id && subscription.isEnabled;
    });
    if (!stillWanted)
        return;
    const auto count = rules.totalRuleCount();
    blocklistEngine_->setRemoteList(id, name, std::move(rules));
    activeBlocklistRuleCount_ = blocklistEngine_->totalActiveRuleCount();
    publish(&VEZIzarevViewModel::ruleCountChanged);
    evaluateDomainTest();
    logger_->info("Loaded remote blocklist " + name + " (" + std::to_string(count) + " rules)", "blocklist");
}
