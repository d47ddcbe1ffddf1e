#pragma once

#include <mutex>

// Wakes a blocking loopback wait from another thread: a flag and a self-pipe whose read end
// the wait polls. Shared (std::shared_ptr) by the wait and whoever may cancel it.
class ZembLoopbackCancelSignal {
public:
    ZembLoopbackCancelSignal();
    ~ZembLoopbackCancelSignal();
    ZembLoopbackCancelSignal(const ZembLoopbackCancelSignal&) = delete;
    ZembLoopbackCancelSignal& operator=(const ZembLoopbackCancelSignal&) = delete;

    // Irreversible; writes one byte to the pipe while it is open.
    void cancel();
    bool isCancelled() const;
    // The pipe's read end, or -1 once closed (or when no pipe could be made).
    int readFD() const;
    void closePipe();

private:
    mutable std::mutex mutex_;
    int readFD_ = -1;
    int writeFD_ = -1;
    bool cancelled_ = false;
};
