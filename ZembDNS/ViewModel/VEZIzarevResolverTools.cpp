/*
 * Runs the latency race, the DNS lookup and the security audit for the view model, and holds their
 * inputs and results. Each run follows one path: a busy flag turns away a second start, the work
 * is handed off, and the answer returns through the model's mainThreadContinuation(), where the
 * result is stored, the flag cleared and the change published. When a custom upstream is in use,
 * its timing and the presets' race run side by side and are joined before that return. The model's
 * environment may replace the race and the audit.
 */
#include "ZembDNS/ViewModel/VEZIzarevResolverTools.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSTransactionID.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

using RaceDone = std::function<void(std::vector<DNSBenchmarkResult>)>;

// The presets' results and the custom upstream's, handed on together once both are in.
// Both halves finish on the resolver's threads.
struct RaceJoin {
    std::mutex mutex;
    std::vector<DNSBenchmarkResult> results;
    // Must match the number of add() calls raceWithCustom() makes, failures included: with one
    // call missing, done would not run and the race would stay open.
    int partsLeft = 2;
    RaceDone done;

    void add(std::vector<DNSBenchmarkResult> part) {
        std::vector<DNSBenchmarkResult> finished;
        {
            std::lock_guard lock(mutex);
            results.insert(results.end(), std::make_move_iterator(part.begin()),
                           std::make_move_iterator(part.end()));
            if (--partsLeft > 0)
                return;
            // Moved out under the lock, but sorted and handed on after it is released, so done()
            // runs without the mutex held.
            finished = std::move(results);
        }
        DNSBenchmarkResult::sortFastestFirst(finished);
        done(std::move(finished));
    }
};

