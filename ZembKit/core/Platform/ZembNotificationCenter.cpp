/*
 * Delivers a notification by collecting the matching observers under the lock, then calling them
 * in the order they were added. The token from addObserver() is what later ends that observation.
 */
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"

#include <algorithm>

ZembNotificationCenter& ZembNotificationCenter::defaultCenter() {
    static ZembNotificationCenter center;
    return center;
}

ZembNotificationCenter::Token ZembNotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(mutex_);
    // Counts up and is not given back on removal, so an old token does not remove a newer
    // observer.
    Token token = nextToken_++;
    entries_.push_back({token, std::move(name), std::make_shared<Observer>(std::move(observer))});
    return token;
}

// A token that is unknown or already removed changes nothing.
void ZembNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

std::size_t ZembNotificationCenter::observerCount(std::string_view name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [name](const Entry& entry) { return entry.name == name; }));
}

void ZembNotificationCenter::post(const ZembNotification& notification) {
    // Shared ownership keeps an observer alive if it is removed during delivery; it still gets
    // this notification.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.name.empty() || entry.name == notification.name)
                matching.push_back(entry.observer);
        }
    }
    for (const auto& observer : matching)
        (*observer)(notification);
}

void ZembNotificationCenter::post(std::string name, std::any object, nlohmann::json userInfo) {
    post(ZembNotification{std::move(name), std::move(object), std::move(userInfo)});
}
