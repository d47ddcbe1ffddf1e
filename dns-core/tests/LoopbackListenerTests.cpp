#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "dns-core/forwarder/AsioThreadPool.hpp"
#include "dns-core/forwarder/LoopbackTCPListener.hpp"
#include "dns-core/forwarder/LoopbackUDPListener.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/upstream/DNSCompletionScope.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"

namespace {

using namespace std::chrono_literals;
using LoopbackTestClient::Bytes;
using LoopbackTestClient::loopback;

// Answers every query as its test says, inline or from another thread later, and
// remembers what reached it.
class ScriptedHandler final : public DNSQueryHandler {
public:
    std::function<Reply(std::span<const std::uint8_t>)> respond = [](std::span<const std::uint8_t> query) {
        Bytes reply(query.begin(), query.end());
        reply[2] |= 0x80;
        return reply;
    };
    bool answerLater = false;

    void handleQuery(std::span<const std::uint8_t> query, std::string clientAddress,
                     ReplyCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            queries_.emplace_back(query.begin(), query.end());
            clients_.push_back(std::move(clientAddress));
        }
        Reply reply = respond(query);
        if (!answerLater)
            return completion(std::move(reply));
        std::thread([reply = std::move(reply), completion = std::move(completion)]() mutable {
            std::this_thread::sleep_for(20ms);
            completion(std::move(reply));
        }).detach();
    }

    std::vector<Bytes> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::vector<std::string> clients() const {
        std::lock_guard lock(mutex_);
        return clients_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> queries_;
    std::vector<std::string> clients_;
};

Bytes query(std::uint16_t id, std::string_view name = "example.test") {
    return DNSTestMessage().header(id, 0x0100, 1).question(name, 1).wire();
}

Bytes queryWithPayloadSize(std::uint16_t payloadSize) {
    return DNSTestMessage()
        .header(0x4242, 0x0100, 1, 0, 0, 1)
        .question("example.test", 1)
        .name("")
        .u16(41)
        .u16(payloadSize)
        .u32(0)
        .u16(0)
        .wire();
}

// A reply to queryWithPayloadSize's question of exactly `size` bytes: one answer whose
// data fills the rest.
Bytes replyOfSize(std::size_t size) {
    DNSTestMessage message;
    message.header(0x4242, 0x8180, 1, 1).question("example.test", 1).pointer(12);
    const std::size_t dataLength = size - message.size() - 10;
    message.recordFixed(16, 1, 60, static_cast<std::uint16_t>(dataLength)).zeros(dataLength);
    return message.wire();
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler = std::make_shared<ScriptedHandler>();
        // A port that the system gave UDP may be taken for TCP: try a few.
        for (int attempt = 0; attempt < 20 && !tcp; ++attempt) {
            udp = LoopbackUDPListener::create(handler, 2);
            ASSERT_FALSE(udp->start(0));
            pool = std::make_unique<AsioThreadPool>(2);
            auto candidate = LoopbackTCPListener::create(pool->context(), handler);
            if (!candidate->start(udp->port())) {
                tcp = candidate;
            } else {
                udp->stop();
            }
        }
        ASSERT_TRUE(tcp);
    }
    void TearDown() override {
        if (udp)
            udp->stop();
        if (tcp)
            tcp->stop();
    }

    std::shared_ptr<ScriptedHandler> handler;
    std::shared_ptr<LoopbackUDPListener> udp;
    std::unique_ptr<AsioThreadPool> pool;
    std::shared_ptr<LoopbackTCPListener> tcp;
};

TEST_F(ListenerTest, UDPDatagramsUnderTheHeaderLengthGetNoReply) {
    const Bytes twelve = {0x12, 0x34, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes eleven(twelve.begin(), twelve.end() - 1);
    EXPECT_FALSE(LoopbackTestClient::udpExchange(udp->port(), eleven, 300ms));
    const auto reply = LoopbackTestClient::udpExchange(udp->port(), twelve);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 12u);
    ASSERT_EQ(handler->queries().size(), 1u);
    EXPECT_EQ(handler->queries()[0], twelve);
    EXPECT_TRUE(handler->clients()[0].starts_with("127.0.0.1:")) << handler->clients()[0];
}

