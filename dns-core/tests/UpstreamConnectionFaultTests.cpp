#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/FaultyRelay.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/SlowAuthority.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"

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
        case Fault::trickle:
            return "trickling";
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

    // Each query its own ID unless one is given.
    std::size_t send(const DNSUpstreamConfiguration& upstream, const std::string& name,
                     std::optional<std::uint16_t> givenID = std::nullopt) {
        std::size_t index;
        {
            std::lock_guard lock(mutex_);
            index = outcomes_.size();
            outcomes_.emplace_back();
        }
        const auto id = givenID.value_or(static_cast<std::uint16_t>(0x2000 + index));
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

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return outcomes_.size();
    }

    Outcome operator[](std::size_t index) const {
        std::lock_guard lock(mutex_);
        return outcomes_.at(index);
    }

    // Sends one query and waits for it.
    Outcome ask(const DNSUpstreamConfiguration& upstream, const std::string& name,
                std::optional<std::uint16_t> givenID = std::nullopt) {
        const std::size_t index = send(upstream, name, givenID);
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
        authority_ = std::make_unique<SlowAuthority>();
        LocalUnbound::Options options;
        options.forwardPort = authority_->port();
        slowUnbound_ = std::make_unique<LocalUnbound>(options);
        slowUnbound_->start();
        limitedUnbound_ = std::make_unique<LocalUnbound>(LocalUnbound::Options{.httpMaxStreams = 10});
        limitedUnbound_->start();
        misbehavingAuthority_ = std::make_unique<TestCertificateAuthority>();
        misbehaving_ = std::make_unique<LocalPythonServer>(
            LocalPythonServer::supportScript("doh_misbehaving_server.py"),
            std::vector<std::string>{misbehavingAuthority_->serverCertificate().string(),
                                     misbehavingAuthority_->serverKey().string()});
    }
    static void TearDownTestSuite() {
        unbound_.reset();
        http1_.reset();
        slowUnbound_.reset();
        authority_.reset();
        limitedUnbound_.reset();
        misbehaving_.reset();
        misbehavingAuthority_.reset();
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // Trusts the server's CA and gives its port; the upstream through a relay port.
    static std::uint16_t serverPort(Transport transport) {
        ::setenv("SSL_CERT_FILE", (transport == Transport::http1 ? http1_->caFile() : unbound_->caFile()).c_str(), 1);
        return plainServerPort(transport);
    }
    static DNSUpstreamConfiguration through(Transport transport, std::uint16_t relayPort,
                                            const std::string& path = "/dns-query") {
        if (transport == Transport::dot)
            return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                                  "127.0.0.1", relayPort);
        return DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                              "https://127.0.0.1:" + std::to_string(relayPort) + path);
    }

    // Trusts every server's CA at once, for rows that run side by side.
    static void trustEveryServer() {
        const auto bundle = slowUnbound_->certificateAuthority().directory() / "every-ca.pem";
        {
            std::ofstream out(bundle);
            for (const auto& file : {unbound_->caFile(), slowUnbound_->caFile(), limitedUnbound_->caFile(),
                                     http1_->caFile(), misbehavingAuthority_->caCertificate()})
                out << std::ifstream(file).rdbuf();
        }
        ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    }
    // The upstream's port when names below slow.example must reach the slow authority: unbound
    // forwarding to it, or the Python server, which waits by the name itself.
    static std::uint16_t slowServerPort(Transport transport) {
        switch (transport) {
            case Transport::http2:
                return slowUnbound_->dohPort();
            case Transport::http1:
                return http1_->httpsPort();
            case Transport::dot:
                return slowUnbound_->dotPort();
        }
        return 0;
    }
    static std::uint16_t plainServerPort(Transport transport) {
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

    // A resolver through a relay of its own to the server, ended before the record of its
    // queries, so that a query it fails on the way out finds that record.
    struct Client {
        Client(Transport transport, std::uint16_t serverPort, std::size_t cacheSize = 100,
               const std::string& path = "/dns-query")
            : relay(serverPort),
              resolver(std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(cacheSize))),
              queries(*resolver),
              upstream(through(transport, relay.port(), path)) {}
        ~Client() { resolver.reset(); }
        Queries::Outcome ask(const std::string& name) { return queries.ask(upstream, name); }
        std::size_t send(const std::string& name) { return queries.send(upstream, name); }

        FaultyRelay relay;
        std::unique_ptr<EncryptedDNSResolver> resolver;
        Queries queries;
        DNSUpstreamConfiguration upstream;
    };

    static inline std::unique_ptr<LocalUnbound> unbound_;
    static inline std::unique_ptr<ResolverUpstreamServer> http1_;
    static inline std::unique_ptr<SlowAuthority> authority_;
    static inline std::unique_ptr<LocalUnbound> slowUnbound_;
    // An HTTP/2 server taking 10 streams a connection at once.
    static inline std::unique_ptr<LocalUnbound> limitedUnbound_;
    // doh_misbehaving_server.py (HTTP/2), with the CA it is trusted by.
    static inline std::unique_ptr<TestCertificateAuthority> misbehavingAuthority_;
    static inline std::unique_ptr<LocalPythonServer> misbehaving_;

    // The shapes of the connection policy's table (below), each row one transport.
    enum class Shape {
        heldReplies,         // every server byte held heldMs
        firstSilence,        // silent after one query, its setup and reply 800 ms late
        streamLimit,         // 10 streams a connection, bursts over a link holding replies heldMs
        silence,             // silent after atOnce more queries, inFlight sent just before, heldMs each way
        slowInOrder,         // DoT serving in order, one query taking heldMs
        slowHandshake,       // each connection's first server bytes heldMs after its connect
        tricklingHandshake,  // the first connection trickles from its start
        trickling,           // a live connection trickles
        pingsOnly,           // HTTP/2: after one answer, only PINGs
        unknownIDs,          // DoT: after one answer, only replies with unknown IDs
        refusals,            // HTTP/2: streams refused as the path says
        silentOnceSetUp,     // a connection reset under a query, the new one silent as its setup ends
        droppedRequests,     // the server leaves requests unanswered as the path (DoT: the listener) says
        lateHandshake,       // each connection's first server bytes heldMs after its connect, past a query's time
        slowSetupBurst,      // atOnce queries into an empty pool, each connection's first server bytes heldMs late
        idleCloses,          // HTTP/1.1: each kept-alive connection closed as its next request comes
        everySilentInFlight, // every connection of a full pool silent with inFlight queries on them
    };
    struct ShapeRow {
        std::string label;
        Transport transport;
        Shape shape;
        int heldMs = 0;
        int atOnce = 1;
        int inARow = 1;
        int inFlight = 0;
        std::string path = "/dns-query";
        // lateHandshake: the server's bytes after its hello this long after the connect.
        int afterHelloMs = 0;
    };
    // Runs one row through a relay of its own and expects what a user must see; prints the
    // row's answers, its first answer after the fault and the connections it opened.
    static void runShapeRow(const ShapeRow& row);
    // Runs the rows side by side, at most atOnce at a time (all, unless told); with
    // UPSTREAM_FAULT_ROWS set, only those whose transport and label contain its text.
    static void runShapeRows(std::vector<ShapeRow> rows, std::size_t atOnce = 0);
    // A handshake taking doneMs, the server's hello helloMs after the connect.
    static ShapeRow longHandshake(Transport transport, int helloMs, int doneMs) {
        return {"handshakes of " + std::to_string(doneMs) + " ms, the hello at " + std::to_string(helloMs) + " ms",
                transport, Shape::lateHandshake, helloMs, 5, 1, 0, "/dns-query", doneMs};
    }
};

