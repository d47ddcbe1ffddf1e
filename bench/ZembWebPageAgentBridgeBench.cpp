/*
 * Times two pieces of the agent bridge's string work: turning a page snapshot's JSON reply into
 * compact text, and building the script that fills one field. The reply is serialized once before
 * its loop, so only the bridge's handling of the finished string is timed.
 */
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ZembKit/core/AI/Agent/ZembWebPageAgentBridge.hpp"

namespace {

// A full snapshot reply of 200 element lines and a body text, as the snapshot script
// returns it at its largest element count. Goal: formatting costs under 1 ms.
std::string snapshotReply() {
    nlohmann::json elements = nlohmann::json::array();
    // Runs from 1, giving @e1 to @e200, in step with the nodeCount of 200 below.
    for (int i = 1; i <= 200; ++i)
        elements.push_back("@e" + std::to_string(i) + " [button] \"Open conversation number " + std::to_string(i) + "\"");
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "Message line " + std::to_string(i) + " with some words of the conversation\n";
    return nlohmann::json{{"ok", true},
                          {"isDiff", false},
                          {"title", "Inbox"},
                          {"url", "https://mail.example/inbox"},
                          {"nodeCount", 200},
                          {"elements", elements},
                          {"text", text}}
        .dump();
}

void formatCompactSnapshotOf200Elements(benchmark::State& state) {
    const std::string reply = snapshotReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembWebPageAgentBridge::formatCompactSnapshot(reply));
}
BENCHMARK(formatCompactSnapshotOf200Elements)->Unit(benchmark::kMicrosecond);

void buildFillScript(benchmark::State& state) {
    // The value holds quotes and a line break, characters that cannot stand raw in a quoted script
    // string.
    for (auto _ : state)
        benchmark::DoNotOptimize(ZembWebPageAgentBridge::fillScript("@e12", "Hello \"there\"\n", std::nullopt));
}
BENCHMARK(buildFillScript)->Unit(benchmark::kMicrosecond);

}  // namespace
