/*
 * Checks a tunnel profile and reports what is wrong with it in English and Turkish. validate goes
 * through the interface first and then each peer, puts every value through the key, CIDR or
 * endpoint test, and collects the results in a Findings object. It carries on after a finding, so
 * one run shows them all; only a profile without peers ends early. Values that cannot be used are
 * errors, while a doubtful MTU, keepalive or empty AllowedIPs is a warning.
 */
#include <arpa/inet.h>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace WireGuardConfigEngine {

namespace {

// "+" at most once in front, then digits only, 1...65535.
bool isPort(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Testing after each digit keeps value small, so a long run of digits cannot overflow:
        // "65536" fails at its last digit. Leading zeros are harmless, and "0080" counts as 80.
        if (value > 65535)
            return false;
    }
    // "0" and "+0" pass the digit loop and are refused here.
    return value != 0;
}

// Keeps findings in the order they were added. take moves the list out, so it belongs at the very
// end of a check.
class Findings {
public:
    void add(WireGuardValidationSeverity severity, std::string field, std::string messageEN,
             std::string messageTR) {
        // Each finding gets a new id, so two runs over the same profile give lists that differ in
        // their ids.
        issues_.push_back(WireGuardValidationIssue{zembMakeUUID(), severity, std::move(field),
                                                   std::move(messageEN), std::move(messageTR)});
    }
    std::vector<WireGuardValidationIssue> take() { return std::move(issues_); }

private:
    std::vector<WireGuardValidationIssue> issues_;
};

}  // namespace

bool isValidCIDR(std::string_view text) {
    return IPv4CIDR::parse(text) || IPv6CIDR::parse(text);
}

bool isValidEndpoint(std::string_view text) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return false;
    // An IPv6 address has colons of its own, so brackets mark where the host ends and the port
    // begins.
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        // The size test must come before the character after the bracket is read. It refuses
        // "[::1]", which has no port.
        if (close == std::string::npos || close + 1 >= trimmed.size() || trimmed[close + 1] != ':')
            return false;
        if (!isPort(std::string_view(trimmed).substr(close + 2)))
            return false;
        // In "[::1]:51820" the bracket closes at index 4, so the host is the three characters from
        // index 1 and the port starts at index 6.
        const std::string host = trimmed.substr(1, close - 1);
        in6_addr address{};
        return ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
    }
    const std::size_t colon = trimmed.rfind(':');
    if (colon == std::string::npos)
        return false;
    // The host is not looked up or checked as a name; it must only be non-empty and hold no space.
    const std::string_view host = std::string_view(trimmed).substr(0, colon);
    if (host.empty() || host.find(' ') != std::string_view::npos)
        return false;
    return isPort(std::string_view(trimmed).substr(colon + 1));
}

