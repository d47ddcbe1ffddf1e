// The forwarder as the load tests see it: LocalDNSProxyServer with the real engines on a
// loopback port, its upstream a DoH (or, with --dot, DoT) server on this machine reached
// through the resolver's address override. Run by bench/forwarder_bench.sh and
// bench/dot_bench.sh.
//
//   ForwarderBenchServer --port N --doh-host NAME --doh-port N (the DoT port with --dot) [--dot]
//                        [--blocklist FILE]
//                        [--rewrite NAME=ADDRESS] [--sinkhole zero_ip|nxdomain]
//                        [--udp-threads N] [--cache-entries N] [--no-cache] [--no-log]
//
// Prints "LISTENING <port>" once both listeners are ready, then serves until SIGINT or
// SIGTERM, and prints how many queries it logged by action.

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

namespace {

struct Options {
    std::uint16_t port = 0;
    std::string dohHost;
    std::uint16_t dohPort = 0;
    std::string blocklistFile;
    SinkholeMode sinkhole = SinkholeMode::zeroIP;
    std::size_t udpThreads = 0;
    std::int64_t cacheEntries = DNSCache::maximumConfigurableEntries;
    bool log = true;
    bool dot = false;
    bool cache = true;
    std::vector<DNSRewriteRule> rewrites;
};

[[noreturn]] void usage() {
    std::cerr << "usage: ForwarderBenchServer --port N --doh-host NAME --doh-port N [--dot] [--blocklist FILE]\n"
                 "       [--rewrite NAME=ADDRESS] [--sinkhole zero_ip|nxdomain] [--udp-threads N]\n"
                 "       [--cache-entries N] [--no-cache] [--no-log]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (argument == "--port") {
            options.port = static_cast<std::uint16_t>(std::stoi(value()));
        } else if (argument == "--doh-host") {
            options.dohHost = value();
        } else if (argument == "--doh-port") {
            options.dohPort = static_cast<std::uint16_t>(std::stoi(value()));
        } else if (argument == "--blocklist") {
            options.blocklistFile = value();
        } else if (argument == "--sinkhole") {
            const auto mode = SinkholeMode::fromRaw(value());
            if (!mode)
                usage();
            options.sinkhole = *mode;
        } else if (argument == "--udp-threads") {
            options.udpThreads = static_cast<std::size_t>(std::stoul(value()));
        } else if (argument == "--cache-entries") {
            options.cacheEntries = std::stoll(value());
        } else if (argument == "--no-log") {
            options.log = false;
        } else if (argument == "--dot") {
            options.dot = true;
        } else if (argument == "--no-cache") {
            options.cache = false;
        } else if (argument == "--rewrite") {
            const std::string rule = value();
            const std::size_t equals = rule.find('=');
            if (equals == std::string::npos)
                usage();
            options.rewrites.push_back(DNSRewriteRule::make(rule.substr(0, equals), rule.substr(equals + 1)));
        } else {
            usage();
        }
    }
    if (options.dohHost.empty() || options.dohPort == 0)
        usage();
    return options;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    if (path.empty())
        return lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // Signals are taken by sigwait below, never by a serving thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto cache = std::make_shared<DNSCache>(options.cacheEntries);
    cache->setMaxEntries(options.cacheEntries);
    auto resolver = std::make_shared<EncryptedDNSResolver>(
        cache, EncryptedDNSResolver::AddressOverrides{{options.dohHost, {"127.0.0.1", options.dohPort}}});
    auto blocklist = std::make_shared<BlocklistEngine>(
        std::set<BlocklistCategory>{}, readLines(options.blocklistFile), std::vector<std::string>{});
    auto rewrites = std::make_shared<DNSRewriteEngine>(options.rewrites);
    // The DoT form reaches the same host name through the same override.
    const LocalDNSProxyServer::RuntimeConfig config{
        .shieldEnabled = true,
        .upstream = options.dot
                        ? DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS,
                                                         "", "", options.dohHost)
                        : DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                         "https://" + options.dohHost + "/dns-query"),
        .sinkholeMode = options.sinkhole,
        .cacheEnabled = options.cache,
    };
    auto server = LocalDNSProxyServer::create(blocklist, resolver, rewrites, config,
                                              LocalDNSProxyServer::ThreadCounts{.udp = options.udpThreads});

    // The application hands every entry to its main thread; here they are only counted,
    // but built all the same.
    auto counts = std::make_shared<std::array<std::atomic<std::int64_t>, DNSQueryAction::allCases.size()>>();
    if (options.log) {
        server->setCallbacks([counts](const DNSQueryLogEntry& entry) { ++(*counts)[entry.action]; }, nullptr);
    }

    server->start(options.port);
    const ProxyRuntimeSnapshot status = server->currentStatus();
    if (!status.udpActive || !status.tcpActive) {
        std::cerr << "could not listen: " << status.lastError.value_or("unknown error") << "\n";
        return 1;
    }
    std::cout << "LISTENING " << status.listeningPort << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);
    server->stop();
    for (DNSQueryAction action : DNSQueryAction::allCases)
        std::cout << action.rawValue() << " " << (*counts)[action].load() << "\n";
    std::cout << std::flush;
    return 0;
}
