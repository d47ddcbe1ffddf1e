#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

struct ZembNotification {
    std::string name;
    std::any object;
    nlohmann::json userInfo;
};

// The in-process notification center. Observers run synchronously on the posting
// thread, after the center's lock is released, so an observer may add or remove
// observers or post again.
class ZembNotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const ZembNotification&)>;

    static ZembNotificationCenter& defaultCenter();

    // An empty name observes every notification.
    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);
    // How many observers a name has now (those of every name not counted).
    std::size_t observerCount(std::string_view name);
    void post(const ZembNotification& notification);
    void post(std::string name, std::any object = {}, nlohmann::json userInfo = nullptr);

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};
