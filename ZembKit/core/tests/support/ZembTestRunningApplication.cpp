/*
 * Owns a name on the user's bus and records the calls made to its object, so a test can check what
 * was sent. Messages are not handled in the background: onMessage runs inside sd_bus_process,
 * which waitForCalls drives on the caller's thread.
 */
#include "ZembKit/core/tests/support/ZembTestRunningApplication.hpp"

#include <algorithm>
#include <stdexcept>

#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"

ZembTestRunningApplication::ZembTestRunningApplication(const std::string& busName) {
    if (sd_bus_open_user(&bus_) < 0)
        throw std::runtime_error("no session bus");
    const std::string path = ZembApplicationBusName::objectPath(busName);
    sd_bus_add_object(bus_, nullptr, path.c_str(), &ZembTestRunningApplication::onMessage, this);
    if (sd_bus_request_name(bus_, busName.c_str(), 0) < 0) {
        // The destructor will not run after this throw, so the connection is closed here.
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("could not own " + busName);
    }
}

ZembTestRunningApplication::~ZembTestRunningApplication() {
    sd_bus_flush_close_unref(bus_);
}

bool ZembTestRunningApplication::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (calls_.size() < count && std::chrono::steady_clock::now() < deadline) {
        // A positive result means progress was made and more may be queued already, so process
        // again before sleeping.
        if (sd_bus_process(bus_, nullptr) > 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline can pass after the loop's check; without the clamp, -5 would become a huge
        // unsigned wait.
        sd_bus_wait(bus_, static_cast<std::uint64_t>(std::max<long long>(left.count(), 0)));
    }
    return calls_.size() >= count;
}

int ZembTestRunningApplication::onMessage(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* app = static_cast<ZembTestRunningApplication*>(self);
    const char* interface = sd_bus_message_get_interface(message);
    const char* member = sd_bus_message_get_member(message);
    const char* signature = sd_bus_message_get_signature(message, 1);
    app->calls_.push_back({interface ? interface : "", member ? member : "", signature ? signature : ""});
    if (sd_bus_message_get_expect_reply(message))
        return sd_bus_reply_method_return(message, nullptr);
    // A positive result marks the message as handled, so sd-bus looks no further.
    return 1;
}
