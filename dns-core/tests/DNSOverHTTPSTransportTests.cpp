#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"

namespace {

using namespace std::chrono_literals;

// Collects the completions of requests sent at once and waits for all of them.
class Replies {
public:
    DNSOverHTTPSTransport::Completion expectOne() {
        std::lock_guard lock(mutex_);
        ++expected_;
        return [this](std::vector<std::uint8_t> body, std::exception_ptr error) {
            std::lock_guard lock(mutex_);
            if (error)
                failures_.push_back(error);
            else
                bodies_.push_back(std::move(body));
            done_.notify_all();
        };
    }

    // Until every expected reply came; gives up only when none came for `quiet`: a burst's
    // replies come the more slowly the busier the machine is.
    bool waitForAll(std::chrono::seconds quiet) {
        std::unique_lock lock(mutex_);
        for (std::size_t seen = SIZE_MAX; answered() != expected_ && answered() != seen;) {
            seen = answered();
            done_.wait_for(lock, quiet, [&] { return answered() != seen; });
        }
        return answered() == expected_;
    }

    std::size_t answered() const { return bodies_.size() + failures_.size(); }
    std::vector<std::vector<std::uint8_t>> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::exception_ptr> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::size_t expected_ = 0;
    std::vector<std::vector<std::uint8_t>> bodies_;
    std::vector<std::exception_ptr> failures_;
};

DNSOverHTTPSTransport::Request post(std::string url, std::uint16_t id) {
    DNSOverHTTPSTransport::Request request;
    request.url = std::move(url);
    request.body = DNSTestMessage()
                       .header(id, 0x0100, 1)
                       .question("q" + std::to_string(id) + ".wild.zemb.test", 1)
                       .wire();
    return request;
}

std::string textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// A shard with room for two streams on one connection: a burst of 40 waits its turn in
// the shard's queue and every request is answered over that one connection.
TEST(DNSOverHTTPSTransport, ABurstBeyondTheStreamsWaitsItsTurnOnOneConnection) {
    LocalUnbound unbound;
    unbound.start();
    ::setenv("SSL_CERT_FILE", unbound.caFile().c_str(), 1);
    Replies replies;
    {
        DNSOverHTTPSTransport transport(
            1, {.streamsPerConnection = 2, .connectionsPerServer = 1, .requestTimeout = 30s});
        for (std::uint16_t id = 1; id <= 40; ++id)
            transport.send(post(unbound.dohURL(), id), replies.expectOne());
        ASSERT_TRUE(replies.waitForAll(60s));
        EXPECT_EQ(transport.connectionsOpened(), 1);
    }
    ::unsetenv("SSL_CERT_FILE");
    for (const auto& failure : replies.failures())
        ADD_FAILURE() << textOf(failure);
    std::vector<std::uint16_t> ids;
    for (const auto& body : replies.bodies())
        ids.push_back(static_cast<std::uint16_t>(body.at(0) << 8 | body.at(1)));
    EXPECT_EQ(ids.size(), 40u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// A burst that needs more than one connection opens them; once the shard has drained
// and the spares have carried nothing for their idle time (short here), it closes all
// but the first, which still answers without a new one. How many of the burst are in
// flight at once depends on how fast the server answers while the rest still arrive: a
// few (streams for 16 on 8 connections) or hundreds.
TEST(DNSOverHTTPSTransport, ADrainedBurstKeepsOneConnectionOnceIdle) {
    struct Case {
        std::uint16_t requests;
        long streams;
    };
    for (const Case c : {Case{16, 2}, Case{600, 8}}) {
        SCOPED_TRACE(std::to_string(c.requests) + " requests, " + std::to_string(c.streams) + " streams each");
        // unbound's longest idle limit (it caps this at 120 s) outlasts the wait below, so
        // only the shard closes connections within it.
        LocalUnbound unbound({.tcpIdleTimeoutMs = 600'000});
        unbound.start();
        ::setenv("SSL_CERT_FILE", unbound.caFile().c_str(), 1);
        {
            DNSOverHTTPSTransport transport(1, {.streamsPerConnection = c.streams,
                                                .connectionsPerServer = 8,
                                                .spareConnectionIdle = 200ms,
                                                .requestTimeout = 30s});
            Replies burst;
            for (std::uint16_t id = 1; id <= c.requests; ++id)
                transport.send(post(unbound.dohURL(), id), burst.expectOne());
            ASSERT_TRUE(burst.waitForAll(60s));
            for (const std::exception_ptr& error : burst.failures())
                ADD_FAILURE() << textOf(error);
            const std::int64_t opened = transport.connectionsOpened();
            EXPECT_GT(opened, 1);
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (LoopbackTestClient::establishedConnectionsTo(unbound.dohPort()) > 1 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(LoopbackTestClient::establishedConnectionsTo(unbound.dohPort()), 1);

            Replies after;
            transport.send(post(unbound.dohURL(), 700), after.expectOne());
            ASSERT_TRUE(after.waitForAll(30s));
            EXPECT_TRUE(after.failures().empty());
            EXPECT_EQ(transport.connectionsOpened(), opened);
        }
        ::unsetenv("SSL_CERT_FILE");
    }
}

// A burst that comes back within the spares' idle time finds the connections the last
// one opened and shakes no hand: over HTTP/2 (unbound, two streams a connection) and
// over HTTP/1.1 (one request at a time a connection), where every concurrent request
// beyond the first needs a connection of its own.
TEST(DNSOverHTTPSTransport, ABurstWithinTheIdleTimeOpensNoConnection) {
    struct Case {
        const char* label;
        std::uint16_t requests;
        long streams;
    };
    for (const Case c : {Case{"HTTP/2", 16, 2}, Case{"HTTP/1.1", 6, 1}}) {
        SCOPED_TRACE(c.label);
        const bool http2 = std::string(c.label) == "HTTP/2";
        std::unique_ptr<LocalUnbound> unbound;
        std::unique_ptr<ResolverUpstreamServer> http1;
        std::string url;
        std::uint16_t port = 0;
        if (http2) {
            unbound = std::make_unique<LocalUnbound>(LocalUnbound::Options{.tcpIdleTimeoutMs = 600'000});
            unbound->start();
            ::setenv("SSL_CERT_FILE", unbound->caFile().c_str(), 1);
            url = unbound->dohURL();
            port = unbound->dohPort();
        } else {
            http1 = std::make_unique<ResolverUpstreamServer>();
            ::setenv("SSL_CERT_FILE", http1->caFile().c_str(), 1);
            url = http1->httpsURL("/dns-query");
            port = http1->httpsPort();
        }
        {
            // Far longer than the test: every wait below ends on an answer, never on the idle time.
            DNSOverHTTPSTransport transport(1, {.streamsPerConnection = c.streams,
                                                .connectionsPerServer = 8,
                                                .spareConnectionIdle = 600s,
                                                .requestTimeout = 30s});
            std::uint16_t id = 0;
            const auto burst = [&] {
                Replies replies;
                for (std::uint16_t i = 0; i < c.requests; ++i)
                    transport.send(post(url, ++id), replies.expectOne());
                EXPECT_TRUE(replies.waitForAll(60s));
                for (const std::exception_ptr& error : replies.failures())
                    ADD_FAILURE() << textOf(error);
                EXPECT_EQ(replies.bodies().size(), c.requests);
            };
            burst();
            const std::int64_t opened = transport.connectionsOpened();
            ASSERT_GT(opened, 1);
            for (int round = 0; round < 3; ++round)
                burst();
            EXPECT_EQ(transport.connectionsOpened(), opened);
            EXPECT_EQ(LoopbackTestClient::establishedConnectionsTo(port), opened);
        }
        ::unsetenv("SSL_CERT_FILE");
    }
}

class DNSOverHTTPSTransportAgainstAHangingServer : public testing::Test {
protected:
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    ResolverUpstreamServer server_;
};

// The time limit runs from submission: a request queued behind one that never answers
// fails with it, not one limit later. Both limits end at the same moment, so the two fail
// before a reference request sent half a limit later on a transport of its own; a limit
// counted from the moment the queued request went out would end after the reference's.
// Only the order of the failures is read: the gaps are slack for a loaded machine.
TEST_F(DNSOverHTTPSTransportAgainstAHangingServer, AQueuedRequestsLimitRunsFromSubmission) {
    Replies replies;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> ended;
    std::vector<int> order;
    const auto tagged = [&](int tag, DNSOverHTTPSTransport::Completion completion) -> DNSOverHTTPSTransport::Completion {
        return [&, tag, completion](std::vector<std::uint8_t> body, std::exception_ptr error) {
            {
                std::lock_guard lock(mutex);
                ended.push_back(std::chrono::steady_clock::now());
                order.push_back(tag);
            }
            completion(std::move(body), error);
        };
    };
    constexpr auto limit = 4s;
    const DNSOverHTTPSTransport::Limits oneStream{.streamsPerConnection = 1, .connectionsPerServer = 1,
                                                  .requestTimeout = limit};
    DNSOverHTTPSTransport transport(1, oneStream);
    DNSOverHTTPSTransport referenceTransport(1, oneStream);
    const auto start = std::chrono::steady_clock::now();
    transport.send(post(server_.httpsURL("/hang"), 1), tagged(1, replies.expectOne()));
    transport.send(post(server_.httpsURL("/hang"), 2), tagged(2, replies.expectOne()));
    std::this_thread::sleep_for(limit / 2);
    referenceTransport.send(post(server_.httpsURL("/hang"), 3), tagged(3, replies.expectOne()));
    ASSERT_TRUE(replies.waitForAll(10s));
    std::lock_guard lock(mutex);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_GT(std::chrono::duration<double>(ended[0] - start).count(), 3.9);
    EXPECT_EQ(order.back(), 3) << "the queued request failed after one sent later";
    ASSERT_EQ(replies.failures().size(), 3u);
    for (const std::exception_ptr& error : replies.failures())
        EXPECT_EQ(textOf(error), "Encrypted DNS query timed out.");
}

// Going away fails every request once: those in flight and those still queued.
TEST_F(DNSOverHTTPSTransportAgainstAHangingServer, DestructionFailsQueuedRequestsToo) {
    Replies replies;
    {
        DNSOverHTTPSTransport transport(
            1, {.streamsPerConnection = 1, .connectionsPerServer = 1, .requestTimeout = 30s});
        for (std::uint16_t id = 1; id <= 5; ++id)
            transport.send(post(server_.httpsURL("/hang"), id), replies.expectOne());
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(replies.waitForAll(1s));
    EXPECT_TRUE(replies.bodies().empty());
    EXPECT_EQ(replies.failures().size(), 5u);
}

// An HTTP/2 upstream that loses its first connections, or every one, while requests are
// in flight on them (doh_dropping_server.py).
class DroppingDoHServer {
public:
    DroppingDoHServer(const std::string& how, int streams, const std::string& which)
        : server_(LocalPythonServer::supportScript("doh_dropping_server.py"),
                  {authority_.serverCertificate().string(), authority_.serverKey().string(), how,
                   std::to_string(streams), which}) {
        ::setenv("SSL_CERT_FILE", authority_.caCertificate().c_str(), 1);
    }
    ~DroppingDoHServer() { ::unsetenv("SSL_CERT_FILE"); }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(server_.port()) + "/dns-query"; }

private:
    TestCertificateAuthority authority_;
    LocalPythonServer server_;
};

// A stream lost only because its connection went away is sent again, once, on a new
// connection: every request in flight is answered, well within its time limit.
TEST(DNSOverHTTPSTransportRetry, RequestsLostWithTheirConnectionAreAnsweredOnANewOne) {
    constexpr int inFlight = 10;
    for (const char* how : {"close", "reset", "goaway"}) {
        SCOPED_TRACE(how);
        DroppingDoHServer server(how, inFlight, "once");
        Replies replies;
        DNSOverHTTPSTransport transport(1);
        for (std::uint16_t id = 1; id <= inFlight; ++id)
            transport.send(post(server.url(), id), replies.expectOne());
        ASSERT_TRUE(replies.waitForAll(30s));
        // An answer is within the limit: past it the request fails with the time-out.
        for (const std::exception_ptr& error : replies.failures())
            ADD_FAILURE() << textOf(error);
        std::vector<std::uint16_t> ids;
        for (const auto& body : replies.bodies())
            ids.push_back(static_cast<std::uint16_t>(body.at(0) << 8 | body.at(1)));
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(inFlight));
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        // The first connections, then new ones for the retries (curl may give each its own).
        EXPECT_GE(transport.connectionsOpened(), 2);
        EXPECT_LE(transport.connectionsOpened(), 2 * inFlight);
    }
}

// Only once: when the new connection is lost as well, the requests fail with that
// error at once, not at their time limit and not after further connections.
TEST(DNSOverHTTPSTransportRetry, ARequestIsRetriedOnlyOnce) {
    constexpr int inFlight = 4;
    // Every connection closes as soon as a request has arrived on it.
    DroppingDoHServer server("close", 1, "all");
    Replies replies;
    DNSOverHTTPSTransport transport(1);
    for (std::uint16_t id = 1; id <= inFlight; ++id)
        transport.send(post(server.url(), id), replies.expectOne());
    ASSERT_TRUE(replies.waitForAll(30s));
    EXPECT_TRUE(replies.bodies().empty());
    ASSERT_EQ(replies.failures().size(), static_cast<std::size_t>(inFlight));
    for (const std::exception_ptr& error : replies.failures())
        EXPECT_NE(textOf(error), "Encrypted DNS query timed out.");
    EXPECT_LE(transport.connectionsOpened(), 2 * inFlight);
}

// An HTTP/2 server of the tests' own (doh_misbehaving_server.py), trusted for the test.
class DNSOverHTTPSTransportAgainstAMisbehavingServer : public testing::Test {
protected:
    void SetUp() override { ::setenv("SSL_CERT_FILE", authority_.caCertificate().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    TestCertificateAuthority authority_;
    LocalPythonServer server_{LocalPythonServer::supportScript("doh_misbehaving_server.py"),
                              {authority_.serverCertificate().string(), authority_.serverKey().string()}};
    const std::string base_ = "https://127.0.0.1:" + std::to_string(server_.port());
};

// An HTTP/2 server answering in ways the client must survive (doh_misbehaving_server.py):
// each gets its own error, nothing crashes, and the client still answers afterwards.
TEST_F(DNSOverHTTPSTransportAgainstAMisbehavingServer, EveryBadReplyGetsItsOwnError) {
    struct Case {
        std::string path;
        std::string expected;  // the error text, or "" for an answer
    };
    const std::vector<Case> cases = {
        {"/status500", "DoH server returned HTTP 500."},
        {"/oversize", "DNS transport failed: the DoH reply is larger than a DNS message (65535 bytes)"},
        {"/hugeheaders", "DNS transport failed: the DoH reply's headers are larger than 16384 bytes"},
        {"/nobody", "Upstream DNS server returned an empty payload."},
        {"/badframe", "Error in the HTTP2 framing layer"},
        // A refused stream was not processed: sent once more, then failed with the refusal.
        {"/refused", "HTTP/2 stream"},
        // The content type is not checked here: the body goes to the resolver, whose
        // parser rejects what is not DNS.
        {"/wrongtype", ""},
        {"/ok", ""},
    };
    {
        DNSOverHTTPSTransport transport(1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            Replies replies;
            transport.send(post(base_ + c.path, 7), replies.expectOne());
            ASSERT_TRUE(replies.waitForAll(30s));
            if (c.expected.empty()) {
                ASSERT_EQ(replies.bodies().size(), 1u) << textOf(replies.failures().at(0));
                EXPECT_GE(replies.bodies().front().size(), 12u);
            } else {
                ASSERT_EQ(replies.failures().size(), 1u);
                EXPECT_THAT(textOf(replies.failures().front()), testing::StartsWith(c.expected));
            }
        }
    }
}

// A server refusing streams costs no connection: a refused request goes again on the
// connection that refused it (its limit known) and fails with the refusal the second
// time, and that connection, never retired for refusals, answers the next request.
TEST_F(DNSOverHTTPSTransportAgainstAMisbehavingServer, RefusedStreamsCostNoNewConnection) {
    DNSOverHTTPSTransport transport(1);
    Replies refused;
    for (std::uint16_t id = 1; id <= 5; ++id)
        transport.send(post(base_ + "/refused", id), refused.expectOne());
    ASSERT_TRUE(refused.waitForAll(30s));
    ASSERT_EQ(refused.failures().size(), 5u);
    for (const std::exception_ptr& error : refused.failures())
        EXPECT_THAT(textOf(error), testing::HasSubstr("REFUSED_STREAM"));

    Replies after;
    transport.send(post(base_ + "/ok", 6), after.expectOne());
    ASSERT_TRUE(after.waitForAll(30s));
    EXPECT_EQ(after.bodies().size(), 1u);
    EXPECT_EQ(transport.connectionsOpened(), 1);
    EXPECT_EQ(LoopbackTestClient::establishedConnectionsTo(server_.port()), 1);
}

// A request outstanding long past the connection's round trip on a server that answers
// PINGs keeps its connection (the server is slow, not gone) and fails at its own time
// limit; the connection, alive all along, carries the next request.
TEST_F(DNSOverHTTPSTransportAgainstAMisbehavingServer, AConnectionAnsweringItsPingsOutlivesARequestThatTimedOut) {
    DNSOverHTTPSTransport transport(1, {.requestTimeout = 4s});
    Replies hung;
    transport.send(post(base_ + "/hang", 1), hung.expectOne());
    ASSERT_TRUE(hung.waitForAll(30s));
    ASSERT_EQ(hung.failures().size(), 1u);
    EXPECT_EQ(textOf(hung.failures().front()), "Encrypted DNS query timed out.");
    EXPECT_EQ(transport.connectionsOpened(), 1);

    Replies after;
    transport.send(post(base_ + "/ok", 2), after.expectOne());
    ASSERT_TRUE(after.waitForAll(30s));
    EXPECT_EQ(after.bodies().size(), 1u);
    EXPECT_EQ(transport.connectionsOpened(), 1);
}

// Requests stay on the first shard, and so on one connection, until it carries its
// share; only then does the next shard (with a connection of its own) take new ones.
TEST_F(DNSOverHTTPSTransportAgainstAMisbehavingServer, RequestsFillAShardsShareBeforeTheNextShard) {
    {
        SCOPED_TRACE("ten at once, within the first shard's share");
        DNSOverHTTPSTransport transport(4);
        Replies replies;
        for (std::uint16_t id = 1; id <= 10; ++id)
            transport.send(post(base_ + "/ok", id), replies.expectOne());
        ASSERT_TRUE(replies.waitForAll(30s));
        EXPECT_EQ(replies.bodies().size(), 10u);
        EXPECT_EQ(transport.connectionsOpened(), 1);
    }
    {
        SCOPED_TRACE("five that never end, two to a shard");
        DNSOverHTTPSTransport transport(4, {.shardShare = 2, .requestTimeout = 3s});
        Replies replies;
        for (std::uint16_t id = 1; id <= 5; ++id)
            transport.send(post(base_ + "/hang", id), replies.expectOne());
        ASSERT_TRUE(replies.waitForAll(30s));
        ASSERT_EQ(replies.failures().size(), 5u);
        for (const std::exception_ptr& error : replies.failures())
            EXPECT_EQ(textOf(error), "Encrypted DNS query timed out.");
        EXPECT_EQ(transport.connectionsOpened(), 3);
    }
}

}  // namespace
