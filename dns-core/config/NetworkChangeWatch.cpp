/*
 * Runs one thread that listens on a D-Bus connection and turns three kinds of signals into two
 * events for the callback. run() opens the bus, follows who owns the two service names, adds the
 * signal matches, reports success or failure through watching_, and then alternates between
 * processing messages and polling. The bus and the owner records live on that thread's stack, so
 * they need no lock. Other threads reach it only through the atomic watching_ and the eventfd,
 * which the destructor writes to end the poll.
 */
#include "dns-core/config/NetworkChangeWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

constexpr const char* networkStateMatch =
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.NetworkManager',member='StateChanged'";
// The first argument of PropertiesChanged is the interface whose properties changed, so arg0 keeps
// out changes of other interfaces on the same object.
constexpr const char* networkPropertiesMatch =
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop.NetworkManager'";
constexpr const char* sleepMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";
constexpr const char* networkManagerName = "org.freedesktop.NetworkManager";
constexpr const char* loginName = "org.freedesktop.login1";
constexpr const char* busName = "org.freedesktop.DBus";
// Incomplete on purpose: ServiceOwner::watch() appends the quoted service name after "arg0=".
constexpr const char* ownerChangeMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0=";

struct WatchedBusDeleter {
    void operator()(sd_bus* bus) const { ZembSdBusLibrary::shared().sd_bus_flush_close_unref(bus); }
};
using WatchedBusPtr = std::unique_ptr<sd_bus, WatchedBusDeleter>;

WatchedBusPtr openWatchedBus(const std::optional<std::string>& address) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (!address) {
        if (libsystemd.sd_bus_open_system(&bus) < 0)
            return nullptr;
        return WatchedBusPtr(bus);
    }
    if (libsystemd.sd_bus_new(&bus) < 0)
        return nullptr;
    // Owned from here on, so the early return below also releases a half-configured bus.
    WatchedBusPtr owned(bus);
    // The address and the client mode must be set before the start. Client mode makes the
    // connection register with the bus daemon, without which it would get no unique name.
    if (libsystemd.sd_bus_set_address(bus, address->c_str()) < 0 || libsystemd.sd_bus_set_bus_client(bus, 1) < 0 ||
        libsystemd.sd_bus_start(bus) < 0)
        return nullptr;
    return owned;
}

