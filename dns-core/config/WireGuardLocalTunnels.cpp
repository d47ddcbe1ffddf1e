/*
 * Finds an installed WireGuard tool and lists the machine's VPN connections as tunnel records. The
 * records come by two routes: localTunnels converts structured NetworkManager connections, and
 * parseLocalTunnels reads a text listing. Both join name and kind with "-" for the first field, so
 * the same name and kind give the same value on either route.
 */
#include "dns-core/config/WireGuardLocalTunnels.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/NetworkManagerBus.hpp"
#include "dns-core/config/TextLines.hpp"

namespace {

// No active state at all reads the same as state 4. State 0 and numbers above 4 give "Unknown".
std::string tunnelStatus(const std::optional<unsigned>& activeState) {
    if (!activeState)
        return "Disconnected";
    switch (*activeState) {
        case 1: return "Connecting";
        case 2: return "Connected";
        case 3: return "Disconnecting";
        case 4: return "Disconnected";
        default: return "Unknown";
    }
}

std::string tunnelKind(const NetworkManagerVPNConnection& connection) {
    if (connection.type == "wireguard")
        return "WireGuard";
    std::string_view plugin = connection.vpnServiceType;
    // Keeps what follows the last dot: "org.freedesktop.NetworkManager.openvpn" becomes
    // "VPN:openvpn". A name without a dot is kept whole, and one ending in a dot leaves nothing
    // and becomes plain "VPN".
    if (std::size_t dot = plugin.rfind('.'); dot != std::string_view::npos)
        plugin.remove_prefix(dot + 1);
    return plugin.empty() ? "VPN" : "VPN:" + std::string(plugin);
}

}  // namespace

namespace WireGuardConfigEngine {

std::optional<std::filesystem::path> locateWireGuardBinary(const std::optional<std::filesystem::path>& bundle) {
    if (auto quick = ZembBinaryLocator::locate("wg-quick", bundle))
        return quick;
    return ZembBinaryLocator::locate("wg", bundle);
}

std::vector<LocalVPNTunnelInfo> inspectLocalTunnels() {
    NetworkManagerBus bus;
    return inspectLocalTunnels(bus);
}

std::vector<LocalVPNTunnelInfo> inspectLocalTunnels(NetworkManagerSource& networkManager) {
    std::optional<std::vector<NetworkManagerVPNConnection>> connections = networkManager.vpnConnections();
    // No answer and an empty answer both end as an empty list, so callers cannot tell them apart.
    return connections ? localTunnels(*connections) : std::vector<LocalVPNTunnelInfo>{};
}

std::vector<LocalVPNTunnelInfo> parseLocalTunnels(std::string_view listing) {
    std::vector<LocalVPNTunnelInfo> tunnels;
    for (std::string_view rawLine : TextLines::split(listing)) {
        std::string line = ZembUnicode::trimmingWhitespaceAndNewlines(rawLine);
        // Only lines starting with a star after trimming describe a service; headings and blank
        // lines drop out here.
        if (!line.starts_with('*'))
            continue;
        // The line * (Connected) 1A2B "Office" [IPSec] gives the name Office, status Connected,
        // kind IPSec and first field "Office-IPSec". Without a pair of quotes the line is skipped.
        std::size_t nameStart = line.find('"');
        std::size_t nameEnd = nameStart == std::string::npos ? std::string::npos : line.find('"', nameStart + 1);
        if (nameEnd == std::string::npos)
            continue;
        std::string name = line.substr(nameStart + 1, nameEnd - nameStart - 1);

        std::string status = "Unknown";
        if (std::size_t open = line.find('('); open != std::string::npos) {
            if (std::size_t close = line.find(')', open + 1); close != std::string::npos)
                status = line.substr(open + 1, close - open - 1);
        }

        std::string kind = "VPN";
        // Searched from the end because the kind stands last: for "a[b]" [IPSec] the result is
        // IPSec, not b. The open < close test keeps the length calculation from going below zero.
        std::size_t open = line.rfind('[');
        std::size_t close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && open < close)
            kind = line.substr(open + 1, close - open - 1);

        tunnels.push_back({name + "-" + kind, name, status, kind});
    }
    return tunnels;
}

// Gives one record for each connection in the same order, including those that are not active.
std::vector<LocalVPNTunnelInfo> localTunnels(const std::vector<NetworkManagerVPNConnection>& connections) {
    std::vector<LocalVPNTunnelInfo> tunnels;
    for (const NetworkManagerVPNConnection& connection : connections) {
        std::string kind = tunnelKind(connection);
        tunnels.push_back({connection.name + "-" + kind, connection.name, tunnelStatus(connection.activeState), kind});
    }
    return tunnels;
}

}  // namespace WireGuardConfigEngine
