/*
 * Checks how WireGuardConfigEngine turns a mode, a list of CIDR strings and an IPv6 switch into
 * the prefixes a tunnel allows and excludes. Hand-written tables pin the known answers, while the
 * local LAN sets and seeded random ones go as JSON through crossCheck to a Python script that must
 * agree. The allowed list holds the IPv4 prefixes first and the IPv6 ones after them, so the tests
 * cut it by the two counts in the result. The last test pins the address, mask and block types by
 * themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

namespace WG = WireGuardConfigEngine;
using nlohmann::json;
using Strings = std::vector<std::string>;

const Strings localLAN4 = {
    "0.0.0.0/5",      "8.0.0.0/7",      "11.0.0.0/8",     "12.0.0.0/6",     "16.0.0.0/4",
    "32.0.0.0/3",     "64.0.0.0/3",     "96.0.0.0/4",     "112.0.0.0/5",    "120.0.0.0/6",
    "124.0.0.0/7",    "126.0.0.0/8",    "128.0.0.0/3",    "160.0.0.0/5",    "168.0.0.0/8",
    "169.0.0.0/9",    "169.128.0.0/10", "169.192.0.0/11", "169.224.0.0/12", "169.240.0.0/13",
    "169.248.0.0/14", "169.252.0.0/15", "169.255.0.0/16", "170.0.0.0/7",    "172.0.0.0/12",
    "172.32.0.0/11",  "172.64.0.0/10",  "172.128.0.0/9",  "173.0.0.0/8",    "174.0.0.0/7",
    "176.0.0.0/4",    "192.0.0.0/9",    "192.128.0.0/11", "192.160.0.0/13", "192.169.0.0/16",
    "192.170.0.0/15", "192.172.0.0/14", "192.176.0.0/12", "192.192.0.0/10", "193.0.0.0/8",
    "194.0.0.0/7",    "196.0.0.0/6",    "200.0.0.0/5",    "208.0.0.0/4",    "240.0.0.0/4"};

// Runs the ipaddress cross-check over the cases; empty on agreement, else its report.
std::string crossCheck(const json& cases) {
    ZembTestFolder folder("split-tunnel");
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "cases.json";
    writeFile(file, cases.dump());
    const ZembTestRunResult result =
        zembTestRun({ZEMB_PYTHON, std::string(ZEMB_SOURCE_DIR) + "/dns-core/tests/split_tunnel_crosscheck.py",
                     file.string()});
    // The exit code alone decides agreement; the output only becomes the failure text.
    return result.exitCode == 0 ? "" : result.output;
}

// There is no bounds check: from + count must not pass the end of the list.
Strings slice(const Strings& all, std::size_t from, std::size_t count) {
    return Strings(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + count));
}

TEST(SplitTunnelCalculator, ExcludeLocalLANWithoutIPv6) {
    const SplitTunnelResult result = WG::calculateSplitTunnel(SplitTunnelMode::excludeLocalLAN, {}, false);
    EXPECT_EQ(result.allowedIPs, localLAN4);
    EXPECT_EQ(result.ipv4PrefixCount, 45);
    EXPECT_EQ(result.ipv6PrefixCount, 0);
    EXPECT_EQ(result.excludedCIDRs, (Strings{"10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                                             "192.168.0.0/16", "224.0.0.0/4"}));
}

TEST(SplitTunnelCalculator, ExcludeLocalLANWithIPv6AgreesWithIpaddress) {
    const SplitTunnelResult result = WG::calculateSplitTunnel(SplitTunnelMode::excludeLocalLAN, {}, true);
    // These counts are asserted, not expected, because the slices below reach 45 + 134 = 179
    // elements and would run past the end of a shorter list.
    ASSERT_EQ(result.ipv4PrefixCount, 45);
    ASSERT_EQ(result.ipv6PrefixCount, 134);
    ASSERT_EQ(result.allowedIPs.size(), 45u + 134u);
    EXPECT_EQ(slice(result.allowedIPs, 0, 45), localLAN4);
    const Strings ipv6 = slice(result.allowedIPs, 45, 134);
    // Cutting out the single address ::1 leaves one block of each size beside it: ::/128, then
    // ::2/127 for 2 and 3, then ::4/126 for 4 to 7.
    EXPECT_EQ(slice(ipv6, 0, 3), (Strings{"::/128", "::2/127", "::4/126"}));
    // The blocks from /128 to /2 number 127 and fill the lower half of the space, so index 127 is
    // the first in the upper half, where fc00::/7, fe80::/10 and ff00::/8 leave seven blocks.
    EXPECT_EQ(slice(ipv6, 127, 7),
              (Strings{"8000::/2", "c000::/3", "e000::/4", "f000::/5", "f800::/6", "fe00::/9", "fec0::/10"}));
    // inet_ntop writes the blocks whose first six groups are zero with a dotted tail.
    const auto first = std::find(ipv6.begin(), ipv6.end(), "::0.1.0.0/112");
    ASSERT_NE(first, ipv6.end());
    // Each block starts at twice the address of the one before: this one at 2^15, the found one at
    // 2^16, the fifteenth after it at 2^31. The sixteenth starts at 2^32, which sets the sixth
    // group, so the dotted tail ends there.
    EXPECT_EQ(*(first - 1), "::8000/113");
    EXPECT_EQ(*(first + 15), "::128.0.0.0/97");
    EXPECT_EQ(*(first + 16), "::1:0:0/96");
    // Six IPv4 exclusions come first, so the IPv6 ones start at index 6.
    EXPECT_EQ(slice(result.excludedCIDRs, 6, 4), (Strings{"::1/128", "fc00::/7", "fe80::/10", "ff00::/8"}));

    json cases = json::array();
    cases.push_back({{"version", 4},
                     {"exclude", WG::defaultLocalLANExclusionsIPv4},
                     {"ours", slice(result.allowedIPs, 0, 45)}});
    cases.push_back({{"version", 6}, {"exclude", WG::defaultLocalLANExclusionsIPv6}, {"ours", ipv6}});
    EXPECT_EQ(crossCheck(cases), "");
}

TEST(SplitTunnelCalculator, ModesAndNormalisedEntries) {
    using M = SplitTunnelMode;
    struct Case {
        const char* what;
        M mode;
        Strings custom;
        bool ipv6;
        Strings allowed;
        Strings excluded;
        int count4, count6;
    };
    const Case cases[] = {
        {"full tunnel with IPv6", M::fullTunnel, {"10.0.0.0/8"}, true, {"0.0.0.0/0", "::/0"}, {}, 1, 1},
        {"full tunnel without IPv6", M::fullTunnel, {}, false, {"0.0.0.0/0"}, {}, 1, 0},
        {"no valid exclusion",
         M::customExclude,
         {"garbage", "10.0.0.0/", "10.0.0.0/33"},
         true,
         {"0.0.0.0/0", "::/0"},
         {},
         1,
         1},
        {"no valid exclusion, no IPv6", M::customExclude, {"::1/129"}, false, {"0.0.0.0/0"}, {}, 1, 0},
        {"everything excluded", M::customExclude, {"0.0.0.0/0"}, false, {}, {"0.0.0.0/0"}, 0, 0},
        {"host bits cleared",
         M::customExclude,
         {"128.0.0.0/1", " 10.1.2.3/8 "},
         false,
         {"0.0.0.0/5", "8.0.0.0/7", "11.0.0.0/8", "12.0.0.0/6", "16.0.0.0/4", "32.0.0.0/3", "64.0.0.0/2"},
         {"10.0.0.0/8", "128.0.0.0/1"},
         7,
         0},
        {"include merges siblings and drops garbage",
         M::includeOnly,
         {"10.0.0.0/25", "10.0.0.128/25", "10.0.0.7/24", "garbage"},
         true,
         {"10.0.0.0/24"},
         {},
         1,
         0},
        {"include IPv6 without IPv6", M::includeOnly, {"fd00::/8", "::/0"}, false, {}, {}, 0, 0},
        {"include both families",
         M::includeOnly,
         {"fd00::1/8", "192.168.1.1/24"},
         true,
         {"192.168.1.0/24", "fd00::/8"},
         {},
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SplitTunnelResult result = WG::calculateSplitTunnel(c.mode, c.custom, c.ipv6);
        EXPECT_EQ(result.allowedIPs, c.allowed);
        EXPECT_EQ(result.excludedCIDRs, c.excluded);
        EXPECT_EQ(result.ipv4PrefixCount, c.count4);
        EXPECT_EQ(result.ipv6PrefixCount, c.count6);
    }
    const SplitTunnelResult nested = WG::calculateSplitTunnel(M::excludeLocalLAN, {"10.1.0.0/16"}, false);
    EXPECT_EQ(nested.excludedCIDRs, WG::calculateSplitTunnel(M::excludeLocalLAN, {}, false).excludedCIDRs);
    EXPECT_EQ(WG::calculateSplitTunnel(M::fullTunnel, {}, true).allowedIPsCSV(), "0.0.0.0/0, ::/0");
}

// Seeded random exclusion and inclusion sets, checked against ipaddress in one run.
TEST(SplitTunnelCalculator, RandomSetsAgreeWithIpaddress) {
    std::mt19937_64 random(20261214);
    const auto ipv4 = [&] {
        // Drawn in its own statement because C++ leaves the order of function arguments open; two
        // draws in one call could give different cases under another compiler.
        const int prefix = static_cast<int>(random() % 33);
        return WG::IPv4CIDR(static_cast<std::uint32_t>(random()), prefix);
    };
    // One address in four has a high half of ffff:ffff:ffff:xxxx, the others 0:0:0:xxxx; the
    // prefix length runs from 0 to 128.
    const auto ipv6 = [&] {
        // Mostly near the start or the end of the space, so blocks overlap now and then.
        WG::IPv6Address128 address{random() % 4 == 0 ? ~(random() % 65536) : random() % 65536, random()};
        return WG::IPv6CIDR(address, static_cast<int>(random() % 129));
    };
    json cases = json::array();
    for (int round = 0; round < 300; ++round) {
        Strings custom;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            // IPv4 and IPv6 entries alternate, and the split by even and odd index below relies on
            // it.
            custom.push_back(ipv4().description());
            custom.push_back(ipv6().description());
        }
        // Of the 300 rounds, 100 include and 200 exclude.
        const SplitTunnelMode mode =
            round % 3 == 0 ? SplitTunnelMode::includeOnly : SplitTunnelMode::customExclude;
        const SplitTunnelResult result = WG::calculateSplitTunnel(mode, custom, true);
        const Strings ours4 = slice(result.allowedIPs, 0, static_cast<std::size_t>(result.ipv4PrefixCount));
        const Strings ours6 = slice(result.allowedIPs, static_cast<std::size_t>(result.ipv4PrefixCount),
                                    static_cast<std::size_t>(result.ipv6PrefixCount));
        Strings custom4, custom6;
        for (std::size_t i = 0; i < custom.size(); ++i)
            (i % 2 == 0 ? custom4 : custom6).push_back(custom[i]);
        const char* key = mode == SplitTunnelMode::includeOnly ? "include" : "exclude";
        cases.push_back({{"version", 4}, {key, custom4}, {"ours", ours4}});
        cases.push_back({{"version", 6}, {key, custom6}, {"ours", ours6}});
    }
    EXPECT_EQ(crossCheck(cases), "");
}

TEST(SplitTunnelCalculator, BlockArithmetic) {
    const auto block = WG::IPv4CIDR::parse("10.66.66.2/24");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->description(), "10.66.66.0/24");
    EXPECT_EQ(block->endAddress(), 0x0A4242FFu);
    // Length 0 is an edge case, since shifting a 32-bit value by 32 is undefined in C++; lengths
    // above 32 act as 32.
    EXPECT_EQ(WG::IPv4CIDR::mask(0), 0u);
    EXPECT_EQ(WG::IPv4CIDR::mask(40), 0xFFFFFFFFu);
    EXPECT_FALSE(WG::IPv4CIDR(1, 32).split());
    EXPECT_EQ(WG::IPv4CIDR(0, 0).split()->second.description(), "128.0.0.0/1");
    EXPECT_EQ(WG::IPv4CIDR(0xFFFFFFFF, 99).description(), "255.255.255.255/32");
    // At the same address the shorter prefix sorts first.
    EXPECT_LT(WG::IPv4CIDR(0x0A000000, 8), WG::IPv4CIDR(0x0A000000, 9));
    EXPECT_EQ(WG::IPv6CIDR::parse("fe80::1/10")->description(), "fe80::/10");
    // An address without a length stands for itself alone, as a /128.
    EXPECT_EQ(WG::IPv6CIDR::parse("::1")->prefixLength, 128);
    EXPECT_FALSE(WG::IPv6CIDR::parse("10.0.0.0/8"));
    // Bits count from the most significant: bit 0 tops the high word and bit 127 ends the low one.
    // Masks of 64 and 65 bits test the step from one word to the next.
    EXPECT_EQ(WG::IPv6Address128::bit(0), (WG::IPv6Address128{0x8000000000000000ull, 0}));
    EXPECT_EQ(WG::IPv6Address128::bit(127), (WG::IPv6Address128{0, 1}));
    EXPECT_EQ(WG::IPv6Address128::mask(64), (WG::IPv6Address128{~0ull, 0}));
    EXPECT_EQ(WG::IPv6Address128::mask(65), (WG::IPv6Address128{~0ull, 0x8000000000000000ull}));
    // Unlike the padded IPv4 entry in the mode table, a bare address with a leading space is
    // refused.
    EXPECT_FALSE(WG::IPv6Address128::parse(" ::1"));
    EXPECT_EQ(WG::IPv6Address128{}.formatted(), "::");
}

}  // namespace
