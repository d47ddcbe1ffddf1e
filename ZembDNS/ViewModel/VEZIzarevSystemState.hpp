#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/config/LocalVPNTunnelInfo.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

class VEZIzarevViewModel;

// The machine around the application, as the view model publishes it: the system's DNS
// (resolv.conf, resolvectl, NetworkManager's connections), the Wi-Fi name and the Wi-Fi
// rules that switch the profile, the local VPN tunnels, the WireGuard tool and start at
// login. Readings over D-Bus and of system tools run on the view model's workers.
class VEZIzarevSystemState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)

public:
    explicit VEZIzarevSystemState(VEZIzarevViewModel& model);

    const SystemDNSStatus& systemDNSStatus() const { return systemDNSStatus_; }
    // True while refreshSystemNetworkState() waits for its reading, at most the view
    // model's systemStateTimeLimit; published with systemStateChanged.
    bool isRefreshingSystemState() const { return refreshing_; }
    const std::optional<WiFiProfileRule>& lastMatchedWiFiRule() const { return lastMatchedWiFiRule_; }
    const std::vector<LocalVPNTunnelInfo>& localVPNTunnels() const { return localVPNTunnels_; }
    const std::optional<std::string>& wireGuardBinaryPath() const { return wireGuardBinaryPath_; }
    bool launchAtLogin() const { return launchAtLogin_; }

    // Inspects the system's DNS, the Wi-Fi name and the local tunnels off the main thread
    // and publishes them when done. Ignored while a refresh runs; gives up waiting after
    // the time limit (a reading that comes later is still taken).
    void refreshSystemNetworkState();
    // Switches to the profile of the first matching Wi-Fi rule for the last Wi-Fi name
    // read (the refresh and the monitor read it).
    void evaluateWiFiAutoProfile(bool force);
    void addWiFiRule(std::string_view pattern, NetworkProfileKind profile);
    void removeWiFiRule(const WiFiProfileRule& rule);
    void setLaunchAtLogin(bool enabled);

signals:
    void systemStateChanged();  // DNS status, matched rule, refreshing, local tunnels
    void launchAtLoginChanged();

private:
    friend class VEZIzarevViewModel;
    friend class VEZIzarevResolverTools;

    void publish(void (VEZIzarevSystemState::*signal)());
    // The monitor's pass: the Wi-Fi name afresh, one reading at a time.
    void readWiFiForMonitor();
    // A reading of the system's DNS taken by another part (the audit).
    void takeSystemDNS(SystemDNSStatus status);

    VEZIzarevViewModel& model_;
    SystemDNSStatus systemDNSStatus_;
    std::optional<WiFiProfileRule> lastMatchedWiFiRule_;
    std::vector<LocalVPNTunnelInfo> localVPNTunnels_;
    std::optional<std::string> wireGuardBinaryPath_;
    std::optional<std::string> lastObservedSSID_;
    bool launchAtLogin_ = false;
    bool refreshing_ = false;
    bool readingInFlight_ = false;  // can outlive the refresh that gave up on it
    bool monitorReadingInFlight_ = false;
    std::uint64_t refreshRound_ = 0;
};
