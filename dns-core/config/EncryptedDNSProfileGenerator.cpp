/*
 * Builds the text of a configuration profile from the chosen upstream and, as a separate step,
 * stores it in a file. generate() settles the transport's settings first, then the on-demand rules
 * and the display texts, nests the payload dictionary inside the profile dictionary and serializes
 * the whole once. It touches no file and shares no state between calls, so write() needs nothing
 * but the finished GeneratedProfile. An unusable endpoint or a failed serialization ends as
 * GenerationError, a bad UUID as std::invalid_argument.
 */
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"

#include <stdexcept>

#include "ZembKit/core/Platform/ZembUserFile.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembPropertyList.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace EncryptedDNSProfileGenerator {

namespace {

using Plist = ZembPropertyList;

// The detail is appended as it came. The return after the switch is reached only by a value
// outside the two kinds.
std::string describe(GenerationError::Kind kind, const std::string& detail) {
    switch (kind) {
        case GenerationError::Kind::invalidEndpoint:
            return "Invalid encrypted DNS endpoint for .mobileconfig profile: " + detail;
        case GenerationError::Kind::serializationFailed:
            return "Could not serialize .mobileconfig plist: " + detail;
    }
    return detail;
}

std::string canonical(std::string_view uuid) {
    auto text = zembCanonicalUUID(uuid);
    // generate() gets here only after its endpoint checks, so a missing host or URL is reported
    // before a bad UUID; the payload's UUID is checked before the profile's.
    if (!text)
        throw std::invalid_argument("Not a UUID: " + std::string(uuid));
    return *text;
}

// The display summary lower-cased, blanks as "-", then only letters, numbers, "-", "_".
std::string fileSlug(const std::string& summary) {
    std::string lowered = ZembUnicode::lowercased(summary);
    // Going byte by byte cannot split a UTF-8 character, as a byte of a longer sequence is never
    // 0x20. A tab is not turned into "-" but dropped by the filter below.
    for (char& c : lowered) {
        if (c == ' ')
            c = '-';
    }
    std::string slug;
    // Whole graphemes are tested, so a letter and its combining mark stay or go together. "Home
    // (DoH)" becomes "home-(doh)" above and "home-doh" here.
    for (const std::string& character : ZembUnicode::graphemes(lowered)) {
        if (character == "-" || character == "_" || ZembUnicode::isLetter(character) ||
            ZembUnicode::isNumber(character))
            slug += character;
    }
    // A summary of marks alone, such as "***", leaves nothing, and the filename would then hold
    // two hyphens in a row.
    return slug.empty() ? "encrypted" : slug;
}

}  // namespace

// description_ is computed from the members, not from the parameter that was moved away. This
// relies on kind_ and detail_ being declared before description_ in the class, because members are
// initialized in that order.
GenerationError::GenerationError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(describe(kind_, detail_)) {}