// A datagram's first bytes and the rest land in different buffers: every length on
// either side of the seam, up to the largest datagram, reaches the handler whole.
TEST_F(ListenerTest, UDPDatagramsOfEveryLengthReachTheHandlerWhole) {
    for (std::size_t length : {12, 1023, 1024, 1025, 4000, 65507}) {
        SCOPED_TRACE(length);
        Bytes datagram = query(0x0102);
        datagram.resize(length);
        for (std::size_t i = 12; i < length; ++i)
            datagram[i] = static_cast<std::uint8_t>(i * 7 + length);
        const std::size_t before = handler->queries().size();
        ASSERT_TRUE(LoopbackTestClient::udpExchange(udp->port(), datagram));
        ASSERT_EQ(handler->queries().size(), before + 1);
        EXPECT_TRUE(handler->queries().back() == datagram);
    }
}

TEST_F(ListenerTest, UDPRepliesLargerThanTheClientTakesAreTruncated) {
    struct Case {
        const char* name;
        Bytes query;
        std::size_t replySize;
        bool truncated;
    };
    const Bytes plain = DNSTestMessage().header(0x4242, 0x0100, 1).question("example.test", 1).wire();
    const std::vector<Case> cases = {
        {"512 without EDNS", plain, 512, false},
        {"513 without EDNS", plain, 513, true},
        {"1232 with EDNS 1232", queryWithPayloadSize(1232), 1232, false},
        {"1233 with EDNS 1232", queryWithPayloadSize(1232), 1233, true},
        {"EDNS below 512 still takes 512", queryWithPayloadSize(100), 512, false},
        {"4000 with EDNS 4096", queryWithPayloadSize(4096), 4000, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Bytes full = replyOfSize(entry.replySize);
        handler->respond = [&](std::span<const std::uint8_t>) { return full; };
        for (bool later : {false, true}) {
            handler->answerLater = later;
            const auto reply = LoopbackTestClient::udpExchange(udp->port(), entry.query);
            ASSERT_TRUE(reply);
            if (!entry.truncated) {
                EXPECT_EQ(*reply, full);
                continue;
            }
            // Header with TC and no records, then the question; a query with EDNS also
            // gets the forwarder's own OPT record.
            const bool edns = entry.query != plain;
            DNSTestMessage expected;
            expected.header(0x4242, 0x8380, 1, 0, 0, edns ? 1 : 0).question("example.test", 1);
            if (edns)
                expected.name("").u16(41).u16(DNSReplyEDNS::ownPayloadSize).u32(0).u16(0);
            EXPECT_EQ(*reply, expected.wire());
        }
    }
}

TEST_F(ListenerTest, RepliesGivenLaterOnAnotherThreadReachTheClient) {
    handler->answerLater = true;
    const auto udpReply = LoopbackTestClient::udpExchange(udp->port(), query(7));
    ASSERT_TRUE(udpReply);
    EXPECT_EQ((*udpReply)[1], 7);
    const auto tcpReply = LoopbackTestClient::tcpExchange(tcp->port(), LoopbackTestClient::framed(query(8)));
    EXPECT_EQ(tcpReply.received, LoopbackTestClient::framed(*handler->respond(query(8))));
    EXPECT_TRUE(tcpReply.closedByServer);
}

TEST_F(ListenerTest, TCPLengthPrefixBounds) {
    struct Case {
        const char* name;
        Bytes raw;  // what the client writes before half-closing
        bool reachesHandler;
    };
    auto withLength = [](std::size_t announced, std::size_t sent) {
        Bytes raw = {static_cast<std::uint8_t>(announced >> 8), static_cast<std::uint8_t>(announced & 0xFF)};
        Bytes message = query(0x0102);
        message.resize(std::max(sent, message.size()), 0);
        raw.insert(raw.end(), message.begin(), message.begin() + static_cast<std::ptrdiff_t>(sent));
        return raw;
    };
    const std::vector<Case> cases = {
        {"11 bytes", withLength(11, 11), false},
        {"12 bytes", withLength(12, 12), true},
        {"0x01 0x00 announces 256", withLength(256, 256), true},
        {"4096 bytes", withLength(4096, 4096), true},
        {"4097 bytes", withLength(4097, 4097), false},
        {"announces more than it sends", withLength(100, 50), false},
        {"one length byte only", Bytes{0x00}, false},
        {"nothing at all", Bytes{}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::size_t before = handler->queries().size();
        const auto result = LoopbackTestClient::tcpExchange(tcp->port(), entry.raw, true);
        ASSERT_TRUE(result.connected);
        EXPECT_TRUE(result.closedByServer);
        const auto queries = handler->queries();
        if (!entry.reachesHandler) {
            EXPECT_TRUE(result.received.empty());
            EXPECT_EQ(queries.size(), before);
            continue;
        }
        ASSERT_EQ(queries.size(), before + 1);
        const Bytes sent(entry.raw.begin() + 2, entry.raw.end());
        EXPECT_EQ(queries.back(), sent);
        EXPECT_EQ(result.received.size(), sent.size() + 2);
    }
}

TEST_F(ListenerTest, TCPReplySizeBounds) {
    struct Case {
        const char* name;
        std::optional<std::size_t> replySize;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"no reply", std::nullopt, false},
        {"65535 bytes", 65535, true},
        {"65536 bytes", 65536, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        handler->respond = [&](std::span<const std::uint8_t>) -> DNSQueryHandler::Reply {
            if (!entry.replySize)
                return std::nullopt;
            return Bytes(*entry.replySize, 0xAB);
        };
        const auto result =
            LoopbackTestClient::tcpExchange(tcp->port(), LoopbackTestClient::framed(query(1)));
        EXPECT_TRUE(result.closedByServer);
        if (!entry.sent) {
            EXPECT_TRUE(result.received.empty());
            continue;
        }
        ASSERT_EQ(result.received.size(), 2 + *entry.replySize);
        EXPECT_EQ(result.received[0], 0xFF);
        EXPECT_EQ(result.received[1], 0xFF);
    }
}

TEST_F(ListenerTest, OneQueryPerTCPConnection) {
    Bytes raw = LoopbackTestClient::framed(query(1));
    const Bytes second = LoopbackTestClient::framed(query(2));
    raw.insert(raw.end(), second.begin(), second.end());
    const auto result = LoopbackTestClient::tcpExchange(tcp->port(), raw);
    EXPECT_TRUE(result.closedByServer);
    EXPECT_EQ(result.received, LoopbackTestClient::framed(*handler->respond(query(1))));
    EXPECT_EQ(handler->queries().size(), 1u);
}

TEST_F(ListenerTest, StopFreesThePortAndDropsLateReplies) {
    handler->answerLater = true;
    LoopbackTestClient::udpSend(udp->port(), query(3));
    // A TCP query waiting for its late reply still gets it after the listener stops.
    std::thread client([&] {
        const auto result =
            LoopbackTestClient::tcpExchange(tcp->port(), LoopbackTestClient::framed(query(4)));
        EXPECT_EQ(result.received, LoopbackTestClient::framed(*handler->respond(query(4))));
    });
    while (handler->queries().size() < 2)
        std::this_thread::sleep_for(1ms);
    const std::uint16_t port = udp->port();
    udp->stop();
    tcp->stop();
    EXPECT_TRUE(LoopbackTestClient::portIsFree(port));
    client.join();
    std::this_thread::sleep_for(50ms);  // the UDP reply arrives after the socket closed
    EXPECT_TRUE(LoopbackTestClient::portIsFree(port));
}

// Keeps every completion until the test hands the replies out, from threads of its own.
class HoldingHandler final : public DNSQueryHandler {
public:
    struct Held {
        Bytes query;
        ReplyCompletion completion;
    };

    // Only the queries of one client count when `onlyFrom` names it: the listener's port is
    // one the system handed out, and another program on this machine may still send to it
    // as to the port it knew before.
    explicit HoldingHandler(std::string onlyFrom = {}) : onlyFrom_(std::move(onlyFrom)) {}

    void handleQuery(std::span<const std::uint8_t> query, std::string client, ReplyCompletion completion) override {
        std::lock_guard lock(mutex_);
        auto& into = onlyFrom_.empty() || client == onlyFrom_ ? held_ : strangers_;
        into.push_back({Bytes(query.begin(), query.end()), std::move(completion)});
        arrived_.notify_all();
    }

    // Waits for count queries; nothing when they do not come.
    std::vector<Held> take(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, 60s, [&] { return held_.size() >= count; }))
            return {};
        return std::exchange(held_, {});
    }

private:
    const std::string onlyFrom_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Held> held_;
    std::vector<Held> strangers_;
};

