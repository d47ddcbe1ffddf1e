#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

// An open file descriptor, closed when this ends; -1 holds none.
class ZembFileDescriptor {
public:
    ZembFileDescriptor() = default;
    explicit ZembFileDescriptor(int fd) : fd_(fd) {}
    ZembFileDescriptor(ZembFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ZembFileDescriptor& operator=(ZembFileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ZembFileDescriptor(const ZembFileDescriptor&) = delete;
    ZembFileDescriptor& operator=(const ZembFileDescriptor&) = delete;
    ~ZembFileDescriptor() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes now: a failed close can mean a failed write, which a caller saving a file must
    // hear of. The errno of a failed close, else 0.
    int close() {
        if (fd_ < 0)
            return 0;
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};
