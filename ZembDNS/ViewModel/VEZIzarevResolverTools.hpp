#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"
#include "dns-core/diagnostics/DNSLookupResult.hpp"
#include "dns-core/diagnostics/DNSSecurityAuditReport.hpp"
#include "dns-core/upstream/DNSUpstreamPreset.hpp"
#include "dns-core/wire/DNSRecordType.hpp"

class VEZIzarevViewModel;

// The Encrypted DNS tab's tools: the latency race of the presets, the preset choice, the
// lookup inspector and the security audit. The resolver works on its own threads; each
// result comes back through the view model's guarded main-thread continuation.
class VEZIzarevResolverTools final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view latencyProbeDomain = "example.com";

    explicit VEZIzarevResolverTools(VEZIzarevViewModel& model);

    const std::vector<DNSBenchmarkResult>& benchmarkResults() const { return benchmarkResults_; }
    // A raced upstream's name: a preset's own, the custom upstream by the address it was
    // raced at, whatever the configuration has become since (a profile switch).
    std::string racedName(DNSUpstreamPreset preset) const;
    bool isBenchmarking() const { return isBenchmarking_; }
    const std::string& lookupDomain() const { return lookupDomain_; }
    void setLookupDomain(std::string domain);
    DNSRecordType lookupRecordType() const { return lookupRecordType_; }
    void setLookupRecordType(DNSRecordType type);
    bool lookupBypassCache() const { return lookupBypassCache_; }
    void setLookupBypassCache(bool bypass);
    bool isLookingUp() const { return isLookingUp_; }
    const std::optional<DNSLookupResult>& lastLookupResult() const { return lastLookupResult_; }
    const std::optional<DNSSecurityAuditReport>& securityAuditReport() const { return securityAuditReport_; }
    bool isRunningAudit() const { return isRunningAudit_; }

    void runLatencyBenchmark();
    void selectUpstreamPreset(DNSUpstreamPreset preset);
    void runDNSLookup();
    // Inspect from the stream: the name and type go to the lookup, the Encrypted DNS tab
    // opens and the lookup runs.
    void inspectDomainInLookup(std::string_view domain, std::string_view recordTypeName);
    void runSecurityAudit();
    // The toast of a finished audit: passed of all checks.
    static std::string securityAuditSummary(const DNSSecurityAuditReport& report, ZembLanguage language);

signals:
    void resolverToolsChanged();  // race, lookup and audit state

private:
    void publish();

    VEZIzarevViewModel& model_;
    std::vector<DNSBenchmarkResult> benchmarkResults_;
    std::optional<std::string> racedCustomName_;  // the last race's custom upstream
    bool isBenchmarking_ = false;
    std::string lookupDomain_ = "example.com";
    DNSRecordType lookupRecordType_ = DNSRecordType::a;
    bool lookupBypassCache_ = false;
    bool isLookingUp_ = false;
    std::optional<DNSLookupResult> lastLookupResult_;
    std::optional<DNSSecurityAuditReport> securityAuditReport_;
    bool isRunningAudit_ = false;
};
