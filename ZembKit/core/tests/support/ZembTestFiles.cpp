/*
 * Waits for a path by sleeping in poll on an inotify watch of its folder and looking for the path
 * after each wake.
 */
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    ::inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looked for after the watch is set, so a file that comes in between is not missed.
    bool found = std::filesystem::exists(path);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        // Emptying the queue lets the next poll sleep; reads do not block.
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        found = std::filesystem::exists(path);
    }
    ::close(watch);
    return found;
}
