#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

// flush: the system resolver's cache, through resolvectl found as programs are found.
namespace ZembDNSCLI {

void handleFlush(const std::vector<std::string>& rest, DNSConfigStore&, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli flush [--json]", jsonMode);
    runFlush(NetworkProfileService(), jsonMode);
}

void runFlush(const NetworkProfileService& service, bool jsonMode) {
    const SystemDNSCacheFlush::Result result = service.flushSystemDNSCache();
    // A flush that did not happen is the command's work failing: exit 1, as every other one.
    if (result.outcome == SystemDNSCacheFlush::Outcome::failed)
        emitError("resolvectl flush-caches failed: " + result.reason, jsonMode, 1);
    // Without resolvectl no system cache sits in front of the forwarder: nothing to flush,
    // which the application also counts as done.
    const bool flushed = result.outcome == SystemDNSCacheFlush::Outcome::flushed;
    const std::string message = flushed ? "Flushed DNS cache via resolvectl."
                                        : "No system DNS cache to flush: resolvectl is not installed.";
    if (jsonMode) {
        printJSON({{"ok", true}, {"summary", message}});
        return;
    }
    printLine(message);
}

}  // namespace ZembDNSCLI
