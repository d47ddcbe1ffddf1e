/*
 * Builds new tunnel profiles and peers and converts the profile records to and from JSON. The
 * to_json and from_json pairs are the hooks nlohmann::json looks up by argument type, so writing a
 * profile also runs the interface and peer converters. Each pair must use the same key names, or
 * stored profiles no longer read back.
 */
#include "dns-core/config/WireGuardConfig.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

// Each call makes a new id, so two default peers are never equal. The public key is empty, so
// validate reports an error until one is filled in.
WireGuardPeer WireGuardPeer::defaultPeer() {
    return WireGuardPeer{
        .id = zembMakeUUID(),
        .name = "Primary Peer",
        .publicKey = "",
        .presharedKey = std::nullopt,
        .endpoint = std::string(placeholderEndpoint),
        .allowedIPs = {"0.0.0.0/0", "::/0"},
        .persistentKeepalive = 25,
    };
}

// Takes id and name as given. The default peer comes only from the omitted argument: an explicitly
// empty list stays empty, and validate then reports it.
WireGuardConfig WireGuardConfig::make(std::string id, std::string name, WireGuardInterface interface,
                                      std::vector<WireGuardPeer> peers) {
    return WireGuardConfig{std::move(id), std::move(name), std::move(interface), std::move(peers)};
}

void to_json(nlohmann::json& json, const WireGuardKeypair& keypair) {
    json = nlohmann::json{
        {"privateKeyBase64", keypair.privateKeyBase64},
        {"publicKeyBase64", keypair.publicKeyBase64},
        {"presharedKeyBase64", keypair.presharedKeyBase64},
    };
}

void from_json(const nlohmann::json& json, WireGuardKeypair& keypair) {
    using namespace ZembJSONReader;
    // Filled by position, in the order the fields are declared. All three are strings, so a
    // swapped pair would still compile. The new record is complete before it is assigned, so a
    // read that throws leaves the old value in place.
    keypair = WireGuardKeypair{
        required<std::string>(json, "privateKeyBase64"),
        required<std::string>(json, "publicKeyBase64"),
        required<std::string>(json, "presharedKeyBase64"),
    };
}

void to_json(nlohmann::json& json, const WireGuardInterface& interface) {
    json = nlohmann::json{
        {"privateKey", interface.privateKey},
        {"addresses", interface.addresses},
        {"dnsServers", interface.dnsServers},
    };
    // Optional values are added after the list, so an absent one leaves no key behind.
    if (interface.listenPort)
        json["listenPort"] = *interface.listenPort;
    if (interface.mtu)
        json["mtu"] = *interface.mtu;
}

void from_json(const nlohmann::json& json, WireGuardInterface& interface) {
    using namespace ZembJSONReader;
    // listenPort is read as 16 bits, but mtu as 64, so an unusual MTU can still be loaded and
    // reach the range warning in validate.
    interface = WireGuardInterface{
        required<std::string>(json, "privateKey"),
        required<std::vector<std::string>>(json, "addresses"),
        required<std::vector<std::string>>(json, "dnsServers"),
        optional<std::uint16_t>(json, "listenPort"),
        optional<std::int64_t>(json, "mtu"),
    };
}

void to_json(nlohmann::json& json, const WireGuardPeer& peer) {
    // Checked before the braced list: GCC 12 leaks the list's finished elements when one throws.
    const std::string id = ZembJSON::writableUUID(peer.id);
    json = nlohmann::json{
        {"id", id},
        {"name", peer.name},
        {"publicKey", peer.publicKey},
        {"endpoint", peer.endpoint},
        {"allowedIPs", peer.allowedIPs},
    };
    // Tests presence, not content: a present but empty key is written as "", so absent and empty
    // stay distinct in the stored text.
    if (peer.presharedKey)
        json["presharedKey"] = *peer.presharedKey;
    if (peer.persistentKeepalive)
        json["persistentKeepalive"] = *peer.persistentKeepalive;
}

void from_json(const nlohmann::json& json, WireGuardPeer& peer) {
    using namespace ZembJSONReader;
    // Every field is read anew, so nothing of the peer's former content survives a successful
    // read.
    peer = WireGuardPeer{
        .id = uuid(member(json, "id")),
        .name = required<std::string>(json, "name"),
        .publicKey = required<std::string>(json, "publicKey"),
        .presharedKey = optional<std::string>(json, "presharedKey"),
        .endpoint = required<std::string>(json, "endpoint"),
        .allowedIPs = required<std::vector<std::string>>(json, "allowedIPs"),
        .persistentKeepalive = optional<std::int64_t>(json, "persistentKeepalive"),
    };
}

void to_json(nlohmann::json& json, const WireGuardConfig& config) {
    // Everything that can throw is encoded before the braced list (see the peer's to_json).
    const std::string id = ZembJSON::writableUUID(config.id);
    // Runs the peer converter on each element in order, so the array keeps the order of the peers.
    nlohmann::json peers = config.peers;
    json = nlohmann::json{
        {"id", id},
        {"name", config.name},
        {"interface", config.interface},
        {"peers", std::move(peers)},
    };
}

void from_json(const nlohmann::json& json, WireGuardConfig& config) {
    using namespace ZembJSONReader;
    // An empty "peers" array reads as a profile without peers; the default peer of make is not
    // added here.
    config = WireGuardConfig{
        uuid(member(json, "id")),
        required<std::string>(json, "name"),
        required<WireGuardInterface>(json, "interface"),
        required<std::vector<WireGuardPeer>>(json, "peers"),
    };
}
