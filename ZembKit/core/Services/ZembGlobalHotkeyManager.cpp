/*
 * Translates key combinations into X key grabs and turns the resulting key press events back into
 * calls of the registered actions. Registration converts the key code to a symbol, the symbol to a
 * key code of the server and the modifiers to an X mask, then stores grab and action under one
 * identifier. The listener matches each press against the stored grabs and posts only the
 * identifier; the posted step finds the action by it. Both sides hold one shared state, which
 * therefore outlives the manager while steps are pending. An eventfd wakes the listener for queued
 * events and for shutdown.
 */
#include "ZembKit/core/Services/ZembGlobalHotkeyManager.hpp"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "ZembKit/core/Platform/ZembMainThread.hpp"

namespace {

// The X symbol that each Mac virtual key code types on a US layout.
// clang-format off
constexpr std::pair<std::uint32_t, std::uint32_t> keySymbols[] = {
    {0x00, XK_a}, {0x01, XK_s}, {0x02, XK_d}, {0x03, XK_f}, {0x04, XK_h}, {0x05, XK_g}, {0x06, XK_z},
    {0x07, XK_x}, {0x08, XK_c}, {0x09, XK_v}, {0x0B, XK_b}, {0x0C, XK_q}, {0x0D, XK_w}, {0x0E, XK_e},
    {0x0F, XK_r}, {0x10, XK_y}, {0x11, XK_t}, {0x12, XK_1}, {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4},
    {0x16, XK_6}, {0x17, XK_5}, {0x18, XK_equal}, {0x19, XK_9}, {0x1A, XK_7}, {0x1B, XK_minus},
    {0x1C, XK_8}, {0x1D, XK_0}, {0x1E, XK_bracketright}, {0x1F, XK_o}, {0x20, XK_u},
    {0x21, XK_bracketleft}, {0x22, XK_i}, {0x23, XK_p}, {0x24, XK_Return}, {0x25, XK_l}, {0x26, XK_j},
    {0x27, XK_apostrophe}, {0x28, XK_k}, {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma},
    {0x2C, XK_slash}, {0x2D, XK_n}, {0x2E, XK_m}, {0x2F, XK_period}, {0x30, XK_Tab}, {0x31, XK_space},
    {0x32, XK_grave}, {0x33, XK_BackSpace}, {0x35, XK_Escape},
    {0x41, XK_KP_Decimal}, {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add}, {0x4B, XK_KP_Divide},
    {0x4C, XK_KP_Enter}, {0x4E, XK_KP_Subtract}, {0x51, XK_KP_Equal}, {0x52, XK_KP_0}, {0x53, XK_KP_1},
    {0x54, XK_KP_2}, {0x55, XK_KP_3}, {0x56, XK_KP_4}, {0x57, XK_KP_5}, {0x58, XK_KP_6}, {0x59, XK_KP_7},
    {0x5B, XK_KP_8}, {0x5C, XK_KP_9},
    {0x7A, XK_F1}, {0x78, XK_F2}, {0x63, XK_F3}, {0x76, XK_F4}, {0x60, XK_F5}, {0x61, XK_F6},
    {0x62, XK_F7}, {0x64, XK_F8}, {0x65, XK_F9}, {0x6D, XK_F10}, {0x67, XK_F11}, {0x6F, XK_F12},
    {0x69, XK_F13}, {0x6B, XK_F14}, {0x71, XK_F15}, {0x6A, XK_F16}, {0x40, XK_F17}, {0x4F, XK_F18},
    {0x50, XK_F19}, {0x5A, XK_F20},
    // The Mac help key sits where PC keyboards have Insert.
    {0x72, XK_Insert}, {0x73, XK_Home}, {0x74, XK_Page_Up}, {0x75, XK_Delete}, {0x77, XK_End},
    {0x79, XK_Page_Down}, {0x7B, XK_Left}, {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
};
// clang-format on

constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 4> modifierMasks = {{
    {ZembHotkeyDescriptor::cmdKey, XCB_MOD_MASK_4},
    {ZembHotkeyDescriptor::shiftKey, XCB_MOD_MASK_SHIFT},
    {ZembHotkeyDescriptor::optionKey, XCB_MOD_MASK_1},
    {ZembHotkeyDescriptor::controlKey, XCB_MOD_MASK_CONTROL},
}};

// The eight modifier bits of an event's state, 0xFF together. The state also carries pointer
// button bits above them, which would spoil an exact comparison with a stored grab.
constexpr std::uint16_t modifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                       XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                       XCB_MOD_MASK_5;

// A code missing from the table, such as 0x0A, yields nothing, and registerHotkey then fails.
std::optional<std::uint32_t> keySymbol(std::uint32_t keyCode) {
    for (const auto& [code, symbol] : keySymbols) {
        if (code == keyCode)
            return symbol;
    }
    return std::nullopt;
}

// Each known bit is moved into the X mask and cleared from the input, so whatever remains has no X
// equivalent and rejects the whole combination. Command with shift gives 0x40 | 0x01 = 0x41. No
// modifiers at all is valid and gives 0, which differs from nothing.
std::optional<std::uint16_t> modifierMask(std::uint32_t carbonModifiers) {
    std::uint16_t mask = 0;
    for (const auto& [carbon, x] : modifierMasks) {
        if (carbonModifiers & carbon) {
            mask |= x;
            carbonModifiers &= ~carbon;
        }
    }
    if (carbonModifiers != 0)
        return std::nullopt;
    return mask;
}

// XCB hands out replies allocated with malloc, so they must go back through free, not delete.
template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter<T>>;

// The first key code that carries the symbol, searching column by column as Xlib's
// XKeysymToKeycode does.
std::optional<xcb_keycode_t> keycodeFor(xcb_connection_t* connection, std::uint32_t symbol) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    // Both ends count: key codes 8 to 255 make 248 keys, which still fits the request's 8-bit
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection,
                                       xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first),
                                                                static_cast<std::uint8_t>(count)),
                                       nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    // The reply is a flat table with perKey symbols for each key, so with 7 per key, column 0 of
    // key 30 is entry 210. Making the column the outer loop lets a key that types the symbol
    // unshifted win over a lower key code that has it only in a later column.
    for (int column = 0; column < perKey; ++column) {
        for (int key = 0; key < count && key * perKey + column < length; ++key) {
            if (symbols[key * perKey + column] == symbol)
                return static_cast<xcb_keycode_t>(first + key);
        }
    }
    return std::nullopt;
}

