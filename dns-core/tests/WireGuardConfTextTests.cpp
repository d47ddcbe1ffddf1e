/*
 * Checks the text form of a WireGuard profile in both directions, with the installed wg and
 * wg-quick as judges beside the project's own reader. The fixture tests build profiles with real
 * keys, render them, and look for the expected settings in what wg-quick strip prints. The import
 * test runs the other way first: parse, then render, then strip. The table and writing tests at
 * the end compare with fixed values and need no WireGuard programs. Profiles are made afresh in
 * each test, so the tests share no state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

namespace fs = std::filesystem;
namespace WG = WireGuardConfigEngine;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The program prints the key as one line. If no line comes within 60 s, the marker text is
// returned instead, so a later comparison fails with a readable value.
std::string wgGenkey() {
    ZembTestDaemon wg({"wg", "genkey"});
    return wg.readLine(60s).value_or("<no output>");
}

// wg pubkey takes the private key from standard input, which is why the key is passed as input
// text with a closing line break and not as an argument.
std::string wgPubkey(const std::string& privateKey) {
    ZembTestDaemon wg({"wg", "pubkey"}, {}, privateKey + "\n");
    return wg.readLine(60s).value_or("<no output>");
}

// wg-quick's own reading of the text: the settings it hands to wg, one per line.
ZembTestRunResult wgQuickStrip(const std::string& text) {
    ZembTestFolder folder("wg-quick");
    const fs::path file = fs::path(folder.path()) / "zemb0.conf";  // an interface name, as wg-quick requires
    writeFile(file, text);
    ::chmod(file.c_str(), 0600);
    // strip only prints the settings and brings no interface up. It hands the keys through without
    // checking them, so a sample with an empty key still passes.
    return zembTestRun({"wg-quick", "strip", file.string()});
}

// Builds a profile whose peers differ on purpose: those with an even index have a preshared key,
// and the one with index 1 has an IPv6 endpoint in brackets. For sample(3) the ports are 51820,
// 51820 and 51822. The index is pasted behind "5182", so the count has to stay at ten or below for
// the ports to keep five digits.
WireGuardConfig sample(int peers) {
    // The empty list at the end matters: without it make adds a default peer, and the profile
    // would have one peer more than asked for.
    WireGuardConfig config = WireGuardConfig::make(
        "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "Office VPN",
        {wgGenkey(), {"10.66.66.2/32", "fd00::2/128"}, {"10.66.66.1"}, 51820, 1420}, {});
    for (int i = 0; i < peers; ++i) {
        WireGuardPeer peer = WireGuardPeer::defaultPeer();
        peer.name = "Exit " + std::to_string(i + 1);
        // The private half is thrown away, as a profile holds only the public key of its peer.
        peer.publicKey = wgPubkey(wgGenkey());
        peer.presharedKey = i % 2 == 0 ? std::optional<std::string>(wgGenkey()) : std::nullopt;
        peer.endpoint =
            i == 1 ? "[::1]:51820" : "127.0.0." + std::to_string(i + 1) + ":5182" + std::to_string(i);
        peer.allowedIPs = {"10.0." + std::to_string(i) + ".0/24", "fd0" + std::to_string(i) + "::/64"};
        config.peers.push_back(peer);
    }
    return config;
}

// A missing program fails the test instead of skipping it, and the fatal assertion in SetUp keeps
// the test body from running at all.
class WireGuardConfText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zembTestHasProgram("wg"))
            << "wg is missing: scripts/setup.sh --tests installs wireguard-tools";
        ASSERT_TRUE(zembTestHasProgram("wg-quick"))
            << "wg-quick is missing: scripts/setup.sh --tests installs wireguard-tools";
    }
};

// Renders each sample and builds the list of lines wg-quick should hand on from the profile
// itself, so a setting lost or altered by the renderer shows up as a missing line.
TEST_F(WireGuardConfText, WgQuickAcceptsEveryRenderedSampleAndKeepsItsSettings) {
    // Three peers are the least that cover a preshared key, an IPv6 endpoint without one, and a
    // return to the first kind, which shows that nothing carries over from peer to peer.
    std::vector<WireGuardConfig> samples = {sample(0), sample(1), sample(3)};
    WireGuardConfig sparse = sample(1);
    // The sparse profile has empty texts, empty lists and zeros where the others have values. The
    // text must still be one that wg-quick accepts.
    sparse.interface = {"", {}, {}, 0, 0};
    sparse.peers[0].endpoint = "";
    sparse.peers[0].persistentKeepalive = 0;
    // Two blanks are present as an optional value but hold no key, so this must be written as if
    // there were no preshared key.
    sparse.peers[0].presharedKey = "  ";
    samples.push_back(sparse);
    // Made without a peer list, so it holds the default peer, whose public key is still empty.
    samples.push_back(WireGuardConfig::make("0F5E2B8C-7A11-4C3D-9E4F-112233445566", "Default", {}));
    for (const WireGuardConfig& config : samples) {
        const std::string text = WG::render(config);
        SCOPED_TRACE(text);
        const ZembTestRunResult strip = wgQuickStrip(text);
        ASSERT_EQ(strip.exitCode, 0) << strip.output;
        // The private key line is expected even when the key is empty. Optional settings below are
        // added only when the profile has a value for them.
        Strings expected = {"PrivateKey = " + config.interface.privateKey};
        // Port 0 counts as not set, just like an absent port, so no line is expected for it.
        if (config.interface.listenPort && *config.interface.listenPort != 0)
            expected.push_back("ListenPort = " + std::to_string(*config.interface.listenPort));
        for (const WireGuardPeer& peer : config.peers) {
            expected.push_back("PublicKey = " + peer.publicKey);
            if (peer.presharedKey && peer.presharedKey->find_first_not_of(' ') != std::string::npos)
                expected.push_back("PresharedKey = " + *peer.presharedKey);
            // Allowed addresses share one line in the text, so each is searched for by itself and
            // not as a whole line.
            for (const std::string& allowed : peer.allowedIPs)
                EXPECT_NE(strip.output.find(allowed), std::string::npos) << allowed;
            if (!peer.endpoint.empty())
                expected.push_back("Endpoint = " + peer.endpoint);
        }
        // wg-quick reads each line with the shell, which drops the blank after an empty value.
        for (std::string line : expected) {
            // For an empty key, "PrivateKey = " has its last non-blank at index 11, so erasing
            // from 12 leaves "PrivateKey =".
            line.erase(line.find_last_not_of(' ') + 1);
            // The line break belongs to the search text: without it a value that was only the
            // beginning of a longer one would also match.
            EXPECT_NE(strip.output.find(line + "\n"), std::string::npos) << line;
        }
        // The settings wg-quick applies itself (Address, DNS, MTU) are taken out of the text.
        EXPECT_EQ(strip.output.find("Address"), std::string::npos);
        // Written out, the blank preshared key of the sparse sample would leave more than one
        // blank after the equals sign.
        EXPECT_EQ(text.find("PresharedKey =  "), std::string::npos);
        // The text ends in exactly one line break, and sections are parted by one empty line at
        // most. This check and the two after it hold the layout for profiles with and without
        // peers.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
        EXPECT_NE(text.substr(text.size() - 2), "\n\n");
    }
}

// wg-quick takes the interface name from the file name and allows at most 15 characters from a
// small set. Each proposal is compared with the expected name and then used as a real file name.
TEST_F(WireGuardConfText, ProposedFileNamesAreInterfaceNamesWgQuickTakes) {
    // The first name becomes lower case with hyphens for blanks and is cut from 19 to 15
    // characters. Accented letters turn into plain ones, a slash is dropped, and a name with
    // nothing usable left, or only dots, falls back to wg0.
    const std::pair<std::string, std::string> cases[] = {
        {"My WireGuard Tunnel", "my-wireguard-tu"},
        {"\u015eirket VPN", "sirket-vpn"},
        {"a/../b", "a..b"},
        {"", "wg0"},
        {std::string(40, 'Q'), std::string(15, 'q')},
        {"Stra\u00dfe 1+2=3", "strasse-1+2=3"},
        {"..", "wg0"},
        {"!?*/\u2603", "wg0"},
    };
    const WireGuardConfig config = sample(1);
    ZembTestFolder folder("wg-names");
    // The folder is shared by all rows, and three of them yield wg0, so writeConfFile also meets a
    // file that is already there.
    for (const auto& [tunnel, proposed] : cases) {
        SCOPED_TRACE(tunnel);
        const std::string name = WG::proposedInterfaceName(tunnel);
        EXPECT_EQ(name, proposed);
        const fs::path file = fs::path(folder.path()) / (name + ".conf");
        WG::writeConfFile(config, file);
        const ZembTestRunResult strip = zembTestRun({"wg-quick", "strip", file.string()});
        EXPECT_EQ(strip.exitCode, 0) << strip.output;
        // Finding the private key shows that wg-quick read the file just named, not merely that it
        // ended without an error.
        EXPECT_NE(strip.output.find("PrivateKey = " + config.interface.privateKey), std::string::npos) << strip.output;
    }
}

