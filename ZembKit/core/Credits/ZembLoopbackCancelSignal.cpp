/*
 * Keeps a cancel flag and a non-blocking pipe under one mutex, so that cancel() both records the
 * request and wakes a poll on the read end.
 */
#include "ZembKit/core/Credits/ZembLoopbackCancelSignal.hpp"

#include <fcntl.h>
#include <unistd.h>

ZembLoopbackCancelSignal::ZembLoopbackCancelSignal() {
    int ends[2] = {-1, -1};
    // On failure both ends stay -1; cancel() then only sets the flag.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        readFD_ = ends[0];
        writeFD_ = ends[1];
    }
}

ZembLoopbackCancelSignal::~ZembLoopbackCancelSignal() {
    closePipe();
}

void ZembLoopbackCancelSignal::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // The write cannot block under the lock, and a full pipe is readable already.
    if (writeFD_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(writeFD_, &byte, 1);
    }
}

bool ZembLoopbackCancelSignal::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

int ZembLoopbackCancelSignal::readFD() const {
    std::lock_guard lock(mutex_);
    return readFD_;
}

void ZembLoopbackCancelSignal::closePipe() {
    std::lock_guard lock(mutex_);
    for (int* fd : {&readFD_, &writeFD_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}
