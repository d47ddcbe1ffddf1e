#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/SilentListener.hpp"

// The query's 6 s limit bounded from both sides by events, not clocks: a reply that comes
// after it is never taken, and each query's limit counts from its own submission, so no
// later query on the same connection moves it.

namespace {

using namespace std::chrono_literals;

const std::string timeoutText = "Encrypted DNS query timed out.";

std::vector<std::uint8_t> deadlineQuery(std::uint16_t id) {
    return DNSTestMessage().header(id, 0x0100, 1).question("a.zemb.test", 1).wire();
}

DNSUpstreamConfiguration dohUpstream(const std::string& url, DNSProtocolMode mode = DNSProtocolMode::dohPOST) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, mode, "", url);
}

DNSUpstreamConfiguration dotUpstream(std::uint16_t port) {
    return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                          "127.0.0.1", port);
}

struct DeadlineUpstream {
    std::string label;
    DNSUpstreamConfiguration configuration;
};

// Queries whose completions are numbered in the order they come, from any thread.
class NumberedCompletions {
public:
    struct Completion {
        int order = 0;
        int calls = 0;
        std::string text;
    };

    // Submits a query whose completion takes the next number.
    std::size_t submit(EncryptedDNSResolver& resolver, const DNSUpstreamConfiguration& upstream, bool store) {
        std::size_t slot;
        {
            std::lock_guard lock(mutex_);
            slot = completions_.size();
            completions_.emplace_back();
        }
        resolver.resolveRaw(deadlineQuery(static_cast<std::uint16_t>(slot + 1)), upstream, store,
                            [this, slot](EncryptedDNSResolver::ResolveResult result) {
                                std::lock_guard lock(mutex_);
                                Completion& completion = completions_[slot];
                                if (completion.calls++ == 0) {
                                    completion.order = ++finished_;
                                    completion.text = result.outcome ? "answered with " + result.outcome->responseCode
                                                                     : result.errorDescription();
                                }
                                changed_.notify_all();
                            });
        return slot;
    }

    bool finished(std::size_t slot) {
        std::lock_guard lock(mutex_);
        return completions_[slot].calls > 0;
    }

    // Waits until every query submitted has completed; false when the watchdog, many times
    // the limit, ends the wait first.
    bool waitForAll() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 180s, [&] { return finished_ == static_cast<int>(completions_.size()); });
    }

    Completion operator[](std::size_t slot) {
        std::lock_guard lock(mutex_);
        return completions_[slot];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Completion> completions_;
    int finished_ = 0;
};

}  // namespace

class ResolverDeadlines : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ResolverUpstreamServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static inline std::unique_ptr<ResolverUpstreamServer> server_;
};

// Upstreams that answer 8 s after the query: past the limit, so the query has failed by
// then, and the reply is neither passed on nor kept. A DoH limit from 8 s up takes it. Over
// DoT a connection silent that long is given up and the query waits out its limit on
// another, so each also fails before a DoH query to a server that never answers, sent two
// seconds after it on a resolver of its own: a longer DoT limit ends it after that one.
TEST_F(ResolverDeadlines, AReplyAfterTheLimitIsNeverTaken) {
    const std::vector<DeadlineUpstream> upstreams = {
        {"DoT", dotUpstream(server_->dotPort(ResolverUpstreamServer::DoTMode::late))},
        {"DoH POST", dohUpstream(server_->httpsURL("/late"))},
        {"DoH GET", dohUpstream(server_->httpsURL("/late"), DNSProtocolMode::dohGET)},
    };
    auto cache = std::make_shared<DNSCache>(100);
    auto resolver = std::make_unique<EncryptedDNSResolver>(cache);
    EncryptedDNSResolver referenceResolver(std::make_shared<DNSCache>(100));
    NumberedCompletions completions;
    for (const DeadlineUpstream& upstream : upstreams)
        completions.submit(*resolver, upstream.configuration, true);
    std::this_thread::sleep_for(2s);
    const std::size_t reference = completions.submit(referenceResolver, dohUpstream(server_->httpsURL("/hang")), false);
    ASSERT_TRUE(completions.waitForAll());
    EXPECT_EQ(completions[reference].text, timeoutText);
    for (std::size_t slot = 0; slot < upstreams.size(); ++slot) {
        SCOPED_TRACE(upstreams[slot].label);
        EXPECT_EQ(completions[slot].text, timeoutText);
        EXPECT_LT(completions[slot].order, completions[reference].order) << "failed after a query sent later";
    }
    resolver.reset();
    EXPECT_EQ(cache->stats().entryCount, 0);
    for (std::size_t slot = 0; slot < upstreams.size(); ++slot)
        EXPECT_EQ(completions[slot].calls, 1) << upstreams[slot].label;
}

