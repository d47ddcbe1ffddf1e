#pragma once

#include <memory>
#include <mutex>

#include "ZembKit/core/Process/ZembChildProcess.hpp"

// A token shared between the thread that runs a child and any thread that may cancel
// it. Once cancelled it stays cancelled: every later run with it fails before starting.
class ZembProcessCancellation final {
public:
    ZembProcessCancellation() = default;
    ZembProcessCancellation(const ZembProcessCancellation&) = delete;
    ZembProcessCancellation& operator=(const ZembProcessCancellation&) = delete;

    bool isCancelled() const;
    // Remembers the process weakly (replacing any earlier one); ends it at once when the
    // token is already cancelled and the process runs.
    void attach(const std::shared_ptr<ZembChildProcess>& process);
    // Marks the token cancelled and asks a remembered running process to end. Idempotent.
    void cancel();
    // Marks the token cancelled and ends a remembered running process at once (SIGKILL):
    // the last resort for a process that ignored cancel().
    void kill();

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::weak_ptr<ZembChildProcess> process_;
};
