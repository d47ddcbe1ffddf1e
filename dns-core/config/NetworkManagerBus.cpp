/*
 * Reads NetworkManager's objects over D-Bus and turns the replies into strings, numbers and
 * records. Each public reading opens its own connection with openBus, fetches replies through
 * property or a method call, and decodes them with the small readers in the unnamed namespace. A
 * failure of the bus, a call or the decoding comes back as an empty optional. The readers move a
 * cursor inside the message, so containers have to be entered and left exactly as the reply's
 * signature nests them. In each reading the bus is declared before its replies, so the replies are
 * released first.
 */
#include "dns-core/config/NetworkManagerBus.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

constexpr const char* service = "org.freedesktop.NetworkManager";
constexpr const char* managerPath = "/org/freedesktop/NetworkManager";
constexpr const char* managerInterface = "org.freedesktop.NetworkManager";
constexpr const char* activeInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* settingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* settingsInterface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* settingsConnectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
// NetworkManager's "no object" path.
constexpr std::string_view noObject = "/";

// Sends what is still queued, closes the connection and drops the reference. unique_ptr does not
// call it for a null pointer, so a failed open never gets here.
struct BusDeleter {
    void operator()(sd_bus* bus) const { ZembSdBusLibrary::shared().sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

// Texts read from a message point into the message itself, so they have to be copied before this
// runs.
struct MessageDeleter {
    void operator()(sd_bus_message* message) const {
        ZembSdBusLibrary::shared().sd_bus_message_unref(message);
    }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Frees the error's texts when a call has filled it.
struct ScopedError {
    // Starts as the null error, which may be freed like a filled one, so the destructor need not
    // know whether the call failed.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ScopedError() { ZembSdBusLibrary::shared().sd_bus_error_free(&error); }
};

// Connects to the system bus without an address, otherwise to the given one. Null means that no
// usable connection came about.
BusPtr openBus(const std::optional<std::string>& address) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (!address) {
        if (libsystemd.sd_bus_open_system(&bus) < 0)
            return nullptr;
        return BusPtr(bus);
    }
    if (libsystemd.sd_bus_new(&bus) < 0)
        return nullptr;
    // Owned before the remaining steps, so that a failure in any of them also releases the
    // half-built bus.
    BusPtr owned(bus);
    // The order counts: the address and the client role have to be set before the start. As a bus
    // client the connection introduces itself to the bus daemon; without that it would be a direct
    // link between two peers, where service names cannot be addressed.
    if (libsystemd.sd_bus_set_address(bus, address->c_str()) < 0 ||
        libsystemd.sd_bus_set_bus_client(bus, 1) < 0 || libsystemd.sd_bus_start(bus) < 0)
        return nullptr;
    return owned;
}

// The library checks the value against `signature` and leaves the reply positioned inside the
// property's variant, so callers read the value at once. An absent service, an unknown object and
// a value of another type all come back as null; the error's details are dropped.
MessagePtr property(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                    const char* signature) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    ScopedError error;
    sd_bus_message* reply = nullptr;
    if (libsystemd.sd_bus_get_property(bus, service, path.c_str(), interface, name, &error.error, &reply,
                                       signature) < 0)
        return nullptr;
    return MessagePtr(reply);
}

// Only for the types whose value is a text, such as 's' and 'o': the library writes a char pointer
// into `value`, and a number type would write something else there. unsignedProperty covers 'u'.
std::optional<std::string> basicProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                                         char type) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    // The library wants a signature as a terminated string, so 'o' becomes "o".
    const char signature[2] = {type, '\0'};
    MessagePtr reply = property(bus, path, interface, name, signature);
    const char* value = nullptr;
    if (!reply || libsystemd.sd_bus_message_read_basic(reply.get(), type, &value) < 0 || !value)
        return std::nullopt;
    // Copied here because the text belongs to the reply, which is released on return.
    return std::string(value);
}

std::optional<unsigned> unsignedProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    MessagePtr reply = property(bus, path, interface, name, "u");
    uint32_t value = 0;
    if (!reply || libsystemd.sd_bus_message_read_basic(reply.get(), 'u', &value) < 0)
        return std::nullopt;
    return value;
}

