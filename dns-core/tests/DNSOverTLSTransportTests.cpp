#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/SilentListener.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/upstream/EncryptedDNSError.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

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
            outcome.reply = std::move(reply);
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
        std::vector<std::uint8_t> reply;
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

DNSOverTLSTransport::Request requestTo(std::uint16_t port, std::uint16_t id, std::string_view name) {
    const auto query = DNSTestMessage().header(id, 0x0100, 1).question(name, 1).wire();
    DNSOverTLSTransport::Request request;
    request.framedQuery = LoopbackTestClient::framed(query);
    request.host = "localhost";
    request.port = port;
    request.addresses = {{"127.0.0.1", port}};
    return request;
}

// Polls the transport's counters until done says so, up to the bound.
template <typename Done>
bool waitForCounters(const DNSOverTLSTransport& transport, Done done, std::chrono::seconds bound = 30s) {
    const auto end = Clock::now() + bound;
    while (!done(transport.counters())) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class DNSOverTLSTransportLimits : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ResolverUpstreamServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override { ::setenv("SSL_CERT_FILE", server_->caFile().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static DNSOverTLSTransport::Request request(DoTMode mode, std::uint16_t id,
                                                std::string_view name = "a.zemb.test") {
        return requestTo(server_->dotPort(mode), id, name);
    }

    static inline std::unique_ptr<ResolverUpstreamServer> server_;
};

// More queries than connection slots to a server that answers: the ones that wait get
// their slot as earlier ones finish, and every query is answered.
TEST_F(DNSOverTLSTransportLimits, QueriesBeyondTheSlotsWaitTheirTurnAndAreAnswered) {
    constexpr std::size_t queries = 40;
    DNSOverTLSTransport transport(2, {.connectionsPerServer = 3, .connectionShare = 2,
                                      .queriesPerConnection = 2});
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

// Against a server that takes the TLS handshake and never answers, the connections stay
// full: no more of them are opened than allowed, and the queries that never got room on
// one fail with the timeout counted from their submission, like the ones that did.
TEST_F(DNSOverTLSTransportLimits, WaitingQueriesKeepTheirDeadlineFromSubmission) {
    constexpr std::size_t slots = 3;
    constexpr std::size_t queries = 12;
    const std::uint16_t port = server_->dotPort(DoTMode::silent);
    const int before = LoopbackTestClient::establishedConnectionsTo(port);
    DNSOverTLSTransport transport(2, {.connectionsPerServer = slots, .connectionShare = 2,
                                      .queriesPerConnection = 2});
    Outcomes outcomes(queries);
    for (std::size_t i = 0; i < queries; ++i)
        transport.send(request(DoTMode::silent, static_cast<std::uint16_t>(i + 1)), outcomes.expect(i));
    // A reference query three seconds later, on a transport of its own, to a server of its
    // own (the connections above are counted) that never speaks TLS.
    const SilentListener referenceServer(false);
    DNSOverTLSTransport referenceTransport;
    Outcomes reference(1);
    bool referenceSent = false;
    const auto sent = Clock::now();

    // The slots' connections come up; never more of them, until the queries end.
    int most = 0;
    while (!outcomes.waitForAll(0s) || !reference.waitForAll(0s)) {
        if (!referenceSent && Clock::now() - sent >= 3s) {
            referenceTransport.send(requestTo(referenceServer.port(), 0x7fff, "a.zemb.test"), reference.expect(0));
            referenceSent = true;
        }
        most = std::max(most, LoopbackTestClient::establishedConnectionsTo(port) - before);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(most, 1);
    EXPECT_LE(most, static_cast<int>(slots));
    // Sent together, all their limits end at the same moment, before the reference's, sent
    // later; a queued query that counted its 6 s from its slot would fail after it. Only the
    // order of the failures is read: the three seconds are slack for a loaded machine.
    // Whichever limit notices it (the handshake's, the query's), the text is the timeout's.
    const Outcomes::Outcome late = reference.all().front();
    EXPECT_EQ(late.error.value_or("no error"), "Encrypted DNS query timed out.");
    for (const auto& outcome : outcomes.all()) {
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error.value_or("no error"), "Encrypted DNS query timed out.");
        const double seconds = std::chrono::duration<double>(outcome.finished - outcome.submitted).count();
        EXPECT_GE(seconds, 5.9);
        EXPECT_LT(outcome.finished, late.finished) << "a queued query failed after a query sent later";
    }
}

// A query that finds no answer in its time reports the timeout, whichever limit noticed
// it first: the connect, the handshake or the server's silence.
TEST_F(DNSOverTLSTransportLimits, AQueryWithoutAnAnswerInItsTimeReportsTheTimeoutWhereverItWaited) {
    const SilentListener connectsNever(true);
    const SilentListener shakesHandsNever(false);
    struct Row {
        const char* label;
        std::uint16_t port;
    };
    const Row rows[] = {
        {"TCP never connects", connectsNever.port()},
        {"the TLS handshake never ends", shakesHandsNever.port()},
        {"the server never answers", server_->dotPort(DoTMode::silent)},
    };
    constexpr std::size_t perRow = 3;
    DNSOverTLSTransport transport;
    Outcomes outcomes(std::size(rows) * perRow);
    for (std::size_t row = 0; row < std::size(rows); ++row)
        for (std::size_t i = 0; i < perRow; ++i)
            transport.send(requestTo(rows[row].port, static_cast<std::uint16_t>(row * perRow + i + 1), "a.zemb.test"),
                           outcomes.expect(row * perRow + i));
    ASSERT_TRUE(outcomes.waitForAll(60s));
    const auto all = outcomes.all();
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        SCOPED_TRACE(rows[row].label);
        for (std::size_t i = 0; i < perRow; ++i) {
            EXPECT_EQ(all[row * perRow + i].calls, 1);
            EXPECT_EQ(all[row * perRow + i].error, "Encrypted DNS query timed out.");
        }
    }
}

// Queries share one connection, go out without waiting for each other's replies and are
// matched to replies that come in the reverse order; queries that carry the same ID get
// IDs of their own on the wire and their own back in the reply. Replies that arrive
// together, in one record or in records of their own, are all taken from that arrival.
TEST_F(DNSOverTLSTransportLimits, RepliesAreMatchedToTheirQueriesInAnyOrder) {
    constexpr std::size_t queries = 16;
    struct Case {
        const char* label;
        bool sameID;
        DoTMode mode;
    };
    for (const Case& entry : {Case{"distinct IDs", false, DoTMode::reverse},
                              Case{"one ID for all", true, DoTMode::reverse},
                              Case{"a record each, eight in a segment", false, DoTMode::records},
                              Case{"one ID for all, a record each", true, DoTMode::records}}) {
        SCOPED_TRACE(entry.label);
        DNSOverTLSTransport transport(2, {.connectionsPerServer = 1});
        Outcomes outcomes(queries);
        std::vector<std::uint16_t> ids;
        for (std::size_t i = 0; i < queries; ++i) {
            ids.push_back(entry.sameID ? 0x0707 : static_cast<std::uint16_t>(0x1000 + i));
            transport.send(request(entry.mode, ids.back(), "q" + std::to_string(i) + ".zemb.test"),
                           outcomes.expect(i));
        }
        ASSERT_TRUE(outcomes.waitForAll(60s));
        const auto all = outcomes.all();
        for (std::size_t i = 0; i < queries; ++i) {
            SCOPED_TRACE("query " + std::to_string(i));
            ASSERT_FALSE(all[i].error) << *all[i].error;
            const DNSPacket reply = DNSWireCodec::parse(all[i].reply);
            EXPECT_EQ(reply.header.id, ids[i]);
            ASSERT_EQ(reply.questions.size(), 1u);
            EXPECT_EQ(reply.questions[0].name, "q" + std::to_string(i) + ".zemb.test");
        }
        EXPECT_EQ(transport.counters().connectionsOpened, 1u);
    }
}

// Once a burst has opened a second connection, queries below a connection's share all go
// to the oldest one, where they leave together: the server here answers only once eight
// queries have come on one connection, so queries spread over both would never be. The
// burst is answered only once all of it has reached the server: were its first replies
// back before the rest was placed, the rest would ride the first connection and the
// second one might still be in its setup.
TEST_F(DNSOverTLSTransportLimits, QueriesBelowTheShareRideTheOldestConnection) {
    constexpr std::size_t share = 8;
    DNSOverTLSTransport transport(2, {.connectionsPerServer = 2, .connectionShare = share,
                                      .queriesPerConnection = share});
    for (const std::size_t count : {2 * share, share, share}) {
        SCOPED_TRACE(std::to_string(count) + " at once");
        static std::size_t bursts = 0;
        const std::string zone = count > share ? ".together" + std::to_string(count) + ".b" + std::to_string(++bursts) + ".zemb.test"
                                               : ".zemb.test";
        Outcomes outcomes(count);
        for (std::size_t i = 0; i < count; ++i)
            transport.send(request(DoTMode::records, static_cast<std::uint16_t>(i + 1), "q" + std::to_string(i) + zone),
                           outcomes.expect(i));
        ASSERT_TRUE(outcomes.waitForAll(30s));
        for (const auto& outcome : outcomes.all())
            ASSERT_FALSE(outcome.error) << *outcome.error;
    }
    EXPECT_EQ(transport.counters().connectionsOpened, 2u);
}

// Queries one after another ride one connection; once it has been closed for being idle,
// the next query opens another that resumes the first one's TLS session.
TEST_F(DNSOverTLSTransportLimits, ConnectionsAreReusedAndResumeTheirSession) {
    DNSOverTLSTransport transport(2, {.idleTimeout = 2s});
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::uint16_t i = 1; i <= 5; ++i) {
            Outcomes outcomes(1);
            transport.send(request(DoTMode::zone, i), outcomes.expect(0));
            ASSERT_TRUE(outcomes.waitForAll(30s));
            ASSERT_FALSE(outcomes.all()[0].error) << *outcomes.all()[0].error;
        }
        EXPECT_EQ(transport.counters().connectionsOpened, round + 1);
        ASSERT_TRUE(waitForCounters(transport, [](const auto& counters) { return counters.openConnections == 0; }));
    }
    const auto counters = transport.counters();
    EXPECT_EQ(counters.sessionsResumed, 1u);
    EXPECT_EQ(counters.connectionsLost, 0u);
}

