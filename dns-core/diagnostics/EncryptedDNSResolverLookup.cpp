// The one-shot name lookup of EncryptedDNSResolver.

#include "dns-core/diagnostics/DNSLookupResult.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

// Failures to normalize, build, resolve or parse reach the completion as a result with
// errorMessage set. For a bad name or query the completion runs before this call returns.
void EncryptedDNSResolver::lookup(std::string domain, DNSRecordType recordType,
                                  DNSUpstreamConfiguration upstream, bool bypassCache,
                                  LookupCompletion completion) {
    const std::string normalized = DNSNameNormalization::normalized(domain);
    // The base of every result, failed or found: it carries what is known before the query, and a
    // success later overwrites the code, answers, latency, cache flag and size.
    DNSLookupResult failure{
        .domain = normalized,
        .recordType = recordType,
        .responseCode = DNSResponseCode::servFail,
        .answers = {},
        .latencyMs = 0,
        .upstreamName = upstream.displaySummary(),
        .protocolMode = upstream.protocolMode,
        .fromCache = false,
        .rawByteCount = 0,
        .errorMessage = std::nullopt,
        .protocolLabel = upstream.protocolLabel(),
    };
    if (normalized.empty()) {
        // The normalized name is empty here, so the result shows the name as it was given.
        failure.domain = std::move(domain);
        failure.responseCode = DNSResponseCode::formErr;
        failure.errorMessage = std::string(invalidDomainMessage);
        completion(std::move(failure));
        return;
    }

    std::vector<std::uint8_t> query;
    try {
        query = DNSWireCodec::buildQuery(DNSTransactionID::random(), normalized, recordType, 1, true, false);
    } catch (const DNSWireError& error) {
        failure.errorMessage = error.description();
        completion(std::move(failure));
        return;
    }

    // The callback owns the failure result and the completion, and is mutable because it moves
    // from both; each path in it does so once.
    resolveRaw(
        std::move(query), upstream, !bypassCache,
        [failure = std::move(failure), completion = std::move(completion)](ResolveResult result) mutable {
            if (result.error) {
                failure.errorMessage = result.errorDescription();
                completion(std::move(failure));
                return;
            }
            RawResolutionOutcome& outcome = *result.outcome;
            DNSPacket reply;
            try {
                // Parsed again from the wire bytes, because the display entries are made from
                // whole records.
                reply = DNSWireCodec::parse(outcome.wireResponse);
            } catch (const DNSWireError& error) {
                failure.errorMessage = error.description();
                completion(std::move(failure));
                return;
            }
            // The moved result still has no errorMessage. A reply of NXDOMAIN therefore counts as
            // found, with that code and whatever answers it holds, and not as a failed lookup.
            DNSLookupResult found = std::move(failure);
            found.responseCode = reply.header.responseCode();
            found.answers.reserve(reply.answers.size());
            for (const DNSResourceRecord& record : reply.answers)
                found.answers.push_back(record.displayEntry());
            found.latencyMs = outcome.latencyMs;
            found.fromCache = outcome.fromCache;
            found.rawByteCount = outcome.wireResponse.size();
            completion(std::move(found));
        });
}

// Waits for the completion and returns its result, blocking the calling thread meanwhile.
DNSLookupResult EncryptedDNSResolver::lookupSync(std::string domain, DNSRecordType recordType,
                                                 DNSUpstreamConfiguration upstream, bool bypassCache) {
    return waitFor<DNSLookupResult>([&](auto done) {
        lookup(std::move(domain), recordType, std::move(upstream), bypassCache, std::move(done));
    });
}
