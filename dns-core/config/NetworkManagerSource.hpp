#pragma once

#include <optional>
#include <string>
#include <vector>

// A VPN or WireGuard connection profile that NetworkManager knows.
struct NetworkManagerVPNConnection {
    std::string name;
    // NetworkManager's connection type: "vpn" or "wireguard".
    std::string type;
    // The VPN plug-in's D-Bus service name for "vpn" ("org.freedesktop.NetworkManager.openvpn"),
    // empty otherwise.
    std::string vpnServiceType;
    // The state of its active connection (1 activating, 2 activated, 3 deactivating,
    // 4 deactivated); nothing while it is not active.
    std::optional<unsigned> activeState;

    bool operator==(const NetworkManagerVPNConnection&) const = default;
};

// What the network profile service and the tunnel listing read from NetworkManager. Every
// reading gives nothing when NetworkManager does not answer.
class NetworkManagerSource {
public:
    virtual ~NetworkManagerSource() = default;

    // The SSID bytes of the primary connection's access point, as broadcast; nothing when
    // the primary connection is not Wi-Fi.
    virtual std::optional<std::string> primaryAccessPointSSID() = 0;
    // The names of the active connections in NetworkManager's order.
    virtual std::optional<std::vector<std::string>> activeConnectionNames() = 0;
    // Every stored VPN and WireGuard connection in NetworkManager's order.
    virtual std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() = 0;
};
