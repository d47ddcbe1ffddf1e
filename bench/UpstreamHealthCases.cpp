// How the encrypted resolver fares when its upstream is slow rather than gone, or gone in
// ways a plain fault does not show, per transport (DoH over HTTP/2 and DoT to a loopback
// unbound, DoH over HTTP/1.1 to the tests' Python server), through the tests' relay
// (FaultyRelay), which counts the connections. Prints one line per case:
//   slow server   one query the upstream answers after 1.5 to 5.5 s (unbound forwarding to
//                 the tests' SlowAuthority; the Python server waits by the name): whether
//                 it was answered, when, how many connections it opened and how often the
//                 name reached the upstream (unbound only)
//   slow link     every byte from the server held back 2.5 s: of 5 queries one after
//                 another, how many were answered, and the connections opened
//   burst         10,000 DoT queries at once against replies 1.5 s late: answered, the
//                 connections opened and the most open at once (the pool's cap is 4)
//   stalled handshake  TCP connects, TLS never starts, a query a second; after 10 s the
//                 path works again: the time from then to the first answer, and how many of
//                 the 10 queries sent in the 10 s after were answered
//   all silenced  every open connection falls silent at once: of 100 queries sent then,
//                 how many were answered, and the connections opened for them
// Only the resolver's public calls are used, so the same source builds against earlier
// trees (with this tree's test support).
//
// Usage: UpstreamHealthCases [slow|link|burst|stalled|silenced] (default: every case)
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/FaultyRelay.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/tests/support/SlowAuthority.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Queries sent without waiting; how many were answered (NOERROR with records) and when.
class Queries {
public:
    explicit Queries(EncryptedDNSResolver& resolver) : resolver_(resolver) {}

    void send(const DNSUpstreamConfiguration& upstream, const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            ++sent_;
        }
        const auto id = static_cast<std::uint16_t>(next_++);
        resolver_.resolveRaw(DNSTestMessage().header(id, 0x0100, 1).question(name, 1).wire(), upstream, false,
                             [this](EncryptedDNSResolver::ResolveResult result) {
                                 std::lock_guard lock(mutex_);
                                 ++done_;
                                 if (result.outcome && result.outcome->responseCode == "NOERROR" &&
                                     !result.outcome->answers.empty()) {
                                     ++answered_;
                                     if (!firstAnswer_)
                                         firstAnswer_ = Clock::now();
                                 }
                                 changed_.notify_all();
                             });
    }
    void waitForAll() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_ == sent_; });
    }
    // Sends one query and waits for it: whether it was answered.
    bool ask(const DNSUpstreamConfiguration& upstream, const std::string& name) {
        const std::size_t before = answered();
        send(upstream, name);
        waitForAll();
        return answered() > before;
    }
    std::size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    void restartCount() {
        std::lock_guard lock(mutex_);
        answered_ = 0;
        firstAnswer_.reset();
    }
    std::optional<Clock::time_point> firstAnswer() const {
        std::lock_guard lock(mutex_);
        return firstAnswer_;
    }

private:
    EncryptedDNSResolver& resolver_;
    std::atomic<int> next_{1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t sent_ = 0;
    std::size_t done_ = 0;
    std::size_t answered_ = 0;
    std::optional<Clock::time_point> firstAnswer_;
};

enum class Transport { http2, http1, dot };

const char* labelOf(Transport transport) {
    return transport == Transport::http2 ? "DoH over HTTP/2" : transport == Transport::http1 ? "DoH over HTTP/1.1" : "DoT";
}

// A resolver through a relay of its own; the resolver ends first.
struct Client {
    Client(Transport transport, std::uint16_t serverPort, std::size_t cacheSize = 100)
        : relay(serverPort),
          resolver(std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(cacheSize))),
          queries(*resolver),
          upstream(transport == Transport::dot
                       ? DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                                        "127.0.0.1", relay.port())
                       : DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                        "https://127.0.0.1:" + std::to_string(relay.port()) +
                                                            "/dns-query")) {}
    ~Client() { resolver.reset(); }

    FaultyRelay relay;
    std::unique_ptr<EncryptedDNSResolver> resolver;
    Queries queries;
    DNSUpstreamConfiguration upstream;
};

double secondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

std::mutex printing;