// Per upstream that never answers: the first query A goes out on one resolver; a reference
// query C to the same upstream, on a second resolver (its own connections), three seconds
// later; then B on the first resolver, on A's connection, two seconds after C, while A still
// waits. Counted from each query's own submission, the failures come A, C, B. A limit moved
// by a later submission ends A with B, after C; one counted from the connection's first
// query ends B with A, before C. Only the order is read: the gaps are slack for a loaded
// machine, never measured.
TEST_F(ResolverDeadlines, EachQueryFailsAtItsOwnLimitWhateverIsSentAfterIt) {
    const SilentListener neverSpeaksTLS(false);
    const std::uint16_t silentTLS = server_->dotPort(ResolverUpstreamServer::DoTMode::silent);
    const std::vector<DeadlineUpstream> upstreams = {
        {"DoT, TLS accepted, no DNS", dotUpstream(silentTLS)},
        {"DoT, TCP accepted, no TLS", dotUpstream(neverSpeaksTLS.port())},
        {"DoH, HTTP request never answered", dohUpstream(server_->httpsURL("/hang"))},
        {"DoH, TLS accepted, no HTTP",
         dohUpstream("https://127.0.0.1:" + std::to_string(silentTLS) + "/dns-query", DNSProtocolMode::dohGET)},
    };
    std::vector<std::unique_ptr<EncryptedDNSResolver>> first;
    std::vector<std::unique_ptr<EncryptedDNSResolver>> reference;
    for (std::size_t u = 0; u < upstreams.size(); ++u) {
        first.push_back(std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100)));
        reference.push_back(std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100)));
    }
    NumberedCompletions completions;
    std::vector<std::size_t> a, b, c;
    std::vector<bool> aWaitedForB;
    for (std::size_t u = 0; u < upstreams.size(); ++u)
        a.push_back(completions.submit(*first[u], upstreams[u].configuration, false));
    std::this_thread::sleep_for(3s);
    for (std::size_t u = 0; u < upstreams.size(); ++u)
        c.push_back(completions.submit(*reference[u], upstreams[u].configuration, false));
    std::this_thread::sleep_for(2s);
    for (std::size_t u = 0; u < upstreams.size(); ++u) {
        aWaitedForB.push_back(!completions.finished(a[u]));
        b.push_back(completions.submit(*first[u], upstreams[u].configuration, false));
    }
    ASSERT_TRUE(completions.waitForAll());
    for (std::size_t u = 0; u < upstreams.size(); ++u) {
        SCOPED_TRACE(upstreams[u].label);
        for (const std::size_t slot : {a[u], b[u], c[u]})
            EXPECT_EQ(completions[slot].text, timeoutText);
        EXPECT_LT(completions[a[u]].order, completions[c[u]].order) << "the first query failed after the reference";
        EXPECT_LT(completions[c[u]].order, completions[b[u]].order) << "the last query failed before the reference";
        // Only a load that held the test back past A's limit sends B after it: then nothing
        // could move A's limit, and the order above still holds.
        if (!aWaitedForB[u])
            std::cout << upstreams[u].label << ": the first query had failed before the last was sent\n";
    }
}
