#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/config/NetworkManagerBus.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace NetworkManagerBusTests {

namespace {

using Strings = std::vector<std::string>;

// A type of its own, because a path and a plain string would otherwise be the same variant
// alternative. appendProperty picks the D-Bus type from the alternative: "o" here, "s" for
// std::string.
struct ObjectPath {
    std::string path;
};
struct ObjectPaths {
    Strings paths;
};
// Sent as a byte array ("ay"), not as a D-Bus string, which has to be valid UTF-8. An access
// point's SSID is served this way.
struct Bytes {
    std::string bytes;
};
using PropertyValue = std::variant<std::string, ObjectPath, ObjectPaths, Bytes, uint32_t>;
using SettingValue = std::variant<std::string, bool, std::map<std::string, std::string>>;
using Settings = std::vector<std::pair<std::string, std::vector<std::pair<std::string, SettingValue>>>>;

// What the stand-in NetworkManager serves: properties by object path and "interface.name",
// the stored connections' paths and their settings.
struct Model {
    std::map<std::string, std::map<std::string, PropertyValue>> properties;
    // Served in this order by ListConnections. A path may be listed here without having an entry
    // in settings; its GetSettings call then fails, which is how a connection with unreadable
    // settings is staged.
    Strings storedConnections;
    // Vectors of pairs rather than maps inside Settings, so that groups and keys go out in the
    // order a test wrote them and not sorted.
    std::map<std::string, Settings> settings;
};

// Serves both as the bus name to claim and as the interface prefix of the manager's own
// properties, as in nm + ".PrimaryConnection".
constexpr const char* nm = "org.freedesktop.NetworkManager";
constexpr const char* managerPath = "/org/freedesktop/NetworkManager";
constexpr const char* active = "org.freedesktop.NetworkManager.Connection.Active";

// A bus of the test's own, so tests that run side by side never meet one another's
// NetworkManager.
class PrivateBus {
public:
    // With --nofork the daemon stays the direct child that daemon_ holds, and --print-address
    // makes it write its address to standard output, where the next line picks it up.
    PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address"}) {
        // Waiting for the address also means that the daemon is ready to accept connections once
        // the constructor returns. No line and an empty line both end as "", which is refused just
        // below.
        address_ = daemon_.readLine(std::chrono::seconds(30)).value_or("");
        if (address_.empty())
            throw std::runtime_error("dbus-daemon gave no address");
    }
    const std::string& address() const { return address_; }

private:
    ZembTestDaemon daemon_;
    std::string address_;
};

