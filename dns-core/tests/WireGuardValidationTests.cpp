/*
 * Runs the WireGuard configuration validator on one complete configuration and on broken copies of
 * it, and compares its findings with lists written out by hand. The tests take the good
 * configuration from two builder functions, change a few fields, and pass the result to a shared
 * checker that compares findings position by position, so the validator's order is part of what is
 * checked. Tables of texts cover the CIDR and endpoint checks directly. The last test fixes the
 * stored words for the two severities.
 */
#include <gtest/gtest.h>

#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

namespace WG = WireGuardConfigEngine;
using S = WireGuardValidationSeverity;

const char* const key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const char* const peerKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

// Returned by value, so a test can spoil its own copy. No preshared key is set, and the baseline
// check in the first test shows that leaving it out gives no finding.
WireGuardPeer goodPeer() {
    return WireGuardPeer{.id = "0F5E2B8C-7A11-4C3D-9E4F-112233445566",
                         .name = "Exit",
                         .publicKey = peerKey,
                         .endpoint = "vpn.example.com:51820",
                         .allowedIPs = {"0.0.0.0/0", "::/0"},
                         .persistentKeepalive = 25};
}

// The interface braces are positional: private key, addresses, two members left empty, then the
// MTU. 1420 lies inside the recommended 1280 to 1500, so it raises no warning.
WireGuardConfig goodConfig() {
    return WireGuardConfig::make("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "T",
                                 {key, {"10.66.66.2/32"}, {}, {}, 1420}, {goodPeer()});
}

struct Finding {
    S severity;
    std::string field, en, tr;
};

// Compares findings by position. The ids are new on each run, so only their length is checked: 36
// characters, the length of a UUID in text form. The size assertion comes first because the loop
// indexes expected with the positions of issues; when it fails it leaves this helper, not the
// calling test.
void expectFindings(const WireGuardConfig& config, const std::vector<Finding>& expected) {
    const auto issues = WG::validate(config);
    ASSERT_EQ(issues.size(), expected.size());
    for (std::size_t i = 0; i < issues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(issues[i].severity, expected[i].severity);
        EXPECT_EQ(issues[i].field, expected[i].field);
        EXPECT_EQ(issues[i].messageEN, expected[i].en);
        EXPECT_EQ(issues[i].messageTR, expected[i].tr);
        EXPECT_EQ(issues[i].localizedMessage(ZembLanguage::en), expected[i].en);
        EXPECT_EQ(issues[i].localizedMessage(ZembLanguage::tr), expected[i].tr);
        EXPECT_EQ(issues[i].id.size(), 36u);
    }
}

TEST(WireGuardValidation, FindingsComeInStepOrder) {
    // The baseline has to give no findings, or the expected lists of the other tests would have
    // extra entries.
    expectFindings(goodConfig(), {});

    WireGuardConfig broken = goodConfig();
    // Replaces the whole interface at once, so key, addresses and MTU all fail in one run and
    // their relative order shows.
    broken.interface = {"", {}, {}, {}, 9000};
    broken.peers.clear();
    expectFindings(
        broken,
        {{S::error, "Interface.PrivateKey", "PrivateKey must be a valid 32-byte Base64 Curve25519 key.",
          "PrivateKey geçerli 32 baytlık Base64 Curve25519 anahtarı olmalıdır."},
         {S::error, "Interface.Address",
          "At least one Interface IP/CIDR address is required (e.g. 10.66.66.2/32).",
          "En az bir Interface IP/CIDR adresi gereklidir (örn. 10.66.66.2/32)."},
         {S::warning, "Interface.MTU", "MTU 9000 is outside the recommended 1280\u20131500 range.",
          "MTU 9000 önerilen 1280\u20131500 aralığının dışındadır."},
         {S::error, "Peer", "Configuration must contain at least one [Peer] section.",
          "Yapılandırma en az bir [Peer] bölümü içermelidir."}});

    // With nothing but the peers missing, a single finding proves that the other three above came
    // from the interface. The size assertion also guards the index on the next line.
    WireGuardConfig noPeer = goodConfig();
    noPeer.peers.clear();
    ASSERT_EQ(WG::validate(noPeer).size(), 1u);
    EXPECT_EQ(WG::validate(noPeer)[0].field, "Peer");
    // Every finding has its own id, so two runs never compare equal.
    EXPECT_NE(WG::validate(noPeer), WG::validate(noPeer));
}

