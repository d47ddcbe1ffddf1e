#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ZembKit/core/Process/ZembBinaryLocator.hpp"
#include "dns-core/config/LocalVPNTunnelInfo.hpp"
#include "dns-core/config/NetworkManagerSource.hpp"

// What the WireGuard tab reports about this machine: where a WireGuard tool is installed
// and which VPN services the system knows.
namespace WireGuardConfigEngine {

// "wg-quick", else "wg", as the binary locator finds it; the tool is never run.
std::optional<std::filesystem::path> locateWireGuardBinary(
    const std::optional<std::filesystem::path>& bundle = ZembBinaryLocator::mainBundleDirectory());

// NetworkManager's VPN and WireGuard connections in its order; empty when NetworkManager
// does not answer or knows none.
std::vector<LocalVPNTunnelInfo> inspectLocalTunnels();
std::vector<LocalVPNTunnelInfo> inspectLocalTunnels(NetworkManagerSource& networkManager);

// The service lines ("* (Connected) … "Name" [Type]") of a VPN service listing, in order;
// malformed lines are skipped.
std::vector<LocalVPNTunnelInfo> parseLocalTunnels(std::string_view listing);

// NetworkManager's connections as tunnel records: the connection name, a state text as the
// listing writes it, and "WireGuard" or "VPN" with the plug-in's short name as kind.
std::vector<LocalVPNTunnelInfo> localTunnels(const std::vector<NetworkManagerVPNConnection>& connections);

}  // namespace WireGuardConfigEngine
