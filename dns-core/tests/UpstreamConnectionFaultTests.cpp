#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/FaultyRelay.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace UpstreamConnectionFaultTests {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Fault = FaultyRelay::Fault;

enum class Transport { http2, http1, dot };

std::string nameOf(Transport transport) {
    switch (transport) {
        case Transport::http2:
            return "DoH over HTTP/2";
        case Transport::http1:
            return "DoH over HTTP/1.1";
        case Transport::dot:
            return "DoT";
    }
    return "";
}

std::string nameOf(Fault fault) {
    switch (fault) {
        case Fault::silent:
            return "silent";
        case Fault::stallMidReply:
            return "stalled mid-reply";
        case Fault::resetAfterRequest:
            return "reset after the request";
    }
    return "";
}

// Queries sent without waiting, and what became of each.
class Queries {
public:
    struct Outcome {
        bool done = false;
        bool answered = false;
        std::string text;
        Clock::time_point at;
    };

    explicit Queries(EncryptedDNSResolver& resolver) : resolver_(resolver) {}

    std::size_t send(const DNSUpstreamConfiguration& upstream, const std::string& name) {
        std::size_t index;
        {
            std::lock_guard lock(mutex_);
            index = outcomes_.size();
            outcomes_.emplace_back();
        }
        const auto id = static_cast<std::uint16_t>(0x2000 + index);
        resolver_.resolveRaw(DNSTestMessage().header(id, 0x0100, 1).question(name, 1).wire(), upstream, false,
                             [this, index](EncryptedDNSResolver::ResolveResult result) {
                                 std::lock_guard lock(mutex_);
                                 Outcome& outcome = outcomes_[index];
                                 outcome.done = true;
                                 outcome.at = Clock::now();
                                 outcome.answered = result.outcome && result.outcome->responseCode == "NOERROR" &&
                                                    !result.outcome->answers.empty();
                                 outcome.text = result.outcome ? "answered " + result.outcome->responseCode
                                                               : result.errorDescription();
                                 done_.notify_all();
                             });
        return index;
    }

    bool waitForAll(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] {
            for (const Outcome& outcome : outcomes_)
                if (!outcome.done)
                    return false;
            return true;
        });
    }

    Outcome operator[](std::size_t index) const {
        std::lock_guard lock(mutex_);
        return outcomes_.at(index);
    }

    // Sends one query and waits for it.
    Outcome ask(const DNSUpstreamConfiguration& upstream, const std::string& name) {
        const std::size_t index = send(upstream, name);
        waitForAll(60s);
        return (*this)[index];
    }

private:
    EncryptedDNSResolver& resolver_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Outcome> outcomes_;
};

// A relay between the resolver and a loopback upstream (unbound for HTTP/2 and DoT, the
// tests' Python server for HTTP/1.1, which unbound does not speak) that, at a chosen
// moment, breaks the connection open then while relaying new ones as before: what a
// laptop meets after sleep or a Wi-Fi change, or behind a NAT that dropped the flow.
class UpstreamConnectionFaults : public testing::Test {
protected:
    static void SetUpTestSuite() {
        unbound_ = std::make_unique<LocalUnbound>();
        unbound_->start();
        http1_ = std::make_unique<ResolverUpstreamServer>();
    }
    static void TearDownTestSuite() {
        unbound_.reset();
        http1_.reset();
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // Trusts the server's CA and gives its port; the upstream through a relay port.
    static std::uint16_t serverPort(Transport transport) {
        ::setenv("SSL_CERT_FILE", (transport == Transport::http1 ? http1_->caFile() : unbound_->caFile()).c_str(), 1);
        switch (transport) {
            case Transport::http2:
                return unbound_->dohPort();
            case Transport::http1:
                return http1_->httpsPort();
            case Transport::dot:
                return unbound_->dotPort();
        }
        return 0;
    }
    static DNSUpstreamConfiguration through(Transport transport, std::uint16_t relayPort) {
        if (transport == Transport::dot)
            return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                                  "127.0.0.1", relayPort);
        return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                              "https://127.0.0.1:" + std::to_string(relayPort) + "/dns-query");
    }

    static inline std::unique_ptr<LocalUnbound> unbound_;
    static inline std::unique_ptr<ResolverUpstreamServer> http1_;
};

