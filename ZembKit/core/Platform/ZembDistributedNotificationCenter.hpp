#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

struct ZembDistributedNotification {
    std::string name;
    std::string object;       // "" when none
    nlohmann::json userInfo;  // null when none
    // The user the sending program runs as, as the bus daemon knows it; nothing when the
    // daemon could not say. Receivers that act on a notice check it.
    std::optional<uid_t> senderUID;
};

// Notifications between programs of the suite over the D-Bus session bus: the
// signal Posted(name, object, user info as compact JSON) on /ruv/idazezodu/Notifications,
// interface ruv.idazezodu.DistributedNotifications. Observers match on the name and run
// on the main thread (ZembMainThread).
class ZembDistributedNotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const ZembDistributedNotification&)>;

    static constexpr const char* objectPath = "/ruv/idazezodu/Notifications";
    static constexpr const char* interfaceName = "ruv.idazezodu.DistributedNotifications";
    static constexpr const char* signalName = "Posted";

    static ZembDistributedNotificationCenter& defaultCenter();

    ZembDistributedNotificationCenter();
    ~ZembDistributedNotificationCenter();
    ZembDistributedNotificationCenter(const ZembDistributedNotificationCenter&) = delete;
    ZembDistributedNotificationCenter& operator=(const ZembDistributedNotificationCenter&) = delete;

    // False when there is no session bus or the signal could not be sent.
    bool post(std::string_view name, std::string_view object = "", const nlohmann::json& userInfo = nullptr);

    // Returns once the bus delivers matching signals to this observer; 0 when there
    // is no session bus.
    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);

private:
    struct Listener;
    std::mutex mutex_;  // guards creating the listener
    std::unique_ptr<Listener> listener_;
};
