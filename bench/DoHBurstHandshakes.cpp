// New TLS connections (handshakes) per second that the encrypted DNS clients open under
// bursts with idle gaps and under a steady rate, against loopback upstreams: unbound over
// DoH (HTTP/2, as the tests start it) and the tests' HTTP/1.1 DoH server (unbound serves
// DoH over HTTP/2 only), 4 shards each. Each DoH figure is measured twice, the two ways
// taking turns in every round: "at drain", the connections a burst opened beyond the
// first closed as soon as the shard has drained (spareConnectionIdle 0, the earlier
// behaviour), and "idle 5 s", the default. DoT (unbound, its own 20 s idle limit) is
// measured once for comparison. Queries ask new names each time; each measurement starts
// with a fresh client and counts only after its warm-up. Prints one line per round and
// the median; exits 1 when the default opens a connection after warm-up in a bursts
// scenario 100-500 ms apart.
//
// Usage: DoHBurstHandshakes [seconds 10] [rounds 3] [warm-up seconds 2] [steady rate 50000]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/tests/support/ResolverUpstreamServer.hpp"
#include "dns-core/upstream/DNSOverHTTPSTransport.hpp"
#include "dns-core/upstream/DNSOverTLSTransport.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Pattern {
    std::string label;
    int burst = 0;                     // queries at once, every gap; 0: a steady rate
    std::chrono::milliseconds gap{0};  // between bursts
    int rate = 0;                      // queries per second when steady
};

struct Figures {
    double handshakesPerSecond = 0;
    long answered = 0;
    long failed = 0;
};

// Sends queries in the pattern for warm-up + seconds, counting connections opened after
// the warm-up; waits for every query to end.
class Driver {
public:
    using Send =
        std::function<void(std::uint16_t id, const std::string& name, std::function<void(bool)> done)>;

    Figures run(const Pattern& pattern, const Send& send, const std::function<std::int64_t()>& opened,
                std::chrono::seconds warmUp, std::chrono::seconds measured, const std::string& tag) {
        std::atomic<long> answered{0}, failed{0}, inFlight{0};
        long sent = 0;
        auto one = [&] {
            ++sent;
            inFlight.fetch_add(1);
            send(static_cast<std::uint16_t>(sent), "n" + std::to_string(sent) + "." + tag + ".wild.zemb.test",
                 [&](bool ok) {
                     (ok ? answered : failed).fetch_add(1);
                     inFlight.fetch_sub(1);
                 });
        };
        const Clock::time_point start = Clock::now();
        const Clock::time_point counting = start + warmUp;
        const Clock::time_point end = counting + measured;
        std::int64_t openedAtStart = -1;
        if (pattern.burst > 0) {
            for (Clock::time_point next = start; next < end; next += pattern.gap) {
                std::this_thread::sleep_until(next);
                if (openedAtStart < 0 && Clock::now() >= counting)
                    openedAtStart = opened();
                for (int i = 0; i < pattern.burst; ++i)
                    one();
            }
        } else {
            long due = 0;
            for (Clock::time_point now = start; now < end; now = Clock::now()) {
                if (openedAtStart < 0 && now >= counting)
                    openedAtStart = opened();
                due = static_cast<long>(std::chrono::duration<double>(now - start).count() * pattern.rate);
                while (sent < due)
                    one();
                // Sent in 5 ms steps, as a load generator's sends meet: a few queries at once.
                std::this_thread::sleep_for(5ms);
            }
        }
        std::this_thread::sleep_until(end);
        const std::int64_t openedAtEnd = opened();
        const Clock::time_point limit = Clock::now() + 15s;
        while (inFlight.load() > 0 && Clock::now() < limit)
            std::this_thread::sleep_for(5ms);
        Figures figures;
        figures.handshakesPerSecond =
            static_cast<double>(openedAtEnd - std::max<std::int64_t>(openedAtStart, 0)) / measured.count();
        figures.answered = answered.load();
        figures.failed = failed.load() + inFlight.load();
        return figures;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string join(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "%s%.1f", text.empty() ? "" : " ", value);
        text += cell;
    }
    return text;
}