// After the fault at most the query in flight may fail; every later one is answered, the
// connection that failed is given up by the client, and the queries after that go through
// connections opened after the fault. Prints the time from the fault to the first answer.
TEST_F(UpstreamConnectionFaults, ABrokenConnectionIsGivenUpAndTheQueriesAnsweredOnANewOne) {
    for (const Transport transport : {Transport::http2, Transport::http1, Transport::dot}) {
        for (const Fault fault : {Fault::silent, Fault::stallMidReply, Fault::resetAfterRequest}) {
            const std::string label = nameOf(transport) + ", " + nameOf(fault);
            SCOPED_TRACE(label);
            FaultyRelay relay(serverPort(transport));
            auto resolver = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
            const DNSUpstreamConfiguration upstream = through(transport, relay.port());
            Queries queries(*resolver);
            ASSERT_TRUE(queries.ask(upstream, "before.wild.zemb.test").answered);
            const std::size_t openBefore = relay.counts().accepted;

            ASSERT_GE(relay.fault(fault), 1u);
            const Clock::time_point faultAt = Clock::now();
            // The query in flight, and two more while the broken connection is still held.
            const std::size_t inFlight = queries.send(upstream, "flight.wild.zemb.test");
            const std::size_t second = queries.send(upstream, "second.wild.zemb.test");
            const std::size_t third = queries.send(upstream, "third.wild.zemb.test");
            ASSERT_TRUE(queries.waitForAll(60s));
            EXPECT_TRUE(queries[second].answered) << queries[second].text;
            EXPECT_TRUE(queries[third].answered) << queries[third].text;
            std::optional<Clock::time_point> firstAnswer;
            for (const std::size_t index : {inFlight, second, third}) {
                if (queries[index].answered && (!firstAnswer || queries[index].at < *firstAnswer))
                    firstAnswer = queries[index].at;
            }
            if (firstAnswer) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*firstAnswer - faultAt).count();
                std::cout << "[ recovery ] " << label << ": first answer " << ms << " ms after the fault"
                          << (queries[inFlight].answered ? "" : " (the query in flight failed: " +
                                                                      queries[inFlight].text + ")")
                          << std::endl;
            }

            // The client lets go of the broken connection (the relay reset it itself in
            // the last shape), and the later queries have nothing else to go through.
            EXPECT_TRUE(relay.waitUntil([](const FaultyRelay::Counts& c) { return c.faultedEnded == c.faulted; },
                                        30s));
            for (const char* name : {"later1.wild.zemb.test", "later2.wild.zemb.test"}) {
                const Queries::Outcome later = queries.ask(upstream, name);
                EXPECT_TRUE(later.answered) << name << ": " << later.text;
            }
            EXPECT_GT(relay.counts().accepted, openBefore);
            // Of the broken connections, at most the first half of one reply came through.
            EXPECT_LT(relay.counts().bytesAfterFault, 16384u);
            resolver.reset();
        }
    }
}

// When the machine's network changes or it wakes from sleep, every upstream connection
// is closed at once, before any query has to find out that it leads nowhere; the next
// query is answered over a new one.
TEST_F(UpstreamConnectionFaults, DroppingTheConnectionsClosesEveryOneAndTheNextQueryOpensANewOne) {
    for (const Transport transport : {Transport::http2, Transport::http1, Transport::dot}) {
        SCOPED_TRACE(nameOf(transport));
        FaultyRelay relay(serverPort(transport));
        auto resolver = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
        const DNSUpstreamConfiguration upstream = through(transport, relay.port());
        Queries queries(*resolver);
        ASSERT_TRUE(queries.ask(upstream, "before.wild.zemb.test").answered);
        // The old path now leads nowhere; with no query outstanding nothing would notice.
        ASSERT_GE(relay.fault(Fault::silent), 1u);
        resolver->dropConnections();
        EXPECT_TRUE(
            relay.waitUntil([](const FaultyRelay::Counts& c) { return c.faultedEnded == c.faulted; }, 30s));
        const Queries::Outcome after = queries.ask(upstream, "after.wild.zemb.test");
        EXPECT_TRUE(after.answered) << after.text;
        resolver.reset();
    }
}

}  // namespace

}  // namespace UpstreamConnectionFaultTests