std::vector<WireGuardValidationIssue> validate(const WireGuardConfig& config) {
    using S = WireGuardValidationSeverity;
    Findings findings;
    const WireGuardInterface& interface = config.interface;

    if (!isValidWireGuardKey(interface.privateKey))
        findings.add(S::error, "Interface.PrivateKey",
                     "PrivateKey must be a valid 32-byte Base64 Curve25519 key.",
                     "PrivateKey geçerli 32 baytlık Base64 Curve25519 anahtarı olmalıdır.");

    // Without addresses the loop below has nothing to do, so this stays the only address finding.
    if (interface.addresses.empty()) {
        findings.add(S::error, "Interface.Address",
                     "At least one Interface IP/CIDR address is required (e.g. 10.66.66.2/32).",
                     "En az bir Interface IP/CIDR adresi gereklidir (örn. 10.66.66.2/32).");
    }
    for (const std::string& address : interface.addresses) {
        // Each bad entry gets its own finding, quoting the text as stored.
        if (!isValidCIDR(address))
            findings.add(S::error, "Interface.Address",
                         zembTemplate("Invalid Interface CIDR '{0}'.", {address}),
                         zembTemplate("Geçersiz Interface CIDR '{0}'.", {address}));
    }

    // An absent MTU is not judged, and both limits themselves pass.
    if (interface.mtu && (*interface.mtu < 1280 || *interface.mtu > 1500)) {
        const std::string mtu = ZembNumberFormat::integer(*interface.mtu);
        findings.add(S::warning, "Interface.MTU",
                     zembTemplate("MTU {0} is outside the recommended 1280\u20131500 range.", {mtu}),
                     zembTemplate("MTU {0} önerilen 1280\u20131500 aralığının dışındadır.", {mtu}));
    }

    if (config.peers.empty()) {
        findings.add(S::error, "Peer", "Configuration must contain at least one [Peer] section.",
                     "Yapılandırma en az bir [Peer] bölümü içermelidir.");
        // The interface findings collected so far are returned along with this one.
        return findings.take();
    }

    for (std::size_t index = 0; index < config.peers.size(); ++index) {
        const WireGuardPeer& peer = config.peers[index];
        // Counted from 1 for the reader: the first peer is "Peer[1]", and its key finding has the
        // field "Peer[1].PublicKey".
        const std::string label =
            "Peer[" + ZembNumberFormat::integer(static_cast<long long>(index + 1)) + "]";
        if (!isValidWireGuardKey(peer.publicKey))
            findings.add(
                S::error, label + ".PublicKey",
                zembTemplate("{0} PublicKey must be a valid 32-byte Base64 Curve25519 key.", {label}),
                zembTemplate("{0} PublicKey geçerli 32 baytlık Base64 Curve25519 anahtarı olmalıdır.",
                             {label}));
        // The preshared key is optional, so an absent or empty one is accepted. Text made only of
        // blanks is not empty and is reported.
        if (peer.presharedKey && !peer.presharedKey->empty() && !isValidWireGuardKey(*peer.presharedKey))
            findings.add(
                S::error, label + ".PresharedKey",
                zembTemplate("{0} PresharedKey must be a valid 32-byte Base64 key.", {label}),
                zembTemplate("{0} PresharedKey geçerli 32 baytlık Base64 anahtarı olmalıdır.", {label}));
        // An empty endpoint is allowed, since a peer may have no fixed address.
        if (!peer.endpoint.empty() && !isValidEndpoint(peer.endpoint))
            findings.add(
                S::error, label + ".Endpoint",
                zembTemplate("{0} Endpoint '{1}' must be host:port (e.g. {2}).",
                             {label, peer.endpoint, std::string(WireGuardPeer::placeholderEndpoint)}),
                zembTemplate("{0} Endpoint '{1}' host:port biçiminde olmalıdır.",
                             {label, peer.endpoint, std::string(WireGuardPeer::placeholderEndpoint)}));
        // Only a warning, because a peer without AllowedIPs is still well formed.
        if (peer.allowedIPs.empty()) {
            findings.add(
                S::warning, label + ".AllowedIPs",
                zembTemplate("{0} has empty AllowedIPs; no traffic will route through this peer.", {label}),
                zembTemplate("{0} AllowedIPs boş; bu eş üzerinden trafik yönlendirilmeyecek.", {label}));
        }
        for (const std::string& allowed : peer.allowedIPs) {
            // Placeholders are numbered by argument, not by position, so the Turkish text can name
            // the peer first with the same argument order.
            if (!isValidCIDR(allowed))
                findings.add(S::error, label + ".AllowedIPs",
                             zembTemplate("Invalid AllowedIPs CIDR '{0}' in {1}.", {allowed, label}),
                             zembTemplate("{1} içinde geçersiz AllowedIPs CIDR '{0}'.", {allowed, label}));
        }
        // 0 and 65535 pass, as does an absent value. The field is 64 bits wide, so negative and
        // oversized numbers can be stored and reach this test.
        if (peer.persistentKeepalive && (*peer.persistentKeepalive < 0 || *peer.persistentKeepalive > 65535))
            findings.add(S::warning, label + ".PersistentKeepalive",
                         "PersistentKeepalive should be between 0 and 65535 seconds.",
                         "PersistentKeepalive 0 ile 65535 saniye arasında olmalıdır.");
    }
    return findings.take();
}

}  // namespace WireGuardConfigEngine
