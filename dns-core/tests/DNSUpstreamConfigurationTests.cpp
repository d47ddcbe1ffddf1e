/*
 * Checks how a stored upstream choice becomes the DoH URL, DoT endpoint and labels that are really
 * used. A configuration can be made in three ways: make() cleans its input, while direct
 * initialization and JSON decoding keep the fields as given. The resolving methods therefore have
 * to clean up and apply defaults again on each read, and most tables here start from raw fields to
 * prove it. The preset decides which fields count: the profile ID for NextDNS, the custom fields
 * for custom, and none of them for the fixed presets.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

using P = DNSUpstreamPreset;
using M = DNSProtocolMode;

TEST(DNSUpstreamConfiguration, InitializerTrimsTextsAndDefaultsThePort) {
    auto configuration = DNSUpstreamConfiguration::make(P::custom, M::dotTLS, "  abc\n",
                                                        " https://x/dns-query\t", "\u00A0dot.example ", 0);
    EXPECT_EQ(configuration.nextDNSProfileID, "abc");
    EXPECT_EQ(configuration.customDoHURL, "https://x/dns-query");
    EXPECT_EQ(configuration.customDoTHost, "dot.example");
    EXPECT_EQ(configuration.customDoTPort, 853);
}

TEST(DNSUpstreamConfiguration, NextDNSProfileIsSanitizedEverywhere) {
    struct Case {
        const char* id;
        const char* sanitized;
        const char* url;
        const char* dotHost;
        const char* summary;
    };
    // Characters outside the allowed set are dropped rather than refused, so " ab!c-1_ " gives
    // "abc-1_". If nothing is left, the URL has no trailing slash and the host no leading dot. In
    // the last row U+0301 is a combining accent that must stay with its "e", and U+0663 is an
    // Arabic-Indic digit.
    const Case cases[] = {
        {" ab!c-1_ ", "abc-1_", "https://dns.nextdns.io/abc-1_", "abc-1_.dns.nextdns.io", "NextDNS (abc-1_)"},
        {" !? \n", "", "https://dns.nextdns.io", "dns.nextdns.io", "NextDNS"},
        {"", "", "https://dns.nextdns.io", "dns.nextdns.io", "NextDNS"},
        // Letters and numbers in the Unicode sense stay, whole user-perceived characters.
        {"e\u0301\u0663x", "e\u0301\u0663x", "https://dns.nextdns.io/e\u0301\u0663x",
         "e\u0301\u0663x.dns.nextdns.io", "NextDNS (e\u0301\u0663x)"},
    };
    for (const Case& c : cases) {
        // Initialized directly, not through make(), so the ID arrives untrimmed and the methods
        // below must sanitize it themselves.
        DNSUpstreamConfiguration configuration{P::nextDNS, M::dohPOST, c.id, "", "", 853};
        EXPECT_EQ(configuration.sanitizedNextDNSProfileID(), c.sanitized) << c.id;
        EXPECT_EQ(configuration.resolvedDoHURL(), c.url) << c.id;
        EXPECT_EQ(configuration.resolvedDoTEndpoint(), (DNSTransportEndpoint{c.dotHost, 853})) << c.id;
        EXPECT_EQ(configuration.displaySummary(), c.summary) << c.id;
    }
}

TEST(DNSUpstreamConfiguration, CustomEndpoints) {
    struct Case {
        DNSUpstreamConfiguration configuration;
        // Empty when the custom text is not an https URL with a host. The scheme may be in any
        // case, and the text is handed back as typed.
        std::optional<std::string> url;
        DNSTransportEndpoint dot;
        const char* summary;
    };
    // Both resolving methods are checked whatever the protocol mode, so the DoH rows also expect a
    // DoT endpoint with an empty host. Only the summary follows the mode: the URL's host for DoH,
    // host and port for DoT, and a generic text when there is no usable address.
    const Case cases[] = {
        {{P::custom, M::dohPOST, "", "HTTPS://doh.example/dns-query?x=1", "", 853},
         "HTTPS://doh.example/dns-query?x=1",
         {"", 853},
         "doh.example"},
        {{P::custom, M::dohGET, "", "http://doh.example/dns-query", "", 853},
         std::nullopt,
         {"", 853},
         "Custom DoH"},
        {{P::custom, M::dohPOST, "", "https:///dns-query", "", 853},
         std::nullopt,
         {"", 853},
         "Custom DoH"},
        {{P::custom, M::dohPOST, "", "doh.example/dns-query", "", 853},
         std::nullopt,
         {"", 853},
         "Custom DoH"},
        {{P::custom, M::dohPOST, "", "https:doh.example/dns-query", "", 853},
         std::nullopt,
         {"", 853},
         "Custom DoH"},
        // No host is no host: never the fallback of another resolver.
        {{P::custom, M::dotTLS, "", "", "", 0}, std::nullopt, {"", 853}, "Custom DoT"},
        {{P::custom, M::dotTLS, "", "", " \t", 0}, std::nullopt, {"", 853}, "Custom DoT"},
        // White space around an address is no part of it, for both protocols alike.
        {{P::custom, M::dohPOST, "", " https://doh.example/dns-query\n", "", 853},
         "https://doh.example/dns-query",
         {"", 853},
         "doh.example"},
        {{P::custom, M::dotTLS, "", "", " dot.example\t", 853}, std::nullopt, {"dot.example", 853},
         "DoT dot.example:853"},
        {{P::custom, M::dotTLS, "", "", "dot.example", 8853},
         std::nullopt,
         {"dot.example", 8853},
         "DoT dot.example:8853"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.configuration.resolvedDoHURL(), c.url) << c.configuration.customDoHURL;
        EXPECT_EQ(c.configuration.resolvedDoTEndpoint(), c.dot) << c.configuration.customDoTHost;
        EXPECT_EQ(c.configuration.displaySummary(), c.summary);
    }
}

TEST(DNSUpstreamConfiguration, FixedPresetsIgnoreTheUserFields) {
    for (P preset : P::allCases) {
        // These two do read the user fields, so the expectations below would not hold for them.
        if (preset == P::nextDNS || preset == P::custom)
            continue;
        for (M mode : M::allCases) {
            // Each user field gets a value that would show up in a result if it were read, such as
            // port 99 instead of 853.
            DNSUpstreamConfiguration configuration{preset, mode, "abc", "https://other/x", "other", 99};
            EXPECT_EQ(configuration.resolvedDoHURL(), std::string(preset.defaultDoHURL()));
            EXPECT_EQ(configuration.resolvedDoTEndpoint(),
                      (DNSTransportEndpoint{std::string(preset.defaultDoTHost()), 853}));
            EXPECT_EQ(configuration.displaySummary(), preset.displayName());
            EXPECT_TRUE(preset.defaultDoHURL().starts_with("https://"));
            EXPECT_TRUE(preset.defaultDoHURL().ends_with("/dns-query")) << preset.rawValue();
        }
    }
    EXPECT_EQ(P(P::nextDNS).defaultDoHURL().find('/', 8), std::string_view::npos);
}

TEST(DNSUpstreamConfiguration, ProtocolLabelNamesTheDoTPortReallyUsed) {
    struct Case {
        DNSUpstreamConfiguration configuration;
        std::string label;
    };
    // Port 0 is labelled 853, the port a connection would use, not the stored number.
    const Case cases[] = {
        {DNSUpstreamConfiguration::make(P::custom, M::dotTLS, "", "", "dot.example", 25853), "DoT (TLS:25853)"},
        {DNSUpstreamConfiguration::make(P::custom, M::dotTLS, "", "", "dot.example", 0), "DoT (TLS:853)"},
        // A fixed preset always uses 853, whatever the custom field holds.
        {DNSUpstreamConfiguration{P::quad9, M::dotTLS, "", "", "dot.example", 25853}, "DoT (TLS:853)"},
        {DNSUpstreamConfiguration::make(P::custom, M::dohPOST, "", "https://x/q", "dot.example", 25853), "DoH (POST)"},
        {DNSUpstreamConfiguration::make(P::cloudflare, M::dohGET), "DoH (GET)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.configuration.protocolLabel(), c.label) << c.configuration.displaySummary();
}

TEST(DNSUpstreamPreset, TablesAndBenchmarkSet) {
    // cloudflareFamily and custom stay out of the comparison. The race tests list the six members
    // by name, so a change here has to be made there too.
    EXPECT_EQ(P::benchmarkPresets.size(), 6u);
    for (P preset : P::benchmarkPresets) {
        EXPECT_NE(preset, P::cloudflareFamily);
        EXPECT_NE(preset, P::custom);
    }
    EXPECT_EQ(P(P::mullvadAdBlock).bootstrapIPs().size(), 2u);
    EXPECT_TRUE(P(P::custom).bootstrapIPs().empty());
    EXPECT_EQ(P(P::cloudflare).badgeText(), "No-Logs \u00B7 Fastest");
    EXPECT_EQ(P(P::quad9).localizedSubtitle(ZembLanguage::tr), "İsviçre merkezli DNSSEC + tehdit kalkanı");
    EXPECT_EQ(M(M::dohGET).localizedDescription(ZembLanguage::tr), "DNS-over-HTTPS RFC 8484 GET (Base64URL)");
    // This label belongs to the mode alone and is fixed; protocolLabel() of a configuration is the
    // one that shows a custom port.
    EXPECT_EQ(M(M::dotTLS).shortLabel(), "DoT (TLS:853)");
    // Raw values are what gets stored, so each must lead back to its own preset.
    for (P preset : P::allCases)
        EXPECT_EQ(P::fromRaw(preset.rawValue()), preset);
}

TEST(DNSUpstreamConfiguration, CodingKeepsStoredValuesAndRejectsBadRecords) {
    // Values that make() would change, a padded ID and port 0, show that decoding does not pass
    // through it.
    nlohmann::json stored = {{"preset", "custom"}, {"protocolMode", "dot_tls"}, {"nextDNSProfileID", " x "},
                             {"customDoHURL", ""}, {"customDoTHost", "h"},      {"customDoTPort", 0}};
    auto decoded = stored.get<DNSUpstreamConfiguration>();
    EXPECT_EQ(decoded.customDoTPort, 0);  // kept as stored…
    EXPECT_EQ(decoded.nextDNSProfileID, " x ");
    EXPECT_EQ(decoded.resolvedDoTEndpoint().port, 853);  // …and still read as 853
    // Writing the record again gives the same JSON, so loading and saving never rewrites what the
    // user stored.
    EXPECT_EQ(nlohmann::json(decoded), stored);

    // Works on a copy, so each bad record differs from the good one in a single key.
    auto without = [&](const char* key) {
        nlohmann::json copy = stored;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json copy = stored;
        copy[key] = std::move(value);
        return copy;
    };
    // No key is optional and raw values are case-sensitive. Port 70000 must be refused, not
    // narrowed: cut to 16 bits it would pass as 4464.
    const nlohmann::json bad[] = {
        without("customDoTPort"),     without("preset"),
        with("preset", "Custom"),     with("protocolMode", "DOH_POST"),
        with("customDoTPort", 70000), with("customDoTPort", "853"),
        with("nextDNSProfileID", 5),
    };
    for (const nlohmann::json& record : bad) {
        // Accepts an exception of any type, as only the refusal matters here.
        EXPECT_ANY_THROW(record.get<DNSUpstreamConfiguration>()) << record.dump();
    }
}
