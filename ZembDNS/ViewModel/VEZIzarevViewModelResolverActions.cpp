// Resolver actions: the latency race, the preset choice, the lookup inspector, the
// security audit and the category switches. The resolver works on its own threads; each
// result comes back through the guarded main-thread continuation.
#include <cmath>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

// Runs the resolver tools and feeds their outcomes back into the view model's state. The
// benchmark, lookup and audit share one pattern: a busy flag turns away a second start, listeners
// are told, the work runs elsewhere, and a main-thread step stores the result, clears the flag and
// publishes again. The flag is cleared only in that last step, so each operation must call its
// completion callback or the tool stays busy. Preset and category changes go through the config
// update instead.
void VEZIzarevViewModel::runLatencyBenchmark() {
    if (isBenchmarking_)
        return;
    isBenchmarking_ = true;
    publish(&VEZIzarevViewModel::resolverToolsChanged);
    auto onMainThread = mainThreadContinuation();
    // A race supplied by the environment takes precedence; otherwise the resolver's own benchmark
    // is wrapped in the same signature, so the call below serves both.
    auto race = environment_.latencyRace;
    if (!race) {
        race = [resolver = resolver_](const std::string& probe, const std::string& nextDNSID, DNSProtocolMode mode,
                                      std::function<void(std::vector<DNSBenchmarkResult>)> done) {
            resolver->benchmarkPresets(probe, nextDNSID, mode, std::move(done));
        };
    }
    race(std::string(latencyProbeDomain), config_.upstream.sanitizedNextDNSProfileID(), config_.upstream.protocolMode,
        [this, onMainThread](std::vector<DNSBenchmarkResult> results) {
            // The outer callback may run on a resolver thread, so it touches no members and only
            // hands the results over; state changes belong inside this inner lambda.
            onMainThread([this, results = std::move(results)] {
                benchmarkResults_ = results;
                isBenchmarking_ = false;
                publish(&VEZIzarevViewModel::resolverToolsChanged);
                // Takes the first entry that succeeded and has a latency, without comparing times,
                // so the results must arrive fastest first. If no entry qualifies, no toast
                // appears.
                for (const auto& result : benchmarkResults_) {
                    if (!result.succeeded || !result.latencyMs)
                        continue;
                    // "%.0f ms", without the locale's printf.
                    const std::string latency = std::to_string(static_cast<long long>(std::nearbyint(*result.latencyMs))) + " ms";
                    const std::string name(result.preset.displayName());
                    showToast(t("Fastest: " + name + " (" + latency + ")", "En Hızlı: " + name + " (" + latency + ")"),
                              false);
                    break;
                }
            });
        });
}

void VEZIzarevViewModel::selectUpstreamPreset(DNSUpstreamPreset preset) {
    updateConfig([preset](ZembDNSConfig& config) { config.upstream.preset = preset; });
    const std::string name(preset.displayName());
    showToast(t("Switched upstream to " + name, "Üst DNS " + name + " olarak değiştirildi"), false);
}

void VEZIzarevViewModel::runDNSLookup() {
    if (isLookingUp_)
        return;
    isLookingUp_ = true;
    publish(&VEZIzarevViewModel::resolverToolsChanged);
    auto onMainThread = mainThreadContinuation();
    // Domain, record type, upstream and cache choice are passed as they stand at this moment.
    resolver_->lookup(lookupDomain_, lookupRecordType_, config_.upstream, lookupBypassCache_,
                      [this, onMainThread](DNSLookupResult result) {
                          onMainThread([this, result = std::move(result)] {
                              lastLookupResult_ = result;
                              isLookingUp_ = false;
                              publish(&VEZIzarevViewModel::resolverToolsChanged);
                              queryLog_->refreshCacheStats();
                          });
                      });
}

void VEZIzarevViewModel::inspectDomainInLookup(std::string_view domain, std::string_view recordTypeName) {
    lookupDomain_ = std::string(domain);
    // Type names are ASCII; no locale may turn "i" into a dotted capital.
    std::string wanted(recordTypeName);
    for (char& character : wanted) {
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    }
    // A is the fallback for a name that matches no selectable type. For example, "aaaa" becomes
    // "AAAA" above and selects that type, while an unknown name leaves A in place.
    lookupRecordType_ = DNSRecordType::a;
    for (DNSRecordType type : DNSRecordType::lookupSelectableCases) {
        if (type.name() == wanted) {
            lookupRecordType_ = type;
            break;
        }
    }
    publish(&VEZIzarevViewModel::resolverToolsChanged);
    setSelectedTab(VEZIzarevTab::encryptedDNS);
    // Must come last, because the lookup takes its domain and type from the fields set above.
    runDNSLookup();
}

void VEZIzarevViewModel::runSecurityAudit() {
    if (isRunningAudit_)
        return;
    isRunningAudit_ = true;
    publish(&VEZIzarevViewModel::resolverToolsChanged);
    // The system's DNS is read off this thread. Its Wi-Fi name may switch the profile, and
    // with it the upstream: the upstream is copied only after that, so the audit checks
    // the one now in force.
    auto service = profileService_;
    // The audit has two stages: this worker reads the system's DNS, then the returned lambda
    // stores the status and starts the checks. The busy flag stays set across both.
    runOnWorker([this, service] {
        SystemDNSStatus status = service->inspectSystemDNS();
        return [this, status = std::move(status)] {
            systemDNSStatus_ = status;
            publish(&VEZIzarevViewModel::systemStateChanged);
            evaluateWiFiAutoProfile(false);
            auto onMainThread = mainThreadContinuation();
            // Both branches below share this completion, so an audit from the environment and one
            // from the resolver end the same way.
            auto finish = [this, onMainThread](DNSSecurityAuditReport report) {
                onMainThread([this, report = std::move(report)] {
                    securityAuditReport_ = report;
                    isRunningAudit_ = false;
                    publish(&VEZIzarevViewModel::resolverToolsChanged);
                    showToast(securityAuditSummary(report, language_), false);
                });
            };
            if (environment_.securityAudit)
                environment_.securityAudit(config_.upstream, proxyStatus_, systemDNSStatus_, std::move(finish));
            else
                resolver_->runSecurityAudit(config_.upstream, proxyStatus_, systemDNSStatus_, blocklistEngine_,
                                            std::move(finish));
        };
    });
}

void VEZIzarevViewModel::toggleCategory(BlocklistCategory category) {
    updateConfig([category](ZembDNSConfig& config) {
        // The erase count doubles as the membership test: 1 means the category was enabled and is
        // now off, 0 means it was absent and gets inserted.
        if (!config.enabledCategories.erase(category))
            config.enabledCategories.insert(category);
    });
}

// Builds its text from the arguments alone, with the language passed explicitly. A report with 9
// checks of which 7 passed reads "7/9 checks passed".
std::string VEZIzarevViewModel::securityAuditSummary(const DNSSecurityAuditReport& report, ZembLanguage language) {
    const std::string passed = std::to_string(report.passedCount());
    const std::string total = std::to_string(report.checks.size());
    return zembText("Security audit complete: " + passed + "/" + total + " checks passed",
                    "Güvenlik denetimi tamamlandı: " + passed + "/" + total + " kontrol geçti", std::nullopt, language);
}
