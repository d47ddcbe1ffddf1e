#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Stands in for a running application of the suite: owns its bus name (its bundle
// identifier) on the session bus and records the method calls made on its object.
// Messages are handled only while the test waits for them.
class ZembTestRunningApplication {
public:
    struct Call {
        std::string interface;
        std::string member;
        std::string signature;
    };

    // Throws std::runtime_error when there is no session bus or the name is taken.
    explicit ZembTestRunningApplication(const std::string& busName);
    ~ZembTestRunningApplication();
    ZembTestRunningApplication(const ZembTestRunningApplication&) = delete;
    ZembTestRunningApplication& operator=(const ZembTestRunningApplication&) = delete;

    // Handles messages until `count` calls have come; false when the timeout passes first.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout);
    const std::vector<Call>& calls() const { return calls_; }

private:
    static int onMessage(sd_bus_message* message, void* self, sd_bus_error*);

    sd_bus* bus_ = nullptr;
    std::vector<Call> calls_;
};
