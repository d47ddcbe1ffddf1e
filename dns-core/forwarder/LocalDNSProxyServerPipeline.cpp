// What happens to one query: rewrite, then shield, then resolver.

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/wire/DNSNameNormalization.hpp"
#include "dns-core/wire/DNSQueryView.hpp"
#include "dns-core/wire/DNSReplyEDNS.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

namespace {

constexpr double latencyFloorMs = 0.05;

// Queries being decided on this thread: more than one when a query callback starts another.
thread_local int queriesInProgress = 0;
struct InProgress {
    InProgress() { ++queriesInProgress; }
    ~InProgress() { --queriesInProgress; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;
};

// A fresh random (version 4) UUID in upper-case text for each entry. OpenSSL's generator
// makes a system call on every use (its fork check), which at a few hundred thousand
// queries a second costs a core of its own; entry ids only have to be unique, so each
// thread draws them from its own generator, seeded once from OpenSSL.
std::string entryID() {
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, 8> seed{};
        if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), sizeof seed) != 1) {
            std::random_device device;
            for (auto& word : seed)
                word = device();
        }
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t value = generator();
        for (std::size_t i = 0; i < 8; ++i, value >>= 8)
            bytes[half * 8 + i] = static_cast<std::uint8_t>(value);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    std::size_t position = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++position;
        text[position++] = digits[bytes[i] >> 4];
        text[position++] = digits[bytes[i] & 0x0F];
    }
    return text;
}

double measuredLatency(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return std::max(elapsed.count(), latencyFloorMs);
}

std::string categoryName(const BlocklistMatchSource& source) {
    switch (source.kind()) {
        case BlocklistMatchSource::Kind::remoteList:
            return source.remoteListName();
        case BlocklistMatchSource::Kind::category:
            return std::string(source.blocklistCategory()->rawValue());
        case BlocklistMatchSource::Kind::customBlocklist:
            break;
    }
    return "Custom";
}

// What the log shows of a sinkhole reply, from the mode and the question type.
std::vector<std::string> sinkholeAnswers(SinkholeMode mode, std::uint16_t typeRaw) {
    if (mode == SinkholeMode::zeroIP && typeRaw == DNSRecordType::a)
        return {"0.0.0.0"};
    if (mode == SinkholeMode::zeroIP && typeRaw == DNSRecordType::aaaa)
        return {"::"};
    return {};
}

// A reply built here answers a query with an OPT record with one of its own (RFC 6891
// section 7): a client that sent EDNS learns that it was understood.
void withOwnEDNS(std::vector<std::uint8_t>& reply, const DNSQueryView& view) {
    if (view.ednsPayloadSize())
        DNSReplyEDNS::appendOwnRecord(reply, view.dnssecOK());
}

}  // namespace

const std::string& LocalDNSProxyServer::Query::name() const {
    return view ? view->name() : ownName;
}

std::uint16_t LocalDNSProxyServer::Query::typeRaw() const {
    return view ? view->qTypeRaw() : ownTypeRaw;
}

template <typename Fill>
void LocalDNSProxyServer::logQuery(const QueryLoggedCallback* callback, const Query& query, Fill&& fill) {
    if (!callback)
        return;
    DNSQueryLogEntry entry{
        .id = entryID(),
        .timestamp = std::chrono::system_clock::now(),
        .domain = query.name(),
        .recordType = DNSRecordType::displayName(query.typeRaw()),
        .clientAddress = query.clientAddress,
    };
    fill(entry);
    try {
        (*callback)(std::move(entry));
    } catch (...) {
        // The owner's failure is not the client's: the reply still goes out.
    }
}

void LocalDNSProxyServer::processQueryPacket(std::span<const std::uint8_t> packet, std::string clientAddress,
                                             ReplyCompletion completion) {
    std::optional<DNSQueryView> view;
    try {
        view = DNSQueryView::read(packet);
    } catch (const std::exception&) {
        // Out of memory while reading: unanswered, like a query that does not parse.
    }
    if (!view)
        return completion(std::nullopt);
    processQuery(*view, packet, std::move(clientAddress), std::move(completion));
}

void LocalDNSProxyServer::handleReadQuery(const DNSQueryView& view, std::span<const std::uint8_t> query,
                                      std::string clientAddress, ReplyCompletion completion) {
    processQuery(view, query, std::move(clientAddress), std::move(completion));
}

