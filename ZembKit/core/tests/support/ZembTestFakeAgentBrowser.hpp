#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

// The fake agent-browser service (fake_agent_browser.py) on a free loopback port: scripted
// replies per path over defaults for health, open, snapshot and release; every request it
// received can be read back.
class ZembTestFakeAgentBrowser {
public:
    ZembTestFakeAgentBrowser();

    int port() const { return server_->port(); }
    // One reply, kept beside the others: route "POST /api/agent/open" or "/api/health",
    // reply {"status": 500, "json": {…}} or {"body": "…"} or {"raw": "…"} (no HTTP at all).
    void setReply(const std::string& route, const nlohmann::json& reply);
    // Every request so far: {"method", "path", "headers": [[name, value], …], "body"}.
    std::vector<nlohmann::json> requests() const;
    // The requests to one path, in order.
    std::vector<nlohmann::json> requests(const std::string& path) const;
    // Waits until `count` requests in all have arrived; false after the timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The first value of a header of one recorded request (names without case), or "".
    static std::string header(const nlohmann::json& request, const std::string& name);
    static bool hasHeader(const nlohmann::json& request, const std::string& name);
    void stop();

private:
    ZembTestFolder folder_;
    nlohmann::json script_ = nlohmann::json::object();
    std::unique_ptr<ZembTestPythonServer> server_;
};
