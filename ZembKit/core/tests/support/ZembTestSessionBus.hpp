#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

// A private session bus for one test: ctest runs cases in parallel under one
// dbus-run-session, and a bus name (an application's bundle identifier) can have only
// one owner per bus. DBUS_SESSION_BUS_ADDRESS points at it for the life of the object.
// The bus has no activatable services, so nothing starts behind the test's back.
class ZembTestSessionBus {
public:
    ZembTestSessionBus();
    ~ZembTestSessionBus();
    ZembTestSessionBus(const ZembTestSessionBus&) = delete;
    ZembTestSessionBus& operator=(const ZembTestSessionBus&) = delete;

    // One bus for the rest of the program, made on the first call: the default notification
    // center listens on the bus it connected to first, so tests that observe notices share it.
    static ZembTestSessionBus& program();

    // Empty when the bus runs; otherwise why it could not be started (skip the test).
    const std::string& problem() const { return problem_; }
    const std::string& address() const { return address_; }
    // The bus daemon's process, for a test that ends the bus under a program (-1 without one).
    pid_t pid() const { return daemon_ ? daemon_->pid() : -1; }

private:
    ZembTestFolder folder_;
    std::unique_ptr<ZembTestDaemon> daemon_;
    std::string problem_;
    std::string address_;
    std::optional<std::string> savedAddress_;
};
