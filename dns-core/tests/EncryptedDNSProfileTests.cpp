/*
 * Checks the .mobileconfig profiles that Gen::generate builds from an upstream configuration, a
 * list of Wi-Fi names and two UUIDs. The broad test writes a profile for each preset and mode to
 * disk, has xmllint accept it, and reads it back through a Python script as JSON, so the generator
 * is judged by independent parsers. Narrower tests compare exact text in the XML, the summaries
 * and the filenames. The last two cover the errors thrown for unusable input and the permissions
 * of the written file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"

namespace {

namespace fs = std::filesystem;
namespace Gen = EncryptedDNSProfileGenerator;
using ordered = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// Lower case on purpose: the profile must carry this UUID in upper case. The payload UUID is
// already upper case, so tests can compare it as it stands.
const char* const profileUUID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
const char* const payloadUUID = "0F5E2B8C-7A11-4C3D-9E4F-112233445566";

// The endpoint fields are filled in for every preset, so one helper serves the custom preset and
// the built-in ones in either protocol.
DNSUpstreamConfiguration upstreamOf(DNSUpstreamPreset preset, DNSProtocolMode mode) {
    return DNSUpstreamConfiguration{
        preset, mode, "abc123", "https://doh.example.net/dns-query", "dot.example.net", 853};
}

// Each profile as plistlib reads it back, after xmllint has accepted every file.
std::vector<ordered> loadWithPython(const std::vector<Gen::GeneratedProfile>& profiles) {
    ZembTestFolder folder("mobileconfig");
    std::vector<std::string> argv = {ZEMB_PYTHON,
                                     std::string(ZEMB_SOURCE_DIR) + "/dns-core/tests/plist_load.py"};
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // The index keeps paths apart when filenames repeat: the POST and GET modes of one preset
        // make equal profiles, which would otherwise overwrite each other.
        const fs::path path = fs::path(folder.path()) / (std::to_string(i) + "-" + profiles[i].filename);
        Gen::write(profiles[i], path);
        const ZembTestRunResult lint = zembTestRun({"xmllint", "--noout", path.string()});
        // A non-fatal check, since ASSERT macros need a function returning void; it also lets the
        // remaining files be linted.
        EXPECT_EQ(lint.exitCode, 0) << profiles[i].filename << "\n" << lint.output;
        argv.push_back(path.string());
    }
    const ZembTestRunResult result = zembTestRun(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // After a failed run the output need not be JSON, and parsing it would throw. The empty result
    // stops the caller at its size check instead.
    if (result.exitCode != 0)
        return {};
    return ordered::parse(result.output).get<std::vector<ordered>>();
}

// Keys come out in document order, because ordered_json does not sort them, so comparing with a
// list checks the order as well as the names.
Strings keysOf(const ordered& dictionary) {
    Strings keys;
    for (const auto& [key, value] : dictionary.items())
        keys.push_back(key);
    return keys;
}

class EncryptedDNSProfile : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing tool gives
        // this one message rather than a failure for every profile.
        ASSERT_TRUE(zembTestHasProgram("xmllint"))
            << "xmllint is missing: scripts/setup.sh --tests installs libxml2-utils";
    }
};

TEST_F(EncryptedDNSProfile, EveryPresetLoadsInPlistlibWithThePartsItNeeds) {
    // The two vectors grow together, so upstreams[i] is the input that made profiles[i], and the
    // loaded list keeps that order too.
    std::vector<Gen::GeneratedProfile> profiles;
    std::vector<DNSUpstreamConfiguration> upstreams;
    for (DNSUpstreamPreset::Value preset : DNSUpstreamPreset::allCases) {
        for (DNSProtocolMode::Value mode : DNSProtocolMode::allCases) {
            upstreams.push_back(upstreamOf(preset, mode));
            // The Wi-Fi list mixes names to clean with names to drop: "Home " must come out as
            // "Home", the empty and the blank entry must vanish, and "A&B" needs escaping in XML.
            profiles.push_back(
                Gen::generate(upstreams.back(), {"Home ", "", "A&B", " \n"}, profileUUID, payloadUUID));
        }
    }
    const std::vector<ordered> loaded = loadWithPython(profiles);
    // Fatal, because the loop below indexes all three lists with the same i.
    ASSERT_EQ(loaded.size(), profiles.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const DNSUpstreamConfiguration& upstream = upstreams[i];
        const Gen::GeneratedProfile& profile = profiles[i];
        const ordered& outer = loaded[i];
        // Adds the profile's name to any failure in this pass, which otherwise would not show the
        // preset at fault.
        SCOPED_TRACE(profile.displayName);
        std::string slug(upstream.preset.rawValue());
        // std::tolower is undefined for negative values other than EOF, hence the unsigned char
        // parameter. The slug is the preset's raw value in lower case and ends both identifiers.
        std::transform(slug.begin(), slug.end(), slug.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(keysOf(outer),
                  (Strings{"PayloadContent", "PayloadDescription", "PayloadDisplayName", "PayloadIdentifier",
                           "PayloadOrganization", "PayloadRemovalDisallowed", "PayloadScope", "PayloadType",
                           "PayloadUUID", "PayloadVersion"}));
        EXPECT_EQ(outer["PayloadType"], "Configuration");
        EXPECT_EQ(outer["PayloadScope"], "System");
        EXPECT_EQ(outer["PayloadOrganization"], "Zembrakor");
        EXPECT_EQ(outer["PayloadRemovalDisallowed"], false);
        EXPECT_EQ(outer["PayloadVersion"], 1);
        // The same UUID as profileUUID, now in upper case.
        EXPECT_EQ(outer["PayloadUUID"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(outer["PayloadIdentifier"], "ruv.idazezodu.zembdns.profile." + slug);
        EXPECT_EQ(outer["PayloadDisplayName"], profile.displayName);
        ASSERT_EQ(outer["PayloadContent"].size(), 1u);
        const ordered& inner = outer["PayloadContent"][0];
        EXPECT_EQ(keysOf(inner),
                  (Strings{"DNSSettings", "OnDemandRules", "PayloadDescription", "PayloadDisplayName",
                           "PayloadIdentifier", "PayloadType", "PayloadUUID", "PayloadVersion"}));
        EXPECT_EQ(inner["PayloadType"], "com.apple.dnsSettings.managed");
        EXPECT_EQ(inner["PayloadIdentifier"], "ruv.idazezodu.zembdns.dns." + slug);
        EXPECT_EQ(inner["PayloadUUID"], payloadUUID);
        EXPECT_EQ(inner["PayloadVersion"], 1);
        EXPECT_EQ(inner["PayloadDescription"], outer["PayloadDescription"]);
        EXPECT_EQ(inner["PayloadDisplayName"], profile.displayName);
        // Order matters here: the rule for the excluded networks must come before the
        // unconditional Connect, which would otherwise match first on every network.
        EXPECT_EQ(inner["OnDemandRules"],
                  ordered::parse(
                      R"([{"Action": "Disconnect", "SSIDMatch": ["Home", "A&B"]}, {"Action": "Connect"}])"));

        const ordered& settings = inner["DNSSettings"];
        Strings bootstrap(upstream.preset.bootstrapIPs().begin(), upstream.preset.bootstrapIPs().end());
        const bool overTLS = upstream.protocolMode == DNSProtocolMode::dotTLS;
        EXPECT_EQ(settings["DNSProtocol"], overTLS ? "TLS" : "HTTPS");
        // An empty address list must leave the key out, not write an empty array. contains() is
        // asked because operator[] on a const object is undefined for a missing key.
        if (bootstrap.empty())
            EXPECT_FALSE(settings.contains("ServerAddresses"));
        else
            EXPECT_EQ(settings["ServerAddresses"].get<Strings>(), bootstrap);
        // Exactly one endpoint key may appear: the host name for TLS, the URL for HTTPS.
        if (overTLS) {
            EXPECT_EQ(settings["ServerName"], upstream.resolvedDoTEndpoint().host);
            EXPECT_FALSE(settings.contains("ServerURL"));
        } else {
            EXPECT_EQ(settings["ServerURL"], *upstream.resolvedDoHURL());
            EXPECT_FALSE(settings.contains("ServerName"));
        }
        EXPECT_EQ(outer["PayloadDescription"], "System-wide encrypted " + profile.protocolSummary +
                                                   " managed by ZembDNS (excluded Wi-Fi SSIDs: Home, A&B).");
        EXPECT_EQ(profile.xmlString, std::string(profile.data.begin(), profile.data.end()));
        // The parser has already turned the entity back into "A&B", so escaping can only be seen
        // in the raw text, in the rule and in the description alike. The bare "A&B" is not a
        // substring of "A&amp;B", so finding it would mean an unescaped copy.
        EXPECT_NE(profile.xmlString.find("<string>A&amp;B</string>"), std::string::npos);
        EXPECT_NE(profile.xmlString.find("SSIDs: Home, A&amp;B).</string>"), std::string::npos);
        EXPECT_EQ(profile.xmlString.find("A&B"), std::string::npos);
        EXPECT_NE(profile.xmlString.find("\t<key>PayloadRemovalDisallowed</key>\n\t<false/>\n"),
                  std::string::npos);
    }
}

TEST_F(EncryptedDNSProfile, NamesSummariesAndUUIDs) {
    const DNSUpstreamConfiguration cloudflare =
        upstreamOf(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST);
    const Gen::GeneratedProfile first = Gen::generate(cloudflare, {}, profileUUID, payloadUUID);
    EXPECT_EQ(first.filename, "ZembDNS-cloudflare-1111-DoH.mobileconfig");
    EXPECT_EQ(first.displayName, "ZembDNS \u2014 Cloudflare 1.1.1.1 (DoH)");
    EXPECT_EQ(first.protocolSummary, "DoH \u00B7 https://cloudflare-dns.com/dns-query");
    // With no excluded networks the sentence ends right after the name, without the bracketed
    // list.
    EXPECT_NE(first.xmlString.find("managed by ZembDNS.</string>"), std::string::npos);

    // Two profiles from the same settings differ only in their UUIDs.
    const Gen::GeneratedProfile second = Gen::generate(cloudflare, {}, "11111111-2222-4333-8444-555555555555",
                                                       "66666666-7777-4888-9999-AAAAAAAAAAAA");
    // Swapping the 36-character UUIDs back must give the first text exactly. Only the first
    // occurrence of each is replaced, so a UUID written twice would also fail the comparison.
    std::string replaced = second.xmlString;
    replaced.replace(replaced.find("11111111-2222-4333-8444-555555555555"), 36,
                     "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    replaced.replace(replaced.find("66666666-7777-4888-9999-AAAAAAAAAAAA"), 36, payloadUUID);
    EXPECT_NE(second.xmlString, first.xmlString);
    EXPECT_EQ(replaced, first.xmlString);

    // POST and GET make the same profile.
    EXPECT_EQ(Gen::generate(upstreamOf(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohGET), {},
                            profileUUID, payloadUUID),
              first);

    // The DoH URL is left empty, since a DoT profile needs only the host and port.
    DNSUpstreamConfiguration custom{
        DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "", "dot.example.net", 8853};
    const Gen::GeneratedProfile dot = Gen::generate(custom, {}, profileUUID, payloadUUID);
    EXPECT_EQ(dot.protocolSummary, "DoT \u00B7 dot.example.net:8853");
    EXPECT_NE(dot.xmlString.find("DoT \u00B7 dot.example.net:8853 managed"), std::string::npos);
    EXPECT_EQ(dot.xmlString.find("8853</string>\n\t\t\t<key>"), std::string::npos);
    // The port belongs to the readable text, as in "dot.example.net:8853", and must not turn up as
    // an integer setting.
    EXPECT_EQ(dot.xmlString.find("<integer>8853"), std::string::npos);
    EXPECT_EQ(dot.xmlString.find("ServerAddresses"), std::string::npos);
    // The filename keeps the letters and digits of the endpoint: dot.example.net:8853 becomes
    // dotexamplenet8853.
    EXPECT_EQ(dot.filename, "ZembDNS-dot-dotexamplenet8853-DoT.mobileconfig");

    const Gen::GeneratedProfile malware =
        Gen::generate(upstreamOf(DNSUpstreamPreset::cloudflareMalware, DNSProtocolMode::dotTLS), {},
                      profileUUID, payloadUUID);
    // Identifiers follow the preset's raw value, giving cloudflaremalware, while the filename
    // below says cloudflare-security, so one cannot be derived from the other.
    EXPECT_NE(malware.xmlString.find("<string>ruv.idazezodu.zembdns.dns.cloudflaremalware</string>"),
              std::string::npos);
    EXPECT_NE(malware.xmlString.find("<string>ruv.idazezodu.zembdns.profile.cloudflaremalware</string>"),
              std::string::npos);
    EXPECT_EQ(malware.filename, "ZembDNS-cloudflare-security-DoT.mobileconfig");
}

TEST_F(EncryptedDNSProfile, FailuresCarryTheirDetail) {
    struct Case {
        const char* url;
        std::string description;
    };
    // An empty string, a URL with the wrong scheme and text that is no URL must all fail alike,
    // with the input repeated unchanged after the colon.
    const Case cases[] = {
        {"", "Invalid encrypted DNS endpoint for .mobileconfig profile: "},
        {"http://doh.example.net/dns-query",
         "Invalid encrypted DNS endpoint for .mobileconfig profile: http://doh.example.net/dns-query"},
        {"not a url", "Invalid encrypted DNS endpoint for .mobileconfig profile: not a url"},
    };
    for (const Case& c : cases) {
        const DNSUpstreamConfiguration upstream{
            DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", c.url, "", 853};
        try {
            Gen::generate(upstream, {}, profileUUID, payloadUUID);
            // Reached only when generate returns normally. The failure is non-fatal, so the other
            // cases still run.
            ADD_FAILURE() << "no error for \"" << c.url << "\"";
        } catch (const Gen::GenerationError& error) {
            EXPECT_EQ(error.kind(), Gen::GenerationError::Kind::invalidEndpoint);
            EXPECT_EQ(error.detail(), c.url);
            EXPECT_EQ(error.description(), c.description);
        }
    }
    // An SSID that XML cannot carry fails as a serialization error, not as a broken file.
    try {
        // XML 1.0 has no way to write the bell character, not even as a character reference, so
        // escaping cannot rescue this name.
        Gen::generate(upstreamOf(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST), {"bell\x07"},
                      profileUUID, payloadUUID);
        ADD_FAILURE() << "no error for a control character";
    } catch (const Gen::GenerationError& error) {
        EXPECT_EQ(error.kind(), Gen::GenerationError::Kind::serializationFailed);
        // rfind with position 0 is a starts-with test; the rest of the message is left open.
        EXPECT_EQ(error.description().rfind("Could not serialize .mobileconfig plist: ", 0), 0u);
    }
}

TEST_F(EncryptedDNSProfile, FileIsForItsOwnerAlone) {
    ZembTestFolder folder("mobileconfig-mode");
    const fs::path path = fs::path(folder.path()) / "profile.mobileconfig";
    const auto profile = Gen::generate(upstreamOf(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST), {},
                                       profileUUID, payloadUUID);
    // With the mask at 0 the mode comes from write alone; a mask such as 077 would turn even 0666
    // into 0600 and hide a wrong mode. The mask belongs to the whole process, so it is put back
    // before the checks.
    const mode_t previous = ::umask(0);
    Gen::write(profile, path);
    ::umask(previous);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(contentsOf(path), profile.xmlString);
}

}  // namespace