// Whether a PropertiesChanged of NetworkManager's manager object names its primary connection.
bool namesPrimaryConnection(sd_bus_message* message) {
    // Reading moves through the message in order: the interface name comes first, then the
    // dictionary of changed properties.
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    const char* interface = nullptr;
    if (libsystemd.sd_bus_message_read_basic(message, 's', &interface) < 0 ||
        libsystemd.sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    // Entering returns 0 at the end of the array, which ends the loop and means the property was
    // not named.
    while (libsystemd.sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (libsystemd.sd_bus_message_read_basic(message, 's', &key) < 0)
            return false;
        if (key != nullptr && std::strcmp(key, "PrimaryConnection") == 0)
            return true;
        // The value has to be skipped before the entry can be left, as sd-bus refuses to exit a
        // container that still has unread content.
        if (libsystemd.sd_bus_message_skip(message, "v") < 0 || libsystemd.sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return false;
}

// The unique name that owns a service's name now, followed through NameOwnerChanged: the
// bus applies a match's sender only to broadcasts, so a signal addressed to this connection
// passes whoever sent it, and each one is checked here instead.
struct ServiceOwner {
    const char* name;
    std::string owner;  // "" while nobody owns the name

    // A broadcast by the current owner (a stranger's signal addressed to us is not).
    bool sent(sd_bus_message* message) const {
        const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
        const char* sender = libsystemd.sd_bus_message_get_sender(message);
        // While the owner is unknown or the name has none, owner is empty and no signal counts.
        return libsystemd.sd_bus_message_get_destination(message) == nullptr && sender != nullptr &&
               !owner.empty() && owner == sender;
    }

    // Follows the name from now on, then asks who owns it, so no change falls in between.
    bool watch(sd_bus* bus) {
        // The match keeps the address of this object, so it must neither move nor be destroyed
        // before the bus.
        const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
        const auto onOwnerChanged = [](sd_bus_message* message, void* self, sd_bus_error*) {
            const ZembSdBusLibrary& library = ZembSdBusLibrary::shared();
            const char* sender = library.sd_bus_message_get_sender(message);
            const char* name = nullptr;
            const char* before = nullptr;
            const char* after = nullptr;
            auto* service = static_cast<ServiceOwner*>(self);
            // The sender is checked here too, since a forged owner change addressed to this
            // connection would otherwise decide whose signals count.
            if (library.sd_bus_message_get_destination(message) == nullptr && sender != nullptr &&
                std::strcmp(sender, busName) == 0 &&
                library.sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && name != nullptr &&
                std::strcmp(name, service->name) == 0)
                service->owner = after != nullptr ? after : "";
            return 0;
        };
        const std::string match = ownerChangeMatch + ("'" + std::string(name) + "'");
        if (libsystemd.sd_bus_add_match(bus, nullptr, match.c_str(), onOwnerChanged, this) < 0)
            return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* current = nullptr;
        // The call fails when nobody owns the name. That is no error for watch(): owner stays
        // empty until NameOwnerChanged tells of a service that starts later. Changes arriving
        // during the call are queued and handled once run() processes the bus.
        if (libsystemd.sd_bus_call_method(bus, busName, "/org/freedesktop/DBus", busName, "GetNameOwner", &error,
                                          &reply, "s", name) >= 0 &&
            libsystemd.sd_bus_message_read_basic(reply, 's', &current) >= 0 && current != nullptr)
            owner = current;
        libsystemd.sd_bus_error_free(&error);
        libsystemd.sd_bus_message_unref(reply);
        return true;
    }
};

// What the match callbacks reach.
struct Watched {
    NetworkChangeWatch::Callback* callback;
    ServiceOwner networkManager{networkManagerName, {}};
    ServiceOwner login{loginName, {}};
};

}  // namespace

NetworkChangeWatch::NetworkChangeWatch(Callback callback, std::optional<std::string> busAddress)
    : callback_(std::move(callback)), busAddress_(std::move(busAddress)) {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the event the thread could not be stopped, so it is not started. Setting -1 lets
    // waitUntilWatching() return false instead of blocking.
    if (stopEvent_ < 0) {
        watching_ = -1;
        return;
    }
    // Started last, because run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
}

NetworkChangeWatch::~NetworkChangeWatch() {
    if (thread_.joinable()) {
        // The event is never read, so it stays readable and ends the next poll even when it is
        // written before the thread gets there.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
        // The join must come before the close, or the thread could poll a closed or reused
        // descriptor. For the same reason the object must not be destroyed inside its callback: a
        // thread cannot join itself.
        thread_.join();
    }
    if (stopEvent_ >= 0)
        ::close(stopEvent_);
}

bool NetworkChangeWatch::waitUntilWatching() const {
    int state;
    // wait(0) sleeps only while the value is still 0, so a report made between the load and the
    // wait is not missed.
    while ((state = watching_.load()) == 0)
        watching_.wait(0);
    return state > 0;
}

void NetworkChangeWatch::run() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    // Declared before the bus, whose match slots point at it.
    Watched watched{&callback_};
    WatchedBusPtr bus = openWatchedBus(busAddress_);
    // The value is stored before the waiters are woken, so they find the new state when they load
    // it again.
    const auto report = [this](int state) {
        watching_ = state;
        watching_.notify_all();
    };
    const auto onState = [](sd_bus_message* message, void* self, sd_bus_error*) {
        auto* watched = static_cast<Watched*>(self);
        if (watched->networkManager.sent(message))
            (*watched->callback)(Event::networkChanged);
        return 0;
    };
    const auto onProperties = [](sd_bus_message* message, void* self, sd_bus_error*) {
        auto* watched = static_cast<Watched*>(self);
        // The sender is checked before the content is read, so a stranger's message is not parsed.
        if (watched->networkManager.sent(message) && namesPrimaryConnection(message))
            (*watched->callback)(Event::networkChanged);
        return 0;
    };
    const auto onSleep = [](sd_bus_message* message, void* self, sd_bus_error*) {
        auto* watched = static_cast<Watched*>(self);
        // logind sends true before sleep and false after it. Only a successfully read false
        // reports waking; sd-bus stores a boolean as an int.
        int start = 0;
        if (watched->login.sent(message) &&
            ZembSdBusLibrary::shared().sd_bus_message_read_basic(message, 'b', &start) >= 0 && !start)
            (*watched->callback)(Event::wokeFromSleep);
        return 0;
    };
    // The slots go with the bus.
    if (!bus || !watched.networkManager.watch(bus.get()) || !watched.login.watch(bus.get()) ||
        libsystemd.sd_bus_add_match(bus.get(), nullptr, networkStateMatch, onState, &watched) < 0 ||
        libsystemd.sd_bus_add_match(bus.get(), nullptr, networkPropertiesMatch, onProperties, &watched) < 0 ||
        libsystemd.sd_bus_add_match(bus.get(), nullptr, sleepMatch, onSleep, &watched) < 0) {
        // Reached also when a single match fails: a partly set up watch is given up as a whole,
        // and waiters are released.
        report(-1);
        return;
    }
    report(1);
    while (true) {
        int processed;
        // Each call handles a limited amount of work, so it repeats until 0. Messages already read
        // into the bus's queue no longer make the descriptor readable, and polling too early would
        // leave them lying there.
        while ((processed = libsystemd.sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (processed < 0)
            return;  // the bus went away
        // Asked anew in each round, because the wanted events change, for example while output is
        // waiting to be sent.
        const int events = libsystemd.sd_bus_get_events(bus.get());
        const int descriptor = libsystemd.sd_bus_get_fd(bus.get());
        if (events < 0 || descriptor < 0)
            return;
        // The bus gives an absolute time in microseconds on the monotonic clock, and UINT64_MAX
        // for none; then -1 makes the poll wait without limit.
        std::uint64_t until = UINT64_MAX;
        int timeout = -1;
        if (libsystemd.sd_bus_get_timeout(bus.get(), &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs =
                static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
            // Rounded up to whole milliseconds: 1500 µs left give (1500 + 999) / 1000 = 2.
            // Rounding down would wake too early and spin. The cap of 60,000 keeps the value
            // within an int, and waking at it merely runs another round.
            timeout = until <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60'000));
        }
        pollfd descriptors[2] = {{descriptor, static_cast<short>(events), 0}, {stopEvent_, POLLIN, 0}};
        // After EINTR the poll has filled in no results, so revents is still 0 and the loop goes
        // round again.
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR)
            return;
        // Only the stop event is looked at. Whatever happened on the bus descriptor, a hang-up
        // included, is left to sd_bus_process at the top of the loop.
        if (descriptors[1].revents != 0)
            return;
    }
}