// The modifier bit that Num Lock sets on this server (Mod2 on common layouts).
std::uint16_t numLockMask(xcb_connection_t* connection) {
    auto numLock = keycodeFor(connection, XK_Num_Lock);
    if (!numLock)
        return 0;
    XReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The reply holds eight rows, one for each modifier bit in order from Shift, with perModifier
    // key codes in each. A match in row 4 gives 1 << 4 = 0x10, which is Mod2. A result of 0 means
    // that no bit was found, and variants then leaves Num Lock out.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (keycodes[modifier * perModifier + i] == *numLock)
                return static_cast<std::uint16_t>(1u << modifier);
        }
    }
    return 0;
}

// A combination as requested, without the lock bits: variants adds those for the server, and the
// listener strips them from a press before comparing.
struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
};

}  // namespace

// What the listening thread and the scheduled actions share with the manager. The X
// connection is thread-safe on its own; the maps are read and changed under `mutex`.
struct ZembGlobalHotkeyManager::Shared {
    std::mutex mutex;
    std::uint32_t nextID = 1;
    // Holds the same identifiers as `handlers`; entries are added and removed in both under one
    // lock. The listener searches this map, the main thread the other.
    std::map<std::uint32_t, Grab> hotKeyRefs;
    std::map<std::uint32_t, Action> handlers;
    // False once the manager is gone: scheduled actions then do nothing.
    bool alive = true;