// NetworkManager's bus name and the parts of its interface that the client reads, served
// from a thread of its own.
class FakeNetworkManager {
public:
    explicit FakeNetworkManager(const std::string& address) {
        // sd_bus_set_bus_client makes sd_bus_start perform the Hello handshake with the daemon.
        // Without it the connection would count as peer to peer and could not request a name.
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            throw std::runtime_error("cannot connect to the test bus");
        // Registered as a fallback on "/", the handler gets calls for every object path, so the
        // paths of a Model need no registration of their own. The handler goes in before the name
        // is claimed, and both before the constructor returns, so a client created afterwards
        // finds the name owned and answered.
        if (sd_bus_add_fallback(bus_, nullptr, "/", &FakeNetworkManager::handle, this) < 0 ||
            sd_bus_request_name(bus_, nm, 0) < 0)
            throw std::runtime_error("cannot serve NetworkManager");
        // Started last, in the constructor body, when the members declared after thread_ (stop_,
        // mutex_ and model_) are already initialised. From here until the join, only this thread
        // touches bus_, since an sd-bus connection must not be used from two threads at once.
        thread_ = std::thread([this] {
            while (!stop_) {
                int processed = sd_bus_process(bus_, nullptr);
                if (processed < 0)
                    break;
                // A positive result means that work was done and more may be queued, so the loop
                // goes round again at once. Only an idle bus waits, for at most 50,000
                // microseconds, so a stop request is noticed after about 50 ms even when no
                // message arrives.
                if (processed == 0)
                    sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~FakeNetworkManager() {
        // The order matters: the flag lets the loop end, the join waits until the thread has left
        // bus_, and only then is the connection flushed and closed.
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    // Replaces the whole model under the lock that answer holds for a complete request. A reply is
    // therefore built from the old model or the new one, never from a mixture, and a test can
    // switch models while the client stays connected.
    void serve(Model model) {
        std::lock_guard lock(mutex_);
        model_ = std::move(model);
    }

private:
    static int handle(sd_bus_message* message, void* self, sd_bus_error*) {
        return static_cast<FakeNetworkManager*>(self)->answer(message);
    }

    // Runs on the bus thread, inside sd_bus_process. The return value follows the sd-bus handler
    // convention: positive for handled, 0 for not handled, in which case sd-bus itself answers the
    // caller with an error, and negative for a failure that is reported back as an error.
    int answer(sd_bus_message* message) {
        std::lock_guard lock(mutex_);
        std::string path = sd_bus_message_get_path(message);
        sd_bus_message* reply = nullptr;
        if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get")) {
            // After the read these point into the message, which owns the text, so they are used
            // only while the message is being handled and are not freed here.
            const char* interface = nullptr;
            const char* name = nullptr;
            if (sd_bus_message_read(message, "ss", &interface, &name) < 0)
                return -EINVAL;
            auto object = model_.properties.find(path);
            if (object == model_.properties.end())
                return 0;
            // For interface "org.freedesktop.NetworkManager" and name "PrimaryConnection" the key
            // is "org.freedesktop.NetworkManager.PrimaryConnection". A known object without the
            // property gets an UnknownProperty error, while an unknown path is left to sd-bus
            // above.
            auto value = object->second.find(std::string(interface) + "." + name);
            if (value == object->second.end())
                return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.UnknownProperty", "%s", name);
            sd_bus_message_new_method_return(message, &reply);
            appendProperty(reply, value->second);
        } else if (sd_bus_message_is_method_call(message, "org.freedesktop.NetworkManager.Settings",
                                                 "ListConnections")) {
            sd_bus_message_new_method_return(message, &reply);
            appendPaths(reply, model_.storedConnections);
        } else if (sd_bus_message_is_method_call(message, "org.freedesktop.NetworkManager.Settings.Connection",
                                                 "GetSettings")) {
            auto settings = model_.settings.find(path);
            if (settings == model_.settings.end())
                return 0;
            sd_bus_message_new_method_return(message, &reply);
            appendSettings(reply, settings->second);
        } else {
            return 0;
        }
        // A null bus means the one the reply is attached to, and the null cookie says that no
        // answer to the reply is expected.
        int sent = sd_bus_send(nullptr, reply, nullptr);
        // Sending takes its own reference if the message has to be queued, so the one obtained
        // when the reply was created is dropped here whether or not the send worked.
        sd_bus_message_unref(reply);
        return sent < 0 ? sent : 1;
    }

    static void appendPaths(sd_bus_message* reply, const Strings& paths) {
        // The element type is named when the array is opened, so an empty list still goes out as a
        // well-formed "ao" with no elements.
        sd_bus_message_open_container(reply, 'a', "o");
        for (const auto& path : paths)
            sd_bus_message_append_basic(reply, 'o', path.c_str());
        sd_bus_message_close_container(reply);
    }

    // The branches follow the alternatives of PropertyValue, and the last one takes uint32_t for
    // granted. A further alternative needs a branch of its own, or std::get would throw on the bus
    // thread.
    static void appendProperty(sd_bus_message* reply, const PropertyValue& value) {
        if (auto* text = std::get_if<std::string>(&value)) {
            sd_bus_message_append(reply, "v", "s", text->c_str());
        } else if (auto* path = std::get_if<ObjectPath>(&value)) {
            sd_bus_message_append(reply, "v", "o", path->path.c_str());
        } else if (auto* paths = std::get_if<ObjectPaths>(&value)) {
            // The variant is opened by hand because the number of paths is known only at run time.
            // It must be closed after the array that appendPaths opens and closes inside it.
            sd_bus_message_open_container(reply, 'v', "ao");
            appendPaths(reply, paths->paths);
            sd_bus_message_close_container(reply);
        } else if (auto* bytes = std::get_if<Bytes>(&value)) {
            sd_bus_message_open_container(reply, 'v', "ay");
            // The length is passed explicitly, so a zero byte inside the value would not cut it
            // short.
            sd_bus_message_append_array(reply, 'y', bytes->bytes.data(), bytes->bytes.size());
            sd_bus_message_close_container(reply);
        } else {
            sd_bus_message_append(reply, "v", "u", std::get<uint32_t>(value));
        }
    }

    // Writes the nested dictionary "a{sa{sv}}": group name to key to variant. Each open_container
    // needs its close, innermost first; for one entry that means the "sv" pair, then the group's
    // "{sv}" array, then the "sa{sv}" pair.
    static void appendSettings(sd_bus_message* reply, const Settings& settings) {
        sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
        for (const auto& [group, entries] : settings) {
            sd_bus_message_open_container(reply, 'e', "sa{sv}");
            sd_bus_message_append_basic(reply, 's', group.c_str());
            sd_bus_message_open_container(reply, 'a', "{sv}");
            for (const auto& [key, value] : entries) {
                sd_bus_message_open_container(reply, 'e', "sv");
                sd_bus_message_append_basic(reply, 's', key.c_str());
                if (auto* text = std::get_if<std::string>(&value)) {
                    sd_bus_message_append(reply, "v", "s", text->c_str());
                } else if (auto* flag = std::get_if<bool>(&value)) {
                    // sd-bus reads a "b" argument as an int, hence the cast.
                    sd_bus_message_append(reply, "v", "b", static_cast<int>(*flag));
                } else {
                    // A map value needs two containers, the variant and the array inside it, which
                    // is why two closes follow the loop.
                    sd_bus_message_open_container(reply, 'v', "a{ss}");
                    sd_bus_message_open_container(reply, 'a', "{ss}");
                    for (const auto& [k, v] : std::get<std::map<std::string, std::string>>(value))
                        sd_bus_message_append(reply, "{ss}", k.c_str(), v.c_str());
                    sd_bus_message_close_container(reply);
                    sd_bus_message_close_container(reply);
                }
                sd_bus_message_close_container(reply);
            }
            sd_bus_message_close_container(reply);
            sd_bus_message_close_container(reply);
        }
        sd_bus_message_close_container(reply);
    }

    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Model model_;
};

// Builds settings as GetSettings returns them. The boolean placed between strings, and the string
// map placed before "service-type", make the reader step over values of types it is not looking
// for. Without a vpnService there is no "vpn" group at all.
Settings connectionSettings(const std::string& id, const std::string& type, const std::string& uuid,
                            const std::string& vpnService = "") {
    Settings settings = {{"connection",
                          {{"id", id}, {"autoconnect", false}, {"type", type}, {"uuid", uuid}}}};
    if (!vpnService.empty())
        settings.push_back({"vpn", {{"data", std::map<std::string, std::string>{{"remote", "vpn.example"}}},
                                    {"service-type", vpnService}}});
    return settings;
}

// A Wi-Fi primary connection beside a wired one and an active OpenVPN connection, and five
// stored connections: wired (not a tunnel), OpenVPN, WireGuard, one whose settings cannot be
// read, and one with an odd settings layout.
Model officeModel(const std::string& primaryType = "802-11-wireless") {
    const std::string ac = "/org/freedesktop/NetworkManager/ActiveConnection/";
    const std::string stored = "/org/freedesktop/NetworkManager/Settings/";
    Model model;
    model.properties[managerPath] = {
        {std::string(nm) + ".PrimaryConnection", ObjectPath{ac + "1"}},
        {std::string(nm) + ".ActiveConnections", ObjectPaths{{ac + "1", ac + "2", ac + "3"}}},
    };
    // Only this active connection has a Type and a SpecificObject; the primary one is the only one
    // for which the tests need them.
    model.properties[ac + "1"] = {{std::string(active) + ".Id", std::string("Guest-Lounge")},
                                  {std::string(active) + ".Type", primaryType},
                                  {std::string(active) + ".SpecificObject",
                                   ObjectPath{"/org/freedesktop/NetworkManager/AccessPoint/7"}},
                                  {std::string(active) + ".Uuid", std::string("u-wifi")},
                                  {std::string(active) + ".State", uint32_t{2}}};
    model.properties[ac + "2"] = {{std::string(active) + ".Id", std::string("Wired connection 1")},
                                  {std::string(active) + ".Uuid", std::string("u-wired")},
                                  {std::string(active) + ".State", uint32_t{2}}};
    // Shares the uuid "u-office" with stored connection 2. That gives the stored tunnel its state
    // of 1, while "u-lab" has no active counterpart and ends up without a state.
    model.properties[ac + "3"] = {{std::string(active) + ".Id", std::string("Office VPN")},
                                  {std::string(active) + ".Uuid", std::string("u-office")},
                                  {std::string(active) + ".State", uint32_t{1}}};
    model.properties["/org/freedesktop/NetworkManager/AccessPoint/7"] = {
        {"org.freedesktop.NetworkManager.AccessPoint.Ssid", Bytes{" Guest-Lounge\n"}}};
    // Path 4 is listed but gets no settings below, so reading it fails and the client has to carry
    // on to path 5.
    model.storedConnections = {stored + "1", stored + "2", stored + "3", stored + "4", stored + "5"};
    model.settings[stored + "1"] = connectionSettings("Wired connection 1", "802-3-ethernet", "u-wired");
    model.settings[stored + "2"] =
        connectionSettings("Office VPN", "vpn", "u-office", "org.freedesktop.NetworkManager.openvpn");
    model.settings[stored + "3"] = connectionSettings("Lab", "wireguard", "u-lab");
    // The "connection" group comes second, "type" precedes "id", and there is no uuid, so a reader
    // that relies on position or expects a uuid would lose "Spare".
    model.settings[stored + "5"] = {{"wireguard", {{"private-key-flags", std::string("0")}}},
                                    {"connection", {{"type", std::string("wireguard")}, {"id", std::string("Spare")}}}};
    return model;
}

}  // namespace

TEST(NetworkManagerBus, NothingWithoutNetworkManager) {
    PrivateBus privateBus;
    // The first address has a live bus on which nobody owns NetworkManager's name; the second has
    // no bus behind it. Both must give nullopt, which callers can tell apart from the empty list
    // of a NetworkManager without connections.
    for (const std::string& address : {privateBus.address(), std::string("unix:path=/nonexistent/zemb-bus")}) {
        NetworkManagerBus bus(address);
        EXPECT_EQ(bus.primaryAccessPointSSID(), std::nullopt) << address;
        EXPECT_EQ(bus.activeConnectionNames(), std::nullopt) << address;
        EXPECT_EQ(bus.vpnConnections(), std::nullopt) << address;
    }
}

TEST(NetworkManagerBus, ReadsTheWiFiNameConnectionsAndTunnels) {
    PrivateBus privateBus;
    FakeNetworkManager fake(privateBus.address());
    fake.serve(officeModel());
    auto bus = std::make_shared<NetworkManagerBus>(privateBus.address());

    // The bus hands over the SSID as it was sent, with the leading space and the newline. Trimming
    // is the service's task, as currentWiFiSSID shows further down.
    EXPECT_EQ(bus->primaryAccessPointSSID(), " Guest-Lounge\n");
    EXPECT_EQ(bus->activeConnectionNames(), (Strings{"Guest-Lounge", "Wired connection 1", "Office VPN"}));
    // Follows the order of the stored list: the wired connection is left out for its type and path
    // 4 for its missing settings, and the tunnels after them still appear.
    EXPECT_EQ(bus->vpnConnections(),
              (std::vector<NetworkManagerVPNConnection>{
                  {"Office VPN", "vpn", "org.freedesktop.NetworkManager.openvpn", 1u},
                  {"Lab", "wireguard", "", std::nullopt},
                  {"Spare", "wireguard", "", std::nullopt},
              }));

    NetworkProfileService service({"/nonexistent/resolv.conf", "/nonexistent/resolvectl", bus});
    EXPECT_EQ(service.currentWiFiSSID(), "Guest-Lounge");
    EXPECT_EQ(service.listNetworkServices(), (Strings{"Guest-Lounge", "Wired connection 1", "Office VPN"}));
    // The kind of a VPN is "VPN:" plus the last part of its service type, so
    // "org.freedesktop.NetworkManager.openvpn" gives "VPN:openvpn", and the identifier joins name
    // and kind with a hyphen. State 1 reads as "Connecting", no state as "Disconnected".
    EXPECT_EQ(WireGuardConfigEngine::inspectLocalTunnels(*bus),
              (std::vector<LocalVPNTunnelInfo>{{"Office VPN-VPN:openvpn", "Office VPN", "Connecting", "VPN:openvpn"},
                                               {"Lab-WireGuard", "Lab", "Disconnected", "WireGuard"},
                                               {"Spare-WireGuard", "Spare", "Disconnected", "WireGuard"}}));
}

TEST(NetworkManagerBus, NoWiFiNameUnlessThePrimaryConnectionIsWiFi) {
    PrivateBus privateBus;
    FakeNetworkManager fake(privateBus.address());
    NetworkManagerBus bus(privateBus.address());

    // SpecificObject still leads to an access point with an SSID, so the connection type alone
    // must rule the name out.
    fake.serve(officeModel("802-3-ethernet"));
    EXPECT_EQ(bus.primaryAccessPointSSID(), std::nullopt);

    Model noPrimary = officeModel();
    // "/" is how NetworkManager says "no object" in a property that has to hold a path. It must be
    // taken as absent and not followed.
    noPrimary.properties[managerPath][std::string(nm) + ".PrimaryConnection"] = ObjectPath{"/"};
    fake.serve(noPrimary);
    EXPECT_EQ(bus.primaryAccessPointSSID(), std::nullopt);

    Model noAccessPoint = officeModel();
    noAccessPoint.properties["/org/freedesktop/NetworkManager/ActiveConnection/1"][std::string(active) +
                                                                                   ".SpecificObject"] = ObjectPath{"/"};
    fake.serve(noAccessPoint);
    EXPECT_EQ(bus.primaryAccessPointSSID(), std::nullopt);

    Model empty;
    // NetworkManager is present but has nothing to list, so the results are empty lists and not
    // nullopt.
    empty.properties[managerPath] = {{std::string(nm) + ".ActiveConnections", ObjectPaths{}}};
    fake.serve(empty);
    EXPECT_EQ(bus.activeConnectionNames(), Strings{});
    EXPECT_EQ(bus.vpnConnections(), std::vector<NetworkManagerVPNConnection>{});
    EXPECT_EQ(NetworkProfileService({"/nonexistent", "/nonexistent", std::make_shared<NetworkManagerBus>(privateBus.address())})
                  .listNetworkServices(),
              Strings{});
}

}  // namespace NetworkManagerBusTests