// Runs each row on a thread of its own, at most atOnce of them at a time (all, unless
// told): each has its own relay and resolver.
template <typename Row>
void runSideBySide(const std::vector<Row>& rows, const std::function<void(const Row&)>& run,
                   std::size_t atOnce = 0) {
    std::mutex mutex;
    std::size_t next = 0;
    const auto work = [&] {
        while (true) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                if (next == rows.size())
                    return;
                index = next++;
            }
            run(rows[index]);
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < (atOnce == 0 ? rows.size() : std::min(atOnce, rows.size())); ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
}

constexpr Transport everyTransport[] = {Transport::http2, Transport::http1, Transport::dot};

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

// A server that takes its time over one query (a resolver waiting on a slow authoritative
// server) is alive: the query is answered in the server's own time, on the connection it
// was sent on, reaching the server at most twice, with no new connection (HTTP/1.1, whose
// one request cannot be asked about, may race one copy on a second connection).
TEST_F(UpstreamConnectionFaults, ASlowServerIsAnsweredInItsOwnTime) {
    trustEveryServer();
    struct Row {
        Transport transport;
        int delayMs;
    };
    std::vector<Row> rows;
    for (const Transport transport : everyTransport)
        for (const int delayMs : {1500, 2500, 3500, 4500, 5500})
            rows.push_back({transport, delayMs});
    runSideBySide<Row>(rows, [](const Row& row) {
        const std::string name = "w" + std::to_string(row.delayMs) + "-" + std::to_string(static_cast<int>(row.transport)) +
                                 ".slow.example";
        SCOPED_TRACE(nameOf(row.transport) + ", " + name);
        Client client(row.transport, slowServerPort(row.transport));
        FaultyRelay& relay = client.relay;
        ASSERT_TRUE(client.ask("warm.wild.zemb.test").answered);
        const std::size_t connections = relay.counts().accepted;
        const Queries::Outcome slow = client.ask(name);
        EXPECT_TRUE(slow.answered) << slow.text;
        if (row.transport == Transport::http1) {
            EXPECT_LE(relay.counts().accepted, connections + 1);
        } else {
            EXPECT_EQ(relay.counts().accepted, connections);
            EXPECT_LE(authority_->asked(name), 2u);
        }
    });
}

// A DoT query that timed out leaves its ID unused on its connection, which stays (the
// server answers its probes): the reply that comes late is dropped, never taken for a later
// query the client sent under the same ID, as a stub repeating its ID does. The later one
// is still waiting when the late reply comes, and is answered in its own time.
TEST_F(UpstreamConnectionFaults, ALateDoTReplyIsNeverTakenForALaterQueryWithItsID) {
    trustEveryServer();
    Client client(Transport::dot, slowServerPort(Transport::dot));
    ASSERT_TRUE(client.ask("warm.wild.zemb.test").answered);
    constexpr std::uint16_t id = 0x4242;
    const Queries::Outcome late = client.queries.ask(client.upstream, "w7000-late.slow.example", id);
    EXPECT_EQ(late.text, "Encrypted DNS query timed out.");
    const Queries::Outcome next = client.queries.ask(client.upstream, "w3000-next.slow.example", id);
    EXPECT_TRUE(next.answered) << next.text;
    EXPECT_EQ(client.relay.counts().accepted, 1u);
}

// A slow or congested link holds back every byte from the server, probes and their
// answers included: every query is still answered, on the connection it was sent on.
TEST_F(UpstreamConnectionFaults, ALinkHoldingBackEveryReplyStillGetsEveryQueryAnswered) {
    trustEveryServer();
    runSideBySide<Transport>({std::begin(everyTransport), std::end(everyTransport)}, [](const Transport& transport) {
        SCOPED_TRACE(nameOf(transport));
        Client client(transport, plainServerPort(transport));
        ASSERT_TRUE(client.ask("warm.wild.zemb.test").answered);
        client.relay.delayReplies(std::chrono::milliseconds(2500));
        for (int i = 0; i < 5; ++i) {
            const Queries::Outcome outcome = client.ask("link" + std::to_string(i) + ".wild.zemb.test");
            EXPECT_TRUE(outcome.answered) << i << ": " << outcome.text;
        }
    });
}

// TCP connects but the TLS handshake never completes (a captive portal, a middlebox, an
// overloaded server): the connection is given up by its own limit while queries keep
// coming, one a second, and once the path works again the queries are answered.
TEST_F(UpstreamConnectionFaults, AStalledHandshakeIsGivenUpAndQueriesAreAnsweredOnceThePathWorks) {
    trustEveryServer();
    runSideBySide<Transport>({std::begin(everyTransport), std::end(everyTransport)}, [](const Transport& transport) {
        SCOPED_TRACE(nameOf(transport));
        Client client(transport, plainServerPort(transport));
        FaultyRelay& relay = client.relay;
        Queries& queries = client.queries;
        relay.stallNewConnections(true);
        int sent = 0;
        // Until the client has let go of a stalled connection and tried another.
        while (relay.counts().accepted < 2 && sent < 30) {
            client.send("stall" + std::to_string(sent++) + ".wild.zemb.test");
            relay.waitUntil([](const FaultyRelay::Counts& c) { return c.accepted >= 2; }, 1s);
        }
        ASSERT_GE(relay.counts().accepted, 2u) << "the stalled connection was never given up";
        relay.stallNewConnections(false);
        std::optional<std::size_t> answered;
        for (int i = 0; i < 30 && !answered; ++i) {
            const std::size_t index = client.send("after" + std::to_string(i) + ".wild.zemb.test");
            std::this_thread::sleep_for(1s);
            for (std::size_t j = 0; j <= index; ++j)
                if (queries[j].answered)
                    answered = j;
        }
        ASSERT_TRUE(queries.waitForAll(60s));
        EXPECT_TRUE(answered.has_value()) << "nothing answered after the path came back";
    });
}