// Against Debian's unbound as it comes: ten TCP connections a thread, closing idle ones
// after its timeout, or much sooner once half of its connections are taken.
class DNSOverTLSTransportAgainstUnbound : public testing::Test {
protected:
    void start(LocalUnbound::Options options) {
        unbound_ = std::make_unique<LocalUnbound>(std::move(options));
        unbound_->start();
        ::setenv("SSL_CERT_FILE", unbound_->caFile().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // Sends count queries for distinct names at once; each must be answered with its own
    // address record.
    void expectAllAnswered(DNSOverTLSTransport& transport, std::size_t count, std::size_t round) {
        Outcomes outcomes(count);
        for (std::size_t i = 0; i < count; ++i)
            transport.send(requestTo(unbound_->dotPort(), static_cast<std::uint16_t>(i),
                                     "n" + std::to_string(round) + "-" + std::to_string(i) + ".wild.zemb.test"),
                           outcomes.expect(i));
        ASSERT_TRUE(outcomes.waitForAll(60s));
        const auto all = outcomes.all();
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("query " + std::to_string(i) + " of round " + std::to_string(round));
            ASSERT_EQ(all[i].calls, 1);
            ASSERT_FALSE(all[i].error) << *all[i].error;
            const DNSPacket reply = DNSWireCodec::parse(all[i].reply);
            EXPECT_EQ(reply.header.id, i);
            EXPECT_EQ(reply.header.responseCode().label(), "NOERROR");
            EXPECT_EQ(reply.answers.size(), 1u);
        }
    }

    std::unique_ptr<LocalUnbound> unbound_;
};

TEST_F(DNSOverTLSTransportAgainstUnbound, FourHundredQueriesAtOnceWithItsDefaultTCPLimits) {
    start({.incomingTCP = 0});
    DNSOverTLSTransport transport;
    for (std::size_t round = 0; round < 3; ++round)
        expectAllAnswered(transport, 400, round);
    EXPECT_LE(transport.counters().connectionsOpened, 3 * DNSOverTLSTransport::Limits{}.connectionsPerServer);
}

// unbound closes a connection that has carried no query for 1 s: rounds of queries meet
// a connection just closed, one about to be, or one long gone, and none is lost.
TEST_F(DNSOverTLSTransportAgainstUnbound, AServerClosingIdleConnectionsLosesNoQuery) {
    start({.tcpIdleTimeoutMs = 1000});
    DNSOverTLSTransport transport;
    const std::vector<std::chrono::milliseconds> pauses = {900ms, 1000ms, 1100ms, 0ms, 950ms, 1050ms};
    for (std::size_t round = 0; round < pauses.size(); ++round) {
        expectAllAnswered(transport, 20, round);
        if (pauses[round] == 0ms) {
            const std::size_t lost = transport.counters().connectionsLost;
            ASSERT_TRUE(waitForCounters(transport, [&](const auto& counters) {
                return counters.connectionsLost > lost && counters.openConnections == 0;
            }));
        } else {
            // Close to unbound's limit, to meet its close on the way.
            std::this_thread::sleep_for(pauses[round]);
        }
    }
    EXPECT_GE(transport.counters().connectionsLost, 1u);
}

TEST_F(DNSOverTLSTransportLimits, DestructionFailsRunningAndWaitingQueriesOnce) {
    constexpr std::size_t queries = 8;
    Outcomes outcomes(queries);
    {
        DNSOverTLSTransport transport(2, {.connectionsPerServer = 2, .connectionShare = 2, .queriesPerConnection = 2});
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
