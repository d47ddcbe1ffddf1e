#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/config/NetworkManagerSource.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/config/ProfileEvaluationResult.hpp"
#include "dns-core/config/SystemDNSCacheFlush.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"
#include "dns-core/diagnostics/SystemDNSStatus.hpp"

// Connects the network profiles to this machine: the Wi-Fi name, the system's DNS state, the
// system cache flush, and the shell texts that point the system at the forwarder. It never
// changes a system setting itself.
class NetworkProfileService final {
public:
    // Where the live readings come from. The defaults read this machine; tests point each
    // one at fixture files, a fixture tool or a fixture NetworkManager.
    struct SystemSources {
        std::filesystem::path resolvConf = "/etc/resolv.conf";
        // Found as programs are found; empty when it is not installed.
        std::filesystem::path resolvectl = SystemDNSCacheFlush::locateResolvectl();
        // Null: NetworkManager on the system bus.
        std::shared_ptr<NetworkManagerSource> networkManager;
    };

    NetworkProfileService();
    explicit NetworkProfileService(SystemSources sources);

    // The trimmed name of the network the primary connection's access point broadcasts;
    // nothing without NetworkManager, without a Wi-Fi primary connection or for a blank name.
    std::optional<std::string> currentWiFiSSID() const;
    SystemDNSStatus inspectSystemDNS() const;
    // NetworkManager's active connection names, trimmed, blank ones left out; empty when
    // NetworkManager lists none or does not answer (no name is made up).
    std::vector<std::string> listNetworkServices() const;
    // Runs `resolvectl flush-caches` (SystemDNSCacheFlush, 3 s at most); false when the tool
    // is missing, fails to start, exits with a non-zero status or runs past the limit.
    bool flushMacOSDNSCache() const;
    // The same, with the outcome and the tool's own reason for a failure.
    SystemDNSCacheFlush::Result flushSystemDNSCache() const;

    // The profile for a network name: the first enabled rule without "*" whose pattern
    // equals the trimmed name ignoring letter case, else the first enabled wildcard rule
    // that matches it, else the default profile.
    static ProfileEvaluationResult evaluateProfile(const std::optional<std::string>& ssid,
                                                   const std::vector<WiFiProfileRule>& rules,
                                                   NetworkProfileKind defaultProfile);

    // The glob test of Wi-Fi rules: "*" is any run (also none), every other character
    // stands for itself, letter case is ignored and the whole text must match.
    static bool matchesWildcard(std::string_view text, std::string_view pattern);

    // The distinct values of the "nameserver…: address" lines of a resolver report, in
    // order of first appearance.
    static std::vector<std::string> parseNameservers(std::string_view scutilOutput);
    // The distinct addresses of the "nameserver" lines of a resolv.conf text.
    static std::vector<std::string> parseResolvConfNameservers(std::string_view resolvConf);
    // The distinct server addresses `resolvectl dns` lists over all its lines, without the
    // "#server-name" that a DNS-over-TLS server carries.
    static std::vector<std::string> parseResolvectlServers(std::string_view resolvectlOutput);

    // One line that asks the forwarder for the domain's A record.
    static std::string generateDigVerificationCommand(std::uint16_t port, std::string_view domain);
    // Routes one top-level domain to the forwarder through a per-domain resolver file.
    static std::string generateSplitResolverScript(std::string_view tld, std::uint16_t port);
    static std::string generateSystemDNSSetupScript(std::string_view serviceName, std::uint16_t port);
    static std::string generateSystemDNSRollbackScript(std::string_view serviceName);

    // The two names of the setup script's side-by-side check: one the built-in ads list
    // blocks, one that no built-in list blocks.
    static constexpr std::string_view blockedProbeDomain = "doubleclick.net";
    static constexpr std::string_view allowedProbeDomain = "wikipedia.org";

private:
    std::shared_ptr<NetworkManagerSource> networkManager() const;

    SystemSources sources_;
};
