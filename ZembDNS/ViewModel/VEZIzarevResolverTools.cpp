#include "ZembDNS/ViewModel/VEZIzarevResolverTools.hpp"

#include <cmath>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

VEZIzarevResolverTools::VEZIzarevResolverTools(VEZIzarevViewModel& model) : model_(model) {}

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
    if (isBenchmarking_)
        return;
    isBenchmarking_ = true;
    publish();
    auto onMainThread = model_.mainThreadContinuation();
    auto race = model_.environment_.latencyRace;
    if (!race) {
        race = [resolver = model_.resolver_](const std::string& probe, const std::string& nextDNSID,
                                             DNSProtocolMode mode,
                                             std::function<void(std::vector<DNSBenchmarkResult>)> done) {
            resolver->benchmarkPresets(probe, nextDNSID, mode, std::move(done));
        };
    }
    race(std::string(latencyProbeDomain), model_.config_.upstream.sanitizedNextDNSProfileID(),
         model_.config_.upstream.protocolMode, [this, onMainThread](std::vector<DNSBenchmarkResult> results) {
             onMainThread([this, results = std::move(results)] {
                 benchmarkResults_ = results;
                 isBenchmarking_ = false;
                 publish();
                 for (const auto& result : benchmarkResults_) {
                     if (!result.succeeded || !result.latencyMs)
                         continue;
                     // "12 ms", in the language's figures.
                     const std::string latency = ZembNumberText::milliseconds(
                         model_.language(), std::nearbyint(*result.latencyMs), 0);
                     const std::string name(result.preset.displayName());
                     model_.showToast(model_.t(zembTemplate("Fastest: {0} ({1})", {name, latency}),
                                               zembTemplate("En Hızlı: {0} ({1})", {name, latency})),
                                      false);
                     break;
                 }
             });
         });
}

void VEZIzarevResolverTools::selectUpstreamPreset(DNSUpstreamPreset preset) {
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
                                     model_.queryLog_->refreshCacheStats();
                                 });
                             });
}

void VEZIzarevResolverTools::inspectDomainInLookup(std::string_view domain, std::string_view recordTypeName) {
    lookupDomain_ = std::string(domain);
    // Type names are ASCII; no locale may turn "i" into a dotted capital.
    std::string wanted(recordTypeName);
    for (char& character : wanted) {
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    }
    lookupRecordType_ = DNSRecordType::a;
    for (DNSRecordType type : DNSRecordType::lookupSelectableCases) {
        if (type.name() == wanted) {
            lookupRecordType_ = type;
            break;
        }
    }
    publish();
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
    model_.runOnWorker([this, service] {
        SystemDNSStatus status = service->inspectSystemDNS();
        return [this, status = std::move(status)] {
            model_.systemState_.takeSystemDNS(status);
            auto onMainThread = model_.mainThreadContinuation();
            auto finish = [this, onMainThread](DNSSecurityAuditReport report) {
                onMainThread([this, report = std::move(report)] {
                    securityAuditReport_ = report;
                    isRunningAudit_ = false;
                    publish();
                    model_.showToast(securityAuditSummary(report, model_.language()), false);
                });
            };
            if (model_.environment_.securityAudit)
                model_.environment_.securityAudit(model_.config_.upstream, model_.proxyStatus_,
                                                  model_.systemState_.systemDNSStatus(), std::move(finish));
            else
                model_.resolver_->runSecurityAudit(model_.config_.upstream, model_.proxyStatus_,
                                                   model_.systemState_.systemDNSStatus(),
                                                   model_.blocklistEngine_, std::move(finish));
        };
    });
}

std::string VEZIzarevResolverTools::securityAuditSummary(const DNSSecurityAuditReport& report,
                                                         ZembLanguage language) {
    const std::string passed = ZembNumberText::integer(language, report.passedCount());
    const std::string total = ZembNumberText::integer(language, static_cast<long long>(report.checks.size()));
    return zembText(zembTemplate("Security audit complete: {0}/{1} checks passed", {passed, total}),
                    zembTemplate("Güvenlik denetimi tamamlandı: {0}/{1} kontrol geçti", {passed, total}),
                    std::nullopt, language);
}
