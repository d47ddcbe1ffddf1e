#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

// A suite whose resolver sends the real presets' host names to one local unbound through
// its override map. The server's certificate holds those names, so the name checks run
// as they would against the real servers. Each test gets a fresh cache and resolver, and
// SSL_CERT_FILE naming the server's CA.
class LocalUnboundResolverTest : public testing::Test {
protected:
    // For the suite's SetUpTestSuite: DoH host names reach the server's DoH port, DoT
    // host names its DoT port.
    static void startUnbound(const std::vector<std::string>& dohHosts,
                             const std::vector<std::string>& dotHosts = {});
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static inline std::unique_ptr<LocalUnbound> unbound_;
    static inline EncryptedDNSResolver::AddressOverrides overrides_;
    std::shared_ptr<DNSCache> cache_;
    std::shared_ptr<EncryptedDNSResolver> resolver_;
};
