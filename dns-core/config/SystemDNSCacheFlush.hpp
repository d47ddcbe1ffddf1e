#pragma once

#include <chrono>
#include <filesystem>

// systemd-resolved's cache flush (`resolvectl flush-caches`) under a time limit: the tool
// asks the resolver over D-Bus, and a bus that does not answer must not hold the caller.
namespace SystemDNSCacheFlush {

enum class Outcome {
    flushed,  // the tool exited with status 0
    noTool,   // no executable at the path: this computer keeps no system DNS cache to flush
    failed,   // it failed to start, exited otherwise or ran past the limit (then it is stopped)
};

inline constexpr std::chrono::seconds defaultLimit{3};

// Blocks up to `limit` (and the kill grace of a tool that ignores SIGTERM): call it off
// the main thread.
Outcome run(const std::filesystem::path& resolvectl, std::chrono::milliseconds limit = defaultLimit);

}  // namespace SystemDNSCacheFlush