void LocalDNSProxyServer::processQuery(const DNSQueryView& view, std::span<const std::uint8_t> packet,
                                       std::string clientAddress, ReplyCompletion completion) {
    // A response (QR set) is no query: answering or forwarding it could only echo it
    // back or upset the upstream connection that every other query shares.
    if (view.isResponse() || !view.hasQuestion())
        return completion(std::nullopt);
    // The status probe, by its exact form: answered before the user's rules can take it,
    // and not logged, so not counted.
    if (view.qTypeRaw() == listenerProbeType && view.normalizedName() == listenerProbeName) [[unlikely]]
        return completion(machineOwnNameAnswer(packet, view));
    std::optional<Reply> localAnswer;
    try {
        Query query{.startInstant = std::chrono::steady_clock::now(),
                    .view = &view,
                    .clientAddress = std::move(clientAddress)};
        // The settings and the query callback together, through this thread's copy: a
        // local answer is logged within microseconds of its start. A query started from
        // inside another one's callback on this thread (which may also replace both)
        // takes its own reference, leaving the outer query's copy in place.
        std::shared_ptr<const QueryStart> nestedStart;
        const QueryStart* start = nullptr;
        if (queriesInProgress == 0) {
            start = &state_->queryStart.read();
        } else {
            nestedStart = state_->queryStart.load();
            start = nestedStart.get();
        }
        const InProgress inProgress;
        const QuerySettings& settings = *start->settings;
        query.onQueryLogged = start->onQueryLogged.get();

        // Rewrite, then the machine's own names, then shield, then cache, then upstream.
        localAnswer = answerFromRewrite(packet, query);
        // The machine's own names (RFC 6761) that no rewrite of the user's took: never sent
        // upstream, and no lookup of the user's to log or count.
        if (!localAnswer && DNSNameNormalization::isMachineOwnName(view.normalizedName())) [[unlikely]]
            localAnswer = machineOwnNameAnswer(packet, view);
        if (!localAnswer && settings.config.shieldEnabled)
            localAnswer = answerFromShield(packet, query, settings);
        if (!localAnswer && settings.config.cacheEnabled)
            localAnswer = answerFromCache(query, settings);
        if (!localAnswer)
            return resolveUpstream(packet, std::move(query), start->settings, std::move(completion));
    } catch (const std::exception&) {
        // Out of memory while deciding: the query goes unanswered rather than the
        // listener thread down.
        if (!completion)
            return;  // already with the resolver
        localAnswer = Reply();
    }
    completion(std::move(*localAnswer));
}

LocalDNSProxyServer::Reply LocalDNSProxyServer::machineOwnNameAnswer(
    std::span<const std::uint8_t> packet, const DNSQueryView& view) {
    try {
        DNSWireCodec::LocalRewriteResponse response = DNSWireCodec::buildLocalRewriteResponse(
            packet, view, view.qTypeRaw() == DNSRecordType::aaaa ? "::1" : "127.0.0.1", localAnswerTTL);
        withOwnEDNS(response.wire, view);
        return std::move(response.wire);
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory: unanswered
    }
}

std::optional<LocalDNSProxyServer::Reply> LocalDNSProxyServer::answerFromRewrite(
    std::span<const std::uint8_t> packet, const Query& query) {
    const DNSQueryView& view = *query.view;
    const auto match = rewriteEngine_->matchNormalized(view.normalizedName());
    if (!match)
        return std::nullopt;
    DNSWireCodec::LocalRewriteResponse response =
        DNSWireCodec::buildLocalRewriteResponse(packet, view, match->rule.targetIP, localAnswerTTL);
    withOwnEDNS(response.wire, view);
    const std::string& target = match->rule.targetIP;
    logQuery(query.onQueryLogged, query, [&](DNSQueryLogEntry& entry) {
        const double latency = measuredLatency(query.startInstant);
        entry.action = DNSQueryAction::rewritten;
        entry.responseCode = "NOERROR";
        entry.answers =
            response.answers.empty() ? std::vector<std::string>{"NODATA (" + target + ")"} : response.answers;
        entry.latencyMs = latency;
        entry.upstreamName = "Local Rewrite";
        entry.matchedRule = match->matchedPattern + " \u2192 " + target;
        entry.categoryName = "Rewrite";
    });
    return std::move(response.wire);
}

