#include "dns-core/config/LinuxSystemDNSScripts.hpp"

#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/config/TextLines.hpp"

namespace {

constexpr std::string_view flushLine = "command -v resolvectl >/dev/null && sudo resolvectl flush-caches";

// Changes the connection, then brings it up again so the change takes effect now.
std::string modifyAndReconnect(std::string_view connectionName, std::string_view settings) {
    const std::string quoted = LinuxSystemDNSScripts::shellQuoted(connectionName);
    return "sudo nmcli connection modify id " + quoted + std::string(settings) + " && sudo nmcli connection up id " +
           quoted;
}

}  // namespace

namespace LinuxSystemDNSScripts {

std::string setupScript(std::string_view connectionName, std::uint16_t port) {
    if (port == 53) {
        return "# Route system DNS through ZembDNS (port 53)\n" +
               modifyAndReconnect(connectionName,
                                  " ipv4.dns 127.0.0.1 ipv4.ignore-auto-dns yes ipv6.ignore-auto-dns yes") +
               "\n" + std::string(flushLine);
    }
    return "# Option A: Query the ZembDNS non-root UDP+TCP proxy directly on port " + ZembNumberFormat::integer(port) +
           ":\n" + NetworkProfileService::generateDigVerificationCommand(port, NetworkProfileService::blockedProbeDomain) +
           "\n" + NetworkProfileService::generateDigVerificationCommand(port, NetworkProfileService::allowedProbeDomain) +
           "\n\n"
           "# Option B: NetworkManager sends DNS to port 53 only: choose 53 (Admin) above to route this computer "
           "through ZembDNS.";
}

std::string rollbackScript(std::string_view connectionName) {
    return "# Safe Instant Rollback \u2014 restore DHCP/Automatic DNS on " + onOneLine(connectionName) + "\n" +
           modifyAndReconnect(connectionName, " ipv4.dns '' ipv4.ignore-auto-dns no ipv6.ignore-auto-dns no") +
           "\n" + std::string(flushLine);
}

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

std::string onOneLine(std::string_view text) {
    std::string line;
    std::size_t position = 0;
    while (position < text.size()) {
        if (std::size_t length = TextLines::terminatorLength(text, position)) {
            line += ' ';
            position += length;
        } else {
            line += text[position++];
        }
    }
    return line;
}

}  // namespace LinuxSystemDNSScripts
