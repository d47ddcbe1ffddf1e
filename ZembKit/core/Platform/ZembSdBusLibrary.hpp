#pragma once

// Types and declarations only: nothing links libsystemd, the functions come from
// ZembSdBusLibrary.
#include <systemd/sd-bus.h>

#include <string>

// The sd-bus functions the kit and the engine call, looked up in libsystemd.so.0 with
// dlopen the first time a bus is wanted. A short-lived program that never touches the bus
// (zembdns-cli status) then loads neither libsystemd nor the six libraries it needs.
// Without the library (or one of its functions) every function answers as a bus that
// cannot be reached: -ENOSYS, a null pointer, nothing done; loadError() says why.
class ZembSdBusLibrary {
public:
    // clang-format off
#define ZEMB_SD_BUS_FUNCTIONS(X)                                                                        \
    X(sd_bus_add_match) X(sd_bus_call) X(sd_bus_call_method) X(sd_bus_emit_signal) X(sd_bus_error_free)  \
    X(sd_bus_flush) X(sd_bus_flush_close_unref) X(sd_bus_get_events) X(sd_bus_get_fd)                   \
    X(sd_bus_get_property) X(sd_bus_get_timeout) X(sd_bus_is_open) X(sd_bus_message_append)             \
    X(sd_bus_message_close_container) X(sd_bus_message_enter_container)                                 \
    X(sd_bus_message_exit_container) X(sd_bus_message_get_bus) X(sd_bus_message_get_destination)        \
    X(sd_bus_message_get_sender)                                                                        \
    X(sd_bus_message_new_method_call) X(sd_bus_message_open_container) X(sd_bus_message_peek_type)      \
    X(sd_bus_message_read) X(sd_bus_message_read_array) X(sd_bus_message_read_basic)                    \
    X(sd_bus_message_set_expect_reply) X(sd_bus_message_skip) X(sd_bus_message_unref) X(sd_bus_new)     \
    X(sd_bus_object_path_is_valid) X(sd_bus_open_system) X(sd_bus_open_user) X(sd_bus_process)          \
    X(sd_bus_send) X(sd_bus_service_name_is_valid) X(sd_bus_set_address) X(sd_bus_set_bus_client)       \
    X(sd_bus_slot_unref) X(sd_bus_start)
    // clang-format on
#define ZEMB_SD_BUS_MEMBER(name) decltype(&::name) name;
    ZEMB_SD_BUS_FUNCTIONS(ZEMB_SD_BUS_MEMBER)
#undef ZEMB_SD_BUS_MEMBER

    // The process's library, loaded from libsystemd.so.0 on the first call (thread-safe)
    // and never unloaded.
    static const ZembSdBusLibrary& shared();

    // Loads the named library file; tests name one that is missing.
    explicit ZembSdBusLibrary(const char* file);
    ~ZembSdBusLibrary();
    ZembSdBusLibrary(const ZembSdBusLibrary&) = delete;
    ZembSdBusLibrary& operator=(const ZembSdBusLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the library is not loaded; "" when it is.
    const std::string& loadError() const { return loadError_; }

private:
    void useUnavailableFunctions();

    void* handle_ = nullptr;
    std::string loadError_;
};
