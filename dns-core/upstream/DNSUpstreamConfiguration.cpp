/*
 * Turns the stored upstream settings into what a connection needs, a DoH URL or a DoT host and
 * port, and into the text shown for them. Three kinds of preset take separate paths: fixed ones
 * use the preset's own addresses, NextDNS adds a profile ID to them, and custom ones use the typed
 * values. The labels draw on the same resolving methods, so they show the port and host that
 * resolving yields. JSON keeps the fields as stored, not as resolved.
 */
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/upstream/DNSUpstreamURL.hpp"

namespace {

// True for presets whose addresses need nothing from the user. A preset added later counts as
// fixed unless it is named here, and then its typed fields are ignored.
bool isFixedPreset(DNSUpstreamPreset preset) {
    return preset != DNSUpstreamPreset::nextDNS && preset != DNSUpstreamPreset::custom;
}

}  // namespace

// Trims the typed fields and turns port 0 into the default. Reading from JSON does not pass
// through here, so the resolving methods trim and replace port 0 again.
DNSUpstreamConfiguration DNSUpstreamConfiguration::make(
    DNSUpstreamPreset preset, DNSProtocolMode protocolMode, std::string_view nextDNSProfileID,
    std::string_view customDoHURL, std::string_view customDoTHost, std::uint16_t customDoTPort) {
    return DNSUpstreamConfiguration{
        preset,
        protocolMode,
        ZembUnicode::trimmingWhitespaceAndNewlines(nextDNSProfileID),
        ZembUnicode::trimmingWhitespaceAndNewlines(customDoHURL),
        ZembUnicode::trimmingWhitespaceAndNewlines(customDoTHost),
        customDoTPort == 0 ? DNSUpstreamPreset::dotPort : customDoTPort,
    };
}

std::string DNSUpstreamConfiguration::sanitizedNextDNSProfileID() const {
    std::string out;
    for (const std::string& character :
         ZembUnicode::graphemes(ZembUnicode::trimmingWhitespaceAndNewlines(nextDNSProfileID))) {
        // Other characters are dropped, not rejected: " ab/c.1 " gives "abc1". With "/" and "."
        // gone, the ID stays one path segment in the URL and one label in the host name.
        if (character == "-" || character == "_" || ZembUnicode::isLetter(character) ||
            ZembUnicode::isNumber(character)) {
            out += character;
        }
    }
    return out;
}

std::optional<std::string> DNSUpstreamConfiguration::resolvedDoHURL() const {
    if (isFixedPreset(preset))
        return std::string(preset.defaultDoHURL());
    if (preset == DNSUpstreamPreset::nextDNS) {
        std::string id = sanitizedNextDNSProfileID();
        std::string base(preset.defaultDoHURL());
        // The ID becomes the last path segment; without one the plain address is used.
        return id.empty() ? base : base + "/" + id;
    }
    // As the DoT host: stored as typed, the white space around it no part of the address.
    std::string url = ZembUnicode::trimmingWhitespaceAndNewlines(customDoHURL);
    auto parsed = DNSUpstreamURL::parse(url);
    // A custom URL that does not parse or is not https gives no value, so callers must handle the
    // empty optional.
    if (!parsed || !parsed->schemeIs("https"))
        return std::nullopt;
    return url;
}

DNSTransportEndpoint DNSUpstreamConfiguration::resolvedDoTEndpoint() const {
    if (isFixedPreset(preset))
        return {std::string(preset.defaultDoTHost()), DNSUpstreamPreset::dotPort};
    if (preset == DNSUpstreamPreset::nextDNS) {
        std::string id = sanitizedNextDNSProfileID();
        std::string host(preset.defaultDoTHost());
        // For DoT the ID goes in front as a label of its own: ID "abc" gives "abc." followed by
        // the preset's host.
        return {id.empty() ? host : id + "." + host, DNSUpstreamPreset::dotPort};
    }
    // Typed hosts are stored as typed; the white space around one is no part of the name.
    // No host is no host: never another resolver's, which the user did not pick.
    std::string host = ZembUnicode::trimmingWhitespaceAndNewlines(customDoTHost);
    return {host, customDoTPort == 0 ? DNSUpstreamPreset::dotPort : customDoTPort};
}