    // Null when the constructor found no usable X server; no listener thread exists then. This
    // field and the three below are set before the thread starts and stay unchanged, so they are
    // read without the lock.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::uint16_t numLock = 0;
    int wake = -1;
    // Atomic because the listener tests it without holding the mutex.
    std::atomic<bool> stopping = false;

    // Every variant of the grab that Caps Lock and Num Lock make.
    std::vector<std::uint16_t> variants(std::uint16_t modifiers) const {
        // A passive grab matches the modifier state exactly, so each lock state needs a grab of
        // its own. For Mod4 with Num Lock on Mod2 the masks are 0x40, 0x42, 0x50 and 0x52.
        std::vector<std::uint16_t> masks{modifiers,
                                         static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK)};
        if (numLock != 0) {
            masks.push_back(static_cast<std::uint16_t>(modifiers | numLock));
            masks.push_back(static_cast<std::uint16_t>(modifiers | numLock | XCB_MOD_MASK_LOCK));
        }
        return masks;
    }

    // Takes no lock itself, so registerHotkey can call it while holding the mutex. The requests
    // have no reply to wait for; without the flush they could stay in the output buffer.
    void ungrab(const Grab& grab) {
        for (std::uint16_t mask : variants(grab.modifiers))
            xcb_ungrab_key(connection, grab.keycode, root, mask);
        xcb_flush(connection);
    }

    // Replies read by another thread may have brought events into the connection's
    // queue without waking the listener's poll; this makes it look.
    void wakeListener() const {
        // An eventfd takes exactly eight bytes and adds them to its counter. A write refused
        // because the counter is full does no harm: the descriptor is readable then anyway.
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }
};

ZembGlobalHotkeyManager::ZembGlobalHotkeyManager() : shared_(std::make_shared<Shared>()) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must still be released
    // with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (screens.rem == 0 || wake < 0) {
        if (wake >= 0)
            ::close(wake);
        xcb_disconnect(connection);
        return;
    }
    shared_->connection = connection;
    shared_->root = screens.data->root;
    shared_->numLock = numLockMask(connection);
    shared_->wake = wake;
    // Started last, since the thread reads the connection, the Num Lock mask and the wake
    // descriptor at once.
    listener_ = std::thread([this] { listen(); });
}

ZembGlobalHotkeyManager::~ZembGlobalHotkeyManager() {
    std::map<std::uint32_t, Grab> grabs;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->alive = false;
        grabs.swap(shared_->hotKeyRefs);
        shared_->handlers.clear();
    }
    // Without a connection no thread was started, and joining it would throw.
    if (!shared_->connection)
        return;
    for (const auto& [id, grab] : grabs)
        shared_->ungrab(grab);
    // The flag is set before the wake, so the woken listener sees it at its next loop test. The
    // connection and the descriptor are released only after the join, because the listener uses
    // both until it returns.
    shared_->stopping = true;
    shared_->wakeListener();
    listener_.join();
    xcb_disconnect(shared_->connection);
    ::close(shared_->wake);
}

