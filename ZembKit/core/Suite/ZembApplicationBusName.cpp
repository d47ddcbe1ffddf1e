/*
 * Asks the session bus whether an application's name is owned, and asks an application to activate
 * itself. Both calls check the name first, then open a private connection that is flushed and
 * closed on return. Failures of any kind come back as false. The sd-bus functions are reached
 * through one shared library object.
 */
#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"

#include <memory>

#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

struct BusDeleter {
    void operator()(sd_bus* bus) const { ZembSdBusLibrary::shared().sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const {
        ZembSdBusLibrary::shared().sd_bus_message_unref(message);
    }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// A connection of its own per question: these calls are rare, may come from any
// thread, and sd-bus connections must not be shared between threads.
BusPtr openSessionBus() {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (libsystemd.sd_bus_open_user(&bus) < 0)
        return nullptr;
    return BusPtr(bus);
}

}  // namespace

namespace ZembApplicationBusName {

// Derives the path from the name: "org.example.My-App" becomes "/org/example/My_App", since an
// object path may not contain a hyphen.
std::string objectPath(std::string_view busName) {
    std::string path = "/";
    for (char c : busName)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

bool hasOwner(std::string_view busName) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    const std::string name(busName);
    // Zero means an invalid name and a negative value a failed check; both stop here before a
    // connection is opened.
    if (libsystemd.sd_bus_service_name_is_valid(name.c_str()) <= 0)
        return false;
    BusPtr bus = openSessionBus();
    if (!bus)
        return false;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result = libsystemd.sd_bus_call_method(bus.get(), "org.freedesktop.DBus",
                                                     "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                     "NameHasOwner", &error, &reply, "s", name.c_str());
    // Freed before the result is tested, so that the failure return does not leak the error's
    // texts.
    libsystemd.sd_bus_error_free(&error);
    MessagePtr owned(reply);
    if (result < 0)
        return false;
    // sd-bus writes a "b" value into an int; a C++ bool would be too small for it.
    int hasOwner = 0;
    return libsystemd.sd_bus_message_read(reply, "b", &hasOwner) >= 0 && hasOwner != 0;
}

bool activate(std::string_view busName) {
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    const std::string name(busName);
    const std::string path = objectPath(busName);
    // A valid name can still give an invalid path: the unique name ":1.5" becomes "/:1/5", and a
    // colon is not allowed there.
    if (libsystemd.sd_bus_service_name_is_valid(name.c_str()) <= 0 ||
        libsystemd.sd_bus_object_path_is_valid(path.c_str()) <= 0)
        return false;
    BusPtr bus = openSessionBus();
    if (!bus)
        return false;
    sd_bus_message* raw = nullptr;
    if (libsystemd.sd_bus_message_new_method_call(bus.get(), &raw, name.c_str(), path.c_str(),
                                                  "org.freedesktop.Application", "Activate") < 0)
        return false;
    // Declared after the connection, so the message is released first.
    MessagePtr call(raw);
    // Activation is fire-and-forget: a slow or busy application must not hold the main thread.
    if (libsystemd.sd_bus_message_set_expect_reply(call.get(), 0) < 0 ||
        libsystemd.sd_bus_message_open_container(call.get(), 'a', "{sv}") < 0 ||
        libsystemd.sd_bus_message_close_container(call.get()) < 0)
        return false;
    if (libsystemd.sd_bus_send(bus.get(), call.get(), nullptr) < 0)
        return false;
    // Sending may only queue the message, so the flush waits until it is written out. True means
    // that it was sent, not that the application reacted.
    return libsystemd.sd_bus_flush(bus.get()) >= 0;
}

}  // namespace ZembApplicationBusName