// Expects the cursor in front of an array of object paths. An empty array gives an empty list;
// nothing is returned only when the reading fails.
std::optional<std::vector<std::string>> readObjectPaths(sd_bus_message* message) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    if (libsystemd.sd_bus_message_enter_container(message, 'a', "o") < 0)
        return std::nullopt;
    std::vector<std::string> paths;
    const char* path = nullptr;
    int result;
    // The read returns a positive number for each element, 0 at the end of the array and a
    // negative number on failure, so the result has to be looked at again after the loop.
    while ((result = libsystemd.sd_bus_message_read_basic(message, 'o', &path)) > 0)
        paths.emplace_back(path);
    if (result < 0 || libsystemd.sd_bus_message_exit_container(message) < 0)
        return std::nullopt;
    return paths;
}

// Keeps "could not be read" apart from "none active": activeConnectionNames gives up on the first,
// while vpnConnections carries on without states.
std::optional<std::vector<std::string>> activeConnectionPaths(sd_bus* bus) {
    MessagePtr reply = property(bus, managerPath, managerInterface, "ActiveConnections", "ao");
    if (!reply)
        return std::nullopt;
    return readObjectPaths(reply.get());
}

// The texts of a connection's settings (group → key → text) that the listing needs; other
// keys and non-text values are skipped.
using SettingTexts = std::map<std::string, std::map<std::string, std::string>>;

// Walks a dictionary of groups, each a dictionary of keys to variants. {"connection": {"id":
// "Work", "type": "vpn", "autoconnect": false}} gives "id" and "type" under "connection"; the
// boolean is skipped. A group without any text value gets no entry. One failed step discards the
// whole profile, since the cursor's place is then unknown.
std::optional<SettingTexts> readSettings(sd_bus_message* message) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    SettingTexts texts;
    if (libsystemd.sd_bus_message_enter_container(message, 'a', "{sa{sv}}") < 0)
        return std::nullopt;
    int result;
    while ((result = libsystemd.sd_bus_message_enter_container(message, 'e', "sa{sv}")) > 0) {
        const char* group = nullptr;
        if (libsystemd.sd_bus_message_read_basic(message, 's', &group) < 0 ||
            libsystemd.sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
            return std::nullopt;
        // Shares `result` with the outer loop. It is checked right after this loop, before the
        // outer condition overwrites it, so a failure here is not taken for the end of a group.
        while ((result = libsystemd.sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
            const char* key = nullptr;
            char type = 0;
            const char* contents = nullptr;
            // Peeking does not move the cursor; it tells the variant's content signature, so the
            // choice between reading and skipping falls before anything is consumed.
            if (libsystemd.sd_bus_message_read_basic(message, 's', &key) < 0 ||
                libsystemd.sd_bus_message_peek_type(message, &type, &contents) < 0)
                return std::nullopt;
            if (type == 'v' && contents && std::strcmp(contents, "s") == 0) {
                const char* value = nullptr;
                if (libsystemd.sd_bus_message_enter_container(message, 'v', "s") < 0 ||
                    libsystemd.sd_bus_message_read_basic(message, 's', &value) < 0 ||
                    libsystemd.sd_bus_message_exit_container(message) < 0)
                    return std::nullopt;
                texts[group][key] = value;
            } else if (libsystemd.sd_bus_message_skip(message, "v") < 0) {
                return std::nullopt;
            }
            // Leaves the key's entry; the next one can be entered only from the array around it.
            if (libsystemd.sd_bus_message_exit_container(message) < 0)
                return std::nullopt;
        }
        // Two levels are left here: first the array of keys, then the group's own entry.
        if (result < 0 || libsystemd.sd_bus_message_exit_container(message) < 0 ||
            libsystemd.sd_bus_message_exit_container(message) < 0)
            return std::nullopt;
    }
    if (result < 0 || libsystemd.sd_bus_message_exit_container(message) < 0)
        return std::nullopt;
    return texts;
}

}  // namespace

NetworkManagerBus::NetworkManagerBus(std::string busAddress) : busAddress_(std::move(busAddress)) {}

