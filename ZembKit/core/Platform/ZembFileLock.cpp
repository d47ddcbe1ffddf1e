#include "ZembKit/core/Platform/ZembFileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace {

void setFailure(std::string* failure, std::string text, int* error, int code) {
    if (failure != nullptr)
        *failure = std::move(text);
    if (error != nullptr)
        *error = code;
}

}  // namespace

std::optional<ZembFileLock> ZembFileLock::acquire(const std::filesystem::path& lockFile,
                                                  std::chrono::milliseconds wait, std::string* failure, int* error) {
    const std::string name = lockFile.filename().string();
    // Read-only is enough for flock, and opens a lock file another program made read-only.
    const int descriptor =
        ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int code = errno;
        setFailure(failure, "Cannot open " + name + ": " + std::strerror(code), error, code);
        return std::nullopt;
    }
    ZembFileLock lock(descriptor);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        setFailure(failure, name + " is not a plain file", error, EINVAL);
        return std::nullopt;
    }
    // flock has no time limit of its own: try again every few hundred microseconds, short
    // enough that a waiter is not overtaken for long by writers that lock again in a loop.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    constexpr auto pause = std::chrono::microseconds(250);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return lock;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            const int code = errno;
            setFailure(failure, "Cannot lock " + name + ": " + std::strerror(code), error, code);
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            setFailure(failure, "Another program kept " + name + " locked", error, EWOULDBLOCK);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
}

ZembFileLock::ZembFileLock(ZembFileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ZembFileLock& ZembFileLock::operator=(ZembFileLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

ZembFileLock::~ZembFileLock() {
    // Closing the last descriptor of the open file releases its flock.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}