// Takes a file as a person might have typed it through parse and render, and expects the same
// settings back in the renderer's own tidy form.
TEST_F(WireGuardConfText, ImportedFileReexportsWithItsKeys) {
    const std::string privateKey = wgGenkey();
    const std::string publicKey = wgPubkey(wgGenkey());
    const std::string presharedKey = wgGenkey();
    // Carries Windows line ends, a comment line, a comment behind a value, empty entries in a list
    // and a keepalive given as a word.
    const std::string imported =
        "# made by hand\r\n"
        "[Interface]\r\n"
        "PrivateKey = " +
        privateKey +
        " # mine\r\n"
        "Address = 10.8.0.2/24 , , fd00::2/64,\r\n"
        "DNS = 10.8.0.1\r\n"
        "\r\n"
        "[Peer]\r\n"
        "PublicKey = " +
        publicKey +
        "\r\n"
        "PresharedKey = " +
        presharedKey +
        "\r\n"
        "AllowedIPs = 0.0.0.0/0, ::/0\r\n"
        "Endpoint = 127.0.0.1:51820\r\n"
        "PersistentKeepalive = off\r\n";
    // The tunnel's name is handed over separately, as the format has no setting for it.
    const WireGuardConfig config = WG::parse(imported, "Laptop");
    EXPECT_EQ(config.name, "Laptop");
    EXPECT_EQ(config.interface.privateKey, privateKey);
    EXPECT_EQ(config.interface.addresses, (Strings{"10.8.0.2/24", "fd00::2/64"}));
    ASSERT_EQ(config.peers.size(), 1u);
    // "off" reads as no value, so render writes no keepalive line and the strip output at the end
    // has none either.
    EXPECT_EQ(config.peers[0].persistentKeepalive, std::nullopt);
    const std::string text = WG::render(config);
    // The whole text is compared, which fixes the order of settings too. The typed comment is
    // gone, line ends are plain, and the unnamed peer has the name parse numbered it with.
    EXPECT_EQ(text,
              "# Generated by ZembDNS \u2014 Laptop\n"
              "[Interface]\n"
              "PrivateKey = " +
                  privateKey +
                  "\n"
                  "Address = 10.8.0.2/24, fd00::2/64\n"
                  "DNS = 10.8.0.1\n"
                  "\n"
                  "# Peer 1\n"
                  "[Peer]\n"
                  "PublicKey = " +
                  publicKey +
                  "\n"
                  "PresharedKey = " +
                  presharedKey +
                  "\n"
                  "AllowedIPs = 0.0.0.0/0, ::/0\n"
                  "Endpoint = 127.0.0.1:51820\n");
    const ZembTestRunResult strip = wgQuickStrip(text);
    EXPECT_EQ(strip.exitCode, 0) << strip.output;
    EXPECT_EQ(strip.output.find("PersistentKeepalive"), std::string::npos);
}

