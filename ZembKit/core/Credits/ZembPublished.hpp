#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

// One published field of a main-thread store: observers hear of every assignment, also of an
// equal value, just before it happens, with the value about to be set.
template <class T>
class ZembPublished {
public:
    using Observer = std::function<void(const T& upcoming)>;
    using Token = std::uint64_t;

    explicit ZembPublished(T initial = T()) : value_(std::move(initial)) {}
    ZembPublished(const ZembPublished&) = delete;
    ZembPublished& operator=(const ZembPublished&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) { exchange(std::move(value)); }

    // As set, and hands back the value it replaced (a large one can then be freed elsewhere).
    T exchange(T value) {
        // A copy: an observer may add or remove observers.
        const auto observers = observers_;
        for (const auto& [token, observer] : observers)
            observer(value);
        std::swap(value_, value);
        return value;
    }

    Token observe(Observer observer) {
        const Token token = next_++;
        observers_.emplace(token, std::move(observer));
        return token;
    }
    void removeObserver(Token token) { observers_.erase(token); }

private:
    T value_;
    std::map<Token, Observer> observers_;
    Token next_ = 1;
};
