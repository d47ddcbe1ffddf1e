/*
 * Fixes how WireGuard profiles, peers and key pairs are stored as JSON, and what their defaults
 * and equality mean. Most tests start from fullConfig or fullPeer, change a copy, read it into a
 * record and often write it back to compare. Reading is strict about required keys and types, but
 * lenient about unknown keys and absent optional ones. The last test covers the recognition of an
 * old placeholder profile.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "dns-core/config/WireGuardConfig.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

namespace {

using nlohmann::json;

// Both ids are in upper case because reading turns ids into upper case; in lower case, the
// comparisons of written with stored JSON would fail.
const char* const peerID = "0F5E2B8C-7A11-4C3D-9E4F-112233445566";
const char* const configID = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

// Has every key of a peer, the optional ones too, so that a test can take away or spoil just the
// one it is about.
json fullPeer() {
    return {{"id", peerID},
            {"name", "Exit"},
            {"publicKey", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="},
            {"presharedKey", "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE="},
            {"endpoint", "[::1]:51820"},
            {"allowedIPs", {"10.0.0.0/8", "::/0"}},
            {"persistentKeepalive", 15}};
}

// Returns a new value on each call, so changes made by one test or table row do not reach the
// next.
json fullConfig() {
    return {{"id", configID},
            {"name", "Tunnel"},
            {"interface",
             {{"privateKey", "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs="},
              {"addresses", {"10.0.0.2/32", "fd00::2/128"}},
              {"dnsServers", {"10.0.0.1"}},
              {"listenPort", 51820},
              {"mtu", 1420}}},
            {"peers", {fullPeer()}}};
}

// Optional keys may be missing or null in stored data, and both read as no value. On writing, the
// key is left out.
TEST(WireGuardRecords, OptionalKeysReadAbsentFromMissingOrNullAndAreNotWritten) {
    json bare = fullPeer();
    bare.erase("presharedKey");
    bare.erase("persistentKeepalive");
    json nulls = fullPeer();
    nulls["presharedKey"] = nullptr;
    nulls["persistentKeepalive"] = nullptr;
    for (const json& stored : {bare, nulls}) {
        SCOPED_TRACE(stored.dump());
        const WireGuardPeer peer = stored.get<WireGuardPeer>();
        EXPECT_EQ(peer.presharedKey, std::nullopt);
        EXPECT_EQ(peer.persistentKeepalive, std::nullopt);
        const json written = peer;
        EXPECT_FALSE(written.contains("presharedKey"));
        EXPECT_FALSE(written.contains("persistentKeepalive"));
        // The record read from nulls is also written without those keys, so null does not survive
        // a read and a write.
        EXPECT_EQ(written, bare);
    }
    // One key is null and the other is missing, which covers both forms for the interface in a
    // single read.
    json interface = fullConfig()["interface"];
    interface["listenPort"] = nullptr;
    interface.erase("mtu");
    const WireGuardInterface read = interface.get<WireGuardInterface>();
    EXPECT_EQ(read.listenPort, std::nullopt);
    EXPECT_EQ(read.mtu, std::nullopt);
    const json written = read;
    EXPECT_FALSE(written.contains("listenPort"));
    EXPECT_FALSE(written.contains("mtu"));
}

// Zero is a value of its own here, unlike in the rendered text, where it counts as not set.
// Testing the number instead of the optional when writing would lose these keys and break the
// comparison at the end.
TEST(WireGuardRecords, ZeroMTUAndKeepaliveStayPresent) {
    json stored = fullConfig();
    stored["interface"]["mtu"] = 0;
    stored["interface"]["listenPort"] = 0;
    stored["peers"][0]["persistentKeepalive"] = 0;
    const WireGuardConfig config = stored.get<WireGuardConfig>();
    EXPECT_EQ(config.interface.mtu, 0);
    EXPECT_EQ(config.interface.listenPort, 0);
    EXPECT_EQ(config.peers.at(0).persistentKeepalive, 0);
    EXPECT_EQ(json(config), stored);
}

// Each row spoils one thing in a complete profile, and the whole read must fail: a broken peer is
// neither skipped nor filled with defaults.
TEST(WireGuardRecords, StrictReadingRejectsEveryBrokenProfile) {
    struct Failure {
        const char* what;
        std::function<void(json&)> change;
    };
    // Plain number conversion in nlohmann::json turns 2.5 into 2 without an error and does not
    // check a port's range, so the fractions, 70000 and -1 are refused only because the reader
    // checks for them.
    const Failure failures[] = {
        {"profile without peers", [](json& j) { j.erase("peers"); }},
        {"profile without interface", [](json& j) { j.erase("interface"); }},
        {"profile without name", [](json& j) { j.erase("name"); }},
        {"profile id that is no UUID", [](json& j) { j["id"] = "tunnel-1"; }},
        {"peers as one object", [](json& j) { j["peers"] = fullPeer(); }},
        {"peer without endpoint", [](json& j) { j["peers"][0].erase("endpoint"); }},
        {"peer without allowedIPs", [](json& j) { j["peers"][0].erase("allowedIPs"); }},
        {"peer without public key", [](json& j) { j["peers"][0].erase("publicKey"); }},
        {"peer without name", [](json& j) { j["peers"][0].erase("name"); }},
        {"peer without id", [](json& j) { j["peers"][0].erase("id"); }},
        {"peer endpoint null", [](json& j) { j["peers"][0]["endpoint"] = nullptr; }},
        {"allowedIPs with a number",
         [](json& j) {
             // nlohmann::json makes this an array, since a braced list becomes an object only when
             // each of its elements is itself a pair led by a string.
             j["peers"][0]["allowedIPs"] = {"10.0.0.0/8", 1};
         }},
        {"keepalive as text", [](json& j) { j["peers"][0]["persistentKeepalive"] = "25"; }},
        {"keepalive as a fraction", [](json& j) { j["peers"][0]["persistentKeepalive"] = 2.5; }},
        {"preshared key as a number", [](json& j) { j["peers"][0]["presharedKey"] = 0; }},
        {"interface without private key", [](json& j) { j["interface"].erase("privateKey"); }},
        {"interface without addresses", [](json& j) { j["interface"].erase("addresses"); }},
        {"interface without DNS servers", [](json& j) { j["interface"].erase("dnsServers"); }},
        {"addresses as one text", [](json& j) { j["interface"]["addresses"] = "10.0.0.2/32"; }},
        {"listenPort 70000", [](json& j) { j["interface"]["listenPort"] = 70000; }},
        {"listenPort -1", [](json& j) { j["interface"]["listenPort"] = -1; }},
        {"listenPort as text", [](json& j) { j["interface"]["listenPort"] = "51820"; }},
        {"mtu as text", [](json& j) { j["interface"]["mtu"] = "1420"; }},
        {"mtu as a fraction", [](json& j) { j["interface"]["mtu"] = 1420.5; }},
    };
    // The unchanged profile has to read first; otherwise every row below could throw for a reason
    // that has nothing to do with its change.
    ASSERT_NO_THROW(fullConfig().get<WireGuardConfig>());
    for (const Failure& failure : failures) {
        json changed = fullConfig();
        failure.change(changed);
        // json::exception is the base of the library's errors for missing keys and wrong types.
        // The reader's own checks, such as those for the id and the port, must throw something
        // derived from it too.
        EXPECT_THROW(changed.get<WireGuardConfig>(), json::exception) << failure.what;
    }
}

// Every field comes back equal after reading, writing and reading again. Keys the records don't
// know cause no error and are gone once the profile is written.
TEST(WireGuardRecords, RoundTripKeepsEveryFieldAndIgnoresUnknownKeys) {
    json stored = fullConfig();
    stored["comment"] = "kept by nobody";
    stored["peers"][0]["extra"] = true;
    stored["peers"].push_back(fullPeer());
    // Lower case on purpose: the id is accepted and comes out in upper case below. It also tells
    // the second peer from the first, which is otherwise a copy.
    stored["peers"][1]["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const WireGuardConfig config = stored.get<WireGuardConfig>();
    ASSERT_EQ(config.peers.size(), 2u);
    EXPECT_EQ(config.id, configID);
    EXPECT_EQ(config.peers[1].id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(config.interface.listenPort, 51820);
    EXPECT_EQ(config.interface.mtu, 1420);
    EXPECT_EQ(config.peers[0].presharedKey, "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");
    EXPECT_EQ(config.peers[0].allowedIPs, (std::vector<std::string>{"10.0.0.0/8", "::/0"}));
    const json written = config;
    EXPECT_FALSE(written.contains("comment"));
    // Compares the records, not the JSON, because the stored form holds the unknown keys and the
    // lower-case id, and so differs from the written one.
    EXPECT_EQ(written.get<WireGuardConfig>(), config);

    // Texts stay as typed: nothing trims or checks them.
    json untidy = fullConfig();
    untidy["name"] = "  Tunnel\n";
    untidy["peers"][0]["endpoint"] = " not an endpoint ";
    EXPECT_EQ(untidy.get<WireGuardConfig>().name, "  Tunnel\n");
    EXPECT_EQ(untidy.get<WireGuardConfig>().peers[0].endpoint, " not an endpoint ");
}

// A key pair has no optional part: taking away any of the three keys makes the read throw.
TEST(WireGuardRecords, KeypairRequiresAllThreeKeys) {
    // The values are in the order private, public, preshared. They are shorter than a WireGuard
    // key, which shows that reading checks for text but not for a valid key.
    const WireGuardKeypair keypair{"cHJpdmF0ZQ==", "cHVibGlj", "cHJlc2hhcmVk"};
    const json written = keypair;
    EXPECT_EQ(written, (json{{"privateKeyBase64", "cHJpdmF0ZQ=="},
                             {"publicKeyBase64", "cHVibGlj"},
                             {"presharedKeyBase64", "cHJlc2hhcmVk"}}));
    EXPECT_EQ(written.get<WireGuardKeypair>(), keypair);
    for (const char* key : {"privateKeyBase64", "publicKeyBase64", "presharedKeyBase64"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(missing.get<WireGuardKeypair>(), json::exception) << key;
    }
}

// A profile made without a peer list gets one default peer, with an empty public key and a
// placeholder endpoint for the user to replace.
TEST(WireGuardRecords, DefaultPeerIsFreshPlaceholderAndIdsDecideEquality) {
    EXPECT_EQ(WireGuardPeer::placeholderEndpoint, "vpn.example.com:51820");
    const WireGuardConfig first = WireGuardConfig::make(configID, "Tunnel", WireGuardInterface{});
    const WireGuardConfig second = WireGuardConfig::make(configID, "Tunnel", WireGuardInterface{});
    ASSERT_EQ(first.peers.size(), 1u);
    ASSERT_EQ(second.peers.size(), 1u);
    const WireGuardPeer& peer = first.peers[0];
    EXPECT_EQ(peer.name, "Primary Peer");
    EXPECT_EQ(peer.publicKey, "");
    EXPECT_EQ(peer.presharedKey, std::nullopt);
    EXPECT_EQ(peer.endpoint, "vpn.example.com:51820");
    EXPECT_EQ(peer.allowedIPs, (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
    EXPECT_EQ(peer.persistentKeepalive, 25);
    // Each default peer gets a new id. As equality includes the ids of the peers, the two profiles
    // differ even though all their other values, including the profile id, are the same.
    EXPECT_NE(peer.id, second.peers[0].id);
    EXPECT_NE(first, second);

    // A copy keeps the peer's id, so here the profile's own id is the only difference. Putting it
    // back makes the two equal again.
    WireGuardConfig sameButID = first;
    sameButID.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    EXPECT_NE(sameButID, first);
    sameButID.id = first.id;
    EXPECT_EQ(sameButID, first);
    // An empty peer list given explicitly is respected; only leaving the argument out adds the
    // default peer.
    EXPECT_TRUE(WireGuardConfig::make(configID, "Tunnel", WireGuardInterface{}, {}).peers.empty());
}

// Recognition rests on the profile's name and on a single peer with the old name, the placeholder
// endpoint and no public key. Each row changes the placeholder a little to show what counts and
// what does not.
TEST(WireGuardRecords, LegacyPlaceholderIsRecognisedExactly) {
    // Builds on the default peer, so the endpoint comes from there, and changes the peer's name to
    // the old one. The public key of blanks and a line break counts as empty.
    const auto legacy = [] {
        WireGuardPeer peer = WireGuardPeer::defaultPeer();
        peer.name = "Primary Exit";
        peer.publicKey = "  \n";
        return WireGuardConfig::make(configID, "ZembShield Tunnel", WireGuardInterface{}, {peer});
    };
    struct Case {
        const char* what;
        std::function<void(WireGuardConfig&)> change;
        bool expected;
    };
    // Names and endpoint must match to the letter, with no allowance for case or blanks, so a
    // profile that someone has edited in one of these places is no longer taken for the
    // placeholder.
    const Case cases[] = {
        {"the placeholder itself", [](WireGuardConfig&) {}, true},
        {"any interface and addresses",
         [](WireGuardConfig& c) {
             // A private key, addresses, allowed addresses and even a preshared key may be filled
             // in without changing the answer, as these are not looked at.
             c.interface = {
                 "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=", {"10.0.0.2/32"}, {"1.1.1.1"}, 51820, 1420};
             c.peers[0].allowedIPs = {"10.0.0.0/8"};
             c.peers[0].presharedKey = "FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=";
         },
         true},
        {"empty public key", [](WireGuardConfig& c) { c.peers[0].publicKey = ""; }, true},
        {"name in lower case", [](WireGuardConfig& c) { c.name = "zembshield tunnel"; }, false},
        {"name with a trailing blank", [](WireGuardConfig& c) { c.name = "ZembShield Tunnel "; }, false},
        {"a real public key",
         [](WireGuardConfig& c) { c.peers[0].publicKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="; },
         false},
        {"a second peer", [](WireGuardConfig& c) { c.peers.push_back(c.peers[0]); }, false},
        {"no peer", [](WireGuardConfig& c) { c.peers.clear(); }, false},
        {"peer named like a new one", [](WireGuardConfig& c) { c.peers[0].name = "Primary Peer"; }, false},
        {"peer name in another case", [](WireGuardConfig& c) { c.peers[0].name = "primary exit"; }, false},
        {"another port", [](WireGuardConfig& c) { c.peers[0].endpoint = "vpn.example.com:51821"; }, false},
        {"another host", [](WireGuardConfig& c) { c.peers[0].endpoint = "vpn.example.org:51820"; }, false},
        {"endpoint with a blank", [](WireGuardConfig& c) { c.peers[0].endpoint = " vpn.example.com:51820"; },
         false},
        {"endpoint in capitals", [](WireGuardConfig& c) { c.peers[0].endpoint = "VPN.EXAMPLE.COM:51820"; },
         false},
        {"no endpoint", [](WireGuardConfig& c) { c.peers[0].endpoint = ""; }, false},
    };
    for (const Case& c : cases) {
        // Each row begins with a newly made placeholder, so its result depends on its own change
        // alone.
        WireGuardConfig config = legacy();
        c.change(config);
        EXPECT_EQ(ZembDNSConfig::isLegacyPlaceholderWireGuard(config), c.expected) << c.what;
    }
}

}  // namespace
