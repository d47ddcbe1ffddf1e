#include <nlohmann/json.hpp>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

// flush: the system resolver's cache, through resolvectl.
namespace ZembDNSCLI {

void handleFlush(const std::vector<std::string>&, DNSConfigStore&, bool jsonMode) {
    runFlush(NetworkProfileService(), jsonMode);
}

void runFlush(const NetworkProfileService& service, bool jsonMode) {
    const bool flushed = service.flushMacOSDNSCache();
    // A failed flush is reported, not an error: the command itself ran.
    const std::string message = flushed ? "Flushed DNS cache via resolvectl." : "resolvectl did not report success.";
    if (jsonMode) {
        printJSON({{"ok", flushed}, {"summary", message}});
        return;
    }
    printLine(message);
}

}  // namespace ZembDNSCLI
