// The security audit of EncryptedDNSResolver.

#include <algorithm>
#include <memory>
#include <optional>

#include "dns-core/diagnostics/DNSSecurityAudit.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

// One audit in flight: its arguments and what the queries found so far.
struct Audit {
    DNSUpstreamConfiguration upstream;
    ProxyRuntimeSnapshot localProxyStatus;
    SystemDNSStatus systemDNSStatus;
    std::shared_ptr<const BlocklistEngine> blocklistEngine;
    bool shieldEnabled;
    EncryptedDNSResolver::AuditCompletion completion;
    DNSSecurityAuditReport report;

    // The checks made from the arguments alone, after both queries.
    void finish() {
        report.checks.push_back(DNSSecurityAudit::localProxy(localProxyStatus));
        const BlocklistDecision decision = blocklistEngine->evaluate(DNSSecurityAudit::blocklistProbeHost);
        report.checks.push_back(
            DNSSecurityAudit::blocklist(decision, blocklistEngine->totalActiveRuleCount(), shieldEnabled));
        report.checks.push_back(DNSSecurityAudit::systemDNS(systemDNSStatus, localProxyStatus.listeningPort));
        report.ranAt = std::chrono::system_clock::now();
        completion(std::move(report));
    }
};

// Builds a query with buildQuery's layout; the description of its error otherwise.
std::optional<std::vector<std::uint8_t>> probeQuery(std::string_view name, bool dnssecOK,
                                                    std::string& errorDescription) {
    try {
        return DNSWireCodec::buildQuery(DNSTransactionID::random(), name, DNSRecordType::a, 1, true,
                                        dnssecOK);
    } catch (...) {
        errorDescription =
            EncryptedDNSResolver::ResolveResult{std::nullopt, std::current_exception()}.errorDescription();
        return std::nullopt;
    }
}

// Whether an address can be a public name's: not unspecified, loopback, private (RFC 1918,
// shared 100.64/10, unique local fc00::/7), link-local, multicast, documentation,
// benchmarking or otherwise reserved. A resolver that answers a public name with one of
// these blocked it (0.0.0.0, ::, 127.0.0.1 are the sinkholes filters give) or rewrote it
// (a block page or portal on the local network): the name was not resolved.
bool isPublicIPv4(const std::uint8_t* a) {
    const auto in = [a](std::uint32_t network, int prefix) {
        const std::uint32_t address = (std::uint32_t(a[0]) << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
        return (address >> (32 - prefix)) == (network >> (32 - prefix));
    };
    return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
             in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0000200, 24) ||
             in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xC6336400, 24) || in(0xCB007100, 24) ||
             in(0xE0000000, 4) || in(0xF0000000, 4));
}

bool isPublicIPv6(const std::uint8_t* a) {
    static constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mappedPrefix, mappedPrefix + 12, a))
        return isPublicIPv4(a + 12);
    // Only global unicast, 2000::/3, is given to public hosts; of it, 2001:db8::/32 is for
    // documentation.
    const bool documentation = a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8;
    return (a[0] & 0xE0) == 0x20 && !documentation;
}

// What the answer to the probe name, which exists and has public addresses, says of it.
struct ProbeVerdict {
    enum Kind { resolved, errorCode, noRecord, unusableAddress } kind = resolved;
    // The answer a resolution names: its first public address, else its first record.
    // For an unusable answer its first address.
    std::string sample;
};

ProbeVerdict judgeProbe(const RawResolutionOutcome& outcome) {
    if (outcome.responseCode != "NOERROR")
        return {ProbeVerdict::errorCode, {}};
    if (outcome.answers.empty())
        return {ProbeVerdict::noRecord, {}};
    std::optional<std::string> publicAddress;
    std::optional<std::string> otherAddress;
    try {
        for (const DNSResourceRecord& record : DNSWireCodec::parse(outcome.wireResponse).answers) {
            const bool v4 = record.typeRaw == 1 && record.rdata.size() == 4;
            const bool v6 = record.typeRaw == 28 && record.rdata.size() == 16;
            if (!v4 && !v6)
                continue;
            const bool isPublic = v4 ? isPublicIPv4(record.rdata.data()) : isPublicIPv6(record.rdata.data());
            std::optional<std::string>& first = isPublic ? publicAddress : otherAddress;
            if (!first)
                first = record.formattedValue;
        }
    } catch (const DNSWireError&) {
        // The outcome's own answers were read from it: it parses.
    }
    if (publicAddress)
        return {ProbeVerdict::resolved, *publicAddress};
    if (otherAddress)
        return {ProbeVerdict::unusableAddress, *otherAddress};
    return {ProbeVerdict::resolved, outcome.answers.front()};
}

