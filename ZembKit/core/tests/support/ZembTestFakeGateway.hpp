#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "ZembKit/core/tests/support/ZembTestPythonServer.hpp"

// The fake credits gateway (fake_gateway.py) on loopback: HTTPS with a certificate of a
// throw-away CA for 127.0.0.1 (trust it with SSL_CERT_FILE=caCertificate()), or plain
// HTTP. Replies are scripted per path; every request it received can be read back.
class ZembTestFakeGateway {
public:
    enum class Scheme { https, http };

    explicit ZembTestFakeGateway(Scheme scheme = Scheme::https);

    // "https://127.0.0.1:<port>"
    const std::string& baseURL() const { return baseURL_; }
    std::filesystem::path caCertificate() const;
    // Replaces the whole script: {"GET /v1/me": {"status": 200, "json": {…}}, …}; a list of
    // replies answers in order.
    void setScript(const nlohmann::json& script);
    // One reply, kept beside the others.
    void setReply(const std::string& route, const nlohmann::json& reply);
    // Every request so far: {"method", "path", "headers": [[name, value], …], "body"}.
    std::vector<nlohmann::json> requests() const;
    // The first value of a header of one recorded request (names without case).
    static std::string header(const nlohmann::json& request, const std::string& name);
    // Lets replies scripted with {"hold": name} go.
    void release(const std::string& name);
    // Connections accepted so far (one per TLS handshake).
    std::size_t connectionCount() const;
    void stop();

private:
    std::unique_ptr<ZembTestCertificateAuthority> authority_;
    ZembTestFolder folder_;
    nlohmann::json script_ = nlohmann::json::object();
    std::unique_ptr<ZembTestPythonServer> server_;
    std::string baseURL_;
};
