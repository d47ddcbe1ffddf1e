// The browser sign-in's loopback wait: what an idle 180 s wait costs (CPU time and wake-ups
// of the loop's thread), and how fast a cancel ends it, also while a client trickles one
// byte a second. Prints the figures; exits 1 when a goal is missed.
// Usage: LoopbackWait [idle seconds, default 180]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsError.hpp"
#include "ZembKit/core/Credits/ZembLoopbackHTTP.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Counts for the calling thread alone, since /proc/thread-self names the thread that opens it, so
// both readings of a difference must be taken on the thread being measured. Gives -1 when no line
// matches.
long voluntarySwitches() {
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);) {
        // Matching from the start of the line keeps "nonvoluntary_ctxt_switches:", which contains
        // the same words, from being taken instead.
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// Time spent blocked does not advance this clock, so the difference of two readings on one thread
// is the work it did.
double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The caller owns the returned descriptor and closes it. Address and port go in network byte
// order.
int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Milliseconds from cancel() to the wait's end, for `runs` waits.
std::vector<double> cancelLatencies(int runs, bool trickle) {
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        // Each run has its own listener and cancel signal, so a cancelled signal never reaches the
        // next run.
        const auto [listenFD, port] = ZembLoopbackHTTP::bindEphemeralLoopback();
        auto signal = std::make_shared<ZembLoopbackCancelSignal>();
        auto future = ZembLoopbackHTTP::awaitCallback(listenFD, "S", 180, signal);
        std::atomic<bool> stop{false};
        std::thread client;
        if (trickle) {
            // The thread copies the port but refers to `stop`, so it must be joined before the
            // run's scope ends.
            client = std::thread([port = port, &stop] {
                const int fd = connectTo(port);
                while (!stop) {
                    ::send(fd, "G", 1, MSG_NOSIGNAL);
                    // 100 ticks of 10 ms space the bytes about a second apart, while `stop` is
                    // still noticed within about one tick.
                    for (int tick = 0; tick < 100 && !stop; ++tick)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ::close(fd);
            });
        }
        // Let the loop settle into its poll (or into the trickling connection's read).
        std::this_thread::sleep_for(std::chrono::milliseconds(trickle ? 1200 : 20));
        // Read before cancel(), so the time of the call itself counts too.
        const auto cancelled = Clock::now();
        signal->cancel();
        // wait() and not get(): only the moment of the end matters, and an exception held by the
        // future is not rethrown here.
        future.wait();
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - cancelled).count());
        // Set only after the figure is taken, so the client is still trickling during the cancel
        // and its join is not timed.
        stop = true;
        if (client.joinable())
            client.join();
        ::close(listenFD);
    }
    // main() picks the median, p99 and maximum by position, which needs ascending order.
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 180;
    bool met = true;

    double cpu = 0;
    long wakeUps = 0;
    // The wait gets a thread of its own so that the per-thread counters cover little besides the
    // loop. `cpu` and `wakeUps` are written through references and may be read only after the
    // join.
    std::thread idle([&] {
        const auto [listenFD, port] = ZembLoopbackHTTP::bindEphemeralLoopback();
        ZembLoopbackCancelSignal signal;
        const double cpuBefore = threadCPUSeconds();
        const long switchesBefore = voluntarySwitches();
        try {
            // Runs on this thread, between the two pairs of readings. Nothing cancels the signal,
            // and a ZembCreditsError that ends the wait is swallowed so the second readings still
            // happen.
            ZembLoopbackHTTP::blockingAcceptLoop(listenFD, "S", idleSeconds, signal);
        } catch (const ZembCreditsError&) {
        }
        cpu = threadCPUSeconds() - cpuBefore;
        wakeUps = voluntarySwitches() - switchesBefore;
        ::close(listenFD);
    });
    idle.join();
    std::printf("idle wait %.0f s: CPU %.4f s, wake-ups of the loop %ld\n", idleSeconds, cpu, wakeUps);
    // Both limits are fixed totals for the whole wait and do not scale with the idle seconds
    // given.
    met = met && cpu < 0.05 && wakeUps <= 4;

    for (bool trickle : {false, true}) {
        const int runs = 100;
        const std::vector<double> latencies = cancelLatencies(runs, trickle);
        // With 100 runs, 0.99 * 99 = 98.01 is cut to index 98, the second slowest, so a single
        // outlier does not miss the goal.
        const double p99 = latencies[static_cast<std::size_t>(0.99 * (latencies.size() - 1))];
        std::printf("cancel%s: %d runs, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    trickle ? " while a client trickles" : "", runs, latencies[latencies.size() / 2], p99,
                    latencies.back());
        // One miss keeps `met` false to the end, yet the remaining figures are still measured and
        // printed.
        met = met && p99 <= 100;
    }
    return met ? 0 : 1;
}
