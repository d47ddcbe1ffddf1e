/*
 * Exercises EncryptedDNSResolver over DoH POST, DoH GET and DoT, through the blocking
 * resolveRawSync and the callback form resolveRaw, and checks replies, cache entries, counters and
 * error texts. Some tests run against a local unbound that serves known records, others against a
 * small server or silent listeners that reply wrongly, late or not at all, and one calls the
 * resolver's text helpers without a network. The servers are shared by a suite, while the
 * broken-upstream fixtures build a new cache and resolver for each test, so their counts start
 * from zero. SSL_CERT_FILE is process-wide and decides which CA the TLS checks accept, so it is
 * set before the resolver under test is built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LocalUnboundResolverTest.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/SilentListener.hpp"

using testing::HasSubstr;

namespace {

constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeTXT = 16;
constexpr std::uint16_t typeAAAA = 28;
constexpr std::uint16_t typeHTTPS = 65;

// Builds a one-question query in wire form. The flags 0x0100 set the RD (recursion desired) bit
// and nothing else.
std::vector<std::uint8_t> query(std::uint16_t id, std::string_view name, std::uint16_t type) {
    return DNSTestMessage().header(id, 0x0100, 1).question(name, type).wire();
}

// The same question with an EDNS(0) record whose DO bit is set.
std::vector<std::uint8_t> dnssecQuery(std::uint16_t id, std::string_view name, std::uint16_t type) {
    // The header's last count announces one additional record. That record is an OPT: the zero
    // byte is the root name, 41 its type, 1232 the UDP payload size carried in the class field,
    // and 0x8000 the DO bit in the low half of the TTL field. The closing 0 is the length of its
    // empty data.
    return DNSTestMessage()
        .header(id, 0x0100, 1, 0, 0, 1)
        .question(name, type)
        .u8(0)
        .u16(41)
        .u16(1232)
        .u32(0x8000)
        .u16(0)
        .wire();
}

// Reads the message ID from the first two bytes, high byte first: 0x12, 0x34 gives 0x1234. Because
// of at(), a reply shorter than two bytes throws instead of being read past its end.
std::uint16_t replyID(const std::vector<std::uint8_t>& wire) {
    return static_cast<std::uint16_t>(wire.at(0) << 8 | wire.at(1));
}

// Custom DoH upstream, with the profile left empty. The mode chooses between POST and GET for the
// same URL.
DNSUpstreamConfiguration doh(const std::string& url, DNSProtocolMode mode = DNSProtocolMode::dohPOST) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, mode, "", url);
}

// Custom DoT upstream. The profile and URL are left empty, as the host and port alone identify the
// server.
DNSUpstreamConfiguration dot(const std::string& host, std::uint16_t port) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "", host,
                                          port);
}

// Wraps the exception in a ResolveResult without an outcome, so errors thrown by resolveRawSync
// are worded by the same errorDescription that callers of resolveRaw use.
std::string describe(const std::exception_ptr& error) {
    return EncryptedDNSResolver::ResolveResult{std::nullopt, error}.errorDescription();
}

// The result of a resolveRaw that must fail.
std::string failureText(EncryptedDNSResolver& resolver, std::vector<std::uint8_t> queryData,
                        const DNSUpstreamConfiguration& upstream, bool storeInCache = false) {
    // A success is turned into text too, such as "succeeded with NOERROR". A table can then mix
    // rows that fail with rows that succeed and compare one string, and an unexpected success
    // shows up as a readable mismatch.
    try {
        RawResolutionOutcome outcome = resolver.resolveRawSync(std::move(queryData), upstream, storeInCache);
        return "succeeded with " + outcome.responseCode;
    } catch (...) {
        return describe(std::current_exception());
    }
}

}  // namespace

// Preset names point at the local unbound through the override map; its certificate
// holds those names, so the name checks run as they would against the real servers.
class ResolverAgainstUnbound : public LocalUnboundResolverTest {
protected:
    // The first list names the DoH preset host and the second the DoT one. The test of cache
    // scopes below shows the same two hosts for the Cloudflare preset.
    static void SetUpTestSuite() { startUnbound({"cloudflare-dns.com"}, {"one.one.one.one"}); }

    static DNSUpstreamConfiguration post() { return doh(unbound_->dohURL()); }
    static DNSUpstreamConfiguration get() { return doh(unbound_->dohURL(), DNSProtocolMode::dohGET); }
    static DNSUpstreamConfiguration tls() { return dot("127.0.0.1", unbound_->dotPort()); }

    // Sends count queries for <prefix><i>.wild.zemb.test at once, uncached, and waits for
    // every answer; returns the descriptions of those that failed or came back wrong.
    std::vector<std::string> resolveAtOnce(int count, const std::string& prefix,
                                           const std::function<DNSUpstreamConfiguration(int)>& upstreamFor) {
        // The completions capture these four locals by reference, so the function must not return
        // while a query is still pending. Either the loop below sees the full count, or the
        // resolver is destroyed first.
        std::mutex mutex;
        std::condition_variable done;
        int finished = 0;
        std::vector<std::string> failures;
        for (int i = 0; i < count; ++i) {
            std::string name = prefix + std::to_string(i) + ".wild.zemb.test";
            // The ID is i + 1 and the name also holds i, so no two queries of one call ask the
            // same thing and each needs an answer of its own.
            resolver_->resolveRaw(
                query(static_cast<std::uint16_t>(i + 1), name, typeA), upstreamFor(i), false,
                [&](EncryptedDNSResolver::ResolveResult result) {
                    // Completions can run while this thread is still submitting or waiting, so the
                    // count and the failure list change under the lock.
                    std::lock_guard lock(mutex);
                    if (!result.outcome || result.outcome->answers != std::vector<std::string>{"192.0.2.9"})
                        failures.push_back(result.errorDescription());
                    ++finished;
                    done.notify_one();
                });
        }
        // As long as answers keep coming: they come more slowly the busier the machine is.
        std::unique_lock lock(mutex);
        // Each pass waits up to 60 s for the count to differ from the last one seen. If it goes
        // from 0 to 7, the next pass starts a new 60 s from 7; if it stays at 7, finished equals
        // seen and the loop ends. Starting seen at -1 lets the first pass run while finished is
        // still 0.
        for (int seen = -1; finished != count && finished != seen;) {
            seen = finished;
            done.wait_for(lock, std::chrono::seconds(60), [&] { return finished != seen; });
        }
        if (finished != count) {
            // Copied while the lock is held, before the shutdown below makes the stragglers count
            // themselves as finished; the message then tells how many had really been answered.
            const int answered = finished;
            // The stragglers' completions use this frame: stopping the resolver runs them now.
            lock.unlock();
            // The lock has to be released before this, as the completions that run during
            // destruction take the same mutex. The fixture has no resolver afterwards, so a test
            // must stop once this function reports failures.
            resolver_.reset();
            failures.push_back("no answer for 60 s, " + std::to_string(answered) + " of " +
                               std::to_string(count) + " answered");
        }
        return failures;
    }
};

// Each row differs from the others in name, type or server scope. That matters because the queries
// are sent with caching on and each reply is expected to come from the server, not from an earlier
// row's entry.
TEST_F(ResolverAgainstUnbound, AnswersLocalDataOverEveryTransport) {
    struct Case {
        std::string label;
        DNSUpstreamConfiguration upstream;
        std::string_view name;
        std::uint16_t type;
        std::string responseCode;
        std::vector<std::string> answers;  // checked unless the count below is set
        // Nonzero for the rows with a large answer, where comparing the number of records stands
        // in for listing 100 addresses.
        std::size_t answerCount = 0;
    };
    const auto cloudflare = [](DNSProtocolMode mode) {
        return DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, mode);
    };
    const std::vector<Case> cases = {
        {"POST by address", post(), LocalUnbound::addressName, typeA, "NOERROR", {"192.0.2.1"}},
        {"GET by address", get(), LocalUnbound::addressName, typeAAAA, "NOERROR", {"2001:db8::1"}},
        {"DoT by address", tls(), LocalUnbound::textName, typeTXT, "NOERROR", {"zemb local data"}},
        {"POST to a preset",
         cloudflare(DNSProtocolMode::dohPOST),
         LocalUnbound::addressName,
         typeA,
         "NOERROR",
         {"192.0.2.1"}},
        {"GET to a preset",
         cloudflare(DNSProtocolMode::dohGET),
         "q1.wild.zemb.test",
         typeA,
         "NOERROR",
         {"192.0.2.9"}},
        {"DoT to a preset",
         cloudflare(DNSProtocolMode::dotTLS),
         LocalUnbound::addressName,
         typeAAAA,
         "NOERROR",
         {"2001:db8::1"}},
        {"large answer over POST", post(), LocalUnbound::bigName, typeA, "NOERROR", {}, 100},
        {"large answer over DoT", tls(), LocalUnbound::bigName, typeA, "NOERROR", {}, 100},
        {"NXDOMAIN", get(), LocalUnbound::nxName, typeA, "NXDOMAIN", {}},
        {"REFUSED", tls(), LocalUnbound::refusedName, typeA, "REFUSED", {}},
        {"SERVFAIL", post(), LocalUnbound::servFailName, typeA, "SERVFAIL", {}},
    };
    // Incremented before each query, so the first goes out as 0x1001 and no two rows share an ID.
    // A reply left over from another row would then fail the ID check.
    std::uint16_t id = 0x1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            RawResolutionOutcome outcome =
                resolver_->resolveRawSync(query(++id, c.name, c.type), c.upstream, true);
            EXPECT_FALSE(outcome.fromCache);
            EXPECT_GE(outcome.latencyMs, 0.1);
            EXPECT_EQ(outcome.responseCode, c.responseCode);
            if (c.answerCount) {
                EXPECT_EQ(outcome.answers.size(), c.answerCount);
            } else {
                // The rows for NXDOMAIN, REFUSED and SERVFAIL come here with an empty list: such
                // replies are outcomes with a response code and no answers, not exceptions.
                EXPECT_EQ(outcome.answers, c.answers);
            }
            EXPECT_EQ(replyID(outcome.wireResponse), id);
            // The ID alone does not show which question was answered, so the reply's wire form is
            // parsed again and its question compared with the name asked.
            EXPECT_EQ(DNSWireCodec::parse(outcome.wireResponse).questions.at(0).name, c.name);
        } catch (const std::exception& error) {
            // Catching here records the failure with the resolver's own wording and lets the
            // remaining rows run.
            ADD_FAILURE() << describe(std::current_exception());
        }
    }
}

// The cache scope of a DoH upstream is its URL without the method, so POST and GET to one URL
// share entries. DoT has a scope of its own, and the DO bit separates entries within a scope.
TEST_F(ResolverAgainstUnbound, PostAndGetShareEntriesAndDoTDoesNot) {
    RawResolutionOutcome first = resolver_->resolveRawSync(query(0x0101, "a.zemb.test", typeA), post(), true);
    EXPECT_FALSE(first.fromCache);

    // Another ID, another case of the name: the same question.
    RawResolutionOutcome second = resolver_->resolveRawSync(query(0x0202, "A.Zemb.Test", typeA), get(), true);
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(replyID(second.wireResponse), 0x0202);
    // A cache hit, too, must report a latency of at least 0.1 ms, however quickly it was served.
    EXPECT_GE(second.latencyMs, 0.1);
    EXPECT_EQ(second.responseCode, "NOERROR");
    EXPECT_EQ(second.answers, std::vector<std::string>{"192.0.2.1"});
    // Past the two ID bytes the cached reply equals the first one byte for byte. Its question
    // therefore keeps the first query's spelling of the name, not the mixed case asked for here.
    EXPECT_EQ(std::vector(second.wireResponse.begin() + 2, second.wireResponse.end()),
              std::vector(first.wireResponse.begin() + 2, first.wireResponse.end()));

    RawResolutionOutcome third = resolver_->resolveRawSync(query(0x0303, "a.zemb.test", typeA), tls(), true);
    EXPECT_FALSE(third.fromCache);

    // A DNSSEC-OK query asks for more than the plain one got.
    RawResolutionOutcome withDO =
        resolver_->resolveRawSync(dnssecQuery(0x0404, "a.zemb.test", typeA), post(), true);
    EXPECT_FALSE(withDO.fromCache);
    // The DO query before this one stored an entry of its own, so a second DO query is a hit even
    // though it uses GET and another ID.
    EXPECT_TRUE(resolver_->resolveRawSync(dnssecQuery(0x0505, "a.zemb.test", typeA), get(), true).fromCache);

    // Five lookups were made: the first POST, the DoT query and the first DO query missed and
    // stored an entry each, while the GET and the second DO query hit. That gives 2 hits, 3 misses
    // and 3 entries.
    DNSCacheStats stats = cache_->stats();
    EXPECT_EQ(stats.hits, 2);
    EXPECT_EQ(stats.misses, 3);
    EXPECT_EQ(stats.entryCount, 3);
}

// Looks straight into the cache after each query, since a resolver reply does not show how long an
// entry will live. NXDOMAIN is kept for the zone's negative TTL; SERVFAIL and REFUSED leave no
// entry.
TEST_F(ResolverAgainstUnbound, CachesPositiveAndNegativeRepliesForTheClampedTTL) {
    struct Case {
        std::string_view name;
        std::optional<double> ttl;  // none: not cached
    };
    const std::vector<Case> cases = {
        {LocalUnbound::addressName, 300},           {LocalUnbound::shortTTLName, 15},
        {LocalUnbound::longTTLName, 3600},          {LocalUnbound::nxName, LocalUnbound::negativeTTL},
        {LocalUnbound::servFailName, std::nullopt}, {LocalUnbound::refusedName, std::nullopt},
    };
    // The lookup has to use the same scope string under which the resolver stored the reply, so it
    // is taken from the resolver instead of being written out.
    const std::string scope = EncryptedDNSResolver::cacheScope(post());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resolver_->resolveRawSync(query(7, c.name, typeA), post(), true);
        auto entry = cache_->lookup(c.name, typeA, scope, 7, DNSCache::Clock::now());
        // Stops the test on a mismatch. Past this point entry and c.ttl are either both set or
        // both empty, so the dereference of c.ttl below has a value.
        ASSERT_EQ(entry.has_value(), c.ttl.has_value());
        if (entry) {
            // The remaining TTL has already run down a little between the store and this lookup; 2
            // s of tolerance covers that.
            EXPECT_NEAR(entry->remainingTTL, *c.ttl, 2.0);
        }
    }
}

// The first query fills the cache, so the second would be a hit if storeInCache governed writing
// alone. The third asks something new, which would add an entry if reading alone were skipped.
TEST_F(ResolverAgainstUnbound, WithoutCacheNeitherReadsNorWrites) {
    resolver_->resolveRawSync(query(1, "a.zemb.test", typeA), post(), true);
    ASSERT_EQ(cache_->stats().entryCount, 1);

    RawResolutionOutcome uncached = resolver_->resolveRawSync(query(2, "a.zemb.test", typeA), post(), false);
    EXPECT_FALSE(uncached.fromCache);
    resolver_->resolveRawSync(query(3, "txt.zemb.test", typeTXT), post(), false);

    DNSCacheStats stats = cache_->stats();
    EXPECT_EQ(stats.entryCount, 1);
    EXPECT_EQ(stats.hits, 0);
    // The one miss belongs to the first query. The two uncached queries do not consult the cache
    // and so count neither as hits nor as misses.
    EXPECT_EQ(stats.misses, 1);
}

// Without a question there is no name or type to build a cache key from. The query goes to the
// server even though caching is asked for, and the zero misses show that no lookup was made.
TEST_F(ResolverAgainstUnbound, QueryWithoutQuestionIsSentButNeverCached) {
    std::vector<std::uint8_t> noQuestion = DNSTestMessage().header(0x4242, 0x0100, 0).wire();
    RawResolutionOutcome outcome = resolver_->resolveRawSync(noQuestion, post(), true);
    EXPECT_FALSE(outcome.fromCache);
    EXPECT_EQ(replyID(outcome.wireResponse), 0x4242);
    DNSCacheStats stats = cache_->stats();
    EXPECT_EQ(stats.entryCount, 0);
    EXPECT_EQ(stats.misses, 0);
}

// Concurrent queries to one server ride one multiplexed connection.
TEST_F(ResolverAgainstUnbound, ConcurrentDoHQueriesShareTheConnection) {
    // GET and POST alternate, so both methods have to share connections. The ASSERT also protects
    // the lines below: when answers stay away, resolveAtOnce destroys the resolver, and reading
    // its connection count would then use a null pointer.
    ASSERT_THAT(resolveAtOnce(300, "c", [](int i) { return i % 2 ? post() : get(); }), testing::IsEmpty());
    EXPECT_GE(resolver_->dohConnectionsOpened(), 1);
    // A few connections are tolerated because 300 queries are submitted at once. One connection
    // per query would give 300, far above this bound.
    EXPECT_LE(resolver_->dohConnectionsOpened(), 4);
}

// Certificate checks are tried with a wrong name under an accepted CA, and with an accepted name
// under a CA that is not accepted. Two rows that succeed show that the second server itself works.
TEST_F(ResolverAgainstUnbound, RefusesACertificateForAnotherNameOrFromAnUntrustedCA) {
    // This unbound's certificate names only "localhost" and the loopback addresses.
    LocalUnbound other;
    other.start();
    ::setenv("SSL_CERT_FILE", other.caFile().c_str(), 1);
    // Built after SSL_CERT_FILE was switched to the second server's CA. The override map sends
    // both preset names to that server, whose certificate does not hold them, so the chain
    // verifies and the name check has to refuse the connection.
    EncryptedDNSResolver impostor(std::make_shared<DNSCache>(100),
                                  {{"cloudflare-dns.com", {"127.0.0.1", other.dohPort()}},
                                   {"one.one.one.one", {"127.0.0.1", other.dotPort()}}});
    struct Case {
        DNSUpstreamConfiguration upstream;
        std::string expected;  // part of the description; "" for success
    };
    const std::vector<Case> cases = {
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST),
         "no alternative certificate subject name matches target host name 'cloudflare-dns.com'"},
        {DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dotTLS),
         "DNS transport failed: certificate verify failed"},
        {doh(other.dohURL("localhost")), ""},
        {dot("localhost", other.dotPort()), ""},
        // The suite's unbound: a chain from a CA this process does not trust now.
        {post(), "SSL certificate problem: unable to get local issuer certificate"},
        {tls(), "DNS transport failed: certificate verify failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upstream.displaySummary());
        std::string text = failureText(impostor, query(9, "a.zemb.test", typeA), c.upstream);
        if (c.expected.empty()) {
            EXPECT_EQ(text, "succeeded with NOERROR");
        } else {
            EXPECT_THAT(text, HasSubstr(c.expected));
        }
    }
    // The table already matched the general part of this DoT error. This second query matches the
    // reason in the same text, which tells a wrong name from a broken chain.
    EXPECT_THAT(
        failureText(impostor, query(9, "a.zemb.test", typeA),
                    DNSUpstreamConfiguration::make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dotTLS)),
        HasSubstr("hostname mismatch"));
}

// Pure string functions, so no server or resolver instance is needed.
TEST(EncryptedDNSResolverText, BuildsScopesAndGETAddresses) {
    using Resolver = EncryptedDNSResolver;
    const auto make = [](DNSUpstreamPreset preset, DNSProtocolMode mode, std::string profile = "",
                         std::string url = "", std::string host = "", std::uint16_t port = 853) {
        return DNSUpstreamConfiguration::make(preset, mode, profile, url, host, port);
    };
    EXPECT_EQ(Resolver::cacheScope(make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohPOST)),
              "doh:https://cloudflare-dns.com/dns-query");
    EXPECT_EQ(Resolver::cacheScope(make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dohGET)),
              "doh:https://cloudflare-dns.com/dns-query");
    EXPECT_EQ(Resolver::cacheScope(make(DNSUpstreamPreset::cloudflare, DNSProtocolMode::dotTLS)),
              "dot:one.one.one.one:853");
    EXPECT_EQ(Resolver::cacheScope(make(DNSUpstreamPreset::nextDNS, DNSProtocolMode::dotTLS, "abc")),
              "dot:abc.dns.nextdns.io:853");
    // The profile must be part of the scope: two profiles of one provider can answer the same
    // question differently and must not share entries.
    EXPECT_NE(Resolver::cacheScope(make(DNSUpstreamPreset::nextDNS, DNSProtocolMode::dohPOST, "abc")),
              Resolver::cacheScope(make(DNSUpstreamPreset::nextDNS, DNSProtocolMode::dohPOST, "xyz")));
    EXPECT_EQ(Resolver::cacheScope(
                  make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "", "dns.example", 8853)),
              "dot:dns.example:8853");
    // A custom URL that is not https gives the fixed scope "doh:custom" instead of its own text.
    EXPECT_EQ(
        Resolver::cacheScope(make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", "http://x/q")),
        "doh:custom");

    // The rows cover the empty input and each remainder of the length divided by three. For 0xfb
    // the bits 11111011 split into 111110 (62, "-") and 11 padded to 110000 (48, "w"), giving "-w"
    // with no "=" after it.
    struct Encoding {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Standard Base64 of these holds "+", "/" and "=".
    const std::vector<Encoding> encodings = {
        {{}, ""},
        {{0xfb}, "-w"},
        {{0xfb, 0xff}, "-_8"},
        {{0xfb, 0xff, 0xbf}, "-_-_"},
        {{0x00, 0x01, 0x02, 0x03}, "AAECAw"},
    };
    for (const Encoding& e : encodings)
        EXPECT_EQ(Resolver::base64URLEncode(e.bytes), e.text);

    EXPECT_EQ(Resolver::dohGETURL("https://dns.example/dns-query", "AAEC"),
              "https://dns.example/dns-query?dns=AAEC");
    // A URL that already has a query string gets the item after "&" instead of "?". A dns item
    // already there is kept, not replaced.
    EXPECT_EQ(Resolver::dohGETURL("https://dns.example/q?x=1&dns=old", "AAEC"),
              "https://dns.example/q?x=1&dns=old&dns=AAEC");
}

// The rows unbound cannot produce, from a small server of our own.
class ResolverAgainstBrokenUpstreams : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ResolverUpstreamServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    // The CA variable is set before the resolver exists, so its first TLS connection already
    // accepts the suite's server.
    void SetUp() override {
        ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1);
        cache_ = std::make_shared<DNSCache>(100);
        resolver_ = std::make_unique<EncryptedDNSResolver>(cache_);
    }
    void TearDown() override {
        // Destroying the resolver first ends any query still pending before the CA variable is
        // removed.
        resolver_.reset();
        ::unsetenv("SSL_CERT_FILE");
    }

    static DNSUpstreamConfiguration https(const std::string& path,
                                          DNSProtocolMode mode = DNSProtocolMode::dohPOST) {
        return doh(server_->httpsURL(path), mode);
    }
    using DoTMode = ResolverUpstreamServer::DoTMode;
    static DNSUpstreamConfiguration dotServer(DoTMode mode) {
        return dot("127.0.0.1", server_->dotPort(mode));
    }

    // One server for the whole suite, started before its first test. The static helpers above read
    // their ports and URLs from it, so they can be called only while the suite runs.
    static inline std::unique_ptr<ResolverUpstreamServer> server_;
    // Shared with the resolver, so a test can read the counters, even after the resolver is gone.
    std::shared_ptr<DNSCache> cache_;
    std::unique_ptr<EncryptedDNSResolver> resolver_;
};

TEST_F(ResolverAgainstBrokenUpstreams, ReportsEveryFailureWithItsText) {
    const std::vector<std::uint8_t> valid = query(0x0a0a, "a.zemb.test", typeA);
    // A query of 65,536 bytes: a question followed by an EDNS record padded out.
    const auto sized = [](std::size_t total) {
        DNSTestMessage message;
        message.header(1, 0x0100, 1, 0, 0, 1).question("a.zemb.test", typeA).u8(0).u16(41).u16(1232).u32(0);
        // The 2 is the record's own length field, written next. Header, question and the start of
        // the OPT record take 38 bytes here, so a total of 65,536 needs 65,496 bytes of padding,
        // which still fits that 16-bit field. The total must be at least 40, or the unsigned
        // subtraction wraps.
        std::size_t padding = total - message.size() - 2;
        message.u16(static_cast<std::uint16_t>(padding)).zeros(padding);
        return message.wire();
    };
    struct Case {
        std::string label;
        std::vector<std::uint8_t> query;
        DNSUpstreamConfiguration upstream;
        std::string text;
        // False where the expected text is just a part of the message, as for the refused DoH
        // connection.
        bool exact = true;
    };
    const std::uint16_t nothingListening = LoopbackTestClient::unusedPort();
    // As the studio stores a typed host: raw, white space and all.
    DNSUpstreamConfiguration paddedHost = dotServer(DoTMode::echo);
    // Assigned to the field after the configuration is made, so the white space reaches the
    // resolver whatever make does with its arguments.
    paddedHost.customDoTHost = " 127.0.0.1\t";
    const std::vector<Case> cases = {
        {"query that does not parse",
         {0x00, 0x01, 0x02, 0x03, 0x04},
         https("/echo"),
         "DNS packet too short (5 bytes)."},
        {"DoH URL that is not https", valid, doh("http://dns.example/dns-query"),
         "Invalid encrypted DNS endpoint: http://dns.example/dns-query"},
        {"DoH URL without a host", valid, doh("https:///dns-query", DNSProtocolMode::dohGET),
         "Invalid encrypted DNS endpoint: https:///dns-query"},
        {"HTTP 404 over POST", valid, https("/status404"), "DoH server returned HTTP 404."},
        {"HTTP 404 over GET", valid, https("/status404", DNSProtocolMode::dohGET),
         "DoH server returned HTTP 404."},
        {"11-byte body", valid, https("/short"), "Upstream DNS server returned an empty payload."},
        {"DoH reply that is not DNS", valid, https("/garbage"),
         "Upstream DNS server returned a malformed reply: DNS label extends past packet boundary at offset "
         "12."},
        {"DoH server not listening", valid,
         doh("https://127.0.0.1:" + std::to_string(nothingListening) + "/q"), "Couldn't connect to server",
         false},
        {"DoT length of 5", valid, dotServer(DoTMode::length5),
         "Malformed RFC 7858 DNS-over-TLS length framing."},
        {"DoT body shorter than announced", valid, dotServer(DoTMode::shortBody),
         "Upstream DNS server returned an empty payload."},
        {"DoT reply that is not DNS", valid, dotServer(DoTMode::garbage),
         "Upstream DNS server returned a malformed reply: DNS label extends past packet boundary at offset "
         "12."},
        {"DoT host with a scheme", valid, dot("tls://dot.example", 853),
         "Invalid encrypted DNS endpoint: tls://dot.example:853"},
        {"DoT host with its port", valid, dot("dot.example:853", 853),
         "Invalid encrypted DNS endpoint: dot.example:853:853"},
        {"DoT host with a space inside", valid, dot("dot example", 853),
         "Invalid encrypted DNS endpoint: dot example:853"},
        {"DoT host stored with white space around", valid, paddedHost, "succeeded with NOERROR"},
        {"DoT server not listening", valid, dot("127.0.0.1", nothingListening),
         "DNS transport failed: Connection refused"},
        // Refused before any connection is tried: the port has no listener.
        {"DoT query over 65535 bytes", sized(65536), dot("127.0.0.1", nothingListening),
         "Malformed RFC 7858 DNS-over-TLS length framing."},
        {"DoT query of exactly 65535 bytes", sized(65535), dotServer(DoTMode::echo),
         "succeeded with NOERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = failureText(*resolver_, c.query, c.upstream);
        if (c.exact) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_THAT(text, HasSubstr(c.text));
        }
    }
    // failureText leaves storeInCache false by default, so the two rows that succeed add no entry
    // either.
    EXPECT_EQ(cache_->stats().entryCount, 0);
}

// Callers that branch on the kind of error need the exception's type and value, not just its text.
// An exception of another type is not caught here and fails the test.
TEST_F(ResolverAgainstBrokenUpstreams, ErrorsCarryTheirKind) {
    try {
        resolver_->resolveRawSync(query(1, "a.zemb.test", typeA), https("/status404"), true);
        FAIL() << "no error";
    } catch (const EncryptedDNSError& error) {
        EXPECT_EQ(error, EncryptedDNSError::httpError(404));
    }
    try {
        // Three bytes cannot hold a DNS header, so the query is refused by the parser before the
        // cache or the server is involved.
        resolver_->resolveRawSync({1, 2, 3}, https("/echo"), true);
        FAIL() << "no error";
    } catch (const DNSWireError& error) {
        EXPECT_EQ(error, DNSWireError::packetTooShort(3));
    }
    try {
        resolver_->resolveRawSync(query(1, "a.zemb.test", typeA), doh("https://127.0.0.1:1/q"), true);
        FAIL() << "no error";
    } catch (const URLLoadingError& error) {
        EXPECT_EQ(error.curlCode(), 7);  // CURLE_COULDNT_CONNECT
    }
    // The 404 query and the refused connection each looked in the cache first and missed. The
    // query that did not parse was not looked up, so three attempts give two misses.
    EXPECT_EQ(cache_->stats().misses, 2);
}

// The server's /echo path answers with a text record describing the request it received, which
// lets the test see the method, target and headers from the outside.
TEST_F(ResolverAgainstBrokenUpstreams, SendsTheDoHRequestHeadersAndTheGETItem) {
    const std::vector<std::uint8_t> asked = query(0x7777, "echo.zemb.test", typeTXT);
    RawResolutionOutcome posted = resolver_->resolveRawSync(asked, https("/echo"), false);
    EXPECT_EQ(posted.answers, std::vector<std::string>{
                                  "POST /echo application/dns-message application/dns-message ZembDNS/1.0"});

    RawResolutionOutcome got =
        resolver_->resolveRawSync(asked, https("/echo?x=1&dns=old", DNSProtocolMode::dohGET), false);
    // The dns item holds the query exactly as given, ID included, and follows the items already in
    // the URL. The "-" stands where the POST shows a content type, as a GET has no body.
    EXPECT_EQ(got.answers, std::vector<std::string>{
                               "GET /echo?x=1&dns=old&dns=" + EncryptedDNSResolver::base64URLEncode(asked) +
                               " - application/dns-message ZembDNS/1.0"});
    EXPECT_EQ(replyID(got.wireResponse), 0x7777);
}

// A reply carrying the query's ID that does not carry exactly its question fails the query
// with the reply's own fault, over DoT as over DoH: the server sends the good reply only to
// a copy of the query sent again, so a client that waits for another reply or sends the
// query twice gets an answer instead.
TEST_F(ResolverAgainstBrokenUpstreams, RefusesAtOnceAReplyThatCarriesAnotherQuestion) {
    const std::string otherQuestion =
        "Upstream DNS server returned a malformed reply: the reply answers another question";
    struct Case {
        std::string kind;
        std::uint16_t type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"otherquestion", typeA, otherQuestion},
        // 'A' (65) and 'a' (97) are one letter in a name, two types in the type field.
        {"othertype", typeHTTPS, otherQuestion},
        {"twoquestions", typeA,
         "Upstream DNS server returned a malformed reply: the reply carries more than one question"},
        {"uppercase", typeTXT, "succeeded with NOERROR"},
    };
    const std::vector<std::pair<std::string, DNSUpstreamConfiguration>> upstreams = {
        {"doh", https("/mismatch")},
        {"dot", dotServer(DoTMode::mismatch)},
    };
    // Raised before each query, so the eight queries of the two transports carry different IDs.
    std::uint16_t id = 0x6100;
    for (const auto& [transport, upstream] : upstreams) {
        for (const Case& c : cases) {
            SCOPED_TRACE(transport + " " + c.kind);
            // The kind and the transport both go into the name, so no two queries share a question
            // and a stored reply for one cannot answer another.
            const std::string name = c.kind + "." + transport + ".mismatch.test";
            // Caching is switched on here so that a refused reply would have a chance to be
            // stored; the count below shows that it was not.
            EXPECT_EQ(failureText(*resolver_, query(++id, name, c.type), upstream, true), c.text);
        }
    }
    // Only the good replies are kept.
    EXPECT_EQ(cache_->stats().entryCount, 2);
}

// Against upstreams whose reply comes 8 s late: the query fails at its 6 s limit, never
// sooner, and the late reply is not taken, however loaded the machine.
TEST_F(ResolverAgainstBrokenUpstreams, DoTGivesUpAfterSixSeconds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureText(*resolver_, query(1, "a.zemb.test", typeA), dotServer(DoTMode::late)),
              "Encrypted DNS query timed out.");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The 0.2 s below the limit allows for timers and clocks that disagree slightly. There is no
    // upper bound, as a loaded machine may report the failure late.
    EXPECT_GT(seconds, 5.8);
}

TEST_F(ResolverAgainstBrokenUpstreams, DoHGivesUpAfterSixSecondsWithoutAReply) {
    const auto start = std::chrono::steady_clock::now();
    try {
        // Uses caching, unlike the DoT test, so that the entry count at the end can show that the
        // failed query stored nothing.
        resolver_->resolveRawSync(query(1, "a.zemb.test", typeA), https("/late"), true);
        FAIL() << "no error";
    } catch (const EncryptedDNSError& error) {
        EXPECT_EQ(error, EncryptedDNSError::timeout());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 5.8);
    EXPECT_EQ(cache_->stats().entryCount, 0);
}

// Queries sent one second apart to upstreams that never answer: each fails at its own
// limit, counted from its own submission, however long the connection attempts that
// other queries started keep it waiting. So they fail in the order they were sent, a
// round's three seconds before those sent three seconds later; a deadline counted from
// the last round's submission would end them all together.
class ResolverAgainstSilentUpstreams : public ResolverAgainstBrokenUpstreams {
protected:
    struct Upstream {
        std::string label;
        DNSUpstreamConfiguration configuration;
        std::string text;
        // The least time that must pass between a query's submission and its failure.
        double earliestSeconds;
    };

    struct Outcome {
        std::chrono::steady_clock::time_point submitted;
        // Empty until the completion runs, which is how the wait below tells pending queries from
        // finished ones.
        std::optional<std::chrono::steady_clock::time_point> finished;
        std::string text;
    };

    // Sends four rounds of three queries to each upstream, one round a second, then checks the
    // text, the least duration and the order of the rounds. The captured locals must outlive the
    // queries, so it waits for the completions before reading any result.
    void expectEachFailsInTime(const std::vector<Upstream>& upstreams) {
        constexpr int rounds = 4;
        constexpr int perRound = 3;
        std::mutex mutex;
        std::condition_variable done;
        std::vector<Outcome> outcomes(upstreams.size() * rounds * perRound);
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            // Rounds are timed from the common start, so time spent submitting one round does not
            // push back the following ones.
            std::this_thread::sleep_until(start + std::chrono::seconds(round));
            for (std::size_t u = 0; u < upstreams.size(); ++u) {
                for (int k = 0; k < perRound; ++k) {
                    // Slots run by round, then upstream, then query. With three upstreams, round
                    // 2, upstream 1, query 0 gives (2 * 3 + 1) * 3 + 0 = 21. The checks below undo
                    // this: 21 / 3 = 7, 7 % 3 = 1 is the upstream and 7 / 3 = 2 the round.
                    const std::size_t slot = (round * upstreams.size() + u) * perRound + k;
                    {
                        std::lock_guard lock(mutex);
                        // Recorded before the query is handed over, so the measured time includes
                        // any wait inside the resolver. The lock is released before resolveRaw,
                        // whose completion takes the same mutex.
                        outcomes[slot].submitted = std::chrono::steady_clock::now();
                    }
                    resolver_->resolveRaw(query(static_cast<std::uint16_t>(slot + 1), "a.zemb.test", typeA),
                                          upstreams[u].configuration, false,
                                          [&, slot](EncryptedDNSResolver::ResolveResult result) {
                                              std::lock_guard lock(mutex);
                                              outcomes[slot].finished = std::chrono::steady_clock::now();
                                              outcomes[slot].text = result.outcome ? "answered"
                                                                                   : result.errorDescription();
                                              done.notify_all();
                                          });
                }
            }
        }
        // Held from here to the end of the function, so the results are read under the same mutex
        // the completions write them with.
        std::unique_lock lock(mutex);
        const bool allDone = done.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.finished; });
        });
        ASSERT_TRUE(allDone);
        // A default time point is the clock's epoch, which any real finish time exceeds, so it can
        // start a maximum. It would win every minimum, so the vector below uses an optional and
        // takes the first value it meets.
        std::vector<std::chrono::steady_clock::time_point> firstRoundsLast(upstreams.size());
        std::vector<std::optional<std::chrono::steady_clock::time_point>> lastRoundsFirst(upstreams.size());
        for (std::size_t slot = 0; slot < outcomes.size(); ++slot) {
            const std::size_t u = (slot / perRound) % upstreams.size();
            const std::size_t round = slot / perRound / upstreams.size();
            const Upstream& upstream = upstreams[u];
            const Outcome& outcome = outcomes[slot];
            // Every finished has a value here, as the wait above ended with all of them set.
            const double seconds = std::chrono::duration<double>(*outcome.finished - outcome.submitted).count();
            SCOPED_TRACE(upstream.label + ", round " + std::to_string(round));
            EXPECT_EQ(outcome.text, upstream.text);
            EXPECT_GE(seconds, upstream.earliestSeconds);
            if (round == 0)
                firstRoundsLast[u] = std::max(firstRoundsLast[u], *outcome.finished);
            if (round == rounds - 1 && (!lastRoundsFirst[u] || *outcome.finished < *lastRoundsFirst[u]))
                lastRoundsFirst[u] = *outcome.finished;
        }
        // Compares the latest failure of round 0 with the earliest of round 3. With limits counted
        // per query these fall near 6 s and 9 s after the start, which leaves about 3 s for
        // delays.
        for (std::size_t u = 0; u < upstreams.size(); ++u)
            EXPECT_LT(firstRoundsLast[u], *lastRoundsFirst[u])
                << upstreams[u].label << ": the first round ends before the last, sent three seconds later";
    }
};

// The three upstreams stop at successive stages: the TCP connection, the TLS handshake and the
// HTTP reply. The query has to report the same timeout at each of them, not the error of the
// stage.
TEST_F(ResolverAgainstSilentUpstreams, EveryDoHQueryFailsWithinSixSecondsOfItsSubmission) {
    // Both listeners live until the helper has returned, so their ports stay taken while queries
    // are pending.
    const SilentListener dropsAttempts(true);
    const SilentListener neverSpeaksTLS(false);
    const auto url = [](std::uint16_t port) { return "https://127.0.0.1:" + std::to_string(port) + "/dns-query"; };
    const std::string timedOut = "Encrypted DNS query timed out.";
    // The last row points DoH at the DoT server's silent mode: its TLS handshake completes and
    // nothing follows, which is all the client needs to get stuck at the HTTP stage.
    expectEachFailsInTime({
        {"connection attempts dropped", doh(url(dropsAttempts.port())), timedOut, 5.9},
        {"TCP accepted, no TLS", doh(url(neverSpeaksTLS.port()), DNSProtocolMode::dohGET), timedOut, 5.9},
        {"TLS accepted, no HTTP", doh(url(server_->dotPort(DoTMode::silent))), timedOut, 5.9},
    });
}

// DoT the same: whichever limit notices first (the connect, the handshake, the silence),
// a query without an answer in its 6 s reports the timeout.
TEST_F(ResolverAgainstSilentUpstreams, EveryDoTQueryFailsWithinItsOwnLimits) {
    const SilentListener dropsAttempts(true);
    const SilentListener neverSpeaksTLS(false);
    const std::string timedOut = "Encrypted DNS query timed out.";
    // The same stages as for DoH, with a DNS reply missing at the end instead of an HTTP one. The
    // 5.9 s floor shows that a shorter connect or handshake limit does not fail the query early.
    expectEachFailsInTime({
        {"connection attempts dropped", dot("127.0.0.1", dropsAttempts.port()), timedOut, 5.9},
        {"TCP accepted, no TLS", dot("127.0.0.1", neverSpeaksTLS.port()), timedOut, 5.9},
        {"TLS accepted, no DNS", dotServer(DoTMode::silent), timedOut, 5.9},
    });
}

// Six DoH and six DoT queries are left waiting when the resolver is destroyed. Each completion
// must run once with the shutdown error, since a caller waiting for it would otherwise hang.
TEST_F(ResolverAgainstBrokenUpstreams, DestructionFailsEveryPendingQueryOnce) {
    constexpr int perTransport = 6;
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<std::string> texts;
    for (int i = 0; i < 2 * perTransport; ++i) {
        // Even i goes to DoH and odd i to DoT, so both transports have pending queries at the same
        // time.
        const DNSUpstreamConfiguration upstream = i % 2 ? dotServer(DoTMode::silent) : https("/hang");
        resolver_->resolveRaw(query(static_cast<std::uint16_t>(i + 1), "a.zemb.test", typeA), upstream, false,
                              [&](EncryptedDNSResolver::ResolveResult result) {
                                  ++calls;
                                  std::lock_guard lock(mutex);
                                  texts.push_back(result.errorDescription());
                              });
    }
    // Let the requests reach the servers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The destructor returns after the pending completions have run. The checks below therefore
    // need no wait, and texts can be read without the mutex.
    resolver_.reset();
    // Exactly 12: a lower count would mean a query was dropped, a higher one that a completion ran
    // twice.
    EXPECT_EQ(calls.load(), 2 * perTransport);
    EXPECT_THAT(texts, testing::Each(std::string("DNS transport failed: the resolver was shut down")));
}