// One client port sending many queries and reading what comes back, with its sender.
class UDPClient {
public:
    UDPClient() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = loopback(0);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~UDPClient() { ::close(fd_); }

    // "127.0.0.1:<port>", as the listener names its clients.
    std::string address() const {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        return "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
    }
    UDPClient(const UDPClient&) = delete;
    UDPClient& operator=(const UDPClient&) = delete;

    void send(std::uint16_t port, const Bytes& datagram) const {
        const sockaddr_in address = loopback(port);
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
    }

    struct Datagram {
        Bytes bytes;
        std::uint16_t fromPort = 0;
    };
    // The next datagram; nothing when none comes within the wait.
    std::optional<Datagram> receive(std::chrono::milliseconds wait) const {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        Datagram datagram{Bytes(65536)};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t count =
            ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0)
            return std::nullopt;
        datagram.bytes.resize(static_cast<std::size_t>(count));
        datagram.fromPort = ntohs(from.sin_port);
        return datagram;
    }

private:
    int fd_;
};

Bytes answered(const Bytes& query) {
    Bytes reply = query;
    reply[2] |= 0x80;
    return reply;
}

// Replies given on several threads at once, some sent by their own thread and some
// through the listener's queue, all reach the client.
TEST(LoopbackUDPListenerLateReplies, ABurstFromSeveralThreadsAllArrives) {
    constexpr std::size_t queries = 128;
    constexpr std::size_t threads = 4;
    UDPClient client;
    auto handler = std::make_shared<HoldingHandler>(client.address());
    auto udp = LoopbackUDPListener::create(handler, 2);
    ASSERT_FALSE(udp->start(0));
    for (std::size_t i = 0; i < queries; ++i)
        client.send(udp->port(), query(static_cast<std::uint16_t>(i)));
    auto held = handler->take(queries);
    ASSERT_EQ(held.size(), queries);

    std::atomic<bool> go{false};
    std::vector<std::thread> answering;
    for (std::size_t t = 0; t < threads; ++t) {
        answering.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (std::size_t i = t; i < queries; i += threads)
                held[i].completion(answered(held[i].query));
        });
    }
    go = true;
    for (auto& thread : answering)
        thread.join();

    std::set<Bytes> replies;
    for (const auto& entry : held)
        replies.insert(answered(entry.query));
    std::set<std::uint16_t> ids;
    while (ids.size() < queries) {
        const auto datagram = client.receive(5000ms);
        ASSERT_TRUE(datagram) << ids.size() << " of " << queries << " replies arrived";
        // None of these replies, from elsewhere: another program's, to a port it used before.
        if (datagram->fromPort != udp->port() && replies.count(datagram->bytes) == 0)
            continue;
        EXPECT_EQ(datagram->fromPort, udp->port());
        ASSERT_EQ(datagram->bytes.size(), held[0].query.size());
        ids.insert(static_cast<std::uint16_t>(datagram->bytes[0] << 8 | datagram->bytes[1]));
    }
    EXPECT_EQ(*ids.rbegin(), queries - 1);
    udp->stop();
}