std::optional<LocalDNSProxyServer::Reply> LocalDNSProxyServer::answerFromShield(
    std::span<const std::uint8_t> packet, const Query& query, const QuerySettings& settings) {
    const DNSQueryView& view = *query.view;
    const BlocklistDecision decision = blocklist_->evaluateNormalized(view.normalizedName());
    if (!decision.isBlocked())
        return std::nullopt;
    const SinkholeMode mode = settings.config.sinkholeMode;
    std::vector<std::uint8_t> reply = DNSWireCodec::buildSinkholeResponse(packet, view, mode, localAnswerTTL);
    withOwnEDNS(reply, view);
    logQuery(query.onQueryLogged, query, [&](DNSQueryLogEntry& entry) {
        const double latency = measuredLatency(query.startInstant);
        entry.action = DNSQueryAction::blocked;
        entry.responseCode = mode == SinkholeMode::nxdomain ? "NXDOMAIN" : "NOERROR";
        entry.answers = sinkholeAnswers(mode, query.typeRaw());
        entry.latencyMs = latency;
        entry.upstreamName = "ZembDNS Shield";
        entry.matchedRule = decision.rule();
        entry.categoryName = categoryName(*decision.source());
    });
    return reply;
}

std::optional<LocalDNSProxyServer::Reply> LocalDNSProxyServer::answerFromCache(const Query& query,
                                                                               const QuerySettings& settings) {
    // The answer texts are copied only for the log.
    auto outcome =
        resolver_->cachedAnswer(*query.view, *settings.upstream, query.startInstant, query.onQueryLogged != nullptr);
    if (!outcome)
        return std::nullopt;
    logQuery(query.onQueryLogged, query, [&](DNSQueryLogEntry& entry) {
        entry.action = DNSQueryAction::cached;
        entry.responseCode = outcome->responseCode;
        entry.answers = std::move(outcome->answers);
        entry.latencyMs = outcome->latencyMs;
        entry.upstreamName = "TTL Cache";
    });
    return std::move(outcome->wireResponse);
}

void LocalDNSProxyServer::resolveUpstream(std::span<const std::uint8_t> packet, Query query,
                                          std::shared_ptr<const QuerySettings> settings,
                                          ReplyCompletion completion) {
    query.onQueryLogged = nullptr;  // taken afresh when the answer arrives
    const DNSQueryView& view = *query.view;
    // The answer may come on another thread after the view is gone: what the log and the
    // SERVFAIL reply need is kept.
    query.ownName = view.name();
    query.ownTypeRaw = view.qTypeRaw();
    query.view = nullptr;
    std::vector<std::uint8_t> queryData(packet.begin(), packet.end());
    std::vector<std::uint8_t> servFail = DNSWireCodec::buildErrorResponse(packet, view, DNSResponseCode::servFail);
    withOwnEDNS(servFail, view);
    // Kept for the call: a cache hit runs and releases the completion inside it.
    const std::shared_ptr<const QuerySettings> callSettings = settings;
    const DNSCompiledUpstream& upstream = *callSettings->upstream;
    const bool storeInCache = callSettings->config.cacheEnabled;
    const auto start = query.startInstant;
    auto finish = [state = state_, query = std::move(query), settings = std::move(settings),
                   servFail = std::move(servFail),
                   completion = std::move(completion)](EncryptedDNSResolver::ResolveResult result) mutable {
        // Logged with the callback of this moment: an upstream answer may take seconds.
        const auto callback = queryLogger(*state);
        if (result.outcome) {
            RawResolutionOutcome& outcome = *result.outcome;
            logQuery(callback.get(), query, [&](DNSQueryLogEntry& entry) {
                entry.action = DNSQueryAction::allowed;
                entry.responseCode = outcome.responseCode;
                entry.answers = std::move(outcome.answers);
                entry.latencyMs = outcome.latencyMs;
                entry.upstreamName = settings->upstreamName;
            });
            return completion(std::move(outcome.wireResponse));
        }
        const double latency = measuredLatency(query.startInstant);
        logQuery(callback.get(), query, [&](DNSQueryLogEntry& entry) {
            entry.action = DNSQueryAction::failed;
            entry.responseCode = "SERVFAIL";
            entry.answers = {result.errorDescription()};
            entry.latencyMs = latency;
            entry.upstreamName = settings->upstreamName;
        });
        completion(std::move(servFail));
    };
    resolver_->resolveQuery(view, std::move(queryData), upstream, storeInCache, std::move(finish), start);
}
