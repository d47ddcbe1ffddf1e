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

// fake_ai_models.py on loopback: the AI model catalog service (HTTPS with a throw-away CA
// for 127.0.0.1; trust it with SSL_CERT_FILE=caCertificate()) or a local Ollama / LM Studio
// server (plain HTTP). Replies are scripted per path; every request can be read back.
class ZembTestAIModelServer {
public:
    enum class Scheme { https, http };
    explicit ZembTestAIModelServer(Scheme scheme);

    // "https://127.0.0.1:<port>"
    const std::string& baseURL() const { return baseURL_; }
    std::filesystem::path caCertificate() const;
    std::filesystem::path folder() const { return folder_.path(); }

    // {"status", "file" | "json" | "body", "etag", "delay", "headers"}; see the script.
    void setReply(const std::string& path, const nlohmann::json& reply);
    // Serves `text` as the body under `path` with that entity tag (none when empty).
    void serveFile(const std::string& path, const std::string& text, const std::string& etag);
    // Every request so far: {"method", "path", "headers": [[name, value], …]}.
    std::vector<nlohmann::json> requests() const;
    static std::string header(const nlohmann::json& request, const std::string& name);

private:
    std::unique_ptr<ZembTestCertificateAuthority> authority_;
    ZembTestFolder folder_;
    nlohmann::json script_ = nlohmann::json::object();
    std::unique_ptr<ZembTestPythonServer> server_;
    std::string baseURL_;
};

// A loopback port that refuses connections: a bound socket that never listens, held for
// the object's life so no other program takes the port meanwhile.
class ZembTestRefusingPort {
public:
    ZembTestRefusingPort();
    ~ZembTestRefusingPort();
    ZembTestRefusingPort(const ZembTestRefusingPort&) = delete;
    ZembTestRefusingPort& operator=(const ZembTestRefusingPort&) = delete;
    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};