std::vector<std::uint8_t> query(std::uint16_t id, const std::string& name) {
    return DNSWireCodec::buildQuery(id, name, DNSRecordType::a, 1, true, false);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds measured(argc > 1 ? std::atoi(argv[1]) : 10);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::chrono::seconds warmUp(argc > 3 ? std::atoi(argv[3]) : 2);
    const int steadyHTTP2 = argc > 4 ? std::atoi(argv[4]) : 50000;

    LocalUnbound::Options options;
    options.threads = 4;
    LocalUnbound unbound(options);
    unbound.start();
    ResolverUpstreamServer http1;

    struct Upstream {
        std::string label;
        std::string url;
        std::string caFile;
        std::vector<Pattern> patterns;
    };
    const std::vector<Upstream> upstreams = {
        {"HTTP/2",
         unbound.dohURL(),
         unbound.caFile(),
         {{"bursts of 600, 100 ms apart", 600, 100ms},
          {"bursts of 600, 500 ms apart", 600, 500ms},
          {"steady " + std::to_string(steadyHTTP2) + " q/s", 0, 0ms, steadyHTTP2}}},
        {"HTTP/1.1",
         http1.httpsURL("/dns-query"),
         http1.caFile(),
         {{"bursts of 10, 100 ms apart", 10, 100ms},
          {"bursts of 10, 500 ms apart", 10, 500ms},
          {"steady 500 q/s", 0, 0ms, 500}}},
    };

    std::printf(
        "handshakes per second after %lld s of warm-up, over %lld s; %d rounds, the two ways in turn\n",
        static_cast<long long>(warmUp.count()), static_cast<long long>(measured.count()), rounds);
    std::printf("%-9s %-30s %22s %22s\n", "upstream", "traffic", "at drain (earlier)", "idle 5 s (now)");
    bool missed = false;
    Driver driver;
    int runs = 0;
    for (const Upstream& upstream : upstreams) {
        ::setenv("SSL_CERT_FILE", upstream.caFile.c_str(), 1);
        for (const Pattern& pattern : upstream.patterns) {
            std::vector<double> before, after;
            long failures = 0;
            for (int round = 0; round < rounds; ++round) {
                for (const bool keep : {round % 2 == 0, round % 2 != 0}) {
                    DNSOverHTTPSTransport::Limits limits;
                    if (!keep)
                        limits.spareConnectionIdle = 0ms;
                    DNSOverHTTPSTransport transport(4, limits);
                    const auto send = [&](std::uint16_t id, const std::string& name,
                                          std::function<void(bool)> done) {
                        DNSOverHTTPSTransport::Request request;
                        request.url = upstream.url;
                        request.body = query(id, name);
                        transport.send(std::move(request),
                                       [done = std::move(done)](std::vector<std::uint8_t>,
                                                                std::exception_ptr error) { done(!error); });
                    };
                    const Figures figures = driver.run(
                        pattern, send, [&] { return transport.connectionsOpened(); }, warmUp, measured,
                        "r" + std::to_string(++runs));
                    (keep ? after : before).push_back(figures.handshakesPerSecond);
                    failures += figures.failed;
                }
            }
            char line[256];
            std::snprintf(line, sizeof line, "%-9s %-30s %7.1f (%-12s) %7.1f (%-12s)%s",
                          upstream.label.c_str(), pattern.label.c_str(), median(before), join(before).c_str(),
                          median(after), join(after).c_str(),
                          failures > 0 ? ("  failed: " + std::to_string(failures)).c_str() : "");
            std::puts(line);
            std::fflush(stdout);
            if (pattern.burst > 0 && *std::max_element(after.begin(), after.end()) > 0)
                missed = true;
        }
    }

    // DoT, unchanged: one connection carries 32 before another opens, and each closes
    // after 20 s idle.
    ::setenv("SSL_CERT_FILE", unbound.caFile().c_str(), 1);
    for (const Pattern& pattern :
         {Pattern{"bursts of 600, 100 ms apart", 600, 100ms},
          Pattern{"bursts of 600, 500 ms apart", 600, 500ms},
          Pattern{"steady " + std::to_string(steadyHTTP2) + " q/s", 0, 0ms, steadyHTTP2}}) {
        std::vector<double> figures;
        long failures = 0;
        for (int round = 0; round < rounds; ++round) {
            DNSOverTLSTransport transport(1, {});
            const auto send = [&](std::uint16_t id, const std::string& name, std::function<void(bool)> done) {
                const std::vector<std::uint8_t> body = query(id, name);
                DNSOverTLSTransport::Request request;
                request.framedQuery = {static_cast<std::uint8_t>(body.size() >> 8),
                                       static_cast<std::uint8_t>(body.size())};
                request.framedQuery.insert(request.framedQuery.end(), body.begin(), body.end());
                request.host = "127.0.0.1";
                request.port = unbound.dotPort();
                transport.send(std::move(request),
                               [done = std::move(done)](std::vector<std::uint8_t>, std::exception_ptr error) {
                                   done(!error);
                               });
            };
            const Figures result = driver.run(
                pattern, send,
                [&] { return static_cast<std::int64_t>(transport.counters().connectionsOpened); }, warmUp,
                measured, "r" + std::to_string(++runs));
            figures.push_back(result.handshakesPerSecond);
            failures += result.failed;
        }
        char line[256];
        std::snprintf(line, sizeof line, "%-9s %-30s %22s %7.1f (%-12s)%s", "DoT", pattern.label.c_str(), "-",
                      median(figures), join(figures).c_str(),
                      failures > 0 ? ("  failed: " + std::to_string(failures)).c_str() : "");
        std::puts(line);
        std::fflush(stdout);
    }
    ::unsetenv("SSL_CERT_FILE");
    if (missed)
        std::puts("MISSED: a connection opened after warm-up under bursts 100-500 ms apart");
    return missed ? 1 : 0;
}