// Names and values can hold line breaks, and a break written as it stands would begin a new line
// that wg-quick reads as a setting or a section. PostUp is the telling case, since wg-quick runs
// its value as a command.
TEST_F(WireGuardConfText, ALineBreakInANameOrValueAddsNoLine) {
    WireGuardConfig config = sample(1);
    config.name = "Evil\nEndpoint = 203.0.113.9:1\rAllowedIPs = 0.0.0.0/0";
    // U+2028 and U+0085 also count as line ends for parse, so a name must not bring them into the
    // text either.
    config.peers[0].name = "x\u2028PostUp = touch /tmp/owned\u0085[Interface]";
    config.peers[0].endpoint = "127.0.0.1:51820\nPostUp = touch /tmp/owned";
    config.interface.addresses.push_back("10.0.0.9/32\n[Peer]");
    const std::string text = WG::render(config);
    // The search starts with a line break because the words themselves may stay inside a comment
    // or value. Only their standing at the start of a line would make them a setting.
    EXPECT_EQ(text.find("\nEndpoint = 203"), std::string::npos);
    EXPECT_EQ(text.find("\nPostUp"), std::string::npos);
    EXPECT_EQ(text.find("\nAllowedIPs = 0.0.0.0/0"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\u2028"), std::string::npos);

    // Our own reader and wg-quick see exactly the profile's own settings.
    const WireGuardConfig reread = WG::parse(text, "again");
    // Still one peer: the "[Peer]" in the address and the "[Interface]" in the peer's name opened
    // no section.
    ASSERT_EQ(reread.peers.size(), 1u);
    EXPECT_EQ(reread.peers[0].allowedIPs, config.peers[0].allowedIPs);
    // The break became a blank, so the rest stays part of the endpoint's value, and wg-quick sees
    // the same below.
    EXPECT_EQ(reread.peers[0].endpoint, "127.0.0.1:51820 PostUp = touch /tmp/owned");
    const ZembTestRunResult strip = wgQuickStrip(text);
    ASSERT_EQ(strip.exitCode, 0) << strip.output;
    EXPECT_EQ(strip.output.find("\nPostUp"), std::string::npos);
    EXPECT_NE(strip.output.find("\nEndpoint = 127.0.0.1:51820 PostUp"), std::string::npos);
}

// Parsing does not throw on any of these texts: what it can't use is passed over, and the rest is
// kept. This is a plain TEST, so it runs without the WireGuard programs.
TEST(WireGuardConfTextReading, LenientReadingTable) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const WireGuardConfig&)> check;
    };
    const Case cases[] = {
        {"empty text", "",
         [](const WireGuardConfig& c) {
             EXPECT_EQ(c.interface, WireGuardInterface{});
             EXPECT_TRUE(c.peers.empty());
         }},
        {"no section header", "PrivateKey = abc=\nAddress = 10.0.0.1/32\n",
         [](const WireGuardConfig& c) {
             // Settings that come before a section header belong to no section and are dropped.
             EXPECT_EQ(c.interface, WireGuardInterface{});
             EXPECT_TRUE(c.peers.empty());
         }},
        {"comment after the key", "[Interface]\nprivatekey = abc= # c\n",
         [](const WireGuardConfig& c) { EXPECT_EQ(c.interface.privateKey, "abc="); }},
        {"semicolon comment", "[Interface]\nPrivateKey = abc=;x\n",
         [](const WireGuardConfig& c) { EXPECT_EQ(c.interface.privateKey, "abc="); }},
        {"two address lines", "[Interface]\nAddress = 10.0.0.1/32, 10.0.0.2/32\nADDRESS=10.0.0.3/32\n",
         [](const WireGuardConfig& c) {
             // A repeated Address line adds to the list in order; it does not replace the earlier
             // one.
             EXPECT_EQ(c.interface.addresses, (Strings{"10.0.0.1/32", "10.0.0.2/32", "10.0.0.3/32"}));
         }},
        {"bad listen ports", "[Interface]\nListenPort = 70000\nListenPort = 51820x\nMTU = -5\n",
         [](const WireGuardConfig& c) {
             // 70000 does not fit a port and 51820x has a letter behind the number, so neither
             // sets it. The MTU has no such range check, and -5 is kept.
             EXPECT_EQ(c.interface.listenPort, std::nullopt);
             EXPECT_EQ(c.interface.mtu, -5);
         }},
        {"signed listen port", "[Interface]\nListenPort = +51820\n",
         [](const WireGuardConfig& c) { EXPECT_EQ(c.interface.listenPort, 51820); }},
        {"peer header in any case with blanks",
         "[ PEER ]\npUbLiCkEy = k=\nEndpoint =\nAllowedIPs = , a ,, b ,\n",
         [](const WireGuardConfig& c) {
             ASSERT_EQ(c.peers.size(), 1u);
             EXPECT_EQ(c.peers[0].publicKey, "k=");
             EXPECT_EQ(c.peers[0].endpoint, "");
             // Blanks around entries are trimmed and empty entries between commas are left out.
             EXPECT_EQ(c.peers[0].allowedIPs, (Strings{"a", "b"}));
         }},
        {"numbering across sections",
         "[Peer]\nPublicKey = a\n[Interface]\nMTU = 1400\n[Peer]\nPublicKey = b\n[Other]\nPublicKey = "
         "x\n[Peer]\n",
         [](const WireGuardConfig& c) {
             // Numbers count peers, not sections, so the interface section in between uses none
             // up. Keys under the unknown section are ignored: the second peer keeps "b" and does
             // not take "x".
             ASSERT_EQ(c.peers.size(), 3u);
             EXPECT_EQ(c.peers[0].name, "Peer 1");
             EXPECT_EQ(c.peers[1].name, "Peer 2");
             EXPECT_EQ(c.peers[1].publicKey, "b");
             EXPECT_EQ(c.peers[2].name, "Peer 3");
             EXPECT_EQ(c.interface.mtu, 1400);
             EXPECT_NE(c.peers[0].id, c.peers[1].id);
         }},
        {"other line terminators", "[Interface]\u2028PrivateKey = a=\u0085DNS = 1.1.1.1\rMTU = 1380\u2029",
         [](const WireGuardConfig& c) {
             // A single carriage return, U+0085, U+2028 and U+2029 each end a line; otherwise the
             // first value would swallow those after it.
             EXPECT_EQ(c.interface.privateKey, "a=");
             EXPECT_EQ(c.interface.dnsServers, Strings{"1.1.1.1"});
             EXPECT_EQ(c.interface.mtu, 1380);
         }},
        {"keepalive off and numbers", "[Peer]\nPersistentKeepalive = off\n[Peer]\nPersistentKeepalive = 0\n",
         [](const WireGuardConfig& c) {
             ASSERT_EQ(c.peers.size(), 2u);
             // "off" means absent, while 0 is kept as a value. The renderer later leaves out both.
             EXPECT_EQ(c.peers[0].persistentKeepalive, std::nullopt);
             EXPECT_EQ(c.peers[1].persistentKeepalive, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(WG::parse(c.text, "name"));
    }
}

// Pins the exact text for blank and zero values, including which blanks survive.
TEST(WireGuardConfTextWriting, SkipsWhatWgQuickWouldNotWant) {
    // The key loses its surrounding blanks. Of the addresses, the blank and empty ones are
    // dropped, but the kept one retains its leading blank, hence two blanks after the equals sign.
    // The list with only a tab yields no DNS line, and the two zeros yield no port or MTU line.
    WireGuardConfig config =
        WireGuardConfig::make("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "T",
                              {" key= \n", {"   ", " 10.0.0.2/32", ""}, {"\t"}, 0, 0}, {});
    EXPECT_EQ(WG::render(config),
              "# Generated by ZembDNS \u2014 T\n[Interface]\nPrivateKey = key=\nAddress =  10.0.0.2/32\n");
    WireGuardPeer peer{.id = "0F5E2B8C-7A11-4C3D-9E4F-112233445566",
                       .name = "  ",
                       .publicKey = "p=",
                       .presharedKey = " ",
                       .endpoint = " ",
                       .allowedIPs = {},
                       .persistentKeepalive = 0};
    config.peers = {peer, peer};
    // A name of two blanks still gets its comment line, while an empty name gets none, so the two
    // otherwise equal peers differ in the text by that line.
    config.peers[1].name = "";
    EXPECT_EQ(WG::render(config),
              "# Generated by ZembDNS \u2014 T\n[Interface]\nPrivateKey = key=\nAddress =  10.0.0.2/32\n"
              "\n#   \n[Peer]\nPublicKey = p=\n\n[Peer]\nPublicKey = p=\n");
}

TEST(WireGuardConfTextWriting, FileIsForItsOwnerAlone) {
    ZembTestFolder folder("conf");
    const fs::path path = fs::path(folder.path()) / "tunnel.conf";
    // With a mask of 0 the process takes no permission bits away, so a result of 0600 can only
    // come from writeConfFile. The mask belongs to the whole process and is put back afterwards.
    const mode_t previous = ::umask(0);
    WG::writeConfFile(WireGuardConfig::make("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "T", {}), path);
    ::umask(previous);
    EXPECT_EQ(modeOf(path), 0600u);
    // The length counts bytes: the dash takes three in UTF-8, which makes 23 + 3 + 2 = 28.
    EXPECT_EQ(contentsOf(path).substr(0, 28), "# Generated by ZembDNS \u2014 T");
}

}  // namespace