TEST(WireGuardValidation, SecondPeerIsLabelledInFieldsAndMessages) {
    // The first peer stays good and adds nothing. Labels count from 1, so the peer at index 1 is
    // reported as Peer[2].
    WireGuardConfig config = goodConfig();
    WireGuardPeer second = goodPeer();
    second.publicKey = "";
    // Blanks count as a key that is present but wrong; the empty text used further down counts as
    // no key and gives no finding.
    second.presharedKey = "   ";
    // The blanks around the text are not the fault, since the endpoint check accepts them; an IPv4
    // address in brackets is. The message quotes the text untrimmed.
    second.endpoint = " [1.2.3.4]:51820 ";
    // One entry of two is bad: /33 exceeds the 32 bits of IPv4, while the padded /32 passes, so
    // the list yields one finding.
    second.allowedIPs = {"10.0.0.0/33", " 10.0.0.1/32 "};
    second.persistentKeepalive = 65536;
    config.peers.push_back(second);
    expectFindings(
        config,
        {{S::error, "Peer[2].PublicKey", "Peer[2] PublicKey must be a valid 32-byte Base64 Curve25519 key.",
          "Peer[2] PublicKey geçerli 32 baytlık Base64 Curve25519 anahtarı olmalıdır."},
         {S::error, "Peer[2].PresharedKey", "Peer[2] PresharedKey must be a valid 32-byte Base64 key.",
          "Peer[2] PresharedKey geçerli 32 baytlık Base64 anahtarı olmalıdır."},
         {S::error, "Peer[2].Endpoint",
          "Peer[2] Endpoint ' [1.2.3.4]:51820 ' must be host:port (e.g. vpn.example.com:51820).",
          "Peer[2] Endpoint ' [1.2.3.4]:51820 ' host:port biçiminde olmalıdır."},
         {S::error, "Peer[2].AllowedIPs", "Invalid AllowedIPs CIDR '10.0.0.0/33' in Peer[2].",
          "Peer[2] içinde geçersiz AllowedIPs CIDR '10.0.0.0/33'."},
         {S::warning, "Peer[2].PersistentKeepalive",
          "PersistentKeepalive should be between 0 and 65535 seconds.",
          "PersistentKeepalive 0 ile 65535 saniye arasında olmalıdır."}});

    // Starts again from a good peer. An empty preshared key and endpoint are both accepted, and
    // the empty AllowedIPs list is a warning, not an error.
    config.peers[1] = goodPeer();
    config.peers[1].allowedIPs.clear();
    config.peers[1].presharedKey = "";
    config.peers[1].endpoint = "";
    // fd00::1 passes without a prefix length, so 'bad' is the one address reported.
    config.interface.addresses = {"10.66.66.2/24", "fd00::1", "bad"};
    expectFindings(config, {{S::error, "Interface.Address", "Invalid Interface CIDR 'bad'.",
                             "Geçersiz Interface CIDR 'bad'."},
                            {S::warning, "Peer[2].AllowedIPs",
                             "Peer[2] has empty AllowedIPs; no traffic will route through this peer.",
                             "Peer[2] AllowedIPs boş; bu eş üzerinden trafik yönlendirilmeyecek."}});
}