// Every connection to the server falls silent at once (a NAT that forgot every flow): the
// queries sent after that are all answered, none moved from one silent connection to
// another.
TEST_F(UpstreamConnectionFaults, EveryConnectionSilencedAtOnceLaterQueriesAreAllAnswered) {
    trustEveryServer();
    runSideBySide<Transport>({std::begin(everyTransport), std::end(everyTransport)}, [](const Transport& transport) {
        SCOPED_TRACE(nameOf(transport));
        Client client(transport, plainServerPort(transport), 1000);
        FaultyRelay& relay = client.relay;
        Queries& queries = client.queries;
        ASSERT_TRUE(client.ask("warm.wild.zemb.test").answered);
        // Replies held back a moment, so that a burst spreads over several connections.
        relay.delayReplies(std::chrono::milliseconds(500));
        for (int i = 0; i < 200; ++i)
            client.send("spread" + std::to_string(i) + ".wild.zemb.test");
        ASSERT_TRUE(queries.waitForAll(60s));
        relay.delayReplies(std::chrono::milliseconds(0));
        const std::size_t silenced = relay.fault(Fault::silent);
        ASSERT_GE(silenced, 2u);
        std::vector<std::size_t> later;
        for (int i = 0; i < 100; ++i)
            later.push_back(client.send("later" + std::to_string(i) + ".wild.zemb.test"));
        ASSERT_TRUE(queries.waitForAll(60s));
        std::size_t failed = 0;
        for (const std::size_t index : later)
            failed += queries[index].answered ? 0 : 1;
        EXPECT_EQ(failed, 0u) << silenced << " connections silenced; e.g. " << queries[later.back()].text;
    });
}

