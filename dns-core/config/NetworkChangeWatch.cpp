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

#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

constexpr const char* networkStateMatch =
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.NetworkManager',member='StateChanged'";
constexpr const char* networkPropertiesMatch =
    "type='signal',sender='org.freedesktop.NetworkManager',path='/org/freedesktop/NetworkManager',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop.NetworkManager'";
constexpr const char* sleepMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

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
    WatchedBusPtr owned(bus);
    if (libsystemd.sd_bus_set_address(bus, address->c_str()) < 0 || libsystemd.sd_bus_set_bus_client(bus, 1) < 0 ||
        libsystemd.sd_bus_start(bus) < 0)
        return nullptr;
    return owned;
}

// Whether a PropertiesChanged of NetworkManager's manager object names its primary connection.
bool namesPrimaryConnection(sd_bus_message* message) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    const char* interface = nullptr;
    if (libsystemd.sd_bus_message_read_basic(message, 's', &interface) < 0 ||
        libsystemd.sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    while (libsystemd.sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (libsystemd.sd_bus_message_read_basic(message, 's', &key) < 0)
            return false;
        if (key != nullptr && std::strcmp(key, "PrimaryConnection") == 0)
            return true;
        if (libsystemd.sd_bus_message_skip(message, "v") < 0 || libsystemd.sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return false;
}

}  // namespace

NetworkChangeWatch::NetworkChangeWatch(Callback callback, std::optional<std::string> busAddress)
    : callback_(std::move(callback)), busAddress_(std::move(busAddress)) {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) {
        watching_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

NetworkChangeWatch::~NetworkChangeWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
        thread_.join();
    }
    if (stopEvent_ >= 0)
        ::close(stopEvent_);
}

bool NetworkChangeWatch::waitUntilWatching() const {
    int state;
    while ((state = watching_.load()) == 0)
        watching_.wait(0);
    return state > 0;
}

void NetworkChangeWatch::run() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    WatchedBusPtr bus = openWatchedBus(busAddress_);
    const auto report = [this](int state) {
        watching_ = state;
        watching_.notify_all();
    };
    const auto onState = [](sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<NetworkChangeWatch*>(self)->callback_(Event::networkChanged);
        return 0;
    };
    const auto onProperties = [](sd_bus_message* message, void* self, sd_bus_error*) {
        if (namesPrimaryConnection(message))
            static_cast<NetworkChangeWatch*>(self)->callback_(Event::networkChanged);
        return 0;
    };
    const auto onSleep = [](sd_bus_message* message, void* self, sd_bus_error*) {
        int start = 0;
        if (ZembSdBusLibrary::shared().sd_bus_message_read_basic(message, 'b', &start) >= 0 && !start)
            static_cast<NetworkChangeWatch*>(self)->callback_(Event::wokeFromSleep);
        return 0;
    };
    // The slots go with the bus.
    if (!bus || libsystemd.sd_bus_add_match(bus.get(), nullptr, networkStateMatch, onState, this) < 0 ||
        libsystemd.sd_bus_add_match(bus.get(), nullptr, networkPropertiesMatch, onProperties, this) < 0 ||
        libsystemd.sd_bus_add_match(bus.get(), nullptr, sleepMatch, onSleep, this) < 0) {
        report(-1);
        return;
    }
    report(1);
    while (true) {
        int processed;
        while ((processed = libsystemd.sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (processed < 0)
            return;  // the bus went away
        const int events = libsystemd.sd_bus_get_events(bus.get());
        const int descriptor = libsystemd.sd_bus_get_fd(bus.get());
        if (events < 0 || descriptor < 0)
            return;
        std::uint64_t until = UINT64_MAX;
        int timeout = -1;
        if (libsystemd.sd_bus_get_timeout(bus.get(), &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs =
                static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
            timeout = until <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60'000));
        }
        pollfd descriptors[2] = {{descriptor, static_cast<short>(events), 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR)
            return;
        if (descriptors[1].revents != 0)
            return;
    }
}
