#include <gtest/gtest.h>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

class ResolverActions : public ActionsTestFixture {
protected:
    void SetUp() override {
        ActionsTestFixture::SetUp();
        config.upstream.nextDNSProfileID = " my id!";
    }
    // Counts the results each long operation published.
    void countResults() {
        QObject::connect(&viewModel->resolverTools(), &VEZIzarevResolverTools::resolverToolsChanged, [this] {
            if (viewModel->resolverTools().benchmarkResults() != lastRace) {
                lastRace = viewModel->resolverTools().benchmarkResults();
                ++races;
            }
            if (viewModel->resolverTools().lastLookupResult() &&
                viewModel->resolverTools().lastLookupResult() != lastLookup) {
                lastLookup = viewModel->resolverTools().lastLookupResult();
                ++lookups;
            }
        });
    }
    // One complete lookup after whatever ran before: a second task of an operation that
    // had started with the first would have reported by then as well.
    void lookupRoundTrip(bool bypassCache = true) {
        const int before = lookups;
        viewModel->resolverTools().setLookupDomain(std::string(LocalUnbound::addressName));
        viewModel->resolverTools().setLookupBypassCache(bypassCache);
        viewModel->resolverTools().runDNSLookup();
        ASSERT_TRUE(runEventsUntil(
            [&] { return lookups == before + 1 && !viewModel->resolverTools().isLookingUp(); }));
        settle();
    }

    std::vector<DNSBenchmarkResult> lastRace;
    std::optional<DNSLookupResult> lastLookup;
    int races = 0;
    int lookups = 0;
};

}  // namespace

TEST_F(ResolverActions, TwoQuickRaceCallsRunOneRaceAndItsToastNamesTheFastest) {
    start();
    countResults();
    viewModel->resolverTools().runLatencyBenchmark();
    EXPECT_TRUE(viewModel->resolverTools().isBenchmarking()) << "set before the race runs";
    viewModel->resolverTools().runLatencyBenchmark();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isBenchmarking(); }));
    lookupRoundTrip();
    EXPECT_EQ(races, 1);
    EXPECT_EQ(config.upstream, viewModel->config().upstream) << "the race picks nothing";

    const auto& results = viewModel->resolverTools().benchmarkResults();
    ASSERT_FALSE(results.empty());
    for (const auto& result : results) {
        if (result.preset != DNSUpstreamPreset::nextDNS) {
            EXPECT_TRUE(result.succeeded) << result.id << ": " << result.errorMessage.value_or("");
        }
    }
    const auto winner = std::find_if(results.begin(), results.end(),
                                     [](const DNSBenchmarkResult& r) { return r.succeeded && r.latencyMs; });
    ASSERT_NE(winner, results.end());
    const std::string prefix = "Fastest: " + std::string(winner->preset.displayName()) + " (";
    EXPECT_TRUE(toastText(*viewModel).starts_with(prefix)) << toastText(*viewModel);
    EXPECT_TRUE(toastText(*viewModel).ends_with(" ms)")) << toastText(*viewModel);
}

TEST_F(ResolverActions, ARaceWithNoAnswerPublishesTheFailuresWithoutAToast) {
    overrides = LoopbackUpstream::unreachable();
    start();
    viewModel->resolverTools().runLatencyBenchmark();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isBenchmarking(); }));
    ASSERT_FALSE(viewModel->resolverTools().benchmarkResults().empty());
    for (const auto& result : viewModel->resolverTools().benchmarkResults())
        EXPECT_FALSE(result.succeeded) << result.id;
    EXPECT_FALSE(viewModel->notices().toastMessage());
}

// The custom upstream in use runs in the real race beside the presets, timed the same way
// against the loopback server.
TEST_F(ResolverActions, TheCustomUpstreamInUseIsRaced) {
    config.upstream.preset = DNSUpstreamPreset::custom;
    // A name the loopback upstream answers for, as a custom address.
    config.upstream.customDoHURL =
        *DNSUpstreamConfiguration::make(DNSUpstreamPreset::quad9, DNSProtocolMode::dohPOST).resolvedDoHURL();
    start();
    viewModel->resolverTools().runLatencyBenchmark();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isBenchmarking(); }));
    const auto& results = viewModel->resolverTools().benchmarkResults();
    const auto custom = std::find_if(results.begin(), results.end(), [](const DNSBenchmarkResult& result) {
        return result.preset == DNSUpstreamPreset::custom;
    });
    ASSERT_NE(custom, results.end());
    EXPECT_TRUE(custom->succeeded) << custom->errorMessage.value_or("");
    EXPECT_GE(custom->latencyMs.value_or(0), 0.1);
    EXPECT_EQ(custom->resolvedSample, std::string(LoopbackUpstream::answer));
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [](const DNSBenchmarkResult& result) {
                                return result.preset != DNSUpstreamPreset::custom;
                            }),
              static_cast<long>(DNSUpstreamPreset::benchmarkPresets.size()))
        << "every preset still races";
    EXPECT_TRUE(std::is_sorted(results.begin(), results.end(), DNSBenchmarkResult::isOrderedBefore));
}