void UpstreamConnectionFaults::runShapeRow(const ShapeRow& row) {
    const std::uint16_t server = [&row]() -> std::uint16_t {
        switch (row.shape) {
            case Shape::streamLimit:
                return limitedUnbound_->dohPort();
            case Shape::slowInOrder:
            case Shape::unknownIDs:
                return http1_->dotPort(ResolverUpstreamServer::DoTMode::serial);
            case Shape::pingsOnly:
            case Shape::refusals:
                return static_cast<std::uint16_t>(misbehaving_->port());
            case Shape::droppedRequests:
                return row.transport == Transport::dot ? http1_->dotPort(ResolverUpstreamServer::DoTMode::dropping)
                                                       : static_cast<std::uint16_t>(misbehaving_->port());
            default:
                return plainServerPort(row.transport);
        }
    }();
    const std::string label = nameOf(row.transport) + ", " + row.label;
    SCOPED_TRACE(label);
    Client client(row.transport, server, 1000, row.path);
    FaultyRelay& relay = client.relay;
    Queries& queries = client.queries;
    const std::chrono::milliseconds held(row.heldMs);
    // The queries that must be answered, and when the fault came.
    std::vector<std::size_t> expected;
    std::optional<Clock::time_point> faultAt;
    int named = 0;
    const auto name = [&named](const std::string& tag) {
        return tag + std::to_string(named++) + ".wild.zemb.test";
    };
    // Sends count queries at once and waits for them.
    const auto burst = [&](int count, const std::string& tag) {
        for (int i = 0; i < count; ++i)
            expected.push_back(client.send(name(tag)));
        return queries.waitForAll(60s);
    };
    const auto fault = [&](Fault how) {
        const std::size_t faulted = relay.fault(how);
        faultAt = Clock::now();
        return faulted;
    };
    // Returns at the first failed assertion; what came until then is still reported.
    const auto drive = [&] {
        switch (row.shape) {
            case Shape::heldReplies:
            case Shape::streamLimit:
                ASSERT_TRUE(client.ask(name("warm")).answered);
                relay.delayReplies(held);
                for (int round = 0; round < row.inARow; ++round)
                    ASSERT_TRUE(burst(row.atOnce, "held"));
                break;
            case Shape::firstSilence:
                relay.delayReplies(800ms);
                ASSERT_TRUE(client.ask(name("warm")).answered);
                relay.delayReplies(0ms);
                ASSERT_GE(fault(Fault::silent), 1u);
                ASSERT_TRUE(burst(3, "flight"));
                ASSERT_TRUE(burst(1, "later"));
                break;
            case Shape::silence:
                relay.delayReplies(held);
                relay.delayRequests(held);
                ASSERT_TRUE(client.ask(name("warm")).answered);
                if (row.atOnce > 0)
                    ASSERT_TRUE(burst(row.atOnce, "before"));
                for (int i = 0; i < row.inFlight; ++i)
                    expected.push_back(client.send(name("load")));
                ASSERT_GE(fault(Fault::silent), 1u);
                ASSERT_TRUE(burst(3, "flight"));
                ASSERT_TRUE(burst(1, "later"));
                break;
            case Shape::slowInOrder:
                // A fast history first, so that the slow query stands out.
                for (int i = 0; i < 3; ++i)
                    ASSERT_TRUE(burst(1, "warm"));
                faultAt = Clock::now();
                expected.push_back(client.send(name("w" + std::to_string(row.heldMs) + "-slow")));
                ASSERT_TRUE(burst(3, "behind"));
                ASSERT_TRUE(burst(2, "later"));
                break;
            case Shape::slowHandshake:
                relay.delayFirstServerBytes(held);
                faultAt = Clock::now();
                ASSERT_TRUE(burst(row.atOnce, "first"));
                ASSERT_TRUE(burst(row.atOnce, "later"));
                break;
            case Shape::tricklingHandshake:
                relay.trickleNewConnections(1);
                faultAt = Clock::now();
                ASSERT_TRUE(burst(3, "first"));
                ASSERT_TRUE(burst(2, "later"));
                break;
            case Shape::trickling:
            case Shape::pingsOnly:
            case Shape::unknownIDs:
                // The server's own shapes start after the answer to their trigger's name.
                ASSERT_TRUE(client.ask(name(row.shape == Shape::pingsOnly    ? "pingsafter"
                                            : row.shape == Shape::unknownIDs ? "junkids"
                                                                             : "warm"))
                                .answered);
                if (row.shape == Shape::trickling)
                    ASSERT_GE(fault(Fault::trickle), 1u);
                else
                    faultAt = Clock::now();
                ASSERT_TRUE(burst(3, "flight"));
                ASSERT_TRUE(burst(2, "later"));
                break;
            case Shape::silentOnceSetUp:
                ASSERT_TRUE(client.ask(name("warm")).answered);
                // The next query's request resets its connection, and the new connection
                // falls silent as its setup ends, the lost query its first request.
                ASSERT_GE(fault(Fault::resetAfterRequest), 1u);
                relay.silenceNewConnectionsOnceSetUp(1);
                expected.push_back(client.send(name("first")));
                ASSERT_TRUE(relay.waitUntil([](const FaultyRelay::Counts& c) { return c.faulted >= 2; }, 60s));
                faultAt = Clock::now();
                ASSERT_TRUE(burst(2, "flight"));
                ASSERT_TRUE(burst(1, "later"));
                break;
            case Shape::droppedRequests:
                for (int i = 0; i < row.inARow; ++i)
                    ASSERT_TRUE(burst(1, "dropped"));
                break;
            case Shape::lateHandshake: {
                // The queries sent with the first setup run out of time as it completes: they
                // may only time out; the ones sent then are answered on it.
                relay.delayFirstServerBytes(held);
                relay.delayServerBytesAfterHello(std::chrono::milliseconds(row.afterHelloMs));
                faultAt = Clock::now();
                std::vector<std::size_t> first;
                for (int i = 0; i < row.atOnce; ++i)
                    first.push_back(client.send(name("first")));
                ASSERT_TRUE(queries.waitForAll(60s));
                for (const std::size_t index : first)
                    if (!queries[index].answered)
                        EXPECT_EQ(queries[index].text, "Encrypted DNS query timed out.");
                ASSERT_TRUE(burst(row.atOnce, "later"));
                break;
            }
            case Shape::slowSetupBurst: {
                // The server known to speak HTTP/1.1 and every connection closed (a network
                // change): each connection set up takes one request at a time.
                ASSERT_TRUE(client.ask(name("warm")).answered);
                client.resolver->dropConnections();
                ASSERT_TRUE(relay.waitUntil([](const FaultyRelay::Counts& c) { return c.open == 0; }, 60s));
                const std::size_t before = relay.counts().accepted;
                relay.delayFirstServerBytes(held);
                faultAt = Clock::now();
                ASSERT_TRUE(burst(row.atOnce, "burst"));
                EXPECT_LE((relay.counts().accepted - before) * 2, static_cast<std::size_t>(row.atOnce))
                    << "not far fewer setups than requests";
                break;
            }
            case Shape::idleCloses:
                ASSERT_TRUE(burst(1, "warm"));
                faultAt = Clock::now();
                ASSERT_TRUE(burst(row.atOnce, "burst"));
                ASSERT_TRUE(burst(row.atOnce, "again"));
                break;
            case Shape::everySilentInFlight:
                ASSERT_TRUE(client.ask(name("warm")).answered);
                // Replies held back a moment (on loopback), so that a burst opens every
                // connection of the pool, and the next one is still in flight when they all
                // fall silent; heldMs added each way.
                relay.delayRequests(held);
                relay.delayReplies(std::max<std::chrono::milliseconds>(held, 500ms));
                ASSERT_TRUE(burst(200, "spread"));
                for (int i = 0; i < row.inFlight; ++i)
                    expected.push_back(client.send(name("load")));
                ASSERT_GE(fault(Fault::silent), 2u);
                relay.delayReplies(held);
                ASSERT_TRUE(burst(3, "flight"));
                ASSERT_TRUE(burst(1, "later"));
                break;
            case Shape::refusals:
                if (row.path == "/refused") {
                    // Each fails with the refusal, over the one connection.
                    for (int i = 0; i < 10; ++i) {
                        const Queries::Outcome refused = client.ask(name("refused"));
                        EXPECT_FALSE(refused.answered);
                        EXPECT_NE(refused.text, "Encrypted DNS query timed out.");
                    }
                } else {
                    // Once the refusals end (at once where every second is refused), the
                    // queries are answered as they come.
                    bool answered = false;
                    for (int i = 0; i < 10 && !answered; ++i)
                        answered = client.ask(name("until")).answered;
                    ASSERT_TRUE(answered) << "the refusals never ended";
                    for (int i = 0; i < 5; ++i)
                        ASSERT_TRUE(burst(1, "after"));
                }
                EXPECT_LE(relay.counts().accepted, 2u) << "refusals cost connections";
                break;
        }
    };
    drive();
    std::size_t answered = 0;
    std::optional<Clock::time_point> firstAnswer;
    for (const std::size_t index : expected) {
        const Queries::Outcome outcome = queries[index];
        EXPECT_TRUE(outcome.answered) << index << ": " << outcome.text;
        if (!outcome.answered)
            continue;
        ++answered;
        if (faultAt && outcome.at > *faultAt && (!firstAnswer || outcome.at < *firstAnswer))
            firstAnswer = outcome.at;
    }
    // Never more connections open at once than the pool's cap.
    const std::size_t cap = row.transport == Transport::dot
                                ? DNSOverTLSTransport::Limits{}.connectionsPerServer
                                : static_cast<std::size_t>(DNSOverHTTPSTransport::Limits{}.connectionsPerServer);
    EXPECT_LE(relay.counts().mostOpen, cap);
    EXPECT_LE(relay.counts().mostEstablished, cap) << "sockets outlived the pool's count";
    std::ostringstream line;
    line << "[ row ] " << label << ": " << answered << " of " << expected.size() << " answered";
    if (firstAnswer)
        line << ", the first "
             << std::chrono::duration_cast<std::chrono::milliseconds>(*firstAnswer - *faultAt).count()
             << " ms after the fault";
    line << ", " << relay.counts().accepted << " connections (at most " << relay.counts().mostEstablished
         << " established)";
    // Every query the row sent, the warm-up ones too, against what went upstream.
    const std::size_t sent = queries.size();
    if (sent > 0)
        line << ", " << std::fixed << std::setprecision(2)
             << 1.0 + double(client.resolver->upstreamResends()) / double(sent) << " upstream copies per query";
    std::cout << line.str() << std::endl;
}

