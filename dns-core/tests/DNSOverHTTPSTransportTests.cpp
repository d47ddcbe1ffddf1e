#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"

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

    bool waitForAll(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return answered() == expected_; });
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

int curlCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const URLLoadingError& loading) {
        return loading.curlCode();
    } catch (...) {
        return -1;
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
    EXPECT_TRUE(replies.failures().empty());
    std::vector<std::uint16_t> ids;
    for (const auto& body : replies.bodies())
        ids.push_back(static_cast<std::uint16_t>(body.at(0) << 8 | body.at(1)));
    EXPECT_EQ(ids.size(), 40u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

class DNSOverHTTPSTransportAgainstAHangingServer : public testing::Test {
protected:
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    ResolverUpstreamServer server_;
};

// The time limit runs from submission: a request queued behind one that never answers
// fails with it, not one limit later (which would take twice the limit in all).
TEST_F(DNSOverHTTPSTransportAgainstAHangingServer, AQueuedRequestsLimitRunsFromSubmission) {
    Replies replies;
    DNSOverHTTPSTransport transport(
        1, {.streamsPerConnection = 1, .connectionsPerServer = 1, .requestTimeout = 2s});
    const auto start = std::chrono::steady_clock::now();
    transport.send(post(server_.httpsURL("/hang"), 1), replies.expectOne());
    transport.send(post(server_.httpsURL("/hang"), 2), replies.expectOne());
    ASSERT_TRUE(replies.waitForAll(10s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 1.9);
    EXPECT_LT(seconds, 3.5);
    ASSERT_EQ(replies.failures().size(), 2u);
    for (const std::exception_ptr& error : replies.failures())
        EXPECT_EQ(curlCodeOf(error), 28);  // CURLE_OPERATION_TIMEDOUT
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

}  // namespace