std::optional<std::uint32_t> ZembGlobalHotkeyManager::registerHotkey(const ZembHotkeyDescriptor& descriptor,
                                                                     Action action) {
    Shared& shared = *shared_;
    // The lock is held across the round trips, so two registrations of one combination
    // cannot both pass the check below.
    std::lock_guard lock(shared.mutex);
    const std::uint32_t id = shared.nextID++;
    auto symbol = keySymbol(descriptor.keyCode);
    auto modifiers = modifierMask(descriptor.carbonModifiers);
    if (!shared.connection || !symbol || !modifiers || xcb_connection_has_error(shared.connection))
        return std::nullopt;
    auto keycode = keycodeFor(shared.connection, *symbol);
    if (!keycode)
        return std::nullopt;
    const Grab grab{*keycode, *modifiers};
    // The server would not refuse a second grab by the same client, so a duplicate within this
    // manager has to be found here.
    for (const auto& [otherID, other] : shared.hotKeyRefs) {
        if (other.keycode == grab.keycode && other.modifiers == grab.modifiers)
            return std::nullopt;
    }

    // All requests are sent before the first result is awaited, which saves a round trip for each
    // variant.
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t mask : shared.variants(grab.modifiers))
        cookies.push_back(xcb_grab_key_checked(shared.connection, 1, shared.root, mask, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // Runs on after a refusal: each cookie's result has to be collected and each error freed.
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(shared.connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    shared.wakeListener();
    if (refused) {
        // Releasing only touches this client's own grabs, never the other holder's.
        shared.ungrab(grab);
        return std::nullopt;
    }
    // A press that arrives right after the grab is not lost: the listener needs the mutex to
    // search the map and so waits until both entries are stored.
    shared.hotKeyRefs[id] = grab;
    shared.handlers[id] = std::move(action);
    return id;
}

void ZembGlobalHotkeyManager::unregister(std::uint32_t id) {
    std::optional<Grab> grab;
    {
        std::lock_guard lock(shared_->mutex);
        if (auto found = shared_->hotKeyRefs.find(id); found != shared_->hotKeyRefs.end()) {
            grab = found->second;
            shared_->hotKeyRefs.erase(found);
        }
        shared_->handlers.erase(id);
    }
    if (grab)
        shared_->ungrab(*grab);
}

void ZembGlobalHotkeyManager::unregisterAll() {
    std::map<std::uint32_t, Grab> grabs;
    {
        std::lock_guard lock(shared_->mutex);
        grabs.swap(shared_->hotKeyRefs);
        shared_->handlers.clear();
    }
    // Without an X server nothing was ever stored, so ungrab is not reached with a null
    // connection.
    for (const auto& [id, grab] : grabs)
        shared_->ungrab(grab);
}

void ZembGlobalHotkeyManager::listen() {
    std::shared_ptr<Shared> shared = shared_;
    std::array<pollfd, 2> descriptors = {{
        {xcb_get_file_descriptor(shared->connection), POLLIN, 0},
        {shared->wake, POLLIN, 0},
    }};
    while (!shared->stopping) {
        // The queue is emptied before polling, since events that XCB has already read no longer
        // make the socket readable.
        while (xcb_generic_event_t* event = xcb_poll_for_event(shared->connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
                // Reduces the state to the form stored in a Grab. Super and Shift with Caps Lock
                // and Num Lock (Mod2) on arrive as 0x53 and become 0x41.
                const auto pressed = static_cast<std::uint16_t>(press->state & modifierBits &
                                                                ~(XCB_MOD_MASK_LOCK | shared->numLock));
                std::optional<std::uint32_t> id;
                {
                    std::lock_guard lock(shared->mutex);
                    // At most one entry can match, because registerHotkey turns duplicates away.
                    for (const auto& [candidate, grab] : shared->hotKeyRefs) {
                        if (grab.keycode == press->detail && grab.modifiers == pressed)
                            id = candidate;
                    }
                }
                if (id) {
                    // The step looks the action up again: it may have been unregistered,
                    // or the manager destroyed, before the main thread gets to it.
                    ZembMainThread::post([shared, id = *id] {
                        Action action;
                        {
                            std::lock_guard lock(shared->mutex);
                            auto found = shared->handlers.find(id);
                            if (!shared->alive || found == shared->handlers.end())
                                return;
                            // Copied so that the action runs without the lock: it may then
                            // register or unregister hotkeys without a deadlock, even remove
                            // itself while running.
                            action = found->second;
                        }
                        action();
                    });
                }
            }
            std::free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection;
        // this tells them apart. Polling a broken connection again would be pointless.
        if (xcb_connection_has_error(shared->connection))
            return;
        if (::poll(descriptors.data(), descriptors.size(), -1) < 0 && errno != EINTR)
            return;
        if (descriptors[1].revents & POLLIN) {
            // Reading resets the counter, so several wakes collapse into one pass; left unread, it
            // would make each later poll return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(shared->wake, &count, sizeof count);
        }
    }
}