void UpstreamConnectionFaults::runShapeRows(std::vector<ShapeRow> rows, std::size_t atOnce) {
    if (const char* only = ::getenv("UPSTREAM_FAULT_ROWS"))
        std::erase_if(rows, [only](const ShapeRow& row) {
            return (nameOf(row.transport) + ", " + row.label).find(only) == std::string::npos;
        });
    runSideBySide<ShapeRow>(rows, runShapeRow, atOnce);
}

// Shapes that the transports carrying out the connection policy answer, as rows, each
// asserting what a user must see, never a time:
// - a link holding back every reply (probe and PING answers too) by 3 or 3.5 s, 20
//   queries at once and five in a row; HTTP/1.1, one request a connection, 5 at once over
//   2.2 s (a connection in its handshake counts as room for one request, so they open
//   their connections together; twenty at once are the next test's);
// - the first silence of a connection just set up over a slow link (its setup and first
//   reply 800 ms late), which learned no round trip but its setup and one query;
// - an HTTP/2 server taking fewer streams than a burst (10 a connection, bursts of about
//   50 a shard, over a 300 ms link), which refuses what it does not take;
// - a connection falling silent after its first query, after 20, or with a burst in
//   flight, on loopback and with 250 and 400 ms added each way: the queries in flight are
//   answered on a hedge, the later ones on a new connection;
// - a DoT server serving a connection's queries in order, one of them slow: the slow
//   answer is delivered and the queries behind it answered;
// - handshakes whose first server bytes come 2.5, 3.5 or 4.5 s after the connect: the
//   setup is let finish and the queries answered;
// - the first connection's handshake trickling (a byte every 0.9 s), a live connection
//   trickling, an HTTP/2 connection sending only PINGs after one answer, a DoT one only
//   replies with IDs no query had: bytes are no life, the queries are answered on another;
// - an HTTP/2 server refusing a connection's first 8 streams, every one, every second
//   one: a refused stream goes again on its connection, none costs a connection, and once
//   the refusals end the next query is answered.
// Prints, for the closing note, each row's answers, its first answer after the fault and
// the connections it opened.
TEST_F(UpstreamConnectionFaults, ShapesTheConnectionPolicyAnswers) {
    trustEveryServer();
    std::vector<ShapeRow> rows;
    for (const Transport transport : {Transport::http2, Transport::dot}) {
        rows.push_back({"replies held 3 s, 20 at once", transport, Shape::heldReplies, 3000, 20, 1});
        rows.push_back({"replies held 3.5 s, 20 at once", transport, Shape::heldReplies, 3500, 20, 1});
        rows.push_back({"replies held 3 s, 5 in a row", transport, Shape::heldReplies, 3000, 1, 5});
        rows.push_back({"first silence of a connection just set up over a slow link", transport, Shape::firstSilence});
    }
    rows.push_back({"replies held 2.2 s, 5 at once", Transport::http1, Shape::heldReplies, 2200, 5, 1});
    // Over a 300 ms link, so that a new connection's SETTINGS come after what it sent in
    // the opening race; 200 at once, about 50 on each of the resolver's four shards.
    rows.push_back({"a stream limit of 10, bursts of 200", Transport::http2, Shape::streamLimit, 300, 200, 3});
    for (const Transport transport : everyTransport) {
        for (const int linkMs : {0, 250, 400}) {
            const std::string link = linkMs == 0 ? "" : ", " + std::to_string(linkMs) + " ms each way";
            rows.push_back({"silent after its first query" + link, transport, Shape::silence, linkMs, 0});
            rows.push_back({"silent after 20 queries" + link, transport, Shape::silence, linkMs, 20});
            // DoT's 300 are the next test's; HTTP/1.1, one request a connection, carries 20
            // in flight on loopback here, over a long path in the test after.
            if (transport == Transport::http2)
                rows.push_back({"silent with 300 in flight" + link, transport, Shape::silence, linkMs, 0, 1, 300});
            else if (transport == Transport::http1 && linkMs == 0)
                rows.push_back({"silent with 20 in flight", transport, Shape::silence, linkMs, 0, 1, 20});
        }
        for (const int heldMs : {2500, 3500, 4500})
            rows.push_back({"first server bytes " + std::to_string(heldMs) + " ms after the connect", transport,
                            Shape::slowHandshake, heldMs, 5});
        rows.push_back({"the first handshake trickles", transport, Shape::tricklingHandshake});
        rows.push_back({"a live connection trickles", transport, Shape::trickling});
    }
    for (const int heldMs : {3500, 4500})
        rows.push_back({"in-order server, one query " + std::to_string(heldMs) + " ms", Transport::dot,
                        Shape::slowInOrder, heldMs});
    rows.push_back({"only PINGs after one answer", Transport::http2, Shape::pingsOnly, 0, 1, 1, 0, "/pingsafter"});
    rows.push_back({"only replies with unknown IDs after one answer", Transport::dot, Shape::unknownIDs});
    for (const char* path : {"/refusefirst8", "/refused", "/refuseeverysecond"})
        rows.push_back({std::string("refusals ") + path, Transport::http2, Shape::refusals, 0, 1, 1, 0, path});

    // At most 12 rows at a time, so that the machine's load stays what the rows' servers
    // and relays carry.
    runShapeRows(rows, 12);
}

// 300 DoT queries in flight over the pool's four connections (up to 128 each) when the
// connections open at that moment fall silent, on loopback and with 250 and 400 ms added
// each way: every one is answered on a hedge in its time, a silent connection giving way
// to a new one where the copies find no room. Depending on the moment, some connections of
// the burst are not yet open and stay healthy: the copies of the silenced ones must wait for
// them rather than go to another silenced one.
TEST_F(UpstreamConnectionFaults, ABurstInFlightOnConnectionsFallingSilentIsAnsweredOnHedges) {
    trustEveryServer();
    std::vector<ShapeRow> rows;
    for (const int linkMs : {0, 250, 400})
        rows.push_back({"silent with 300 in flight" + (linkMs == 0 ? "" : ", " + std::to_string(linkMs) + " ms each way"),
                        Transport::dot, Shape::silence, linkMs, 0, 1, 300});
    runShapeRows(rows);
}