// The resolver's race of the presets, with the custom upstream in use timed beside them
// the same way: from before its query is built to its answer, the cache bypassed.
void raceWithCustom(const std::shared_ptr<EncryptedDNSResolver>& resolver, const std::string& probe,
                    const std::string& nextDNSID, DNSProtocolMode mode,
                    const std::optional<DNSUpstreamConfiguration>& custom, RaceDone done) {
    // Without a custom upstream there is nothing to join, so the presets' race reports straight to
    // done.
    if (!custom) {
        resolver->benchmarkPresets(probe, nextDNSID, mode, std::move(done));
        return;
    }
    // Owned by the callbacks of both halves: it has to live on after this function returns, until
    // the slower half has reported.
    auto join = std::make_shared<RaceJoin>();
    join->done = std::move(done);
    resolver->benchmarkPresets(probe, nextDNSID, mode, [join](std::vector<DNSBenchmarkResult> results) {
        join->add(std::move(results));
    });
    // A custom upstream that fails still gets a row, with a reason and no latency, and that row is
    // the join's second part.
    const auto failed = [](std::string reason) {
        return std::vector{DNSBenchmarkResult::make(DNSUpstreamPreset::custom, std::nullopt, false,
                                                    std::nullopt, std::move(reason))};
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> query;
    // The presets' race is already running here, so an exception, such as for a probe name that
    // cannot be encoded, must not leave this function: it becomes a failed row and the join can
    // still complete.
    try {
        query = DNSWireCodec::buildQuery(DNSTransactionID::random(), probe, DNSRecordType::a, 1, true, false);
    } catch (...) {
        // Wrapping the exception in a ResolveResult takes its message from errorDescription(), the
        // same source as for a failed resolve below.
        join->add(failed(
            EncryptedDNSResolver::ResolveResult{std::nullopt, std::current_exception()}.errorDescription()));
        return;
    }
    resolver->resolveRaw(std::move(query), *custom, false, [join, start, failed](auto result) {
        if (!result.outcome) {
            join->add(failed(result.errorDescription()));
            return;
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const RawResolutionOutcome& outcome = *result.outcome;
        // A reply without answers still counts as a success, since the upstream did respond; the
        // response code then stands in as the sample.
        std::string sample = outcome.answers.empty() ? outcome.responseCode : outcome.answers.front();
        // The floor keeps the latency above zero: 0.04 ms is recorded as 0.1 ms.
        join->add({DNSBenchmarkResult::make(DNSUpstreamPreset::custom, std::max(elapsed, 0.1), true,
                                            std::move(sample), std::nullopt)});
    });
}

}  // namespace

VEZIzarevResolverTools::VEZIzarevResolverTools(VEZIzarevViewModel& model) : model_(model) {}

// The tools' own signal goes out first, then the model's general change notice.
void VEZIzarevResolverTools::publish() {
    emit resolverToolsChanged();
    model_.publishChange();
}

void VEZIzarevResolverTools::setLookupDomain(std::string domain) {
    lookupDomain_ = std::move(domain);
    publish();
}

void VEZIzarevResolverTools::setLookupRecordType(DNSRecordType type) {
    lookupRecordType_ = type;
    publish();
}

void VEZIzarevResolverTools::setLookupBypassCache(bool bypass) {
    lookupBypassCache_ = bypass;
    publish();
}

void VEZIzarevResolverTools::runLatencyBenchmark() {
    // The flag is cleared only in the continuation below, so calls made while a race is in flight
    // do nothing.
    if (isBenchmarking_)
        return;
    isBenchmarking_ = true;
    publish();
    auto onMainThread = model_.mainThreadContinuation();
    auto race = model_.environment_.latencyRace;
    if (!race) {
        race = [resolver = model_.resolver_](
                   const std::string& probe, const std::string& nextDNSID, DNSProtocolMode mode,
                   const std::optional<DNSUpstreamConfiguration>& custom, RaceDone done) {
            raceWithCustom(resolver, probe, nextDNSID, mode, custom, std::move(done));
        };
    }
    // The custom upstream in use runs in the race too, as configured: no preset stands for it.
    std::optional<DNSUpstreamConfiguration> custom;
    std::optional<std::string> customName;
    // The upstream and its name are copied together before the race starts. The configuration may
    // change while it runs, and the results must keep the name of what was timed.
    if (model_.config_.upstream.preset == DNSUpstreamPreset::custom) {
        custom = model_.config_.upstream;
        customName = custom->displaySummary();
    }
    race(std::string(latencyProbeDomain), model_.config_.upstream.sanitizedNextDNSProfileID(),
         model_.config_.upstream.protocolMode, custom,
         [this, onMainThread, customName](std::vector<DNSBenchmarkResult> results) {
             // The results may arrive on a resolver thread, so members are touched only inside
             // this continuation.
             onMainThread([this, results = std::move(results), customName] {
                 benchmarkResults_ = results;
                 racedCustomName_ = customName;
                 isBenchmarking_ = false;
                 publish();
                 // Relies on the results being ordered fastest first: the first success is the
                 // winner, and failed rows ahead of it are passed over. A latency of 12.4 ms is
                 // shown as 12 ms, and if no row succeeded there is no toast.
                 for (const auto& result : benchmarkResults_) {
                     if (!result.succeeded || !result.latencyMs)
                         continue;
                     // "12 ms", in the language's figures.
                     const std::string latency = ZembNumberText::milliseconds(
                         model_.language(), std::nearbyint(*result.latencyMs), 0);
                     const std::string name = racedName(result.preset);
                     model_.showToast(model_.t(zembTemplate("Fastest: {0} ({1})", {name, latency}),
                                               zembTemplate("En Hızlı: {0} ({1})", {name, latency})),
                                      false);
                     break;
                 }
             });
         });
}

std::string VEZIzarevResolverTools::racedName(DNSUpstreamPreset preset) const {
    // The custom row is the custom upstream that was raced: named by its address then, as its
    // row was drawn, not by what the configuration holds now.
    if (preset == DNSUpstreamPreset::custom && racedCustomName_)
        return *racedCustomName_;
    return std::string(preset.displayName());
}

void VEZIzarevResolverTools::selectUpstreamPreset(DNSUpstreamPreset preset) {
    // Only the preset is replaced; the protocol mode and the other upstream settings carry over to
    // the new choice.
    model_.updateConfig([preset](ZembDNSConfig& config) { config.upstream.preset = preset; });
    const std::string name(preset.displayName());
    model_.showToast(model_.t(zembTemplate("Switched upstream to {0}", {name}),
                              zembTemplate("Üst DNS {0} olarak değiştirildi", {name})),
                     false);
}

void VEZIzarevResolverTools::runDNSLookup() {
    if (isLookingUp_)
        return;
    isLookingUp_ = true;
    publish();
    auto onMainThread = model_.mainThreadContinuation();
    // With the cache off a lookup neither reads nor fills it, as the forwarder's queries.
    const bool bypassCache = lookupBypassCache_ || !model_.config_.cacheEnabled;
    model_.resolver_->lookup(lookupDomain_, lookupRecordType_, model_.config_.upstream, bypassCache,
                             [this, onMainThread](DNSLookupResult result) {
                                 onMainThread([this, result = std::move(result)] {
                                     lastLookupResult_ = result;
                                     isLookingUp_ = false;
                                     publish();
                                     // The counters are read again only once the lookup is over,
                                     // because a lookup that uses the cache can change them.
                                     model_.queryLog_->refreshCacheStats();
                                 });
                             });
}

void VEZIzarevResolverTools::inspectDomainInLookup(std::string_view domain, std::string_view recordTypeName) {
    lookupDomain_ = std::string(domain);
    // Type names are ASCII; no locale may turn "i" into a dotted capital.
    std::string wanted(recordTypeName);
    for (char& character : wanted) {
        // Shifts a to z only, so "aaaa" becomes "AAAA" while digits and other characters stay as
        // they are.
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    }
    // Set before the search so that an empty or unlisted type name falls back to A instead of
    // keeping the type of an earlier lookup.
    lookupRecordType_ = DNSRecordType::a;
    for (DNSRecordType type : DNSRecordType::lookupSelectableCases) {
        if (type.name() == wanted) {
            lookupRecordType_ = type;
            break;
        }
    }
    publish();
    // The inputs are already published when the tab changes, so it opens with the new domain and
    // type. If an earlier lookup is still running, runDNSLookup() returns at once and only the
    // inputs and the tab change.
    model_.setSelectedTab(VEZIzarevTab::encryptedDNS);
    runDNSLookup();
}

void VEZIzarevResolverTools::runSecurityAudit() {
    if (isRunningAudit_)
        return;
    isRunningAudit_ = true;
    publish();
    // The system's DNS is read off this thread. Its Wi-Fi name may switch the profile, and
    // with it the upstream: the upstream is copied only after that, so the audit checks
    // the one now in force.
    auto service = model_.profileService_;
    // The worker step touches only the service, through its own copy of the pointer. Whatever
    // reads or changes the model belongs in the closure it returns, not in the worker step.
    model_.runOnWorker([this, service] {
        SystemDNSStatus status = service->inspectSystemDNS();
        return [this, status = std::move(status)] {
            model_.systemState_.takeSystemDNS(status);
            auto onMainThread = model_.mainThreadContinuation();
            // The common ending of both audit routes below: it stores the report, clears the flag
            // so another audit can start, publishes, and only then shows the summary.
            auto finish = [this, onMainThread](DNSSecurityAuditReport report) {
                onMainThread([this, report = std::move(report)] {
                    securityAuditReport_ = report;
                    isRunningAudit_ = false;
                    publish();
                    model_.showToast(securityAuditSummary(report, model_.language()), false);
                });
            };
            // A replacement audit receives the upstream, the proxy status and the system's DNS;
            // the resolver's own also gets the blocklist engine and the shield setting. Both must
            // call finish, or the audit stays marked as running.
            if (model_.environment_.securityAudit)
                model_.environment_.securityAudit(model_.config_.upstream, model_.proxyStatus_,
                                                  model_.systemState_.systemDNSStatus(), std::move(finish));
            else
                model_.resolver_->runSecurityAudit(model_.config_.upstream, model_.proxyStatus_,
                                                   model_.systemState_.systemDNSStatus(), model_.blocklistEngine_,
                                                   model_.config_.shieldEnabled, std::move(finish));
        };
    });
}

std::string VEZIzarevResolverTools::securityAuditSummary(const DNSSecurityAuditReport& report,
                                                         ZembLanguage language) {
    // Both figures are written in the requested language before they go into the sentence: 5
    // passed of 7 checks reads "Security audit complete: 5/7 checks passed" in English. The result
    // depends on the arguments alone, not on the model's current language.
    const std::string passed = ZembNumberText::integer(language, report.passedCount());
    const std::string total = ZembNumberText::integer(language, static_cast<long long>(report.checks.size()));
    return zembText(zembTemplate("Security audit complete: {0}/{1} checks passed", {passed, total}),
                    zembTemplate("Güvenlik denetimi tamamlandı: {0}/{1} kontrol geçti", {passed, total}),
                    std::nullopt, language);
}
