/*
 * Supplies release history that is compiled into the program as literal data. A small helper turns
 * the arguments of an entry into a record, and the accessor keeps the finished list in a
 * function-local static, handing out a const reference to it. Entries stand newest first, and
 * callers share the one list without being able to change it.
 */
#include "ZembDNS/Tabs/Settings/SettingsFallbackReleases.hpp"

namespace {

// Takes its strings and details by value and moves them into the record, so literals passed in are
// not copied a second time. The app name and the section are the same for both entries, so they
// are set here and not passed.
ZembReleaseLogRecord record(std::string timestamp, std::string fromVersion, std::string toVersion,
                            std::int64_t fromBuild, std::int64_t toBuild, std::string bumpKind, std::string summary,
                            std::vector<std::string> details) {
    ZembReleaseLogRecord made;
    made.timestamp = std::move(timestamp);
    made.app = "ZembDNS";
    made.fromVersion = std::move(fromVersion);
    made.toVersion = std::move(toVersion);
    made.fromBuild = fromBuild;
    made.toBuild = toBuild;
    made.bumpKind = std::move(bumpKind);
    made.section = "Added";
    made.summary = std::move(summary);
    made.details = std::move(details);
    return made;
}

}  // namespace

const std::vector<ZembReleaseLogRecord>& settingsFallbackReleases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it. C++ initialises a local static once even if two threads
    // arrive together. A new release goes at the top to keep the newest-first order.
    static const std::vector<ZembReleaseLogRecord> releases = {
        record("2026-11-25T19:00:00Z", "1.0.2", "1.1.0", 102, 103, "minor",
               "52pt tek satır başlık çubuğu, UDP+TCP 5354 port düzeltmesi, macOS .mobileconfig Şifreli DNS "
               "profili, Yerel DNS Yeniden Yazma, DNSSEC Denetimi ve WireGuard QR eklendi.",
               {"Fixed wrapped header bar into a strict 52pt single-line unified bar with Deep Cyan Glass pill "
                "selectors and lazy menu-bar popover (0.0% idle CPU).",
                "Resolved Avahi mDNS UDP:5353 port collision by moving default non-root proxy port to 5354 with "
                "independent UDP/TCP diagnostics.",
                "Added native Apple .mobileconfig (com.apple.dnsSettings.managed) system-wide Encrypted DNS profile "
                "generator for macOS & iOS.",
                "Added constant-time local DNS rewrites (exact names and wildcards such as *.dev.test to IPv4 or "
                "IPv6 addresses), the live DNSSEC and security audit, RFC 9460 HTTPS and RFC 8659 CAA decoding, "
                "the WireGuard mobile QR code and a larger zembdns-cli."}),
        record("2026-11-22T14:00:00Z", "0.0.0", "1.0.0", 0, 100, "major",
               "Initial production release of ZembDNS for Linux (Deep Cyan Glass).",
               {"RFC 1035 binary DNS message codec with pointer decompression and zero-IP and NXDOMAIN sinkhole "
                "answers.",
                "Real DoH (RFC 8484 POST/GET) and DoT (RFC 7858 TLS:853 via OpenSSL) upstream resolver with TTL "
                "cache and concurrent latency race benchmark.",
                "Local Asio UDP/TCP DNS Shield proxy with real-time searchable query log and 1-click Block/Allow.",
                "O(1) suffix Blocklist engine supporting 6 curated categories, hosts & Adblock/EasyList syntax, "
                "custom allowlist precedence, and HTTPS remote list imports.",
                "WireGuard .conf Studio with OpenSSL Curve25519 keygen, exact IPv4/IPv6 split-tunnel CIDR "
                "subtraction, and NetworkManager Wi-Fi SSID auto-profile switching."}),
    };
    return releases;
}
