// URLs come from any program or link: parsing must never crash, and a URL that names a
// command parses to the same command again after a round of case changes in its scheme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dns-core/config/DNSURLCommand.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<DNSURLCommand> command = DNSURLCommand::parse(text);
    if (text.size() >= 8 && text.substr(0, 8) == "zembdns:") {
        std::string upper = "ZEMBDNS:" + std::string(text.substr(8));
        if (DNSURLCommand::parse(upper) != command)
            std::abort();
    }
    NetworkProfileService::matchesWildcard(text, text);
    NetworkProfileService::parseResolvConfNameservers(text);
    NetworkProfileService::parseResolvectlServers(text);
    NetworkProfileService::parseNameservers(text);
    return 0;
}