// Follows object paths from the manager to its primary connection, from there to the access point,
// and reads the bytes of the name there.
std::optional<std::string> NetworkManagerBus::primaryAccessPointSSID() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    BusPtr bus = openBus(busAddress_);
    if (!bus)
        return std::nullopt;
    std::optional<std::string> primary = basicProperty(bus.get(), managerPath, managerInterface, "PrimaryConnection", 'o');
    if (!primary || *primary == noObject)
        return std::nullopt;
    // A type that could not be read is an empty optional, which is unequal to the text too, so it
    // ends here as well.
    if (basicProperty(bus.get(), *primary, activeInterface, "Type", 's') != "802-11-wireless")
        return std::nullopt;
    std::optional<std::string> accessPoint = basicProperty(bus.get(), *primary, activeInterface, "SpecificObject", 'o');
    if (!accessPoint || *accessPoint == noObject)
        return std::nullopt;
    MessagePtr reply = property(bus.get(), *accessPoint, accessPointInterface, "Ssid", "ay");
    const void* bytes = nullptr;
    size_t size = 0;
    if (!reply || libsystemd.sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) < 0)
        return std::nullopt;
    // The bytes carry no terminator and may hold any value, so the size decides the length. The
    // copy is made while the reply still owns them.
    return std::string(static_cast<const char*>(bytes), size);
}

std::optional<std::vector<std::string>> NetworkManagerBus::activeConnectionNames() {
    BusPtr bus = openBus(busAddress_);
    if (!bus)
        return std::nullopt;
    std::optional<std::vector<std::string>> paths = activeConnectionPaths(bus.get());
    if (!paths)
        return std::nullopt;
    std::vector<std::string> names;
    for (const std::string& path : *paths) {
        // A connection can go away between the listing and this read; it is then left out and the
        // others are still returned.
        if (std::optional<std::string> name = basicProperty(bus.get(), path, activeInterface, "Id", 's'))
            names.push_back(std::move(*name));
    }
    return names;
}

// Joins two lists: the stored profiles, and the states of the active connections, matched by UUID.
// Only a missing bus or an unreadable profile list makes the whole reading fail.
std::optional<std::vector<NetworkManagerVPNConnection>> NetworkManagerBus::vpnConnections() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    BusPtr bus = openBus(busAddress_);
    if (!bus)
        return std::nullopt;
    ScopedError error;
    sd_bus_message* rawReply = nullptr;
    if (libsystemd.sd_bus_call_method(bus.get(), service, settingsPath, settingsInterface, "ListConnections",
                                      &error.error, &rawReply, "") < 0)
        return std::nullopt;
    MessagePtr reply(rawReply);
    std::optional<std::vector<std::string>> stored = readObjectPaths(reply.get());
    if (!stored)
        return std::nullopt;

    // Active connections name their profile by UUID.
    std::map<std::string, unsigned> activeStates;
    // When the active connections cannot be read, the list counts as empty and the profiles are
    // returned without a state.
    for (const std::string& path : activeConnectionPaths(bus.get()).value_or(std::vector<std::string>{})) {
        std::optional<std::string> uuid = basicProperty(bus.get(), path, activeInterface, "Uuid", 's');
        std::optional<unsigned> state = unsignedProperty(bus.get(), path, activeInterface, "State");
        if (uuid && state)
            activeStates[*uuid] = *state;
    }

    std::vector<NetworkManagerVPNConnection> connections;
    for (const std::string& path : *stored) {
        // A fresh error for each profile, so that the texts of one failed call are freed before
        // the next call.
        ScopedError settingsError;
        sd_bus_message* rawSettings = nullptr;
        if (libsystemd.sd_bus_call_method(bus.get(), service, path.c_str(), settingsConnectionInterface,
                                          "GetSettings", &settingsError.error, &rawSettings, "") < 0)
            continue;
        MessagePtr settings(rawSettings);
        std::optional<SettingTexts> texts = readSettings(settings.get());
        if (!texts)
            continue;
        // The lookup adds an empty group when there is none, so the reference is valid either way.
        // It also survives the insertion of "vpn" below, because a std::map does not move its
        // elements.
        const auto& connection = (*texts)["connection"];
        auto text = [&](const char* key) {
            auto it = connection.find(key);
            return it == connection.end() ? std::string() : it->second;
        };
        std::string type = text("type");
        if (type != "vpn" && type != "wireguard")
            continue;
        // A profile without a "vpn" group gets an empty service type from the same inserting
        // lookup.
        NetworkManagerVPNConnection entry{text("id"), type, (*texts)["vpn"]["service-type"], std::nullopt};
        // A profile without a UUID reads as an empty text and must not be matched with an active
        // connection that reported an empty one.
        if (auto state = activeStates.find(text("uuid")); state != activeStates.end() && !text("uuid").empty())
            entry.activeState = state->second;
        connections.push_back(std::move(entry));
    }
    return connections;
}
