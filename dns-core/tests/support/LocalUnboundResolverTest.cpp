/*
 * Shares one unbound among the tests of a suite and gives each test its own cache and resolver.
 * The suite's setup must call startUnbound() first, because SetUp() reads the server's CA file and
 * the override map.
 */
#include "dns-core/tests/support/LocalUnboundResolverTest.hpp"

#include <stdlib.h>

void LocalUnboundResolverTest::startUnbound(const std::vector<std::string>& dohHosts,
                                            const std::vector<std::string>& dotHosts) {
    LocalUnbound::Options options;
    options.certificateHostNames.insert(options.certificateHostNames.end(), dohHosts.begin(), dohHosts.end());
    options.certificateHostNames.insert(options.certificateHostNames.end(), dotHosts.begin(), dotHosts.end());
    unbound_ = std::make_unique<LocalUnbound>(options);
    unbound_->start();
    overrides_.clear();
    // A host in both lists ends up with the DoT port, as the second loop overwrites the first.
    for (const std::string& host : dohHosts)
        overrides_[host] = {"127.0.0.1", unbound_->dohPort()};
    for (const std::string& host : dotHosts)
        overrides_[host] = {"127.0.0.1", unbound_->dotPort()};
}

void LocalUnboundResolverTest::TearDownTestSuite() {
    unbound_.reset();
    overrides_.clear();
}

void LocalUnboundResolverTest::SetUp() {
    ::setenv("SSL_CERT_FILE", unbound_->caFile().c_str(), 1);
    cache_ = std::make_shared<DNSCache>(1000);
    resolver_ = std::make_shared<EncryptedDNSResolver>(cache_, overrides_);
}

void LocalUnboundResolverTest::TearDown() {
    resolver_.reset();
    ::unsetenv("SSL_CERT_FILE");
}
