#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"

// resolver_upstream_server.py (see its header for the paths and listeners) on 127.0.0.1,
// with a throw-away CA whose server certificate holds the given host names. Trust it in
// the resolver with SSL_CERT_FILE=caFile() (or SSL_CERT_DIR=certificateAuthority()
// .caDirectory()); point preset host names at it through the resolver's address
// overrides.
class ResolverUpstreamServer {
public:
    enum class DoTMode { silent, length5, shortBody, garbage, echo, zone, reverse, records, mismatch, late, serial, dropping };

    struct Options {
        std::vector<std::string> certificateHostNames = {"localhost"};
        // Host header → how long zone replies over HTTPS wait.
        std::map<std::string, int> zoneDelaysMs;
    };

    ResolverUpstreamServer();
    explicit ResolverUpstreamServer(Options options);

    std::uint16_t httpsPort() const;
    std::uint16_t dotPort(DoTMode mode) const;
    // "https://127.0.0.1:<port><path>"
    std::string httpsURL(std::string_view path) const;
    std::filesystem::path caFile() const { return authority_.caCertificate(); }
    const TestCertificateAuthority& certificateAuthority() const { return authority_; }

private:
    TestCertificateAuthority authority_;
    std::unique_ptr<LocalPythonServer> server_;
};
