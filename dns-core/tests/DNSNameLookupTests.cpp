/*
 * Runs name lookups end to end: lookupSync sends real queries over DoH and DoT to servers on the
 * loopback address, and the tests compare the DNSLookupResult that comes back. The two servers
 * live for the whole suite, while each test gets a cache and a resolver of its own, so no cached
 * answer carries over. The servers' certificate authorities reach the client through environment
 * variables, which are set before the resolver is made and removed after it is gone. A lookup that
 * fails still returns a result, so the tests read error texts from its fields and expect no
 * exceptions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/diagnostics/DNSLookupResult.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"

// GoogleTest finds this through the argument's namespace, so it has to stay outside the unnamed
// namespace below. It prints the number of answers, not their content: two results that differ
// only in a row look the same in a failure message.
void PrintTo(const DNSLookupResult& result, std::ostream* out) {
    *out << "{domain \"" << result.domain << "\", type " << result.recordType.rawValue() << ", "
         << result.responseCode.label() << ", " << result.answers.size() << " answers, " << result.latencyMs
         << " ms, upstream \"" << result.upstreamName << "\" " << result.protocolMode.rawValue()
         << (result.fromCache ? ", cached" : "") << ", " << result.rawByteCount << " bytes, error \""
         << result.errorMessage.value_or("(none)") << "\"}";
}

namespace {

// DoH modes pass a URL, DoT passes a host and port; the arguments a mode does not need keep their
// defaults.
DNSUpstreamConfiguration custom(DNSProtocolMode mode, const std::string& url, const std::string& host = "",
                                std::uint16_t port = 853) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, mode, "", url, host, port);
}

}  // namespace

class NameLookup : public testing::Test {
protected:
    static void SetUpTestSuite() {
        unbound_ = std::make_unique<LocalUnbound>();
        unbound_->start();
        server_ = std::make_unique<ResolverUpstreamServer>();
    }
    // Releases the servers when the suite ends; as static members they would otherwise live until
    // the program exits.
    static void TearDownTestSuite() {
        server_.reset();
        unbound_.reset();
    }
    void SetUp() override {
        // Both test CAs, through the hashed-folder variable and the file variable.
        ::setenv("SSL_CERT_FILE", unbound_->caFile().c_str(), 1);
        ::setenv("SSL_CERT_DIR", server_->certificateAuthority().caDirectory().c_str(), 1);
        // The test keeps its own reference to the cache the resolver uses, so it can read the
        // counters after a lookup.
        cache_ = std::make_shared<DNSCache>(100);
        resolver_ = std::make_unique<EncryptedDNSResolver>(cache_);
    }
    void TearDown() override {
        // The resolver goes first, while the variables it was set up with are still in place.
        resolver_.reset();
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }

    // Reads the running server's URL, so it can be called only after SetUpTestSuite.
    static DNSUpstreamConfiguration post() { return custom(DNSProtocolMode::dohPOST, unbound_->dohURL()); }
    static DNSUpstreamConfiguration tls() {
        return custom(DNSProtocolMode::dotTLS, "", "127.0.0.1", unbound_->dotPort());
    }

    static inline std::unique_ptr<LocalUnbound> unbound_;
    static inline std::unique_ptr<ResolverUpstreamServer> server_;
    std::shared_ptr<DNSCache> cache_;
    std::unique_ptr<EncryptedDNSResolver> resolver_;
};

TEST_F(NameLookup, EmptyNamesAreRefusedWithoutAQuery) {
    const DNSUpstreamConfiguration upstream = tls();
    // Nothing is left of these inputs once outer whitespace and dots are gone; the last one needs
    // both removed.
    for (const std::string input : {"", "   ", " \t\n", "...", " ... "}) {
        SCOPED_TRACE("\"" + input + "\"");
        DNSLookupResult result = resolver_->lookupSync(input, DNSRecordType::a, upstream, false);
        EXPECT_EQ(result, (DNSLookupResult{
                              .domain = input,
                              .recordType = DNSRecordType::a,
                              .responseCode = DNSResponseCode::formErr,
                              .answers = {},
                              .latencyMs = 0,
                              .upstreamName = "DoT 127.0.0.1:" + std::to_string(unbound_->dotPort()),
                              .protocolMode = DNSProtocolMode::dotTLS,
                              .fromCache = false,
                              .rawByteCount = 0,
                              .errorMessage = "Please enter a valid domain name (e.g. example.com).",
                              .protocolLabel = "DoT (TLS:" + std::to_string(unbound_->dotPort()) + ")",
                          }));
    }
    // The cache was allowed for these lookups, so zero misses shows that the refusal comes before
    // the cache is asked.
    EXPECT_EQ(cache_->stats().misses, 0);
}

TEST_F(NameLookup, AsksTheNormalisedNameAndShowsEveryAnswer) {
    // Outer whitespace, capitals and the final dot all have to go: the result names "a.zemb.test".
    DNSLookupResult result = resolver_->lookupSync(" \tA.Zemb.TEST.\n", DNSRecordType::a, post(), true);
    EXPECT_EQ(result.domain, "a.zemb.test");
    EXPECT_EQ(result.recordType, DNSRecordType::a);
    EXPECT_EQ(result.responseCode, DNSResponseCode::noError);
    ASSERT_EQ(result.answers.size(), 1u);
    EXPECT_EQ(result.answers[0].name, "a.zemb.test");
    EXPECT_EQ(result.answers[0].typeName, "A");
    EXPECT_EQ(result.answers[0].ttl, 300u);
    EXPECT_EQ(result.answers[0].value, "192.0.2.1");
    EXPECT_EQ(result.answers[0].id.size(), 36u);
    // An answered lookup reports at least 0.1 ms, which sets it apart from the 0 of a refused or
    // failed one.
    EXPECT_GE(result.latencyMs, 0.1);
    EXPECT_EQ(result.upstreamName, "127.0.0.1");
    EXPECT_EQ(result.protocolMode, DNSProtocolMode::dohPOST);
    EXPECT_FALSE(result.fromCache);
    EXPECT_EQ(result.errorMessage, std::nullopt);

    // The reply's length, as a raw query for the same question gets it.
    RawResolutionOutcome raw = resolver_->resolveRawSync(
        DNSWireCodec::buildQuery(1, "a.zemb.test", DNSRecordType::a, 1, true, false), post(), false);
    EXPECT_EQ(result.rawByteCount, raw.wireResponse.size());

    // A hundred A records at 16 bytes each, with compressed names, make a reply of over 1600
    // bytes, here read over DoT.
    DNSLookupResult big = resolver_->lookupSync("big.zemb.test", DNSRecordType::a, tls(), true);
    ASSERT_EQ(big.answers.size(), 100u);
    // rfind limited to position 0 can match only at the start, so a result of 0 means the address
    // begins with this prefix. Which of the hundred comes first is left open.
    EXPECT_EQ(big.answers.front().value.rfind("198.51.100.", 0), 0u);
}

// A reply with an error code is still a reply: it has a size and a latency but no error message.
// That missing message tells an upstream's SERVFAIL from the one a failed lookup reports.
TEST_F(NameLookup, ReportsNegativeRepliesAsResults) {
    struct Case {
        std::string name;
        DNSResponseCode code;
    };
    for (const Case& c : std::vector<Case>{{"nx.zemb.test", DNSResponseCode::nxDomain},
                                           {"x.refused.test", DNSResponseCode::refused},
                                           {"outside.example", DNSResponseCode::servFail}}) {
        SCOPED_TRACE(c.name);
        DNSLookupResult result = resolver_->lookupSync(c.name, DNSRecordType::aaaa, post(), true);
        EXPECT_EQ(result.responseCode, c.code);
        EXPECT_TRUE(result.answers.empty());
        EXPECT_EQ(result.errorMessage, std::nullopt);
        // A DNS header alone is 12 bytes, so the reply must carry more than that.
        EXPECT_GT(result.rawByteCount, 12u);
        EXPECT_GE(result.latencyMs, 0.1);
    }
}

TEST_F(NameLookup, UsesTheCacheUnlessBypassed) {
    // The first lookup misses and fills the cache; the second, with the same name, type and
    // upstream, is answered from it.
    DNSLookupResult first = resolver_->lookupSync("a.zemb.test", DNSRecordType::aaaa, post(), false);
    DNSLookupResult second = resolver_->lookupSync("a.zemb.test", DNSRecordType::aaaa, post(), false);
    EXPECT_FALSE(first.fromCache);
    EXPECT_TRUE(second.fromCache);
    ASSERT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(second.answers[0].value, "2001:db8::1");
    // Fresh row ids make the two results differ; with the ids aligned only the timing and
    // the cache flag remain.
    EXPECT_NE(first.answers[0].id, second.answers[0].id);
    DNSLookupResult aligned = second;
    aligned.answers[0].id = first.answers[0].id;
    // At this point the copy differs from the second result in the row id alone, so this shows
    // that equality counts the ids.
    EXPECT_NE(aligned, second);
    aligned.latencyMs = first.latencyMs;
    aligned.fromCache = first.fromCache;
    EXPECT_EQ(aligned, first);

    DNSLookupResult bypassed = resolver_->lookupSync("txt.zemb.test", DNSRecordType::txt, post(), true);
    // Bypassing neither reads nor stores: the repeated lookup is not served from the cache, and
    // the single entry counted below is the AAAA answer from above.
    EXPECT_FALSE(resolver_->lookupSync("txt.zemb.test", DNSRecordType::txt, post(), true).fromCache);
    EXPECT_EQ(bypassed.answers.at(0).value, "zemb local data");
    EXPECT_EQ(cache_->stats().entryCount, 1);
}

TEST_F(NameLookup, FailuresBecomeServFailWithTheErrorText) {
    // One byte over the 63 a DNS label may have.
    const std::string longLabel(64, 'a');
    const std::string python = server_->httpsURL("");
    struct Case {
        std::string domain;
        DNSUpstreamConfiguration upstream;
        std::string message;
    };
    // Three rows ask for the same name with the cache allowed, so a failure kept from one row and
    // served to the next would show as the wrong message.
    const std::vector<Case> cases = {
        // Refused before anything is sent: the port has no listener.
        {longLabel + ".zemb.test",
         custom(DNSProtocolMode::dotTLS, "", "127.0.0.1", LoopbackTestClient::unusedPort()),
         "Invalid domain name '" + longLabel + ".zemb.test'."},
        {"a.zemb.test", custom(DNSProtocolMode::dohGET, python + "/status404"),
         "DoH server returned HTTP 404."},
        {"a.zemb.test", custom(DNSProtocolMode::dotTLS, "", "127.0.0.1", LoopbackTestClient::unusedPort()),
         "DNS transport failed: Connection refused"},
        {"a.zemb.test",
         custom(DNSProtocolMode::dotTLS, "", "127.0.0.1",
                server_->dotPort(ResolverUpstreamServer::DoTMode::silent)),
         "Encrypted DNS query timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DNSLookupResult result = resolver_->lookupSync(c.domain, DNSRecordType::a, c.upstream, false);
        // Latency is 0 even for the silent server, where time did pass before the limit ended the
        // query. Name, mode and label are taken from the row's own upstream.
        EXPECT_EQ(result, (DNSLookupResult{
                              .domain = c.domain,
                              .recordType = DNSRecordType::a,
                              .responseCode = DNSResponseCode::servFail,
                              .answers = {},
                              .latencyMs = 0,
                              .upstreamName = c.upstream.displaySummary(),
                              .protocolMode = c.upstream.protocolMode,
                              .fromCache = false,
                              .rawByteCount = 0,
                              .errorMessage = c.message,
                              .protocolLabel = c.upstream.protocolLabel(),
                          }));
    }
}

TEST_F(NameLookup, NamesUnknownRecordTypesByNumber) {
    const std::string python = server_->httpsURL("");
    // The question asks for TXT but the server's reply holds a record of type 99, so the type name
    // must come from the answer itself and not from the question.
    DNSLookupResult result = resolver_->lookupSync(
        "spf.zemb.test", DNSRecordType::txt, custom(DNSProtocolMode::dohPOST, python + "/type99"), true);
    ASSERT_EQ(result.answers.size(), 1u);
    EXPECT_EQ(result.answers[0].typeName, "TYPE99");
    EXPECT_EQ(result.answers[0].name, "spf.zemb.test");
}
