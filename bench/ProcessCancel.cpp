// How soon a cancel ends a running child: the time from cancel() until the child is gone
// (its pidfd reads as ended) and until the run returns, per round and as median and worst,
// for a child that waits itself and for a script's helper. The figures the test of that
// behaviour bounds only by a watchdog. It calls only the runner's public functions, so it
// builds against earlier trees too.
// Usage: ProcessCancel [rounds, default 20]
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Process/ZembProcessError.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Round {
    double gone = 0;
    double returned = 0;
};

// One cancelled run of the script (it prints the process id to watch); nullopt when the
// process did not start or did not end within a minute.
std::optional<Round> measure(const std::string& script) {
    auto token = std::make_shared<ZembProcessCancellation>();
    std::promise<pid_t> started;
    std::once_flag once;
    auto running = std::async(std::launch::async, [&] {
        try {
            ZembProcessRunner::run("/bin/sh", {"-c", script}, std::nullopt, std::nullopt, false, token,
                                   [&](const std::string& chunk) {
                                       std::call_once(once, [&] { started.set_value(std::atoi(chunk.c_str())); });
                                   });
        } catch (const ZembProcessError&) {
        }
    });
    auto pid = started.get_future();
    if (pid.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        return std::nullopt;
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid.get(), 0));
    if (watch < 0)
        return std::nullopt;
    const auto cancelled = Clock::now();
    token->cancel();
    pollfd ended{watch, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, 60000) == 1;
    const auto goneAt = Clock::now();
    ::syscall(SYS_pidfd_send_signal, watch, SIGKILL, nullptr, 0);
    ::close(watch);
    running.wait();
    if (!gone)
        return std::nullopt;
    return Round{ms(goneAt - cancelled), ms(Clock::now() - cancelled)};
}

std::pair<double, double> medianAndWorst(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::vector<std::pair<std::string, std::string>> children = {
        {"child", "echo $$; exec sleep 300"},
        {"script's helper", "sleep 600 & echo $!; wait"},
    };
    for (const auto& [label, script] : children) {
        std::vector<double> gone, returned;
        for (int index = 0; index < rounds; ++index) {
            const std::optional<Round> round = measure(script);
            if (!round) {
                std::fprintf(stderr, "%s, round %d: did not start or outlived the cancel by a minute\n",
                             label.c_str(), index + 1);
                return 1;
            }
            gone.push_back(round->gone);
            returned.push_back(round->returned);
        }
        const auto [goneMedian, goneWorst] = medianAndWorst(gone);
        const auto [returnedMedian, returnedWorst] = medianAndWorst(returned);
        std::printf("%s, %d rounds: gone after the cancel median %.2f ms, worst %.2f ms; run returned median "
                    "%.2f ms, worst %.2f ms\n",
                    label.c_str(), rounds, goneMedian, goneWorst, returnedMedian, returnedWorst);
    }
    return 0;
}