// stop() while other threads are handing in replies: it returns with the port free, and
// no reply leaves afterwards, neither from the closed socket nor from a new socket that
// took its descriptor number.
TEST(LoopbackUDPListenerLateReplies, StopWhileRepliesAreBeingSentFromOtherThreads) {
    constexpr std::size_t queries = 96;
    constexpr std::size_t threads = 8;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        UDPClient client;
        auto handler = std::make_shared<HoldingHandler>(client.address());
        auto udp = LoopbackUDPListener::create(handler, 2);
        ASSERT_FALSE(udp->start(0));
        const std::uint16_t port = udp->port();
        for (std::size_t i = 0; i < queries; ++i)
            client.send(port, query(static_cast<std::uint16_t>(i)));
        auto held = handler->take(queries);
        ASSERT_EQ(held.size(), queries);

        std::mutex mutex;
        std::condition_variable progressed;
        std::size_t given = 0;
        std::vector<std::thread> answering;
        for (std::size_t t = 0; t < threads; ++t) {
            answering.emplace_back([&, t] {
                for (std::size_t i = t; i < queries; i += threads) {
                    held[i].completion(answered(held[i].query));
                    std::lock_guard lock(mutex);
                    ++given;
                    progressed.notify_all();
                }
            });
        }
        {
            // Stopped with replies still to come on every thread.
            std::unique_lock lock(mutex);
            progressed.wait(lock, [&] { return given >= queries / 8; });
        }
        udp->stop();
        // Most likely the closed socket's descriptor number; a reply sent through it would
        // leave from a port of its own.
        const int successor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int rebound = LoopbackSocket::bound(SOCK_DGRAM, port);
        EXPECT_GE(rebound, 0) << "the port is still taken";
        ::close(rebound);
        for (auto& thread : answering)
            thread.join();
        ::close(successor);

        // Everything sent is queued at the client by now. A datagram from elsewhere that is
        // none of these replies comes from another program to a port it used before.
        std::set<Bytes> replies;
        for (const auto& entry : held)
            replies.insert(answered(entry.query));
        while (const auto datagram = client.receive(50ms)) {
            if (datagram->fromPort != port && replies.count(datagram->bytes) == 0)
                continue;
            EXPECT_EQ(datagram->fromPort, port) << "a reply left through another socket";
        }
    }
}

