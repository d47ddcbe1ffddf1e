#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

class ZembTestCertificateAuthority;

// The feedback desk stand-in (feedback_server.py) on a loopback port, and what it
// recorded: one JSON object per request, written before the reply leaves, so a request
// whose answer arrived is always there. The first path segment of the address chooses
// the reply ("ok-json", "ok-empty", "rejected-markup", "drop", … in the script).
class ZembTestFeedbackDesk {
public:
    // Plain HTTP, or HTTPS with a certificate of the given authority.
    explicit ZembTestFeedbackDesk(const ZembTestCertificateAuthority* authority = nullptr);

    // "http://127.0.0.1:<port>/<route>", a base address for the feedback service.
    std::string base(const std::string& route) const;
    int port() const { return server_.port(); }
    std::vector<nlohmann::json> requests() const;

    // A recorded header's value, "<missing>" without one; a recorded base64 text's bytes.
    static std::string header(const nlohmann::json& request, const std::string& name);
    static std::vector<std::uint8_t> decoded(const nlohmann::json& base64Text);

private:
    ZembTestFolder folder_;
    std::string records_;
    ZembTestPythonServer server_;
};

// A program-wide environment for feedback tests: a home of its own (the stored address
// lives in the user defaults, which are opened once per program) and no address in the
// environment. Register it with ::testing::AddGlobalTestEnvironment.
class ZembTestFeedbackHome : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ZembTemporaryHome> home_;
};
