#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/config/NetworkChangeWatch.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace NetworkChangeWatchTests {

namespace {

using namespace std::chrono_literals;
using Event = NetworkChangeWatch::Event;

// A bus of the test's own, standing for the system bus.
class PrivateBus {
public:
    PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address"}) {
        address_ = daemon_.readLine(30s).value_or("");
        if (address_.empty())
            throw std::runtime_error("dbus-daemon gave no address");
    }
    const std::string& address() const { return address_; }

private:
    ZembTestDaemon daemon_;
    std::string address_;
};

// A connection to the bus that sends signals, under a well-known name or none.
class Sender {
public:
    Sender(const std::string& address, const char* name) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            throw std::runtime_error("cannot connect to the test bus");
        if (name != nullptr && sd_bus_request_name(bus_, name, 0) < 0)
            throw std::runtime_error(std::string("cannot own ") + name);
    }
    ~Sender() { sd_bus_flush_close_unref(bus_); }

    void networkState(std::uint32_t state) {
        check(sd_bus_emit_signal(bus_, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                 "StateChanged", "u", state));
    }
    // PropertiesChanged of NetworkManager's manager object with one changed property.
    void networkProperty(const char* property) {
        check(sd_bus_emit_signal(bus_, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", "sa{sv}as", "org.freedesktop.NetworkManager", 1, property,
                                 "o", "/org/freedesktop/NetworkManager/ActiveConnection/7", 0));
    }
    void prepareForSleep(bool start) {
        check(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", static_cast<int>(start)));
    }

private:
    void check(int result) {
        if (result < 0 || sd_bus_flush(bus_) < 0)
            throw std::runtime_error("cannot send the signal");
    }
    sd_bus* bus_ = nullptr;
};

class Events {
public:
    NetworkChangeWatch::Callback callback() {
        return [this](Event event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        };
    }
    std::vector<Event> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// Only NetworkManager's and logind's own signals count, and of those only a state change,
// a new primary connection and the wake-up. Each signal that must not count is sent just
// before one that does, by the same sender, so the bus hands them over in that order: a
// call for it would come before the expected one and show in the list.
TEST(NetworkChangeWatch, CallsBackForANetworkChangeAndAWakeUpOnly) {
    PrivateBus bus;
    Events events;
    NetworkChangeWatch watch(events.callback(), bus.address());
    ASSERT_TRUE(watch.waitUntilWatching());
    Sender stranger(bus.address(), nullptr);
    Sender networkManager(bus.address(), "org.freedesktop.NetworkManager");
    Sender login(bus.address(), "org.freedesktop.login1");

    // Another program cannot pose as either service.
    stranger.networkState(70);
    stranger.prepareForSleep(false);
    networkManager.networkProperty("Connectivity");
    networkManager.networkState(70);
    EXPECT_EQ(events.waitFor(1), std::vector<Event>{Event::networkChanged});
    networkManager.networkProperty("PrimaryConnection");
    EXPECT_EQ(events.waitFor(2), (std::vector<Event>{Event::networkChanged, Event::networkChanged}));
    login.prepareForSleep(true);
    login.prepareForSleep(false);
    EXPECT_EQ(events.waitFor(3), (std::vector<Event>{Event::networkChanged, Event::networkChanged,
                                                     Event::wokeFromSleep}));
}

TEST(NetworkChangeWatch, WithoutABusItWatchesNothing) {
    Events events;
    NetworkChangeWatch watch(events.callback(), "unix:path=/nonexistent/zemb-test-bus");
    EXPECT_FALSE(watch.waitUntilWatching());
}

}  // namespace

}  // namespace NetworkChangeWatchTests