// Answers at once and notes the thread. While holding: query 1000 waits until the test
// lets it go (so datagrams pile up in the socket meanwhile), and query 1 waits until
// another thread has answered something (so only a second reader can end the wait).
class ThreadNotingHandler final : public DNSQueryHandler {
public:
    void handleQuery(std::span<const std::uint8_t> query, std::string, ReplyCompletion completion) override {
        const std::uint16_t id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
        std::unique_lock lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
        if (holding_ && id == 1000) {
            heldOne_ = true;
            changed_.wait(lock, [&] { return released_; });
        } else if (holding_ && id == 1) {
            const auto me = std::this_thread::get_id();
            changed_.wait_for(lock, 10s, [&] {
                return std::any_of(threads_.begin(), threads_.end(), [&](auto other) { return other != me; });
            });
        }
        lock.unlock();
        Bytes reply(query.begin(), query.end());
        reply[2] |= 0x80;
        completion(std::move(reply));
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
        threads_.clear();
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return heldOne_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::size_t threadCount() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::thread::id> threads_;
    bool holding_ = false;
    bool heldOne_ = false;
    bool released_ = false;
};

// Queries one at a time are all read by one serving thread (waking the others in turn
// would cost a wake-up each); a pile of datagrams larger than one read brings more in.
TEST(LoopbackUDPListenerReaders, LightTrafficIsReadByOneThreadAndABacklogByMore) {
    auto handler = std::make_shared<ThreadNotingHandler>();
    auto udp = LoopbackUDPListener::create(handler, 4);
    ASSERT_FALSE(udp->start(0));
    UDPClient client;
    for (std::uint16_t id = 1; id <= 40; ++id) {
        client.send(udp->port(), query(id));
        ASSERT_TRUE(client.receive(10s)) << "query " << id;
    }
    EXPECT_EQ(handler->threadCount(), 1u);

    constexpr std::uint16_t backlog = 200;
    handler->hold();
    client.send(udp->port(), query(1000));
    ASSERT_TRUE(handler->waitUntilHeld());
    for (std::uint16_t id = 1; id <= backlog; ++id)
        client.send(udp->port(), query(id));
    handler->release();
    std::size_t answered = 0;
    while (answered < backlog + 1u && client.receive(10s))
        ++answered;
    EXPECT_EQ(answered, backlog + 1u);
    EXPECT_GE(handler->threadCount(), 2u);
    udp->stop();
}

// A thread handling one read of the upstream gives its replies within a completion
// scope: they leave together when the scope ends, and not before; a stop() in between
// drops them.
TEST(LoopbackUDPListenerLateReplies, RepliesGivenWithinACompletionScopeLeaveWhenItEnds) {
    UDPClient client;
    auto handler = std::make_shared<HoldingHandler>(client.address());
    auto udp = LoopbackUDPListener::create(handler, 1);
    ASSERT_FALSE(udp->start(0));
    for (std::uint16_t id = 1; id <= 4; ++id)
        client.send(udp->port(), query(id));
    auto held = handler->take(4);
    ASSERT_EQ(held.size(), 4u);

    {
        DNSCompletionScope scope;
        for (std::size_t i = 0; i < 3; ++i)
            held[i].completion(answered(held[i].query));
        // Loopback sends arrive at once: anything sent would be waiting here already.
        EXPECT_FALSE(client.receive(0ms));
    }
    std::set<std::uint8_t> ids;
    for (int i = 0; i < 3; ++i) {
        const auto datagram = client.receive(5000ms);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->fromPort, udp->port());
        ids.insert(datagram->bytes[1]);
    }
    EXPECT_EQ(ids, (std::set<std::uint8_t>{1, 2, 3}));

