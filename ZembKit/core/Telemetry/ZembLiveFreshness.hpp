#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The one test every live-status file and live tile passes before a reader takes it:
// its timestamp lies within the reader's limit of `now` (either direction), and the
// process that wrote it is still alive.
namespace ZembLiveFreshness {

using TimePoint = std::chrono::system_clock::time_point;

// The pid is above 0 and signal 0 reaches it or is refused for lack of permission
// (EPERM: the process exists under another user).
bool isPIDAlive(std::int32_t pid);

// Judged by the clock first: a record outside the limit is dropped without any signal
// sent. A limit that is not a number never passes.
bool isFresh(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds);

// What signal 0 to a pid answers: 0 when delivered, else the errno of kill(2).
using SignalProbe = std::function<int(std::int32_t pid)>;

// Replaces the signal probe for the life of the object. Tests run as root, where kill(2)
// never answers EPERM, so the "other user" case needs a stand-in.
class ScopedSignalProbe {
public:
    explicit ScopedSignalProbe(SignalProbe probe);
    ~ScopedSignalProbe();
    ScopedSignalProbe(const ScopedSignalProbe&) = delete;
    ScopedSignalProbe& operator=(const ScopedSignalProbe&) = delete;

private:
    SignalProbe previous_;
};

}  // namespace ZembLiveFreshness