TEST_F(ResolverActions, InspectingALoggedNameTakesItsTypeOrAAndStartsOneLookup) {
    start();
    countResults();
    struct Case {
        std::string typeName;
        DNSRecordType expected;
    };
    const std::vector<Case> cases = {
        {"aaaa", DNSRecordType::aaaa}, {"ANY", DNSRecordType::a}, {"Txt", DNSRecordType::txt}, {"", DNSRecordType::a}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typeName);
        viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
        const int before = lookups;
        viewModel->resolverTools().inspectDomainInLookup(LocalUnbound::addressName, row.typeName);
        EXPECT_EQ(viewModel->resolverTools().lookupRecordType(), row.expected);
        EXPECT_EQ(viewModel->selectedTab(), VEZIzarevTab::encryptedDNS);
        EXPECT_TRUE(viewModel->resolverTools().isLookingUp());
        ASSERT_TRUE(runEventsUntil(
            [&] { return lookups == before + 1 && !viewModel->resolverTools().isLookingUp(); }));
        EXPECT_EQ(viewModel->resolverTools().lastLookupResult()->recordType, row.expected);
    }
    EXPECT_EQ(viewModel->resolverTools().lastLookupResult()->answers.size(), 1u);
    EXPECT_FALSE(viewModel->notices().toastMessage()) << "the inspector shows the result, no toast";

    // While one runs, the inputs and the tab change but no second lookup starts.
    viewModel->resolverTools().setLookupBypassCache(true);
    const int before = lookups;
    viewModel->resolverTools().inspectDomainInLookup(LocalUnbound::addressName, "AAAA");
    viewModel->setSelectedTab(VEZIzarevTab::blocklists);
    viewModel->resolverTools().inspectDomainInLookup("txt.zemb.test", "txt");
    EXPECT_EQ(viewModel->resolverTools().lookupDomain(), "txt.zemb.test");
    EXPECT_EQ(viewModel->resolverTools().lookupRecordType(), DNSRecordType::txt);
    EXPECT_EQ(viewModel->selectedTab(), VEZIzarevTab::encryptedDNS);
    ASSERT_TRUE(
        runEventsUntil([&] { return lookups == before + 1 && !viewModel->resolverTools().isLookingUp(); }));
    ASSERT_TRUE(viewModel->resolverTools().lastLookupResult());
    EXPECT_EQ(viewModel->resolverTools().lastLookupResult()->recordType, DNSRecordType::aaaa)
        << "the first inputs were captured";
    lookupRoundTrip();
    EXPECT_EQ(lookups, before + 2);
    EXPECT_EQ(viewModel->cacheStats(), VEZIzarevViewModelProbe::dnsCache(*viewModel)->stats());
}

TEST_F(ResolverActions, TheAuditToastCountsPassedOfAllChecks) {
    EXPECT_EQ(VEZIzarevResolverTools::securityAuditSummary({}, ZembLanguage::en),
              "Security audit complete: 0/0 checks passed");
    EXPECT_EQ(VEZIzarevResolverTools::securityAuditSummary({}, ZembLanguage::tr),
              "Güvenlik denetimi tamamlandı: 0/0 kontrol geçti");

    start();
    int reports = 0;
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage() &&
            viewModel->notices().toastMessage()->starts_with("Security audit"))
            ++reports;
    });
    viewModel->resolverTools().runSecurityAudit();
    EXPECT_TRUE(viewModel->resolverTools().isRunningAudit());
    viewModel->resolverTools().runSecurityAudit();
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isRunningAudit(); }));
    ASSERT_TRUE(viewModel->resolverTools().securityAuditReport());
    const auto& report = *viewModel->resolverTools().securityAuditReport();
    EXPECT_FALSE(report.checks.empty());
    EXPECT_EQ(toastText(*viewModel), VEZIzarevResolverTools::securityAuditSummary(report, ZembLanguage::en));
    EXPECT_FALSE(viewModel->notices().toastIsError());
    countResults();
    lookupRoundTrip();
    EXPECT_EQ(reports, 1) << "the second call started no audit";
}

