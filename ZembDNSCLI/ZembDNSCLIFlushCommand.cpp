#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

// flush: the system resolver's cache, through resolvectl.
namespace ZembDNSCLI {

void handleFlush(const std::vector<std::string>& rest, DNSConfigStore&, bool jsonMode) {
    refuseExtraWords(rest, 0, "Usage: zembdns-cli flush [--json]", jsonMode);
    runFlush(NetworkProfileService(), jsonMode);
}

void runFlush(const NetworkProfileService& service, bool jsonMode) {
    // A flush that did not happen is the command's work failing: exit 1, as every other one.
    if (!service.flushMacOSDNSCache())
        emitError("resolvectl did not report success.", jsonMode, 1);
    const std::string message = "Flushed DNS cache via resolvectl.";
    if (jsonMode) {
        printJSON({{"ok", true}, {"summary", message}});
        return;
    }
    printLine(message);
}

}  // namespace ZembDNSCLI