// HTTP/1.1, one request a connection, 20 at once over a slow link: over a link holding every
// reply 2.2 or 2.5 s, each needs a connection of its own, set up over the held link, so all
// 20 must open together (a connection in its handshake is room for one request) within the
// pool's cap of 32; then every one is answered in its time (twenty over 3 s would need two
// held round trips after the setup for some: no policy answers those in time). With 250 or
// 400 ms added each way and 20 in flight when the connections fall silent, each needs a
// new connection of its own, opened at once.
TEST_F(UpstreamConnectionFaults, AnHTTP1BurstOverASlowLinkIsAnswered) {
    trustEveryServer();
    const std::vector<ShapeRow> rows = {
        {"replies held 2.2 s, 20 at once", Transport::http1, Shape::heldReplies, 2200, 20, 1},
        {"replies held 2.5 s, 20 at once", Transport::http1, Shape::heldReplies, 2500, 20, 1},
        {"silent with 20 in flight, 250 ms each way", Transport::http1, Shape::silence, 250, 0, 1, 20},
        {"silent with 20 in flight, 400 ms each way", Transport::http1, Shape::silence, 400, 0, 1, 20},
    };
    runShapeRows(rows);
}

// Slow setups and silences the connection policy answers, each row asserting what a user
// must see, never a time: HTTP/2 and HTTP/1.1 handshakes taking 8 s (the server's hello at
// 4 s) and 10 s (the hello at 5 s): the queries sent with them may only time out, the
// first setup is let finish and carries the later ones; 300 DoT queries in flight on a
// full pool when every connection falls silent, on loopback and with 250 and 400 ms added
// each way: all answered on copies. As in every row, never more sockets established at
// the kernel than the pool's cap.
TEST_F(UpstreamConnectionFaults, LongSetupsAndAFullPoolFallingSilentAreAnswered) {
    trustEveryServer();
    std::vector<ShapeRow> rows;
    for (const Transport transport : {Transport::http2, Transport::http1}) {
        rows.push_back(longHandshake(transport, 4000, 8000));
        rows.push_back(longHandshake(transport, 5000, 10000));
    }
    for (const int linkMs : {0, 250, 400})
        rows.push_back({"every connection silent with 300 in flight" +
                            (linkMs == 0 ? "" : ", " + std::to_string(linkMs) + " ms each way"),
                        Transport::dot, Shape::everySilentInFlight, linkMs, 1, 1, 300});
    runShapeRows(rows);
}

// Faults found from outside that the connection policy does not answer yet; each row
// fails on the current policy and asserts what a user must see, never a time. Disabled
// until the policy's changes for them land (run them with --gtest_also_run_disabled_tests):
// - a connection reset under a query, and the new connection, the query its first request,
//   falls silent as its setup ends: the query is answered on a copy, as are those after it;
// - a server leaving single requests unanswered (every second new name of a connection)
//   while answering the rest, the probes and PINGs; an HTTP/2 connection acknowledging
//   PINGs but answering no request: each such request copied and answered;
// - handshakes whose first server bytes come 6 s after the connect, and DoT handshakes of
//   8 and 10 s (the hello at 4 and 5 s): the queries sent with them may only time out, the
//   first setup is let finish and carries the later ones;
// - HTTP/1.1, the server known and the pool emptied, a burst of 50 against handshakes of
//   2.5 and 4 s: all answered, over far fewer setups than requests;
// - HTTP/1.1, a server closing each kept-alive connection as its next request comes: the
//   requests lost so go again while time remains, and are answered.
TEST_F(UpstreamConnectionFaults, DISABLED_FaultsTheConnectionPolicyMustStillAnswer) {
    trustEveryServer();
    std::vector<ShapeRow> rows;
    for (const Transport transport : everyTransport) {
        rows.push_back({"a new connection silent as its setup ends, a lost query its first", transport,
                        Shape::silentOnceSetUp});
        rows.push_back({"first server bytes 6000 ms after the connect", transport, Shape::lateHandshake, 6000, 5});
    }
    rows.push_back(longHandshake(Transport::dot, 4000, 8000));
    rows.push_back(longHandshake(Transport::dot, 5000, 10000));
    rows.push_back({"dropping every second new name, 12 in a row", Transport::dot, Shape::droppedRequests, 0, 1, 12});
    rows.push_back({"dropping every second new name, 12 in a row", Transport::http2, Shape::droppedRequests, 0, 1, 12,
                    0, "/dropeverysecond"});
    rows.push_back({"the first connection acknowledges PINGs but answers nothing, 6 in a row", Transport::http2,
                    Shape::droppedRequests, 0, 1, 6, 0, "/answersnothingfirst"});
    for (const int heldMs : {2500, 4000})
        rows.push_back({"50 at once into an emptied pool, first server bytes " + std::to_string(heldMs) +
                            " ms after the connect",
                        Transport::http1, Shape::slowSetupBurst, heldMs, 50});
    rows.push_back({"kept-alive connections closed as their next request comes, 20 at once", Transport::http1,
                    Shape::idleCloses, 0, 20, 1, 0, "/closeidle"});
    runShapeRows(rows, 12);
}

// A process started as the application starts its tools (resolvectl, nmcli: posix_spawn,
// no descriptor closed), alive until the object ends: cat reading a pipe whose other end
// only this process holds, so that it ends with this process however that ends.
class HelperProcess {
public:
    HelperProcess() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe for the helper");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipe[0], STDIN_FILENO);
        char name[] = "cat";
        char* arguments[] = {name, nullptr};
        const int error = ::posix_spawnp(&pid_, "cat", &actions, nullptr, arguments, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[0]);
        input_ = pipe[1];
        if (error != 0) {
            ::close(input_);
            throw std::runtime_error("cannot start the helper");
        }
    }
    ~HelperProcess() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

private:
    pid_t pid_ = 0;
    int input_ = -1;
};

