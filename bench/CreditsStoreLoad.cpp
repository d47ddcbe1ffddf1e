// The credits store on the main loop: while the fake gateway holds "/v1/me" for 10 s, the
// longest piece of main-thread work (the loop's longest stall) stays under 5 ms; 1,000 live
// balances a second applied on the main thread cost under 5 % of one core. Prints the
// figures; exits 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main() {
    ZembTestFakeGateway gateway;
    ::setenv("SSL_CERT_FILE", gateway.caCertificate().c_str(), 1);
    ZembTestFolder folder("zemb-credits-store-bench");
    ZembCreditsAccountManager manager(std::filesystem::path(folder.path()), std::nullopt, gateway.baseURL());
    manager.saveToken("tok");
    auto store = ZembCreditsAccountStore::make(manager);
    gateway.setReply("GET /v1/me", {{"json", {{"available_micros", 5000000}}}, {"hold", "me"}});
    ZembRunLoop& loop = ZembRunLoop::main();

    // A refresh waits on the held reply while the main loop goes on.
    bool refreshed = false;
    store->refresh([&refreshed] { refreshed = true; });
    std::thread releaser([&gateway] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        gateway.release("me");
    });
    double longest = 0;
    while (!refreshed) {
        const auto start = Clock::now();
        loop.runPending();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    releaser.join();
    std::printf("refresh held 10 s: longest main-thread work %.3f ms\n", longest);

    // 1,000 live balances a second for 5 s, each posted to the main loop as the AI client does.
    // Counted: the posted work itself, and the whole thread with this loop's own wake-ups.
    double workCPU = 0;
    const double cpuBefore = threadCPUSeconds();
    const auto begin = Clock::now();
    for (int tick = 0; tick < 5000; ++tick) {
        const double usd = 1.0 + tick * 0.000001;
        ZembMainThread::post([&store, &workCPU, usd] {
            const double before = threadCPUSeconds();
            store->applyLiveBillingBalance(usd, std::nullopt);
            workCPU += threadCPUSeconds() - before;
        });
        loop.runPending();
        std::this_thread::sleep_until(begin + std::chrono::microseconds(1000 * (tick + 1)));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    const double share = workCPU / wall * 100;
    const double thread = (threadCPUSeconds() - cpuBefore) / wall * 100;
    std::printf("1,000 live balances a second: the balances %.2f %% of one core (the loop thread in all, "
                "with this bench's 1 ms wake-ups, %.2f %%)\n",
                share, thread);
    return longest < 5 && share < 5 ? 0 : 1;
}