template <typename... Values>
void say(const char* format, Values... values) {
    std::lock_guard lock(printing);
    std::printf(format, values...);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
    LocalUnbound unbound;
    unbound.start();
    ResolverUpstreamServer http1;
    SlowAuthority authority;
    LocalUnbound::Options options;
    options.forwardPort = authority.port();
    LocalUnbound slowUnbound(options);
    slowUnbound.start();
    const auto bundle = slowUnbound.certificateAuthority().directory() / "every-ca.pem";
    {
        std::ofstream out(bundle);
        for (const auto& file : {unbound.caFile(), slowUnbound.caFile(), http1.caFile()})
            out << std::ifstream(file).rdbuf();
    }
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    const auto plainPort = [&](Transport t) {
        return t == Transport::http2 ? unbound.dohPort() : t == Transport::http1 ? http1.httpsPort() : unbound.dotPort();
    };
    const auto slowPort = [&](Transport t) {
        return t == Transport::http2 ? slowUnbound.dohPort()
               : t == Transport::http1 ? http1.httpsPort()
                                       : slowUnbound.dotPort();
    };
    const Transport transports[] = {Transport::http2, Transport::http1, Transport::dot};
    const std::string run = std::to_string(::getpid());

    // Slow server, every row at once (each its own relay and resolver).
    if (runs("slow")) {
        std::vector<std::thread> rows;
        for (const Transport transport : transports)
            for (const int delayMs : {1500, 2500, 3500, 4500, 5500})
                rows.emplace_back([&, transport, delayMs] {
                    Client client(transport, slowPort(transport));
                    if (!client.queries.ask(client.upstream, "warm.wild.zemb.test"))
                        return say("slow server %s %d ms: the first query failed\n", labelOf(transport), delayMs);
                    const std::size_t before = client.relay.counts().accepted;
                    const std::string name = "w" + std::to_string(delayMs) + "-" + run + "-" +
                                             std::to_string(static_cast<int>(transport)) + ".slow.example";
                    const Clock::time_point start = Clock::now();
                    const bool answered = client.queries.ask(client.upstream, name);
                    const double seconds = secondsSince(start);
                    const std::size_t connections = client.relay.counts().accepted - before;
                    if (transport == Transport::http1)
                        say("slow server %-17s %.1f s: %s after %.2f s, %zu new connections\n", labelOf(transport),
                            delayMs / 1000.0, answered ? "answered" : "FAILED", seconds, connections);
                    else
                        say("slow server %-17s %.1f s: %s after %.2f s, %zu new connections, asked upstream %zu times\n",
                            labelOf(transport), delayMs / 1000.0, answered ? "answered" : "FAILED", seconds,
                            connections, authority.asked(name));
                });
        for (std::thread& row : rows)
            row.join();
    }

    // Slow link.
    if (runs("link")) {
        std::vector<std::thread> rows;
        for (const Transport transport : transports)
            rows.emplace_back([&, transport] {
                Client client(transport, plainPort(transport));
                if (!client.queries.ask(client.upstream, "warm.wild.zemb.test"))
                    return say("slow link %s: the first query failed\n", labelOf(transport));
                const std::size_t before = client.relay.counts().accepted;
                client.relay.delayReplies(2500ms);
                int answered = 0;
                const Clock::time_point start = Clock::now();
                for (int i = 0; i < 5; ++i)
                    answered += client.queries.ask(client.upstream, "link" + std::to_string(i) + "-" + run + ".wild.zemb.test");
                say("slow link   %-17s 2.5 s: %d of 5 answered in %.1f s, %zu new connections\n", labelOf(transport),
                    answered, secondsSince(start), client.relay.counts().accepted - before);
            });
        for (std::thread& row : rows)
            row.join();
    }

    // Burst against late replies, DoT.
    if (runs("burst")) {
        Client client(Transport::dot, plainPort(Transport::dot), 20000);
        client.queries.ask(client.upstream, "warm.wild.zemb.test");
        client.queries.restartCount();
        const std::size_t before = client.relay.counts().accepted;
        client.relay.delayReplies(1500ms);
        for (int i = 0; i < 10000; ++i)
            client.queries.send(client.upstream, "burst" + std::to_string(i) + "-" + run + ".wild.zemb.test");
        client.queries.waitForAll();
        say("burst       DoT 10,000 at 1.5 s: %zu answered, %zu new connections, at most %zu open at once\n",
            client.queries.answered(), client.relay.counts().accepted - before, client.relay.counts().mostOpen);
    }

    // Stalled handshake, a query a second.
    if (runs("stalled")) {
        std::vector<std::thread> rows;
        for (const Transport transport : transports)
            rows.emplace_back([&, transport] {
                Client client(transport, plainPort(transport));
                client.relay.stallNewConnections(true);
                for (int i = 0; i < 10; ++i) {
                    client.queries.send(client.upstream, "stall" + std::to_string(i) + "-" + run + ".wild.zemb.test");
                    std::this_thread::sleep_for(1s);
                }
                client.relay.stallNewConnections(false);
                client.queries.restartCount();
                const Clock::time_point recovered = Clock::now();
                for (int i = 0; i < 10; ++i) {
                    client.queries.send(client.upstream, "after" + std::to_string(i) + "-" + run + ".wild.zemb.test");
                    std::this_thread::sleep_for(1s);
                }
                client.queries.waitForAll();
                const auto first = client.queries.firstAnswer();
                say("stalled handshake %-17s: first answer %s%.2f s after recovery, %zu answered after it (20 sent in all), %zu connections\n",
                    labelOf(transport), first ? "" : "never (", first ? secondsSince(recovered, *first) : 0.0,
                    client.queries.answered(), client.relay.counts().accepted);
            });
        for (std::thread& row : rows)
            row.join();
    }

    // Every connection silenced at once.
    if (runs("silenced")) {
        std::vector<std::thread> rows;
        for (const Transport transport : transports)
            rows.emplace_back([&, transport] {
                Client client(transport, plainPort(transport), 1000);
                client.queries.ask(client.upstream, "warm.wild.zemb.test");
                client.relay.delayReplies(500ms);
                for (int i = 0; i < 200; ++i)
                    client.queries.send(client.upstream, "spread" + std::to_string(i) + "-" + run + ".wild.zemb.test");
                client.queries.waitForAll();
                client.relay.delayReplies(0ms);
                const std::size_t silenced = client.relay.fault(FaultyRelay::Fault::silent);
                const std::size_t before = client.relay.counts().accepted;
                client.queries.restartCount();
                const Clock::time_point start = Clock::now();
                for (int i = 0; i < 100; ++i)
                    client.queries.send(client.upstream, "later" + std::to_string(i) + "-" + run + ".wild.zemb.test");
                client.queries.waitForAll();
                say("all silenced %-17s (%zu connections): %zu of 100 answered in %.2f s, %zu new connections\n",
                    labelOf(transport), silenced, client.queries.answered(), secondsSince(start),
                    client.relay.counts().accepted - before);
            });
        for (std::thread& row : rows)
            row.join();
    }
    return 0;
}