    const std::uint16_t port = udp->port();
    {
        DNSCompletionScope scope;
        held[3].completion(answered(held[3].query));
        udp->stop();
    }
    const int rebound = LoopbackSocket::bound(SOCK_DGRAM, port);
    EXPECT_GE(rebound, 0) << "the port is still taken";
    ::close(rebound);
    EXPECT_FALSE(client.receive(20ms));
}

// TCP replies given on other threads while the pool shuts down: the connections whose
// reply the pool no longer takes are let go only after its shutdown, never closed on the
// replying thread while the shutdown still walks their sockets.
TEST(LoopbackTCPListenerLateReplies, RepliesWhileThePoolShutsDown) {
    constexpr std::size_t connections = 192;
    constexpr std::size_t threads = 4;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto handler = std::make_shared<HoldingHandler>();
        auto pool = std::make_unique<AsioThreadPool>(2);
        auto tcp = LoopbackTCPListener::create(pool->context(), handler, nullptr,
                                               TCPClientLimits{.maxConnections = 4 * connections});
        ASSERT_FALSE(tcp->start(0));
        std::vector<int> clients;
        for (std::size_t i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(tcp->port());
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            const Bytes framed = LoopbackTestClient::framed(query(static_cast<std::uint16_t>(i)));
            ASSERT_EQ(::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed.size()));
            clients.push_back(fd);
        }
        auto held = handler->take(connections);
        ASSERT_EQ(held.size(), connections);
        tcp->stop();

        std::atomic<bool> go{false};
        std::vector<std::thread> answering;
        for (std::size_t t = 0; t < threads; ++t) {
            answering.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                for (std::size_t i = t; i < connections; i += threads) {
                    held[i].completion(answered(held[i].query));
                    held[i].completion = nullptr;
                }
            });
        }
        go = true;
        pool.reset();
        for (auto& thread : answering)
            thread.join();
        tcp.reset();
        for (const int fd : clients)
            ::close(fd);
    }
}

TEST(LoopbackListener, ASecondBindOnThePortFails) {
    auto handler = std::make_shared<ScriptedHandler>();
    auto first = LoopbackUDPListener::create(handler, 1);
    ASSERT_FALSE(first->start(0));
    auto second = LoopbackUDPListener::create(handler, 1);
    EXPECT_EQ(second->start(first->port()), std::errc::address_in_use);
    AsioThreadPool pool(1);
    auto tcp = LoopbackTCPListener::create(pool.context(), handler);
    auto otherTCP = LoopbackTCPListener::create(pool.context(), handler);
    ASSERT_FALSE(tcp->start(0));
    EXPECT_EQ(otherTCP->start(tcp->port()), std::errc::address_in_use);
    first->stop();
    tcp->stop();
}

}  // namespace
