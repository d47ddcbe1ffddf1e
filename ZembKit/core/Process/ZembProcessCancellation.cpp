/*
 * Guards the flag and the weak process reference with one lock, so whichever of attach() and
 * cancel() comes second sees the other's effect and asks the process to end.
 */
#include "ZembKit/core/Process/ZembProcessCancellation.hpp"

bool ZembProcessCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void ZembProcessCancellation::attach(const std::shared_ptr<ZembChildProcess>& process) {
    std::lock_guard guard(lock_);
    process_ = process;
    if (cancelled_ && process)
        process->terminate();
}

void ZembProcessCancellation::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (auto process = process_.lock())
        process->terminate();
}

void ZembProcessCancellation::kill() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (auto process = process_.lock())
        process->kill();
}
