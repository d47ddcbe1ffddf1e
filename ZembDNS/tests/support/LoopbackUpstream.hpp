#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dns-core/tests/support/LocalUnbound.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"

// A local unbound that stands in for every upstream preset over DoH and DoT (their host
// names reach it through the resolver's address overrides; its certificate holds them),
// trusted through SSL_CERT_FILE while the object lives. Besides the default local data
// it answers the self-test's names, the latency race's probe name and markupTextName. Start it from the
// test's main thread.
class LoopbackUpstream {
public:
    static constexpr std::string_view answer = "192.0.2.77";
    // A TXT record whose text looks like markup: views must show it literally.
    static constexpr std::string_view markupTextName = "markup.zemb.test";
    static constexpr std::string_view markupText = "<b>bold</b>";
    // A TXT record of 238 characters without a space, as long as a DKIM key.
    static constexpr std::string_view longTextName = "dkim.zemb.test";
    static std::string longText();

    LoopbackUpstream();
    ~LoopbackUpstream();
    LoopbackUpstream(const LoopbackUpstream&) = delete;
    LoopbackUpstream& operator=(const LoopbackUpstream&) = delete;

    // Every preset host to unbound: its DoH port, or its DoT port for a host only DoT uses.
    EncryptedDNSResolver::AddressOverrides overrides() const;
    // Every preset host to a loopback port where nothing listens.
    static EncryptedDNSResolver::AddressOverrides unreachable();
    std::uint16_t plainPort() const { return unbound_->udpPort(); }
    // Stops answering: every query to it fails until restart(), which serves again on the
    // same ports (so the overrides stay true).
    void stop() { unbound_->stop(); }
    void restart() { unbound_->restart(); }
    // The CA behind SSL_CERT_FILE; its server certificate also serves other loopback peers.
    const TestCertificateAuthority& authority() const { return unbound_->certificateAuthority(); }

private:
    static std::vector<std::string> dohHosts();
    static std::vector<std::string> dotHosts();
    std::unique_ptr<LocalUnbound> unbound_;
};
