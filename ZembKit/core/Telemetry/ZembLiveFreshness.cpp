/*
 * Decides whether a record is current from its age and its sender's pid, with a replaceable signal
 * probe behind one mutex.
 */
#include "ZembKit/core/Telemetry/ZembLiveFreshness.hpp"

#include <signal.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "ZembKit/core/Support/ZembClockMath.hpp"

namespace ZembLiveFreshness {

namespace {

// Signal 0 delivers nothing; kill only checks that the target exists and may be signalled.
int systemProbe(std::int32_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 ? 0 : errno;
}

std::mutex probeMutex;
SignalProbe installedProbe;  // empty: the system's kill(2)

int probe(std::int32_t pid) {
    SignalProbe current;
    {
        // Only the copy is made under the lock. The probe runs after its release, so it may itself
        // install another probe without deadlock.
        std::lock_guard lock(probeMutex);
        current = installedProbe;
    }
    return current ? current(pid) : systemProbe(pid);
}

}  // namespace

bool isPIDAlive(std::int32_t pid) {
    if (pid <= 0)
        return false;
    const int answer = probe(pid);
    return answer == 0 || answer == EPERM;
}

bool isFresh(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds) {
    // Written as a negated <= because any comparison with not-a-number is false, which makes such
    // a limit reject.
    if (!(ZembClockMath::secondsApart(timestamp, now) <= maxAgeSeconds))
        return false;
    return isPIDAlive(senderPID);
}

ScopedSignalProbe::ScopedSignalProbe(SignalProbe probe) {
    std::lock_guard lock(probeMutex);
    // Keeps the earlier probe for the destructor, so nested objects must end in reverse order of
    // creation.
    previous_ = std::exchange(installedProbe, std::move(probe));
}

ScopedSignalProbe::~ScopedSignalProbe() {
    std::lock_guard lock(probeMutex);
    installedProbe = std::move(previous_);
}

}  // namespace ZembLiveFreshness
