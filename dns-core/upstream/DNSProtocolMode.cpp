/*
 * Looks up the text of a protocol mode in one table and carries modes through JSON as their raw
 * string. The mode's numeric value is the table index, so each lookup is a plain array access,
 * while parsing scans the raw column for an exact match.
 */
#include "dns-core/upstream/DNSProtocolMode.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

struct DNSProtocolModeRow {
    std::string_view raw;
    std::string_view shortLabel;
    std::string_view descriptionEN;
    std::string_view descriptionTR;
};

// Rows stand in the order of DNSProtocolMode::Value: dotTLS is 2 and picks the third row.
// Reordering one without the other would give a mode another mode's text and JSON value.
constexpr std::array<DNSProtocolModeRow, 3> dnsProtocolModeRows = {{
    {"doh_post", "DoH (POST)", "DNS-over-HTTPS RFC 8484 POST (Recommended)",
     "DNS-over-HTTPS RFC 8484 POST (Önerilen)"},
    {"doh_get", "DoH (GET)", "DNS-over-HTTPS RFC 8484 GET (Base64URL)",
     "DNS-over-HTTPS RFC 8484 GET (Base64URL)"},
    {"dot_tls", "DoT (TLS:853)", "DNS-over-TLS RFC 7858 (Port 853)", "DNS-over-TLS RFC 7858 (Port 853)"},
}};

}  // namespace

std::string_view DNSProtocolMode::rawValue() const {
    return dnsProtocolModeRows[value_].raw;
}

std::optional<DNSProtocolMode> DNSProtocolMode::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        if (dnsProtocolModeRows[value].raw == raw)
            return DNSProtocolMode(value);
    }
    return std::nullopt;
}

std::string_view DNSProtocolMode::shortLabel() const {
    return dnsProtocolModeRows[value_].shortLabel;
}

std::string DNSProtocolMode::localizedDescription(ZembLanguage language) const {
    return zembText(dnsProtocolModeRows[value_].descriptionEN, dnsProtocolModeRows[value_].descriptionTR,
                    std::nullopt, language);
}

void to_json(nlohmann::json& json, const DNSProtocolMode& mode) {
    json = mode.rawValue();
}

void from_json(const nlohmann::json& json, DNSProtocolMode& mode) {
    // A value that is not a string throws in get; mode is assigned only after a match, so a failed
    // read leaves it unchanged.
    auto parsed = DNSProtocolMode::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown DNS protocol mode \"" + json.get<std::string>() + "\"");
    mode = *parsed;
}