// Connections closed while a tool the application started runs (as on a network change,
// when it asks NetworkManager and resolved about the new network) are closed at the
// kernel too, so that the server never holds more of them than the pool's cap: a burst
// opens the pool's connections, they are dropped with the helper running, and the next
// burst opens them afresh. The kernel's count of sockets established to the server is
// read at each new connection. DoT (cap 4) and HTTP/1.1 (cap 32, one request a connection);
// one row at a time, as a helper would hold every row's sockets.
TEST_F(UpstreamConnectionFaults, ConnectionsClosedWhileAHelperRunsAreClosedAtTheKernel) {
    trustEveryServer();
    struct Row {
        Transport transport;
        int atOnce;
        std::size_t cap;
    };
    const std::vector<Row> rows = {
        {Transport::dot, 200, DNSOverTLSTransport::Limits{}.connectionsPerServer},
        {Transport::http1, 24, static_cast<std::size_t>(DNSOverHTTPSTransport::Limits{}.connectionsPerServer)},
    };
    for (const Row& row : rows) {
        const std::string label = nameOf(row.transport) + ", connections dropped while a helper runs";
        if (const char* only = ::getenv("UPSTREAM_FAULT_ROWS"); only && label.find(only) == std::string::npos)
            continue;
        SCOPED_TRACE(label);
        Client client(row.transport, plainServerPort(row.transport), 1000);
        FaultyRelay& relay = client.relay;
        ASSERT_TRUE(client.ask("warm.wild.zemb.test").answered);
        // Replies held back a moment, so that each burst opens several connections.
        relay.delayReplies(1000ms);
        std::vector<std::size_t> expected;
        const auto burst = [&](const std::string& tag) {
            for (int i = 0; i < row.atOnce; ++i)
                expected.push_back(client.send(tag + std::to_string(i) + ".wild.zemb.test"));
            return client.queries.waitForAll(60s);
        };
        ASSERT_TRUE(burst("open"));
        const std::size_t opened = relay.counts().accepted;
        {
            HelperProcess helper;
            client.resolver->dropConnections();
            ASSERT_TRUE(burst("again"));
        }
        std::size_t answered = 0;
        for (const std::size_t index : expected)
            answered += client.queries[index].answered ? 1 : 0;
        const FaultyRelay::Counts counts = relay.counts();
        std::cout << "[ row ] " << label << ": " << answered << " of " << expected.size() << " answered, "
                  << counts.accepted << " connections (" << opened << " before the drop), at most "
                  << counts.mostEstablished << " established, " << counts.mostOpen << " open at the relay (cap "
                  << row.cap << ")" << std::endl;
        EXPECT_EQ(answered, expected.size());
        EXPECT_LE(counts.mostEstablished, row.cap) << "sockets outlived the pool's count";
        EXPECT_LE(counts.mostOpen, row.cap);
    }
}

// The replies to a burst sent straight to a transport: how many were answered (NOERROR
// with records) and the texts of the other outcomes.
class BurstOutcomes {
public:
    template <typename Reply>
    std::function<void(Reply, std::exception_ptr)> expect() {
        {
            std::lock_guard lock(mutex_);
            ++sent_;
        }
        return [this](Reply reply, std::exception_ptr error) {
            std::string text;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    text = failure.what();
                }
            } else {
                // RCODE in the fourth byte, ANCOUNT in the seventh and eighth.
                const bool answered = reply.size() >= 12 && (reply[3] & 0x0F) == 0 && (reply[6] | reply[7]) != 0;
                text = answered ? "" : "a reply without the record";
            }
            std::lock_guard lock(mutex_);
            ++ended_;
            if (text.empty())
                ++answered_;
            else
                others_.push_back(text);
            changed_.notify_all();
        };
    }
    bool waitForAll(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return ended_ == sent_; });
    }
    std::size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    std::vector<std::string> others() const {
        std::lock_guard lock(mutex_);
        return others_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t sent_ = 0;
    std::size_t ended_ = 0;
    std::size_t answered_ = 0;
    std::vector<std::string> others_;
};

// A burst far beyond what the pool carries at once, against a link holding every reply
// back 1.5 s, probe answers included: the transport never has more connections open to
// the server than its cap, however long the replies take, and every query ends, answered
// or, once its time is up, with the timeout. Over DoT and HTTP/2 a connection that
// answers, however late, is kept: the pool opens its cap and no more. DoT and DoH over
// HTTP/2 with the pools the resolver uses; HTTP/1.1, one request per connection, with a
// small one, so that the Python server keeps up and a burst of a thousand fills it; it
// may race a copy of a waiting request on a new connection, within the cap.
TEST_F(UpstreamConnectionFaults, ABurstAgainstLateRepliesStaysWithinThePoolsCap) {
    trustEveryServer();
    struct Row {
        Transport transport;
        int burst;
        bool keepsItsConnections;
        int dohShards = 4;
        DNSOverHTTPSTransport::Limits dohLimits{};
        int lateMs = 1500;
    };
    const std::vector<Row> rows = {
        {Transport::dot, 10000, true},
        {Transport::http2, 10000, true},
        {Transport::http1, 1000, false, 2, {.connectionsPerServer = 4}},
        // An overloaded server (replies 150 ms late, a burst that keeps every connection
        // busy): each reply comes within the connection's timeout, so no copy is raced and
        // no connection replaced.
        {Transport::http1, 1000, true, 1, {.connectionsPerServer = 4}, 150},
    };
    runSideBySide<Row>(rows, [](const Row& row) {
        SCOPED_TRACE(nameOf(row.transport));
        FaultyRelay relay(plainServerPort(row.transport));
        const auto query = [](int id) {
            return DNSTestMessage()
                .header(static_cast<std::uint16_t>(id), 0x0100, 1)
                .question("burst" + std::to_string(id) + ".wild.zemb.test", 1)
                .wire();
        };
        BurstOutcomes outcomes;
        std::size_t cap = 0;
        std::function<void(int)> send;
        std::unique_ptr<DNSOverTLSTransport> dot;
        std::unique_ptr<DNSOverHTTPSTransport> doh;
        if (row.transport == Transport::dot) {
            const DNSOverTLSTransport::Limits limits;
            cap = limits.connectionsPerServer;
            dot = std::make_unique<DNSOverTLSTransport>(1, limits);
            send = [&](int id) {
                std::vector<std::uint8_t> framed = query(id);
                const auto length = static_cast<std::uint16_t>(framed.size());
                framed.insert(framed.begin(), {static_cast<std::uint8_t>(length >> 8),
                                               static_cast<std::uint8_t>(length & 0xFF)});
                DNSOverTLSTransport::Request request;
                request.framedQuery = std::move(framed);
                request.host = "127.0.0.1";
                request.port = relay.port();
                request.addresses = {{"127.0.0.1", relay.port()}};
                dot->send(std::move(request), outcomes.expect<std::vector<std::uint8_t>>());
            };
        } else {
            cap = static_cast<std::size_t>(row.dohLimits.connectionsPerServer);
            doh = std::make_unique<DNSOverHTTPSTransport>(row.dohShards, row.dohLimits);
            send = [&](int id) {
                DNSOverHTTPSTransport::Request request;
                request.url = "https://127.0.0.1:" + std::to_string(relay.port()) + "/dns-query";
                request.body = query(id);
                doh->send(std::move(request), outcomes.expect<std::vector<std::uint8_t>>());
            };
        }
        send(0);
        ASSERT_TRUE(outcomes.waitForAll(60s));
        ASSERT_EQ(outcomes.answered(), 1u) << outcomes.others().front();
        relay.delayReplies(std::chrono::milliseconds(row.lateMs));
        for (int id = 1; id <= row.burst; ++id)
            send(id);
        ASSERT_TRUE(outcomes.waitForAll(300s));
        const FaultyRelay::Counts counts = relay.counts();
        std::cout << "[ burst ] " << nameOf(row.transport) << ", " << row.lateMs << " ms late: " << outcomes.answered() - 1 << " of " << row.burst
                  << " answered, " << counts.accepted << " connections, at most " << counts.mostOpen
                  << " open at once, " << counts.mostEstablished << " established (cap " << cap << ")" << std::endl;
        EXPECT_LE(counts.mostOpen, cap);
        EXPECT_LE(counts.mostEstablished, cap) << "sockets outlived the pool's count";
        EXPECT_GE(counts.mostOpen, cap) << "the burst did not fill the pool";
        if (row.keepsItsConnections)
            EXPECT_EQ(counts.accepted, cap);
        EXPECT_GT(outcomes.answered(), 1u);
        for (const std::string& text : outcomes.others())
            ASSERT_EQ(text, "Encrypted DNS query timed out.");
        dot.reset();
        doh.reset();
    });
}

