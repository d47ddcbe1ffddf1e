#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ZembKit/core/Services/ZembHotkeyDescriptor.hpp"

// System-wide keyboard shortcuts on the X server named by $DISPLAY: each registration
// grabs its key combination on the root window (also with Caps Lock and Num Lock on),
// a thread of the manager reads the key presses, and the action runs on the main
// thread (ZembMainThread). Without a reachable X server every registration fails.
//
// Key codes map to the key that types the same character on a US layout; the command
// modifier is Super (Mod4), option is Alt (Mod1). Operations may be called from any
// thread. Destroying the manager releases its keys and stops its thread; an action
// already scheduled then does not run.
class ZembGlobalHotkeyManager final {
public:
    using Action = std::function<void()>;

    ZembGlobalHotkeyManager();
    ~ZembGlobalHotkeyManager();
    ZembGlobalHotkeyManager(const ZembGlobalHotkeyManager&) = delete;
    ZembGlobalHotkeyManager& operator=(const ZembGlobalHotkeyManager&) = delete;

    // The registration's identifier: 1 for the first, never reused, used up even when
    // the registration fails. Nothing when the combination cannot be grabbed: no X
    // server, a key code or modifier bit with no X equivalent, a combination that this
    // manager or another X client already holds. (`register` is a keyword in C++.)
    std::optional<std::uint32_t> registerHotkey(const ZembHotkeyDescriptor& descriptor, Action action);
    // Releases the key and forgets the action; unknown identifiers are ignored.
    void unregister(std::uint32_t id);
    // Releases every key; identifiers keep counting.
    void unregisterAll();

private:
    struct Shared;
    void listen();

    std::shared_ptr<Shared> shared_;
    std::thread listener_;
};
