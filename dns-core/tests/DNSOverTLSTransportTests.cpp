#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using DoTMode = ResolverUpstreamServer::DoTMode;

// The queries sent at once and what became of each.
class Outcomes {
public:
    explicit Outcomes(std::size_t count) : outcomes_(count) {}

    DNSOverTLSTransport::Completion expect(std::size_t slot) {
        std::lock_guard lock(mutex_);
        outcomes_[slot].submitted = Clock::now();
        return [this, slot](std::vector<std::uint8_t> reply, std::exception_ptr error) {
            std::lock_guard lock(mutex_);
            Outcome& outcome = outcomes_[slot];
            ++outcome.calls;
            outcome.finished = Clock::now();
            outcome.replyLength = reply.size();
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const EncryptedDNSError& failure) {
                    outcome.error = failure.description();
                } catch (...) {
                    outcome.error = "unexpected error";
                }
            }
            done_.notify_all();
        };
    }

    bool waitForAll(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] {
            return std::all_of(outcomes_.begin(), outcomes_.end(), [](const Outcome& o) { return o.calls > 0; });
        });
    }

    struct Outcome {
        Clock::time_point submitted;
        Clock::time_point finished;
        int calls = 0;
        std::size_t replyLength = 0;
        std::optional<std::string> error;
    };
    std::vector<Outcome> all() const {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Outcome> outcomes_;
};

class DNSOverTLSTransportLimits : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ResolverUpstreamServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static DNSOverTLSTransport::Request request(DoTMode mode, std::uint16_t id) {
        const auto query = DNSTestMessage().header(id, 0x0100, 1).question("a.zemb.test", 1).wire();
        DNSOverTLSTransport::Request request;
        request.framedQuery = LoopbackTestClient::framed(query);
        request.host = "localhost";
        request.port = server_->dotPort(mode);
        request.addresses = {{"127.0.0.1", request.port}};
        return request;
    }

    static inline std::unique_ptr<ResolverUpstreamServer> server_;
};

// More queries than connection slots to a server that answers: the ones that wait get
// their slot as earlier ones finish, and every query is answered.
TEST_F(DNSOverTLSTransportLimits, QueriesBeyondTheSlotsWaitTheirTurnAndAreAnswered) {
    constexpr std::size_t queries = 40;
    DNSOverTLSTransport transport(2, 3);
    Outcomes outcomes(queries);
    for (std::size_t i = 0; i < queries; ++i)
        transport.send(request(DoTMode::zone, static_cast<std::uint16_t>(i + 1)), outcomes.expect(i));
    ASSERT_TRUE(outcomes.waitForAll(60s));
    for (const auto& outcome : outcomes.all()) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.error) << *outcome.error;
        EXPECT_GE(outcome.replyLength, 12u);
    }
}

// Against a server that takes the TLS handshake and never answers, the slots stay taken:
// no more connections than slots are opened, and the queries that never got one fail
// with the timeout counted from their submission, like the ones that did.
TEST_F(DNSOverTLSTransportLimits, WaitingQueriesKeepTheirDeadlineFromSubmission) {
    constexpr std::size_t slots = 3;
    constexpr std::size_t queries = 12;
    const std::uint16_t port = server_->dotPort(DoTMode::silent);
    const int before = LoopbackTestClient::establishedConnectionsTo(port);
    DNSOverTLSTransport transport(2, slots);
    Outcomes outcomes(queries);
    for (std::size_t i = 0; i < queries; ++i)
        transport.send(request(DoTMode::silent, static_cast<std::uint16_t>(i + 1)), outcomes.expect(i));

    // The slots' connections come up; never more of them, until the queries end.
    int most = 0;
    while (!outcomes.waitForAll(0s)) {
        most = std::max(most, LoopbackTestClient::establishedConnectionsTo(port) - before);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(most, 1);
    EXPECT_LE(most, static_cast<int>(slots));
    for (const auto& outcome : outcomes.all()) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, "Encrypted DNS query timed out.");
        const double seconds = std::chrono::duration<double>(outcome.finished - outcome.submitted).count();
        EXPECT_GE(seconds, 5.9);
        // A queued query that counted its 6 s from its slot would take 12 s.
        EXPECT_LE(seconds, 9.0);
    }
}

TEST_F(DNSOverTLSTransportLimits, DestructionFailsRunningAndWaitingQueriesOnce) {
    constexpr std::size_t queries = 8;
    Outcomes outcomes(queries);
    {
        DNSOverTLSTransport transport(2, 2);
        for (std::size_t i = 0; i < queries; ++i)
            transport.send(request(DoTMode::silent, static_cast<std::uint16_t>(i + 1)), outcomes.expect(i));
    }
    ASSERT_TRUE(outcomes.waitForAll(0s));
    for (const auto& outcome : outcomes.all()) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, "DNS transport failed: the resolver was shut down");
    }
}

}  // namespace