GeneratedProfile generate(const DNSUpstreamConfiguration& upstream,
                          const std::vector<std::string>& excludedSSIDs, std::string_view profileUUID,
                          std::string_view payloadUUID) {
    // Each mode other than dotTLS takes the DoH branch below, so a new transport needs a case of
    // its own in both places.
    const bool overTLS = upstream.protocolMode == DNSProtocolMode::dotTLS;
    const std::string transport = overTLS ? "DoT" : "DoH";

    Plist::Array serverAddresses;
    for (std::string_view address : upstream.preset.bootstrapIPs())
        serverAddresses.push_back(Plist::string(std::string(address)));
    Plist::Dictionary settings;
    std::string protocolSummary;
    if (overTLS) {
        const DNSTransportEndpoint endpoint = upstream.resolvedDoTEndpoint();
        if (endpoint.host.empty())
            throw GenerationError(GenerationError::Kind::invalidEndpoint, "Missing DoT hostname.");
        settings.emplace_back("DNSProtocol", Plist::string("TLS"));
        settings.emplace_back("ServerName", Plist::string(endpoint.host));
        // The profile has no field for a port: it shows in the summary alone.
        protocolSummary = "DoT \u00B7 " + endpoint.host + ":" + ZembNumberFormat::integer(endpoint.port);
    } else {
        const auto url = upstream.resolvedDoHURL();
        if (!url)
            throw GenerationError(GenerationError::Kind::invalidEndpoint, upstream.customDoHURL);
        settings.emplace_back("DNSProtocol", Plist::string("HTTPS"));
        settings.emplace_back("ServerURL", Plist::string(*url));
        protocolSummary = "DoH \u00B7 " + *url;
    }
    // With no bootstrap addresses the key is left out rather than written as an empty array.
    if (!serverAddresses.empty())
        settings.emplace_back("ServerAddresses", Plist::array(std::move(serverAddresses)));

    // Names are trimmed and the empty ones dropped, so {" Home ", ""} leaves "Home" alone.
    // Duplicates stay, in the given order.
    std::vector<std::string> excluded;
    for (const std::string& ssid : excludedSSIDs) {
        std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(ssid);
        if (!trimmed.empty())
            excluded.push_back(std::move(trimmed));
    }
    Plist::Array rules;
    std::string excludedList;
    // Decided on the trimmed list: a list of blanks alone must not produce a Disconnect rule
    // without a network name.
    if (!excluded.empty()) {
        Plist::Array match;
        for (const std::string& ssid : excluded) {
            match.push_back(Plist::string(ssid));
            excludedList += (excludedList.empty() ? "" : ", ") + ssid;
        }
        rules.push_back(
            Plist::dictionary({{"Action", Plist::string("Disconnect")}, {"SSIDMatch", Plist::array(match)}}));
    }
    // On-demand rules are tried in order and the first match wins. This one has no condition and
    // matches every network, so it must stay last, or the Disconnect rule above would never be
    // reached.
    rules.push_back(Plist::dictionary({{"Action", Plist::string("Connect")}}));

    // Both identifiers below are built from the preset, not from the UUIDs, so they stay the same
    // when a profile is generated again for the same preset.
    const std::string presetSlug = ZembUnicode::lowercased(upstream.preset.rawValue());
    const std::string summary = upstream.displaySummary();
    const std::string displayName = "ZembDNS \u2014 " + summary + " (" + transport + ")";
    const std::string description =
        excluded.empty() ? "System-wide encrypted " + protocolSummary + " managed by ZembDNS."
                         : "System-wide encrypted " + protocolSummary +
                               " managed by ZembDNS (excluded Wi-Fi SSIDs: " + excludedList + ").";

    // settings and rules are moved from here and must not be used further down.
    const Plist payload = Plist::dictionary({
        {"DNSSettings", Plist::dictionary(std::move(settings))},
        {"OnDemandRules", Plist::array(std::move(rules))},
        {"PayloadDescription", Plist::string(description)},
        {"PayloadDisplayName", Plist::string(displayName)},
        {"PayloadIdentifier", Plist::string("ruv.idazezodu.zembdns.dns." + presetSlug)},
        {"PayloadType", Plist::string("com.apple.dnsSettings.managed")},
        {"PayloadUUID", Plist::string(canonical(payloadUUID))},
        {"PayloadVersion", Plist::integer(1)},
    });
    const Plist profile = Plist::dictionary({
        {"PayloadContent", Plist::array({payload})},
        {"PayloadDescription", Plist::string(description)},
        {"PayloadDisplayName", Plist::string(displayName)},
        {"PayloadIdentifier", Plist::string("ruv.idazezodu.zembdns.profile." + presetSlug)},
        {"PayloadOrganization", Plist::string("Zembrakor")},
        {"PayloadRemovalDisallowed", Plist::boolean(false)},
        {"PayloadScope", Plist::string("System")},
        {"PayloadType", Plist::string("Configuration")},
        {"PayloadUUID", Plist::string(canonical(profileUUID))},
        {"PayloadVersion", Plist::integer(1)},
    });

    std::string xml;
    // Only serialization stands inside the try, so other exceptions keep their own type.
    try {
        xml = profile.xml();
    } catch (const ZembPropertyListError& error) {
        throw GenerationError(GenerationError::Kind::serializationFailed, error.description());
    }
    // xml is copied into xmlString, not moved: the braces are evaluated left to right, and data
    // still reads it afterwards.
    return GeneratedProfile{
        "ZembDNS-" + fileSlug(summary) + "-" + transport + ".mobileconfig",
        displayName,
        protocolSummary,
        xml,
        std::vector<std::uint8_t>(xml.begin(), xml.end()),
    };
}

void write(const GeneratedProfile& profile, const std::filesystem::path& path) {
    ZembUserFile::write(path,
                        std::string_view(reinterpret_cast<const char*>(profile.data.data()), profile.data.size()),
                        0600);
}

}  // namespace EncryptedDNSProfileGenerator
