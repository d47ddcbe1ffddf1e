#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/config/SplitTunnelMode.hpp"
#include "dns-core/config/SplitTunnelResult.hpp"
#include "dns-core/config/WireGuardCIDR.hpp"
#include "dns-core/config/WireGuardConfig.hpp"
#include "dns-core/config/WireGuardValidationIssue.hpp"

// The WireGuard engine: keys, validation, the split-tunnel calculator and wg-quick
// text. Stateless; every operation may run on any thread.
namespace WireGuardConfigEngine {

// Keys (X25519 through OpenSSL). Key texts are standard Base64 of 32 bytes.
WireGuardKeypair generateKeypair();
// Nothing for text that is not a valid key.
std::optional<std::string> derivePublicKey(std::string_view privateKeyBase64);
// Trimmed at both ends, strict padded Base64 of exactly 32 bytes; any 32 bytes pass.
bool isValidWireGuardKey(std::string_view text);

// Every finding in a fixed order; empty when the profile passes. Changes nothing.
std::vector<WireGuardValidationIssue> validate(const WireGuardConfig& config);
bool isValidCIDR(std::string_view text);
// host:port, or [IPv6]:port; the port 1...65535.
bool isValidEndpoint(std::string_view text);

// The networks `excludeLocalLAN` keeps out of the tunnel.
inline constexpr std::array<std::string_view, 6> defaultLocalLANExclusionsIPv4 = {
    "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4"};
inline constexpr std::array<std::string_view, 4> defaultLocalLANExclusionsIPv6 = {"::1/128", "fc00::/7",
                                                                                  "fe80::/10", "ff00::/8"};
// The smallest list of blocks for a routing choice; invalid custom entries are ignored.
SplitTunnelResult calculateSplitTunnel(SplitTunnelMode mode, const std::vector<std::string>& customCIDRs,
                                       bool includeIPv6);

// wg-quick text: deterministic, LF line ends, one final LF. Line breaks inside a value
// are written as blanks, so no stored text can add a line of its own.
std::string render(const WireGuardConfig& config);
// Lenient; never fails. Fresh ids; peers are named "Peer 1", "Peer 2", ….
WireGuardConfig parse(std::string_view confText, std::string_view name);
// Writes rendered text where the user said, by ZembUserFile's rule; a new file is
// readable by the owner alone (it holds a private key). Throws ZembFileError.
void writeConfFile(const WireGuardConfig& config, const std::filesystem::path& path);

// The file name proposed for a tunnel's exported .conf, without ".conf": wg-quick takes
// the interface's name from it, so it is one Linux accepts. Letters are spelled in a-z
// (other scripts transliterated, what has no such spelling dropped), blanks become "-",
// only a-z, 0-9 and "_=+.-" stay, at most 15 characters; "wg0" when nothing is left.
std::string proposedInterfaceName(std::string_view tunnelName);

}  // namespace WireGuardConfigEngine
