/*
 * Compares the project's WireGuard key functions with the wg program, which serves as the
 * reference for deriving public keys. Keys go both ways: pairs made here are checked by wg, and
 * keys made by wg are derived here. The last test needs no derived value from wg; it fixes which
 * texts count as a key and that derivation accepts the same ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "ZembKit/core/Support/ZembBase64.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace WireGuardKeyTests {

namespace {

using namespace std::chrono_literals;
namespace WG = WireGuardConfigEngine;

// What wireguard-tools makes of a private key.
std::string wgPubkey(const std::string& privateKey) {
    ZembTestDaemon wg({"wg", "pubkey"}, {}, privateKey + "\n");
    return wg.readLine(60s).value_or("<no output>");
}

// Returns a marker text when no line arrives within 60 s, which then fails the validity check in
// the test.
std::string wgGenkey() {
    ZembTestDaemon wg({"wg", "genkey"});
    return wg.readLine(60s).value_or("<no output>");
}

// Without wg there is nothing to compare with, so its absence is a failure, not a skip.
class WireGuardKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zembTestHasProgram("wg"))
            << "wg is missing: scripts/setup.sh --tests installs wireguard-tools";
    }
};

TEST_F(WireGuardKeys, GeneratedPairsMatchWgPubkey) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const WireGuardKeypair pair = WG::generateKeypair();
        SCOPED_TRACE(pair.privateKeyBase64);
        for (const std::string& key :
             {pair.privateKeyBase64, pair.publicKeyBase64, pair.presharedKeyBase64}) {
            // 32 bytes are ten groups of three, giving 40 characters, and two bytes over, giving
            // three characters and one "=": 44 in all.
            EXPECT_EQ(key.size(), 44u);
            EXPECT_EQ(key.back(), '=');
            EXPECT_TRUE(WG::isValidWireGuardKey(key));
            ASSERT_TRUE(ZembBase64::decode(key));
            EXPECT_EQ(ZembBase64::decode(key)->size(), 32u);
        }
        EXPECT_EQ(WG::derivePublicKey(pair.privateKeyBase64), pair.publicKeyBase64);
        EXPECT_EQ(wgPubkey(pair.privateKeyBase64), pair.publicKeyBase64);
        seen.insert(pair.privateKeyBase64);
        seen.insert(pair.presharedKeyBase64);
    }
    // Eight rounds with a private and a preshared key each give 16 different texts, so no key
    // repeats and no preshared key equals a private one.
    EXPECT_EQ(seen.size(), 16u);
}

TEST_F(WireGuardKeys, DerivesWhatWgDerivesFromItsOwnKeys) {
    for (int i = 0; i < 4; ++i) {
        const std::string privateKey = wgGenkey();
        SCOPED_TRACE(privateKey);
        ASSERT_TRUE(WG::isValidWireGuardKey(privateKey));
        EXPECT_EQ(WG::derivePublicKey(privateKey), wgPubkey(privateKey));
        // Blanks and line breaks around a key are ignored, as with a key pasted from a terminal.
        EXPECT_EQ(WG::derivePublicKey("  " + privateKey + "\n"), wgPubkey(privateKey));
    }
    // A private key that wg would clamp first: the public key is still the same.
    const std::string unclamped = ZembBase64::encode(std::vector<std::uint8_t>(32, 0xFF));
    EXPECT_EQ(WG::derivePublicKey(unclamped), wgPubkey(unclamped));
}

TEST_F(WireGuardKeys, KeyTestIsStrictBase64OfThirtyTwoBytes) {
    const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
    // 31, 32 and 33 bytes all encode to 44 characters, ending in two, one and no "=". The length
    // of the text alone therefore can't decide; the decoded size has to.
    const std::string b31 = ZembBase64::encode(std::vector<std::uint8_t>(31, 7));
    const std::string b33 = ZembBase64::encode(std::vector<std::uint8_t>(33, 7));
    struct Case {
        std::string text;
        bool valid;
    };
    // White space is allowed around the key but not within it. The row with a line break inside
    // replaces a character, so its length stays 44 and only the character itself can give it away.
    const Case cases[] = {
        {key, true},
        {key + "\n", true},
        {"  " + key + " \t\r\n", true},
        {ZembBase64::encode(std::vector<std::uint8_t>(32, 0)), true},
        {key.substr(0, 43), false},  // without its padding
        {key.substr(0, 20) + " " + key.substr(20), false},
        {key.substr(0, 20) + "\n" + key.substr(21), false},
        {key.substr(0, 43) + "==", false},
        {b31, false},
        {b33, false},
        {"", false},
        {"   ", false},
        {"yAnz5TF-lXXJte14tji3zlMNq_hd2rYUIgJBgB3fBmk=", false},  // the URL alphabet
        {"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBm=k", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(WG::isValidWireGuardKey(c.text), c.valid);
        // Derivation returns a value for exactly the texts that pass the validity check, so
        // callers may rely on either one.
        EXPECT_EQ(WG::derivePublicKey(c.text).has_value(), c.valid);
    }
}

}  // namespace

}  // namespace WireGuardKeyTests
