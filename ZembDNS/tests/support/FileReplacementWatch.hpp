#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

// Watches one file's folder from its construction on, and tells when the file is written
// or put in place (renamed over), as a writer of config.json does, on any thread.
class FileReplacementWatch {
public:
    explicit FileReplacementWatch(const std::filesystem::path& file)
        : name_(file.filename().string()), watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~FileReplacementWatch() {
        if (watch_ >= 0)
            ::close(watch_);
    }
    FileReplacementWatch(const FileReplacementWatch&) = delete;
    FileReplacementWatch& operator=(const FileReplacementWatch&) = delete;

    // Blocks the calling thread, serving nothing else, until the file has been replaced
    // since the construction; false when the watchdog ends the wait first.
    bool wait(std::chrono::milliseconds watchdog) {
        const auto deadline = std::chrono::steady_clock::now() + watchdog;
        while (watch_ >= 0 && !replaced_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{watch_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0)
                return false;
            alignas(inotify_event) char events[4096];
            ssize_t length;
            while ((length = ::read(watch_, events, sizeof events)) > 0) {
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && name_ == event->name)
                        replaced_ = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }
        return replaced_;
    }

private:
    std::string name_;
    int watch_ = -1;
    bool replaced_ = false;
};
