#pragma once

#include <string>

// One VPN service the system knows, as the WireGuard tab lists it.
struct LocalVPNTunnelInfo {
    // name, "-" and kind; identity for lists, not made unique.
    std::string id;
    std::string name;
    // The state text ("Connected", "Disconnected", …), or "Unknown".
    std::string status;
    // The service type ("PPP:L2TP", "WireGuard", …), or "VPN".
    std::string kind;

    // The status names a connection, not a disconnection ("connected (on demand)" counts).
    bool isConnected() const;

    bool operator==(const LocalVPNTunnelInfo&) const = default;
};
