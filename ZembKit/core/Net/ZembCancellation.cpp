/*
 * Runs each registered handler at most once. The flag and the map change under one mutex, so a
 * handler is either taken by cancel() or run by onCancel() itself.
 */
#include "ZembKit/core/Net/ZembCancellation.hpp"

#include <vector>

void ZembCancellation::cancel() {
    std::map<Token, Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true))
            return;
        handlers.swap(handlers_);
    }
    // With the lock released, a handler may call removeHandler() without deadlocking.
    for (auto& [token, handler] : handlers)
        handler();
}

ZembCancellation::Token ZembCancellation::onCancel(Handler handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load()) {
            const Token token = next_++;
            handlers_.emplace(token, std::move(handler));
            return token;
        }
    }
    handler();
    return 0;
}

void ZembCancellation::removeHandler(Token token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}
