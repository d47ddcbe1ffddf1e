#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// systemd-resolved's cache flush (`resolvectl flush-caches`) under a time limit: the tool
// asks the resolver over D-Bus, and a bus that does not answer must not hold the caller.
namespace SystemDNSCacheFlush {

enum class Outcome {
    flushed,  // the tool exited with status 0
    noTool,   // no executable at the path: this computer keeps no system DNS cache to flush
    failed,   // it failed to start, exited otherwise or ran past the limit (then it is stopped)
};

struct Result {
    Outcome outcome = Outcome::failed;
    // failed: "did not finish within 3 s" or "was killed by signal 9" when it ended so,
    // else the tool's own reason (the first line it printed on standard error), else how
    // it ended ("exited with code 1"); empty otherwise.
    std::string reason;
};

inline constexpr std::chrono::seconds defaultLimit{3};

// resolvectl where programs are found (ZembBinaryLocator: the usual system folders, then
// $PATH); an empty path when none is installed.
std::filesystem::path locateResolvectl();

// Blocks up to `limit` (and the kill grace of a tool that ignores SIGTERM): call it off
// the main thread.
Result run(const std::filesystem::path& resolvectl, std::chrono::milliseconds limit = defaultLimit);

}  // namespace SystemDNSCacheFlush
