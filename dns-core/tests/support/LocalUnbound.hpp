#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/tests/support/TestCertificateAuthority.hpp"

class ZembTestDaemon;

// Debian's unbound on 127.0.0.1, serving local data over plain DNS (UDP and TCP on one
// port), DNS over TLS and DNS over HTTPS (endpoint "/dns-query"). Its certificate comes
// from a throw-away CA; trust it in the client with SSL_CERT_FILE=caFile(). It never
// leaves the machine: a name outside its local zones gets SERVFAIL at once (its only
// forwarder is a loopback address it is told never to query).
//
// The default data (defaultLocalData()):
//   a.zemb.test          A 192.0.2.1 and AAAA 2001:db8::1, TTL 300
//   txt.zemb.test        TXT "zemb local data", TTL 300
//   short-ttl.zemb.test  A 192.0.2.2, TTL 5 (below the cache's floor)
//   long-ttl.zemb.test   A 192.0.2.3, TTL 86400 (above the cache's ceiling)
//   top-bit-ttl.zemb.test  A 192.0.2.4, TTL 2^31 (to be read as 0)
//   max-ttl.zemb.test    A 192.0.2.5, TTL 2^32 - 1 (to be read as 0)
//   big.zemb.test        100 A records 198.51.100.1-100, TTL 300 (about 1.6 KB: truncated over UDP)
//   *.wild.zemb.test     any name below answers A 192.0.2.9, TTL 300
//   other *.zemb.test    NXDOMAIN with the zone's SOA (TTL 120) in the authority section
//   *.refused.test       REFUSED
//   anything else        SERVFAIL (or the forwarder's answer, Options::forwardPort)
class LocalUnbound {
public:
    static constexpr std::string_view zone = "zemb.test";
    static constexpr std::string_view addressName = "a.zemb.test";
    static constexpr std::string_view address = "192.0.2.1";
    static constexpr std::string_view address6 = "2001:db8::1";
    static constexpr std::string_view textName = "txt.zemb.test";
    static constexpr std::string_view shortTTLName = "short-ttl.zemb.test";
    static constexpr std::string_view longTTLName = "long-ttl.zemb.test";
    static constexpr std::string_view topBitTTLName = "top-bit-ttl.zemb.test";
    static constexpr std::string_view maxTTLName = "max-ttl.zemb.test";
    static constexpr std::string_view bigName = "big.zemb.test";
    static constexpr int bigRecordCount = 100;
    static constexpr std::string_view wildcardZone = "wild.zemb.test";
    static constexpr std::string_view wildcardAddress = "192.0.2.9";
    static constexpr std::string_view nxName = "nx.zemb.test";
    static constexpr std::uint32_t negativeTTL = 120;
    static constexpr std::string_view refusedName = "x.refused.test";
    static constexpr std::string_view servFailName = "outside.example";

    struct Options {
        // Names the server certificate holds besides 127.0.0.1 and ::1.
        std::vector<std::string> certificateHostNames = {"localhost"};
        // Lines of unbound's "server:" clause: local-zone, local-data and the like.
        std::vector<std::string> localData = defaultLocalData();
        int threads = 1;
        // Concurrent streams per HTTP/2 connection.
        int httpMaxStreams = 100;
        // TCP and TLS connections each thread serves at once; 0 leaves unbound's own
        // limit (10).
        int incomingTCP = 1000;
        // How long a client connection may sit without a query before unbound closes
        // it; 0 leaves unbound's own limit (30 s).
        int tcpIdleTimeoutMs = 0;
        // A plain DNS server on 127.0.0.1 (UDP) that names outside the local data are
        // forwarded to, waited for as long as it takes; 0: none (they get SERVFAIL).
        std::uint16_t forwardPort = 0;
    };

    static std::vector<std::string> defaultLocalData();

    LocalUnbound();
    explicit LocalUnbound(Options options);
    ~LocalUnbound();
    LocalUnbound(const LocalUnbound&) = delete;
    LocalUnbound& operator=(const LocalUnbound&) = delete;

    // Picks free loopback ports, starts "unbound -d" and returns once it answers a plain
    // query. Throws std::runtime_error when it does not come up. It ends with the test
    // program, however that ends (ZembTestDaemon).
    void start();
    // Starts it again after stop() on the ports of the last start (start() when it never
    // ran); throws when it does not come up there.
    void restart();
    void stop();
    bool running() const { return process_ != nullptr; }

    // "https://<host>:<port>/dns-query"
    std::string dohURL(std::string_view host = "127.0.0.1") const;
    std::uint16_t dohPort() const { return dohPort_; }
    std::uint16_t dotPort() const { return dotPort_; }
    // Plain DNS, UDP and TCP.
    std::uint16_t udpPort() const { return udpPort_; }
    std::filesystem::path caFile() const { return authority_.caCertificate(); }
    const TestCertificateAuthority& certificateAuthority() const { return authority_; }

private:
    bool startOnce(bool newPorts = true);
    bool answersPlainQuery();

    Options options_;
    TestCertificateAuthority authority_;
    std::filesystem::path directory_;
    std::unique_ptr<ZembTestDaemon> process_;
    std::uint16_t udpPort_ = 0;
    std::uint16_t dotPort_ = 0;
    std::uint16_t dohPort_ = 0;
};
