// How long the encrypted resolver takes to answer again after its upstream connection
// breaks, per transport (DoH over HTTP/2 and DoT to a loopback unbound, DoH over HTTP/1.1
// to the tests' Python server, which unbound does not serve) and per shape of the fault
// (the connection falls silent, stalls in the middle of a reply, or is reset after the
// request), through the tests' relay (FaultyRelay), which breaks the connection open at
// that moment and relays new ones as before. After one answered query the relay breaks the
// connection; then one query at a time is sent, each as soon as the one before has ended
// (answered or failed), until one is answered or the limit has passed. Prints, per case,
// the time from the fault to that first answer and how many queries failed before it, or
// "no recovery within N s". Only the resolver's public calls are used, so the same source
// builds against earlier trees.
//
// Usage: UpstreamFaultRecovery [limit seconds 40] [rounds 1]
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/FaultyRelay.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Fault = FaultyRelay::Fault;

// One query, waited for: whether it was answered.
bool ask(EncryptedDNSResolver& resolver, const DNSUpstreamConfiguration& upstream, std::uint16_t id) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> answered;
    const std::string name = "r" + std::to_string(id) + ".wild.zemb.test";
    resolver.resolveRaw(DNSTestMessage().header(id, 0x0100, 1).question(name, 1).wire(), upstream, false,
                        [&](EncryptedDNSResolver::ResolveResult result) {
                            std::lock_guard lock(mutex);
                            answered = result.outcome && result.outcome->responseCode == "NOERROR";
                            done.notify_all();
                        });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answered.has_value(); });
    return *answered;
}

}  // namespace

int main(int argc, char** argv) {
    const int limitSeconds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    LocalUnbound unbound;
    unbound.start();
    ResolverUpstreamServer http1;
    struct Transport {
        const char* label;
        std::uint16_t port;
        std::string caFile;
        bool dot;
    };
    const Transport transports[] = {
        {"DoH over HTTP/2", unbound.dohPort(), unbound.caFile().string(), false},
        {"DoH over HTTP/1.1", http1.httpsPort(), http1.caFile().string(), false},
        {"DoT", unbound.dotPort(), unbound.caFile().string(), true},
    };
    const std::pair<Fault, const char*> faults[] = {
        {Fault::silent, "silent"},
        {Fault::stallMidReply, "stalled mid-reply"},
        {Fault::resetAfterRequest, "reset after the request"},
    };
    std::uint16_t id = 1;
    for (int round = 1; round <= rounds; ++round) {
        for (const Transport& transport : transports) {
            for (const auto& [fault, faultLabel] : faults) {
                ::setenv("SSL_CERT_FILE", transport.caFile.c_str(), 1);
                FaultyRelay relay(transport.port);
                auto resolver = std::make_unique<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
                const DNSUpstreamConfiguration upstream =
                    transport.dot ? DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS,
                                                                   "", "", "127.0.0.1", relay.port())
                                  : DNSUpstreamConfiguration::make(
                                        DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                        "https://127.0.0.1:" + std::to_string(relay.port()) + "/dns-query");
                if (!ask(*resolver, upstream, id++)) {
                    std::printf("round %d, %s, %s: the first query failed\n", round, transport.label, faultLabel);
                    continue;
                }
                relay.fault(fault);
                const Clock::time_point faultAt = Clock::now();
                const Clock::time_point end = faultAt + std::chrono::seconds(limitSeconds);
                int failed = 0;
                bool recovered = false;
                while (Clock::now() < end) {
                    if (ask(*resolver, upstream, id++)) {
                        recovered = true;
                        break;
                    }
                    ++failed;
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - faultAt).count();
                if (recovered)
                    std::printf("round %d, %s, %s: first answer %.3f s after the fault, %d queries failed before it\n",
                                round, transport.label, faultLabel, seconds, failed);
                else
                    std::printf("round %d, %s, %s: no recovery within %d s (%d queries failed)\n", round,
                                transport.label, faultLabel, limitSeconds, failed);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