// The resolver's event loop held for 4 s (as a stopped process's would be, or a thread's
// on a machine loaded far beyond its cores) while queries are in flight to a server that
// answers them 4.5 s after they went out: the time the loop was away is not the server's
// silence. The timers that come due meanwhile, handled late, neither copy the queries nor
// open a connection for them; each is answered on the connection it went out on. The loop
// is held by the completion of a query to another server, which runs on it.
TEST_F(UpstreamConnectionFaults, TheTimeTheLoopWasHeldIsNotTheServersSilence) {
    trustEveryServer();
    for (const Transport transport : {Transport::dot, Transport::http2}) {
        SCOPED_TRACE(nameOf(transport));
        const std::string tag = transport == Transport::dot ? "dot" : "h2";
        // Before the client: its end may run the holding completion.
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        Client client(transport, slowServerPort(transport));
        const DNSUpstreamConfiguration other = through(transport, plainServerPort(transport));
        ASSERT_EQ(client.ask("w1-warm-" + tag + ".slow.example").text, "answered NOERROR");
        ASSERT_TRUE(client.queries.ask(other, "warm-" + tag + ".wild.zemb.test").done);
        const std::int64_t resends = client.resolver->upstreamResends();
        const std::size_t connections = client.relay.counts().accepted;

        const Clock::time_point sent = Clock::now();
        std::vector<std::size_t> slow;
        for (int i = 0; i < 4; ++i)
            slow.push_back(client.send("w4500-" + std::to_string(i) + "-" + tag + ".slow.example"));
        const auto hold = DNSTestMessage().header(0x7000, 0x0100, 1).question("hold-" + tag + ".wild.zemb.test", 1);
        client.resolver->resolveRaw(hold.wire(), other, false, [&](EncryptedDNSResolver::ResolveResult) {
            std::this_thread::sleep_until(sent + 4s);
            std::lock_guard lock(mutex);
            held = true;
            released.notify_all();
        });
        ASSERT_TRUE(client.queries.waitForAll(60s));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(released.wait_for(lock, 60s, [&] { return held; }));
        }
        for (const std::size_t index : slow)
            EXPECT_EQ(client.queries[index].text, "answered NOERROR");
        EXPECT_EQ(client.resolver->upstreamResends() - resends, 0);
        EXPECT_EQ(client.relay.counts().accepted, connections);
    }
}

// HTTP/1.1, one request a connection, at saturation: two connections, each request
// answered 1.25 s after it reaches the server, and twelve at once, more than go out in
// their 6 s. A request whose reply could no longer come in its time takes no connection:
// the query asked as the first reply comes, which would otherwise wait behind requests
// sent in vain beyond its own time, is answered. The burst's first requests are answered,
// the rest end with the timeout.
TEST_F(UpstreamConnectionFaults, AnHTTP1RequestTooLateForItsReplyTakesNoConnection) {
    ::setenv("SSL_CERT_FILE", http1_->caFile().c_str(), 1);
    // Before the transport: its end fails what it still carries.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> outcomes;
    DNSOverHTTPSTransport transport(1, {.connectionsPerServer = 2});
    const auto send = [&](const std::string& name) {
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            index = outcomes.size();
            outcomes.emplace_back();
        }
        DNSOverHTTPSTransport::Request request;
        request.url = http1_->httpsURL("/dns-query");
        request.body =
            DNSTestMessage().header(static_cast<std::uint16_t>(index + 1), 0x0100, 1).question(name, 1).wire();
        transport.send(std::move(request), [&, index](std::vector<std::uint8_t>, std::exception_ptr error) {
            std::string text = "answered";
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    text = failure.what();
                }
            }
            std::lock_guard lock(mutex);
            outcomes[index] = text;
            changed.notify_all();
        });
        return index;
    };
    const auto waitFor = [&](const std::vector<std::size_t>& indices) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] {
            return std::all_of(indices.begin(), indices.end(), [&](std::size_t i) { return !outcomes[i].empty(); });
        });
    };
    // The server's round trip learned, and both connections open.
    ASSERT_TRUE(waitFor({send("w1250-warm0.saturated.example"), send("w1250-warm1.saturated.example")}));
    ASSERT_EQ(outcomes[0], "answered");
    ASSERT_EQ(outcomes[1], "answered");

    std::vector<std::size_t> burst;
    for (int i = 0; i < 12; ++i)
        burst.push_back(send("w1250-" + std::to_string(i) + ".saturated.example"));
    ASSERT_TRUE(waitFor({burst[0]}));
    const std::size_t later = send("w1250-later.saturated.example");
    ASSERT_TRUE(waitFor(burst));
    ASSERT_TRUE(waitFor({later}));
    EXPECT_EQ(outcomes[later], "answered");
    const auto firstLate =
        std::find_if(burst.begin(), burst.end(), [&](std::size_t i) { return outcomes[i] != "answered"; });
    EXPECT_NE(firstLate, burst.begin());
    EXPECT_NE(firstLate, burst.end()) << "the burst did not saturate the pool";
    for (auto it = firstLate; it != burst.end(); ++it)
        EXPECT_EQ(outcomes[*it], "Encrypted DNS query timed out.");
}

}  // namespace

}  // namespace UpstreamConnectionFaultTests