bool hasAuthenticatedData(const std::vector<std::uint8_t>& wireResponse) {
    try {
        return DNSWireCodec::parse(wireResponse).header.isAuthenticatedData();
    } catch (const DNSWireError&) {
        return false;
    }
}

}  // namespace

void EncryptedDNSResolver::runSecurityAudit(DNSUpstreamConfiguration upstream,
                                            ProxyRuntimeSnapshot localProxyStatus,
                                            SystemDNSStatus systemDNSStatus,
                                            std::shared_ptr<const BlocklistEngine> blocklistEngine,
                                            bool shieldEnabled, AuditCompletion completion) {
    auto audit = std::make_shared<Audit>(Audit{std::move(upstream),
                                               std::move(localProxyStatus),
                                               std::move(systemDNSStatus),
                                               std::move(blocklistEngine),
                                               shieldEnabled,
                                               std::move(completion),
                                               {}});

    // Second: the resolver-address probe, whatever the first one gave. Its failure only
    // leaves the observed address unknown.
    auto askResolverAddress = [this, audit] {
        std::string error;
        auto query = probeQuery(DNSSecurityAudit::resolverAddressProbeName, false, error);
        if (!query) {
            audit->finish();
            return;
        }
        resolveRaw(std::move(*query), audit->upstream, false, [audit](ResolveResult result) {
            if (result.outcome && !result.outcome->answers.empty())
                audit->report.observedResolverIP = result.outcome->answers.front();
            audit->finish();
        });
    };

    // First: the DNSSEC probe with the DO bit, which tells reachability, latency and AD.
    const auto upstreamFailed = [audit](const std::string& error) {
        audit->report.checks.push_back(DNSSecurityAudit::upstreamUnreachable(audit->upstream, error));
    };
    std::string error;
    auto query = probeQuery(DNSSecurityAudit::dnssecProbeDomain, true, error);
    if (!query) {
        upstreamFailed(error);
        askResolverAddress();
        return;
    }
    resolveRaw(
        std::move(*query), audit->upstream, false,
        [audit, upstreamFailed, askResolverAddress](ResolveResult result) {
            if (!result.outcome) {
                upstreamFailed(result.errorDescription());
            } else {
                const RawResolutionOutcome& outcome = *result.outcome;
                audit->report.upstreamRTTMs = outcome.latencyMs;
                const ProbeVerdict verdict = judgeProbe(outcome);
                if (verdict.kind != ProbeVerdict::resolved) {
                    auto& checks = audit->report.checks;
                    const DNSUpstreamConfiguration& upstream = audit->upstream;
                    switch (verdict.kind) {
                        case ProbeVerdict::noRecord:
                            checks.push_back(DNSSecurityAudit::upstreamAnsweredWithoutAddress(upstream, outcome.latencyMs));
                            checks.push_back(DNSSecurityAudit::dnssecWithoutAddress());
                            break;
                        case ProbeVerdict::unusableAddress:
                            checks.push_back(DNSSecurityAudit::upstreamAnsweredUnusableAddress(
                                upstream, outcome.latencyMs, verdict.sample));
                            checks.push_back(DNSSecurityAudit::dnssecUnjudged(verdict.sample));
                            break;
                        default:
                            checks.push_back(DNSSecurityAudit::upstreamAnsweredWithError(
                                upstream, outcome.latencyMs, outcome.responseCode));
                            checks.push_back(DNSSecurityAudit::dnssecUnjudged(outcome.responseCode));
                    }
                    askResolverAddress();
                    return;
                }
                const bool authenticated = hasAuthenticatedData(outcome.wireResponse);
                audit->report.dnssecAuthenticated = authenticated;
                audit->report.checks.push_back(
                    DNSSecurityAudit::upstreamAnswered(audit->upstream, outcome.latencyMs, verdict.sample));
                audit->report.checks.push_back(DNSSecurityAudit::dnssec(authenticated));
            }
            askResolverAddress();
        });
}

DNSSecurityAuditReport EncryptedDNSResolver::runSecurityAuditSync(DNSUpstreamConfiguration upstream,
                                                                  ProxyRuntimeSnapshot localProxyStatus,
                                                                  SystemDNSStatus systemDNSStatus,
                                                                  const BlocklistEngine& blocklistEngine,
                                                                  bool shieldEnabled) {
    // The engine outlives the audit: this call waits for it.
    std::shared_ptr<const BlocklistEngine> engine(std::shared_ptr<void>(), &blocklistEngine);
    return waitFor<DNSSecurityAuditReport>([&](auto done) {
        runSecurityAudit(std::move(upstream), std::move(localProxyStatus), std::move(systemDNSStatus),
                         std::move(engine), shieldEnabled, std::move(done));
    });
}