TEST(WireGuardValidation, MTUAndKeepaliveBounds) {
    struct Case {
        std::optional<std::int64_t> mtu, keepalive;
        std::vector<std::string> fields;
    };
    // Both ranges include their ends: 1280 to 1500 for the MTU and 0 to 65535 for the keepalive.
    // An absent value is not checked, but an MTU of 0 is a value and gets the warning.
    const Case cases[] = {
        {1280, 0, {}},
        {1500, 65535, {}},
        {std::nullopt, std::nullopt, {}},
        {1279, -1, {"Interface.MTU", "Peer[1].PersistentKeepalive"}},
        {1501, 65536, {"Interface.MTU", "Peer[1].PersistentKeepalive"}},
        {0, std::nullopt, {"Interface.MTU"}},
    };
    for (const Case& c : cases) {
        WireGuardConfig config = goodConfig();
        config.interface.mtu = c.mtu;
        config.peers[0].persistentKeepalive = c.keepalive;
        std::vector<std::string> fields;
        for (const auto& issue : WG::validate(config)) {
            fields.push_back(issue.field);
            EXPECT_EQ(issue.severity, S::warning);
            if (issue.field == "Interface.MTU") {
                EXPECT_EQ(issue.messageEN, "MTU " + std::to_string(*c.mtu) +
                                               " is outside the recommended 1280\u20131500 range.");
            }
        }
        // -999 stands for an absent MTU in the failure text.
        EXPECT_EQ(fields, c.fields) << c.mtu.value_or(-999);
    }
}

TEST(WireGuardValidation, CIDRTest) {
    const std::pair<const char*, bool> cases[] = {
        {"0.0.0.0/0", true},
        {"::/0", true},
        {"10.66.66.2", true},
        {"fd00::1", true},
        {"10.66.66.2/24", true},
        {" 10.0.0.1/32 ", true},
        {"10.0.0.0/+8", true},
        {"fe80::/10", true},
        {"::ffff:1.2.3.4/96", true},
        {"10.0.0.0/32", true},
        {"::1/128", true},
        {"10.0.0.0/33", false},
        {"::/129", false},
        {"10.0.0.0/", false},
        {"10.0.0.0/8/8", false},
        {"10.0.0.0/-1", false},
        {"1.2.3/8", false},
        {"256.0.0.0/8", false},
        {"10.0.0.0/ 8", false},
        {"10.0.0.0/8x", false},
        {"", false},
        {"host/8", false},
        {"fe80::1%eth0/64", false},
        {"/8", false},
        {":::/0", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(WG::isValidCIDR(text), valid) << "\"" << text << "\"";
}

TEST(WireGuardValidation, EndpointTest) {
    // The port must lie in 1 to 65535. Without brackets the last colon separates host and port;
    // brackets are for IPv6 and need a colon and port right after them. Outer blanks and a newline
    // are tolerated, inner blanks are not.
    const std::pair<const char*, bool> cases[] = {
        {"vpn.example.com:51820", true},
        {"[fe80::1]:51820", true},
        {"fe80::1:51820", true},  // unbracketed: host fe80::1, port 51820
        {"1.2.3.4:1", true},
        {"host:65535", true},
        {"host:+51820", true},
        {" host:51820\n", true},
        {"[fe80::1]", false},
        {"[1.2.3.4]:51820", false},
        {"[fe80::1]:", false},
        {"[fe80::1]51820", false},
        {"[fe80::1]:51820x", false},
        {"[fe80::1:51820", false},
        {"host:0", false},
        {"host:65536", false},
        {":51820", false},
        {"host:", false},
        {"my host:51820", false},
        {"host", false},
        {"host:-1", false},
        {"host:5 1", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(WG::isValidEndpoint(text), valid) << "\"" << text << "\"";
}

TEST(WireGuardValidation, SeverityRawValues) {
    EXPECT_EQ(S(S::error).rawValue(), "error");
    EXPECT_EQ(S(S::warning).rawValue(), "warning");
    // Reading the word is case-sensitive, and an unknown one gives an empty optional instead of a
    // default severity.
    EXPECT_EQ(S::fromRaw("warning"), S::warning);
    EXPECT_EQ(S::fromRaw("Warning"), std::nullopt);
}

}  // namespace
