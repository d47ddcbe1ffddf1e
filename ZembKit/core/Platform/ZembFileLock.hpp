#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// An exclusive advisory lock (flock) on a lock file beside a file that several programs
// rewrite: each writer holds it around its read, change and replacement, so no writer
// replaces a file another has just written without seeing that change. The lock goes when
// this is destroyed, or when its process ends, so a killed writer never blocks the next.
class ZembFileLock {
public:
    // Locks `lockFile`, made owner-only when it does not exist (never through a link),
    // trying again until `wait` has passed. Nothing, with the reason in `failure`, when the
    // file cannot be opened, is not a plain file, or stays locked by another writer; `error`
    // then gets open's errno, EINVAL for a lock file that is not a plain file, or
    // EWOULDBLOCK for one another writer kept.
    static std::optional<ZembFileLock> acquire(const std::filesystem::path& lockFile,
                                               std::chrono::milliseconds wait,
                                               std::string* failure = nullptr, int* error = nullptr);

    ZembFileLock(ZembFileLock&& other) noexcept;
    ZembFileLock& operator=(ZembFileLock&& other) noexcept;
    ZembFileLock(const ZembFileLock&) = delete;
    ZembFileLock& operator=(const ZembFileLock&) = delete;
    ~ZembFileLock();

private:
    explicit ZembFileLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};
