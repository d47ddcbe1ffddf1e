// The security audit of EncryptedDNSResolver.

#include <memory>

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

// The probe name exists and has addresses: only records resolve it. An error code, "no such
// name" or an empty answer is a resolver that failed it, or one that filters it.
bool resolvedTheProbe(const RawResolutionOutcome& outcome) {
    return outcome.responseCode == "NOERROR" && !outcome.answers.empty();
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
                if (!resolvedTheProbe(outcome)) {
                    audit->report.checks.push_back(DNSSecurityAudit::upstreamAnsweredWithError(
                        audit->upstream, outcome.latencyMs, outcome.responseCode));
                    audit->report.checks.push_back(DNSSecurityAudit::dnssecUnjudged(outcome.responseCode));
                    askResolverAddress();
                    return;
                }
                const bool authenticated = hasAuthenticatedData(outcome.wireResponse);
                audit->report.dnssecAuthenticated = authenticated;
                audit->report.checks.push_back(DNSSecurityAudit::upstreamAnswered(
                    audit->upstream, outcome.latencyMs, outcome.answers.front()));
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