std::string DNSUpstreamConfiguration::displaySummary() const {
    if (isFixedPreset(preset))
        return std::string(preset.displayName());
    if (preset == DNSUpstreamPreset::nextDNS) {
        std::string id = sanitizedNextDNSProfileID();
        return id.empty() ? "NextDNS" : "NextDNS (" + id + ")";
    }
    if (protocolMode == DNSProtocolMode::dotTLS) {
        DNSTransportEndpoint endpoint = resolvedDoTEndpoint();
        // An empty custom host comes back from resolvedDoTEndpoint as it is, so it is caught here
        // before it would read "DoT :853".
        if (endpoint.host.empty())
            return "Custom DoT";
        return "DoT " + endpoint.host + ":" + std::to_string(endpoint.port);
    }
    auto url = resolvedDoHURL();
    if (!url)
        return "Custom DoH";
    auto parsed = DNSUpstreamURL::parse(*url);
    return parsed ? parsed->host : "Custom DoH";
}

std::string DNSUpstreamConfiguration::protocolLabel() const {
    if (protocolMode != DNSProtocolMode::dotTLS)
        return std::string(protocolMode.shortLabel());
    // The port comes from the resolved endpoint, since a customDoTPort left over from a custom
    // setup does not apply to the other presets.
    return "DoT (TLS:" + std::to_string(resolvedDoTEndpoint().port) + ")";
}

std::string DNSUpstreamConfiguration::localizedProtocolDescription(ZembLanguage language) const {
    const std::uint16_t port = resolvedDoTEndpoint().port;
    // The mode's own description has its port written into the text, so it fits only the default
    // port; a custom 8853 needs the template below.
    if (protocolMode != DNSProtocolMode::dotTLS || port == DNSUpstreamPreset::dotPort)
        return protocolMode.localizedDescription(language);
    const std::string number = std::to_string(port);
    return zembText(zembTemplate("DNS-over-TLS RFC 7858 (Port {0})", {number}),
                    zembTemplate("DNS-over-TLS RFC 7858 (Port {0})", {number}), std::nullopt, language);
}

void to_json(nlohmann::json& json, const DNSUpstreamConfiguration& configuration) {
    json = nlohmann::json{
        {"preset", configuration.preset},
        {"protocolMode", configuration.protocolMode},
        {"nextDNSProfileID", configuration.nextDNSProfileID},
        {"customDoHURL", configuration.customDoHURL},
        {"customDoTHost", configuration.customDoTHost},
        {"customDoTPort", configuration.customDoTPort},
    };
}

void from_json(const nlohmann::json& json, DNSUpstreamConfiguration& configuration) {
    const nlohmann::json& port = json.at("customDoTPort");
    // The range is checked in 64 bits before narrowing, as a cast alone would turn 66389 into 853.
    // A fraction or a quoted number is refused too, while 0 passes and later resolves to the
    // default port.
    if (!port.is_number_integer() || port.get<std::int64_t>() < 0 || port.get<std::int64_t>() > 65535) {
        ZembJSON::throwDecodingError(json, "customDoTPort is not a port number");
    }
    // The new value is built in full before it is assigned, so a missing key or a wrong type
    // throws and leaves configuration as it was.
    configuration = DNSUpstreamConfiguration{
        json.at("preset").get<DNSUpstreamPreset>(),     json.at("protocolMode").get<DNSProtocolMode>(),
        json.at("nextDNSProfileID").get<std::string>(), json.at("customDoHURL").get<std::string>(),
        json.at("customDoTHost").get<std::string>(),    static_cast<std::uint16_t>(port.get<std::int64_t>()),
    };
}
