#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// A cancellation that any thread may fire once; work in progress checks it or registers a
// handler that wakes it (a sign-in's listener, a request's transfer).
class ZembCancellation {
public:
    using Handler = std::function<void()>;
    using Token = std::uint64_t;

    // Fires once: marks it cancelled, then runs the handlers (outside the lock).
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // Runs the handler at cancellation, or at once when it is cancelled already (then the
    // token is 0 and there is nothing to remove).
    Token onCancel(Handler handler);
    void removeHandler(Token token);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::map<Token, Handler> handlers_;
    Token next_ = 1;
};
