/*
 * Checks how VPN tunnels already present on the machine are turned into LocalVPNTunnelInfo
 * records, and which WireGuard tool is picked to work with them. Two input routes lead to the same
 * record type: a text listing that is parsed line by line, and NetworkManager connections that are
 * mapped from their numeric state and service name. In both, the first field is the name and type
 * joined by a hyphen, so two tunnels can share it. The tool lookup runs against a temporary
 * folder, but its expected results also depend on what the host has installed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"

namespace fs = std::filesystem;

using Tunnels = std::vector<LocalVPNTunnelInfo>;

TEST(LocalVPNTunnels, ServiceLinesOfAListing) {
    struct Case {
        std::string name;
        std::string listing;
        Tunnels tunnels;
    };
    // A line counts only if its first non-blank character is a star, which drops the header
    // although it contains "(*=enabled)". Missing parentheses give "Unknown" and missing brackets
    // give "VPN", yet an empty pair "[]" keeps an empty type, so the last padded entry gets the id
    // "-". Without a pair of quotes the line yields nothing.
    const std::vector<Case> cases = {
        {"status before the name, type at the end",
         "Available network connection services in the current set (*=enabled):\n"
         "* (Connected)      6C9B8C3A-1B2C-4D5E-8F90-0A1B2C3D4E5F PPP --> L2TP       \"Office VPN\"   [PPP:L2TP]\n",
         {{"Office VPN-PPP:L2TP", "Office VPN", "Connected", "PPP:L2TP"}}},
        {"no parentheses", "* 6C9B8C3A \"Home\" [IPSec]", {{"Home-IPSec", "Home", "Unknown", "IPSec"}}},
        {"no closing parenthesis", "* (Connected \"Home\" [IPSec]", {{"Home-IPSec", "Home", "Unknown", "IPSec"}}},
        {"no square brackets", "* (Disconnected) \"Home\"", {{"Home-VPN", "Home", "Disconnected", "VPN"}}},
        {"brackets the wrong way round", "* (Disconnected) \"Home\" ]x[", {{"Home-VPN", "Home", "Disconnected", "VPN"}}},
        {"last brackets win", "* (Connected) \"A\" [x] [y]", {{"A-y", "A", "Connected", "y"}}},
        {"one double quote", "* (Connected) \"Office VPN [PPP:L2TP]", {}},
        {"not a service line", "  (Connected) \"Office VPN\" [PPP:L2TP]\nno star \"x\"", {}},
        {"same name and type twice, padded, any line ends",
         "  * (Connected) \"Lab\" [WireGuard]  \r\n\t* (Disconnected) \"Lab\" [WireGuard]\u2028* \"\" []",
         {{"Lab-WireGuard", "Lab", "Connected", "WireGuard"},
          {"Lab-WireGuard", "Lab", "Disconnected", "WireGuard"},
          {"-", "", "Unknown", ""}}},
        {"a parenthesis inside the name moves the status", "* \"Team (Berlin)\" [IPSec] (Connected)",
         {{"Team (Berlin)-IPSec", "Team (Berlin)", "Berlin", "IPSec"}}},
        {"empty", "", {}},
    };
    // Comparing whole vectors also fixes the order and the number of tunnels, so duplicates must
    // survive parsing.
    for (const auto& c : cases)
        EXPECT_EQ(WireGuardConfigEngine::parseLocalTunnels(c.listing), c.tunnels) << c.name;
}

TEST(LocalVPNTunnels, ConnectedStatuses) {
    // Case is ignored and trailing text is allowed, but finding "connected" somewhere inside is
    // not enough, or "Disconnected" would pass.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Connected", true},          {"connected (on demand)", true}, {"CONNECTED", true},
        {"Disconnected", false},      {"Connecting", false},           {"Disconnecting", false},
        {"Unknown", false},           {"", false},
    };
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
    for (const auto& [status, connected] : cases)
        EXPECT_EQ((LocalVPNTunnelInfo{"x", "x", status, "VPN"}.isConnected()), connected) << status;
}

TEST(LocalVPNTunnels, NetworkManagerConnectionsBecomeTunnels) {
    const std::vector<NetworkManagerVPNConnection> connections = {
        {"Office", "vpn", "org.freedesktop.NetworkManager.openvpn", 2u},
        {"Lab", "wireguard", "", 1u},
        {"Lab", "wireguard", "", 3u},
        {"Old", "vpn", "", 4u},
        {"Idle", "vpn", "org.freedesktop.NetworkManager.strongswan", std::nullopt},
        {"Odd", "vpn", "plain", 0u},
    };
    // States 1 to 4 read as connecting, connected, disconnecting and disconnected; 0 is unknown,
    // while no state at all means disconnected. A dotted service name is cut to its last part, so
    // "org.freedesktop.NetworkManager.openvpn" becomes "VPN:openvpn".
    EXPECT_EQ(WireGuardConfigEngine::localTunnels(connections),
              (Tunnels{{"Office-VPN:openvpn", "Office", "Connected", "VPN:openvpn"},
                       {"Lab-WireGuard", "Lab", "Connecting", "WireGuard"},
                       {"Lab-WireGuard", "Lab", "Disconnecting", "WireGuard"},
                       {"Old-VPN", "Old", "Disconnected", "VPN"},
                       {"Idle-VPN:strongswan", "Idle", "Disconnected", "VPN:strongswan"},
                       {"Odd-VPN:plain", "Odd", "Unknown", "VPN:plain"}}));

    struct Silent : NetworkManagerSource {
        std::optional<std::string> primaryAccessPointSSID() override { return std::nullopt; }
        std::optional<std::vector<std::string>> activeConnectionNames() override { return std::nullopt; }
        std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override { return std::nullopt; }
    } silent;
    // A source that cannot answer gives an empty list, the same as one with no VPNs.
    EXPECT_TRUE(WireGuardConfigEngine::inspectLocalTunnels(silent).empty());
}

TEST(LocalVPNTunnels, WgQuickIsFoundBeforeWg) {
    ZembTestFolder folder("zemb-wg");
    fs::path bundle = folder.path();
    auto install = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        writeFile(file, "#!/bin/sh\nexit 0\n");
        ::chmod(file.c_str(), 0755);
    };
    // The bundle's bin folder comes first on the search path; "wg" there still loses to a
    // "wg-quick" anywhere on it.
    install(bundle / "bin" / "wg");
    // A wg-quick installed on the host beats the bundled wg, so the expected path is worked out at
    // run time.
    std::optional<fs::path> systemWgQuick = ZembBinaryLocator::locate("wg-quick", std::nullopt);
    EXPECT_EQ(WireGuardConfigEngine::locateWireGuardBinary(bundle), systemWgQuick.value_or(bundle / "bin" / "wg"));
    install(bundle / "wg-quick");
    // The bundle's own wg-quick wins over both its wg and one installed on the host.
    EXPECT_EQ(WireGuardConfigEngine::locateWireGuardBinary(bundle), bundle / "wg-quick");

    // Finding nothing can be checked only on a host with neither tool; "empty" is never created.
    if (!systemWgQuick && !ZembBinaryLocator::locate("wg", std::nullopt)) {
        EXPECT_EQ(WireGuardConfigEngine::locateWireGuardBinary(fs::path(folder.path()) / "empty"), std::nullopt);
    }
}
