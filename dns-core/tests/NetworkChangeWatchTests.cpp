#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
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

    // Each signal as the service sends it: broadcast, or addressed to one connection when
    // destination is given.
    void networkState(std::uint32_t state, const char* destination = nullptr) {
        signal(destination, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "StateChanged", "u",
               state);
    }
    // PropertiesChanged of NetworkManager's manager object with one changed property.
    void networkProperty(const char* property, const char* destination = nullptr) {
        signal(destination, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "PropertiesChanged",
               "sa{sv}as", "org.freedesktop.NetworkManager", 1, property, "o",
               "/org/freedesktop/NetworkManager/ActiveConnection/7", 0);
    }
    void prepareForSleep(bool start, const char* destination = nullptr) {
        signal(destination, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
               static_cast<int>(start));
    }

    // The one connection on the bus besides this one and the bus's own.
    std::string onlyOtherPeer() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        char** names = nullptr;
        const char* self = nullptr;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", &error, &reply, "") < 0 ||
            sd_bus_message_read_strv(reply, &names) < 0 || sd_bus_get_unique_name(bus_, &self) < 0)
            throw std::runtime_error("cannot list the bus's names");
        std::vector<std::string> peers;
        for (char** name = names; *name != nullptr; ++name) {
            if ((*name)[0] == ':' && std::string(*name) != self)
                peers.emplace_back(*name);
            free(*name);
        }
        free(names);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (peers.size() != 1)
            throw std::runtime_error("expected one other connection on the bus");
        return peers.front();
    }
    // Returns once the peer has answered a ping: it has handled everything sent to it before.
    void ping(const std::string& peer) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result = sd_bus_call_method(bus_, peer.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", &error,
                                              nullptr, "");
        sd_bus_error_free(&error);
        if (result < 0)
            throw std::runtime_error("the peer did not answer the ping");
    }
    void releaseName(const char* name) { check(sd_bus_release_name(bus_, name)); }

private:
    template <typename... Arguments>
    void signal(const char* destination, const char* path, const char* interface, const char* member,
                const char* types, Arguments... arguments) {
        sd_bus_message* message = nullptr;
        check(sd_bus_message_new_signal(bus_, &message, path, interface, member));
        const bool built = (destination == nullptr || sd_bus_message_set_destination(message, destination) >= 0) &&
                           sd_bus_message_append(message, types, arguments...) >= 0;
        const int sent = built ? sd_bus_send(bus_, message, nullptr) : -1;
        sd_bus_message_unref(message);
        check(sent);
    }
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
    std::vector<Event> now() {
        std::lock_guard lock(mutex_);
        return events_;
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

// The watch on a bus of its own, with a stranger and the two services to send it signals.
class NetworkChangeWatchOnABus : public testing::Test {
protected:
    PrivateBus bus;
    Events events;
    NetworkChangeWatch watch{events.callback(), bus.address()};
    const bool watching = watch.waitUntilWatching();
    Sender stranger{bus.address(), nullptr};
    // The watch's own connection: the only other one on the bus until the services come.
    const std::string watcher = watching ? stranger.onlyOtherPeer() : std::string();
    Sender networkManager{bus.address(), "org.freedesktop.NetworkManager"};
    Sender login{bus.address(), "org.freedesktop.login1"};
};

// Only NetworkManager's and logind's own signals count, and of those only a state change,
// a new primary connection and the wake-up. Each signal that must not count is sent just
// before one that does, by the same sender, so the bus hands them over in that order: a
// call for it would come before the expected one and show in the list.
TEST_F(NetworkChangeWatchOnABus, CallsBackForANetworkChangeAndAWakeUpOnly) {
    ASSERT_TRUE(watching);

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

// The bus applies a match's sender only to broadcasts: a signal addressed to the watch's
// own connection reaches it from anyone. Such a signal changes nothing, whoever sends it;
// the current owners' broadcasts still count, a new owner's too.
TEST_F(NetworkChangeWatchOnABus, TakesOnlyTheCurrentOwnersBroadcasts) {
    ASSERT_TRUE(watching);

    struct Case {
        const char* label;
        Sender& from;
        std::function<void(Sender&, const char*)> send;
    };
    const auto state = [](Sender& sender, const char* to) { sender.networkState(70, to); };
    const auto primary = [](Sender& sender, const char* to) { sender.networkProperty("PrimaryConnection", to); };
    const auto wake = [](Sender& sender, const char* to) { sender.prepareForSleep(false, to); };
    const std::vector<Case> addressedToTheWatch = {
        {"a stranger's state change", stranger, state},
        {"a stranger's primary connection", stranger, primary},
        {"a stranger's wake-up", stranger, wake},
        {"NetworkManager's state change, not broadcast", networkManager, state},
        {"logind's wake-up, not broadcast", login, wake},
    };
    for (const Case& c : addressedToTheWatch) {
        SCOPED_TRACE(c.label);
        c.send(c.from, watcher.c_str());
        c.from.ping(watcher);
        EXPECT_TRUE(events.now().empty());
    }

    networkManager.networkState(70);
    EXPECT_EQ(events.waitFor(1), std::vector<Event>{Event::networkChanged});
    login.prepareForSleep(false);
    EXPECT_EQ(events.waitFor(2), (std::vector<Event>{Event::networkChanged, Event::wokeFromSleep}));
    // NetworkManager restarted: its name has another owner.
    networkManager.releaseName("org.freedesktop.NetworkManager");
    Sender restarted(bus.address(), "org.freedesktop.NetworkManager");
    restarted.networkProperty("PrimaryConnection");
    EXPECT_EQ(events.waitFor(3),
              (std::vector<Event>{Event::networkChanged, Event::wokeFromSleep, Event::networkChanged}));
}

TEST(NetworkChangeWatch, WithoutABusItWatchesNothing) {
    Events events;
    NetworkChangeWatch watch(events.callback(), "unix:path=/nonexistent/zemb-test-bus");
    EXPECT_FALSE(watch.waitUntilWatching());
}

}  // namespace

}  // namespace NetworkChangeWatchTests
