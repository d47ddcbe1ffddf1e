/*
 * Holds the fixed table behind the upstream presets and answers each accessor from it. A preset is
 * only a small enum value; that value is the index of its row, so rows and enum cases have to stay
 * in the same order. The raw text of a row is the form used in JSON: to_json writes it, and
 * from_json looks it up again through fromRaw. The texts, endpoints and address lists are
 * constants, so the views and spans handed out stay valid for the whole run.
 */
#include "dns-core/upstream/DNSUpstreamPreset.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

// The order inside a list matters: the resolver hands the addresses to its transports in this
// order, IPv4 ahead of IPv6.
constexpr std::string_view cloudflareIPs[] = {"1.1.1.1", "1.0.0.1", "2606:4700:4700::1111",
                                              "2606:4700:4700::1001"};
constexpr std::string_view cloudflareMalwareIPs[] = {"1.1.1.2", "1.0.0.2", "2606:4700:4700::1112",
                                                     "2606:4700:4700::1002"};
constexpr std::string_view cloudflareFamilyIPs[] = {"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113",
                                                    "2606:4700:4700::1003"};
constexpr std::string_view quad9IPs[] = {"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"};
constexpr std::string_view mullvadIPs[] = {"194.242.2.3", "2a07:e340::3"};
constexpr std::string_view adGuardIPs[] = {"94.140.14.14", "94.140.15.15", "2a10:50c0::ad1:ff",
                                           "2a10:50c0::ad2:ff"};
constexpr std::string_view nextDNSIPs[] = {"45.90.28.0", "45.90.30.0", "2a07:a8c0::", "2a07:a8c1::"};

// One row per enum case. The members are views of literals and of the arrays above, so a row owns
// no memory.
struct DNSUpstreamPresetRow {
    // The text stored in JSON. Changing it makes configurations saved with the old text fail to
    // decode.
    std::string_view raw;
    std::string_view displayName;
    std::string_view badgeText;
    std::string_view subtitleEN;
    std::string_view subtitleTR;
    std::string_view dohURL;
    std::string_view dotHost;
    // Empty for the custom row, whose host is not known here; the resolver then adds no preset
    // addresses to a request.
    std::span<const std::string_view> bootstrapIPs;
};

constexpr std::string_view cloudflareDoH = "https://cloudflare-dns.com/dns-query";
constexpr std::string_view cloudflareDoT = "one.one.one.one";

// Indexed directly by DNSUpstreamPreset::Value with no bounds check. A new preset needs a row at
// the position of its enum value, for instance quad9 is value 3 and the fourth row, and a larger
// array size.
const std::array<DNSUpstreamPresetRow, 8> dnsUpstreamPresetRows = {{
    {"cloudflare", "Cloudflare 1.1.1.1", "No-Logs \u00B7 Fastest", "Ultra-low latency anycast DoH/DoT",
     "Çok düşük gecikmeli anycast DoH/DoT", cloudflareDoH, cloudflareDoT, cloudflareIPs},
    {"cloudflareMalware", "Cloudflare Security", "Malware Filter", "Blocks known malware & phishing domains",
     "Zararlı yazılım ve oltalama engeli", "https://security.cloudflare-dns.com/dns-query",
     "security.cloudflare-dns.com", cloudflareMalwareIPs},
    {"cloudflareFamily", "Cloudflare Family", "Malware + Family", "Blocks malware and adult content",
     "Zararlı yazılım ve yetişkin içerik engeli", "https://family.cloudflare-dns.com/dns-query",
     "family.cloudflare-dns.com", cloudflareFamilyIPs},
    {"quad9", "Quad9 9.9.9.9", "Swiss \u00B7 Threat Intel", "Swiss non-profit DNSSEC + malware shield",
     "İsviçre merkezli DNSSEC + tehdit kalkanı", "https://dns.quad9.net/dns-query", "dns.quad9.net",
     quad9IPs},
    {"mullvadAdBlock", "Mullvad AdBlock", "Sweden \u00B7 Strict Privacy",
     "Zero logging with upstream ad & tracker filter", "Sıfır kayıt + reklam ve izleyici filtresi",
     "https://adblock.dns.mullvad.net/dns-query", "adblock.dns.mullvad.net", mullvadIPs},
    {"adGuard", "AdGuard DNS", "Built-in AdBlock", "Upstream ad, tracker & phishing filtering",
     "Üst katman reklam, izleyici ve oltalama filtresi", "https://dns.adguard-dns.com/dns-query",
     "dns.adguard-dns.com", adGuardIPs},
    {"nextDNS", "NextDNS", "Profile Cloud Filter", "Personal encrypted DNS using your NextDNS Profile ID",
     "Kendi NextDNS Profil Kimliğinizle şifreli DNS", "https://dns.nextdns.io", "dns.nextdns.io", nextDNSIPs},
    // The custom endpoints are the user's; these are fallbacks only.
    {"custom",
     "Custom DoH / DoT",
     "User Endpoint",
     "Any RFC 8484 DoH URL or RFC 7858 DoT server",
     "Herhangi bir RFC 8484 DoH URL veya DoT sunucusu",
     cloudflareDoH,
     cloudflareDoT,
     {}},
}};

}  // namespace

std::string_view DNSUpstreamPreset::rawValue() const {
    return dnsUpstreamPresetRows[value_].raw;
}

// Compares exactly, case included: "quad9" gives the preset, "Quad9" gives nothing.
std::optional<DNSUpstreamPreset> DNSUpstreamPreset::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        if (dnsUpstreamPresetRows[value].raw == raw)
            return DNSUpstreamPreset(value);
    }
    return std::nullopt;
}

std::string_view DNSUpstreamPreset::displayName() const {
    return dnsUpstreamPresetRows[value_].displayName;
}
std::string_view DNSUpstreamPreset::badgeText() const {
    return dnsUpstreamPresetRows[value_].badgeText;
}
// The subtitle is the one text of a row kept in two languages, so it alone needs the language;
// name and badge are the same for everyone.
std::string DNSUpstreamPreset::localizedSubtitle(ZembLanguage language) const {
    return zembText(dnsUpstreamPresetRows[value_].subtitleEN, dnsUpstreamPresetRows[value_].subtitleTR,
                    std::nullopt, language);
}
std::string_view DNSUpstreamPreset::defaultDoHURL() const {
    return dnsUpstreamPresetRows[value_].dohURL;
}
std::string_view DNSUpstreamPreset::defaultDoTHost() const {
    return dnsUpstreamPresetRows[value_].dotHost;
}
std::span<const std::string_view> DNSUpstreamPreset::bootstrapIPs() const {
    return dnsUpstreamPresetRows[value_].bootstrapIPs;
}

void to_json(nlohmann::json& json, const DNSUpstreamPreset& preset) {
    json = preset.rawValue();
}

// A JSON value that is not a string already throws in get. An unknown text throws with the text
// quoted, and the target is assigned only after a successful lookup, so a failure leaves it
// unchanged.
void from_json(const nlohmann::json& json, DNSUpstreamPreset& preset) {
    auto parsed = DNSUpstreamPreset::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown upstream preset \"" + json.get<std::string>() + "\"");
    preset = *parsed;
}