TEST_F(ResolverActions, PresetsAndCategoriesChangeThroughThePipeline) {
    start();
    int saves = 0;
    QObject::connect(viewModel.get(), &VEZIzarevViewModel::configChanged, [&] { ++saves; });
    viewModel->resolverTools().selectUpstreamPreset(DNSUpstreamPreset::cloudflare);  // already selected
    EXPECT_GT(saves, 0);
    EXPECT_EQ(toastText(*viewModel), "Switched upstream to Cloudflare 1.1.1.1");

    viewModel->setLanguage(ZembLanguage::tr);
    viewModel->resolverTools().selectUpstreamPreset(DNSUpstreamPreset::quad9);
    EXPECT_EQ(toastText(*viewModel), "Üst DNS Quad9 9.9.9.9 olarak değiştirildi");
    EXPECT_EQ(harness.readConfig().upstream.preset, DNSUpstreamPreset::quad9);
    // The change is in the application's log, once; the unchanged choice before is not.
    int changes = 0;
    for (const auto& entry : harness.logEntries())
        if (entry.category == "upstream") {
            ++changes;
            EXPECT_EQ(entry.message, "Upstream changed: Cloudflare 1.1.1.1 (DoH (POST)) \u2192 Quad9 9.9.9.9 (DoH (POST))");
        }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(viewModel->config().upstream.protocolMode, config.upstream.protocolMode);
    EXPECT_EQ(viewModel->config().upstream.nextDNSProfileID, config.upstream.nextDNSProfileID);
    viewModel->resolverTools().setLookupDomain(std::string(LocalUnbound::addressName));
    countResults();
    lookupRoundTrip();
    EXPECT_EQ(viewModel->resolverTools().lastLookupResult()->upstreamName,
              std::string(DNSUpstreamPreset(DNSUpstreamPreset::quad9).displayName()));
    EXPECT_FALSE(viewModel->resolverTools().lastLookupResult()->errorMessage)
        << *viewModel->resolverTools().lastLookupResult()->errorMessage;

    const auto categories = viewModel->config().enabledCategories;
    ASSERT_TRUE(
        VEZIzarevViewModelProbe::blocklistEngine(*viewModel)->evaluate("doubleclick.net").isBlocked());
    viewModel->rules().toggleCategory(BlocklistCategory::ads);
    EXPECT_FALSE(viewModel->config().enabledCategories.contains(BlocklistCategory::ads));
    EXPECT_FALSE(
        VEZIzarevViewModelProbe::blocklistEngine(*viewModel)->evaluate("doubleclick.net").isBlocked());
    viewModel->rules().toggleCategory(BlocklistCategory::ads);
    EXPECT_EQ(viewModel->config().enabledCategories, categories);
    EXPECT_EQ(harness.readConfig().enabledCategories, categories);
    EXPECT_EQ(dig("doubleclick.net"), std::vector<std::string>{"0.0.0.0"});
}

// Turning the cache off empties it: no view keeps counting entries that answer nothing,
// and neither the forwarder nor the lookup fills it again until it is back on.
TEST_F(ResolverActions, ACacheTurnedOffHoldsAndCountsNothing) {
    start();
    countResults();
    const auto cached = [&] { return VEZIzarevViewModelProbe::dnsCache(*viewModel)->stats().entryCount; };
    lookupRoundTrip(false);
    query({"long-ttl.zemb.test"});
    ASSERT_TRUE(runEventsUntil([&] { return cached() == 2; })) << cached();

    viewModel->updateConfig([](ZembDNSConfig& changed) { changed.cacheEnabled = false; });
    EXPECT_EQ(viewModel->cacheStats().entryCount, 0);
    lookupRoundTrip(false);
    query({"long-ttl.zemb.test"});
    settle();
    EXPECT_EQ(cached(), 0);
    EXPECT_EQ(viewModel->cacheStats().entryCount, 0);

    viewModel->updateConfig([](ZembDNSConfig& changed) { changed.cacheEnabled = true; });
    lookupRoundTrip(false);
    EXPECT_EQ(cached(), 1);
}
