/*
 * Checks DNSUpstreamURL::parse against libcurl's URL parser and against fixed expectations. A
 * table of texts goes through both parsers, which must accept or refuse the same ones and agree on
 * host, https port and the URL rebuilt with one more query item. A second test holds texts that
 * parse must refuse whatever curl does with them, and the last one pins the separate parts of a
 * parsed URL.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "dns-core/upstream/DNSUpstreamURL.hpp"

namespace {

// What libcurl's URL parser makes of a text: the reference our parser must agree with,
// since URLs stored for curl keep their meaning.
struct CurlReading {
    std::string host;
    std::string port;
    std::string withItem;
};

std::optional<CurlReading> readWithCurl(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // Reads one part as a copy and frees curl's string; a part that is absent comes back as "-".
    auto part = [&](CURLUPart which, unsigned flags = 0) {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || value == nullptr)
            return std::string("-");
        std::string out(value);
        curl_free(value);
        return out;
    };
    CurlReading reading{part(CURLUPART_HOST), part(CURLUPART_PORT, CURLU_DEFAULT_PORT), ""};
    // The whole URL must be read after this append, or withItem would lack the new item.
    curl_url_set(url.get(), CURLUPART_QUERY, "dns=V", CURLU_APPENDQUERY);
    reading.withItem = part(CURLUPART_URL);
    return reading;
}

}  // namespace

TEST(DNSUpstreamURL, ReadsURLsAsCurlDoes) {
    const char* texts[] = {
        "https://x/dns-query", "HTTPS://Dns.Example/q", "Https://H/q", "https://dns.example",
        "https://dns.example:8443/a/../b?x=1#f", "https://[::1]:444/q", "https://[::ffff:1.2.3.4]/q",
        "https://[fe80::1%25eth0]/q", "https://u:p@h/q", "https://@h/q", "https://h:/q", "https://h?x",
        "https://h#f", "https://h/q?dns=old", "https://h/q?", "https://h/q??x", "https://h/q?a#b#c",
        "https://1.2.3.4/q", "https://h/%zz", "https://h/%41", "https://h/q%00", "https://h/q\"<>",
        "https://h/\xc3\xa9", "https://b\u00fccher.example/q", "https://xn--bcher-kva.example/q",
        "https://a_b/q", "https://-bad/q", "https://h.h./q", "https://a..b/q", "https://.a/q",
        "https://h:443/q", "https://h:0443/q", "https://h:65535/q", "https://h/./a/", "https://h/a/..",
        "https://h/a/b/.", "https://h/a/b/../../../c", "https://h/%2e%2e/x", "https://h//x",
        "https1://h/q", "http://h/q",
        // Refused by both.
        "https://exa mple/q", "https://h/a b", "https://h\t/q", "https://h/q\t", "ht tps://h/q",
        "https://[::1/q", "https://[1.2.3.4]/q", "https://[v1.x]/q", "https://h\\path", "https://h:12ab/q",
        "https://h:99999/q", "https://h:+1/q", "https://:443/q", "https://h!/q", "https://h*/q",
        "https://h:1:2/q", "https://[::1]x/q", "://h/q", "",
    };
    for (const char* text : texts) {
        auto ours = DNSUpstreamURL::parse(text);
        auto curl = readWithCurl(text);
        // A disagreement on acceptance ends the test, because the comparisons below read both
        // optionals.
        ASSERT_EQ(ours.has_value(), curl.has_value()) << text;
        if (!ours)
            continue;
        EXPECT_EQ(ours->host, curl->host) << text;
        // For a scheme without a default port, such as https1, curl's reading is "-", which no
        // port number can match.
        if (ours->schemeIs("https"))
            EXPECT_EQ(std::to_string(ours->effectivePort()), curl->port) << text;
        EXPECT_EQ(ours->appendingQueryItem("dns=V"), curl->withItem) << text;
    }
}

TEST(DNSUpstreamURL, RefusesWhatCurlWouldOnlyFailLater) {
    // Port 0 never connects, and curl would decode "%41" in a host name into "A".
    for (const char* text : {"https://h:0/q", "https://h%41/q", "1https://h/q", "https:/x/q", "https:///q"})
        EXPECT_FALSE(DNSUpstreamURL::parse(text)) << text;
}

TEST(DNSUpstreamURL, Parts) {
    auto url = DNSUpstreamURL::parse("HTTPS://u@[2001:db8::1%25en0]:8443/a/./b?x=1#frag");
    ASSERT_TRUE(url);
    // The scheme keeps its spelling here, while text() below writes it in lower case.
    EXPECT_EQ(url->scheme, "HTTPS");
    EXPECT_TRUE(url->schemeIs("https"));
    EXPECT_EQ(url->userinfo, "u");
    EXPECT_EQ(url->host, "[2001:db8::1]");
    // %25 is the escaped percent sign that starts a zone; it belongs to neither host nor zoneID,
    // and text() puts it back.
    EXPECT_EQ(url->zoneID, "en0");
    EXPECT_EQ(url->hostWithoutBrackets(), "2001:db8::1");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "x=1");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_EQ(url->text(), "https://u@[2001:db8::1%25en0]:8443/a/b?x=1#frag");

    auto plain = DNSUpstreamURL::parse("https://dns.example");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, std::nullopt);
    EXPECT_EQ(plain->effectivePort(), 443);
    EXPECT_EQ(plain->path, "/");
    EXPECT_EQ(DNSUpstreamURL::parse("http://h")->effectivePort(), 80);
}
