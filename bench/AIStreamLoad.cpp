// A streamed chat reply on its way to a Qt main thread: a 1 MB reply in 10,000 deltas from
// the fake model server, pulled on a worker and posted to the main thread in batches.
// Goals: the deltas arrive in order, the main thread's longest handling of one event stays
// under 16 ms, and resident memory grows by less than 1 MiB between delta 1,000 and delta
// 10,000. Then a consumer that stops after 10 deltas of an endless stream: once the stream
// is dropped no thread of it is left and the server saw the connection close. Prints the
// figures; exits 1 when a goal is missed.
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/AI/ZembAIClient.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int deltaCount = 10'000;
constexpr std::size_t deltaBytes = 100;  // 10,000 × 100 bytes: 1 MB of reply text

double residentMiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Delta i: its number in five digits, then filler up to deltaBytes.
std::string deltaText(int index) {
    char number[8];
    std::snprintf(number, sizeof number, "%05d", index);
    return std::string(number) + std::string(deltaBytes - 5, 'a' + index % 26);
}

std::string eventLine(const std::string& content) {
    return "data: " + nlohmann::json({{"choices", nlohmann::json::array({{{"delta", {{"content", content}}}}})}}).dump();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ZembTestFakeModelServer fake;
    ZembTestFolder folder("zemb-ai-stream-bench");
    ZembCreditsAccountManager manager(std::filesystem::path(folder.path()) / "Zembrakor");
    ZembHTTPClient http;
    const ZembAIClient client(http, &manager);

    nlohmann::json lines = nlohmann::json::array();
    for (int index = 0; index < deltaCount; ++index)
        lines.push_back(eventLine(deltaText(index)));
    lines.push_back("data: [DONE]");
    fake.setReply("/reply", {{"lines", lines}});
    fake.setReply("/endless", {{"lines", nlohmann::json::array()}, {"endless", eventLine("more")}});

    // ---- 1 MB in 10,000 deltas ----
    int received = 0;
    bool inOrder = true;
    double longestMs = 0;
    double residentAt1000 = 0;
    double residentAtEnd = 0;
    std::exception_ptr failure;
    const auto start = Clock::now();
    std::thread worker([&] {
        try {
            auto stream = client.completeStreaming("", "", {ZembAIProvider::openAI, fake.localURL() + "/reply", "m"},
                                                   std::nullopt);
            for (;;) {
                std::vector<std::string> batch = stream->nextBatch();
                if (batch.empty())
                    break;
                QMetaObject::invokeMethod(
                    &app,
                    [&, batch = std::move(batch)] {
                        const auto began = Clock::now();
                        for (const std::string& delta : batch) {
                            inOrder = inOrder && delta == deltaText(received);
                            ++received;
                            if (received == 1000)
                                residentAt1000 = residentMiB();
                        }
                        longestMs = std::max(
                            longestMs, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
                    },
                    Qt::QueuedConnection);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&app, [&] {
            residentAtEnd = residentMiB();
            app.quit();
        }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double growth = residentAtEnd - residentAt1000;
    std::printf("10,000 deltas (1 MB) in %.2f s: in order %s, longest main-thread event %.3f ms, "
                "resident growth from delta 1,000 to 10,000: %.3f MiB\n",
                seconds, inOrder && received == deltaCount ? "yes" : "NO", longestMs, growth);

    // ---- an endless stream stopped after 10 deltas ----
    const std::size_t threadsBefore = threadCount();
    double dropMs = 0;
    {
        auto stream = client.completeStreaming("", "", {ZembAIProvider::openAI, fake.localURL() + "/endless", "m"},
                                               std::nullopt);
        for (int index = 0; index < 10; ++index)
            stream->next();
        const auto dropped = Clock::now();
        stream.reset();
        dropMs = std::chrono::duration<double, std::milli>(Clock::now() - dropped).count();
    }
    const std::size_t threadsAfter = threadCount();
    const bool closed = !fake.waitForClosedStream("/endless", std::chrono::seconds(30)).is_null();
    std::printf("endless stream stopped after 10 deltas: dropped in %.3f ms, threads %zu before and %zu after, "
                "server saw the close: %s\n",
                dropMs, threadsBefore, threadsAfter, closed ? "yes" : "NO");

    const bool met = !failure && inOrder && received == deltaCount && longestMs < 16.0 && growth < 1.0 &&
                     threadsAfter <= threadsBefore && closed;
    std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
    return met ? 0 : 1;
}
