/*
 * Calls ShowItems on the session bus in one blocking round trip: the path becomes a file URI, the
 * URI goes into a message, and the call's success is the answer.
 */
#include "ZembDNS/ViewModel/FileManagerShowItems.hpp"

#include <string>

#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"

namespace {

// A file URI with every byte outside the unreserved set and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& file) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F and indexes the digit
    // table correctly.
    for (unsigned char c : file.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High four bits first: a space, 0x20, becomes %20.
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace

bool showItemsInFileManager(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const ZembSdBusLibrary& sd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (sd.sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string uri = fileURI(file);
    // The chain stops at the first failure, so no step uses a message that was not made. sd-bus
    // counts in microseconds: 5000 ms is passed as 5,000,000.
    bool shown = sd.sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                   "ShowItems") >= 0 &&
                 sd.sd_bus_message_append(call, "ass", 1, uri.c_str(), "") >= 0 &&
                 sd.sd_bus_call(bus, call, static_cast<std::uint64_t>(timeout.count()) * 1000, &error, &reply) >= 0;
    // Reached on success and failure alike; reply and call may still be null, which the unref
    // functions accept.
    sd.sd_bus_error_free(&error);
    sd.sd_bus_message_unref(reply);
    sd.sd_bus_message_unref(call);
    sd.sd_bus_flush_close_unref(bus);
    return shown;
}
