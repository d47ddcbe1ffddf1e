#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// WireGuard tunnel profiles as the configuration keeps them. The records hold text
// exactly as typed or read: keys as standard Base64, addresses in WireGuard's notation.
// Nothing here checks, trims or normalises; validation is a separate step.

// Freshly generated key material; no profile holds one.
struct WireGuardKeypair {
    std::string privateKeyBase64;
    std::string publicKeyBase64;
    std::string presharedKeyBase64;

    bool operator==(const WireGuardKeypair&) const = default;
};

// The [Interface] section.
struct WireGuardInterface {
    std::string privateKey;  // empty while none is set
    std::vector<std::string> addresses;
    std::vector<std::string> dnsServers;
    std::optional<std::uint16_t> listenPort;  // absent: the tunnel tool picks one
    std::optional<std::int64_t> mtu;          // absent: the tool's default

    bool operator==(const WireGuardInterface&) const = default;
};

// One [Peer] section.
struct WireGuardPeer {
    // The endpoint of a new peer, and the one the schema-1 placeholder profile carries.
    static constexpr std::string_view placeholderEndpoint = "vpn.example.com:51820";

    std::string id;    // UUID text, upper case; fixed after creation
    std::string name;  // the user's label; WireGuard itself has no such setting
    std::string publicKey;
    std::optional<std::string> presharedKey;
    std::string endpoint;  // host:port; empty without a fixed endpoint
    std::vector<std::string> allowedIPs;
    std::optional<std::int64_t> persistentKeepalive;  // seconds; absent when off

    // "Primary Peer" with a new id, no keys, the placeholder endpoint, all IPv4 and
    // IPv6 traffic and a 25-second keepalive.
    static WireGuardPeer defaultPeer();

    bool operator==(const WireGuardPeer&) const = default;
};

// One stored tunnel profile.
struct WireGuardConfig {
    std::string id;  // UUID text, upper case; `selectedWireGuardConfigID` refers to it
    std::string name;
    WireGuardInterface interface;
    std::vector<WireGuardPeer> peers;

    // The member-wise initializer; without peers the profile gets one default peer,
    // built anew on every call.
    static WireGuardConfig make(std::string id, std::string name, WireGuardInterface interface,
                                std::vector<WireGuardPeer> peers = {WireGuardPeer::defaultPeer()});

    bool operator==(const WireGuardConfig&) const = default;
};

// Absent optional fields are left out, never written as null. Reading is strict:
// every required key present with the right type; optional keys may be missing or null.
void to_json(nlohmann::json& json, const WireGuardKeypair& keypair);
void from_json(const nlohmann::json& json, WireGuardKeypair& keypair);
void to_json(nlohmann::json& json, const WireGuardInterface& interface);
void from_json(const nlohmann::json& json, WireGuardInterface& interface);
void to_json(nlohmann::json& json, const WireGuardPeer& peer);
void from_json(const nlohmann::json& json, WireGuardPeer& peer);
void to_json(nlohmann::json& json, const WireGuardConfig& config);
void from_json(const nlohmann::json& json, WireGuardConfig& config);
