#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

// The fake AI back ends (fake_model_server.py) on loopback: the vendor's gateway and a
// cloud service over HTTPS with a throw-away CA's certificate for 127.0.0.1 (trust it with
// SSL_CERT_FILE=caCertificate()), and a local model server over plain HTTP. Replies are
// scripted per path; every request and every stream the client ended can be read back.
class ZembTestFakeModelServer {
public:
    ZembTestFakeModelServer();

    // "https://127.0.0.1:<port>", "https://127.0.0.1:<port>", "http://127.0.0.1:<port>"
    const std::string& gatewayURL() const { return gatewayURL_; }
    const std::string& cloudURL() const { return cloudURL_; }
    const std::string& localURL() const { return localURL_; }
    std::filesystem::path caCertificate() const { return authority_.caCertificate(); }

    // Restarts every {"sequence": […]} reply (see fake_model_server.py).
    void setReply(const std::string& route, const nlohmann::json& reply);
    // Every request so far: {"origin", "method", "path", "headers": [[name, value], …], "body"}.
    std::vector<nlohmann::json> requests() const;
    // Streams the client ended: {"event": "closed", "path", "sent"}.
    std::vector<nlohmann::json> closedStreams() const;
    // Waits until a stream of that path was ended by the client; the record, or null
    // after the timeout.
    nlohmann::json waitForClosedStream(const std::string& path, std::chrono::seconds timeout) const;
    // The first value of a header of one recorded request (names without case); "" if none.
    static std::string header(const nlohmann::json& request, const std::string& name);
    static bool hasHeader(const nlohmann::json& request, const std::string& name);

private:
    std::vector<nlohmann::json> records() const;

    ZembTestCertificateAuthority authority_{"127.0.0.1"};
    ZembTestFolder folder_{"zemb-fake-models"};
    nlohmann::json script_ = nlohmann::json::object();
    int generation_ = 0;
    std::unique_ptr<ZembTestPythonServer> server_;
    std::string gatewayURL_;
    std::string cloudURL_;
    std::string localURL_;
};
