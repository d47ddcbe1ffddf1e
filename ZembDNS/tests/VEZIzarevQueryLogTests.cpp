// The live query log as the view model owns it: a batch of queries, a filter change and a
// refresh of the cache's counters are each announced once, by the log and by the view
// model that passes its signals on.
#include <gtest/gtest.h>

#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// How often each signal fired. Comparing all four numbers at once means that an expected value
// also names the signals that must stay silent.
struct Counts {
    int logs = 0;
    int stats = 0;
    int filter = 0;
    int changed = 0;
    bool operator==(const Counts&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the four numbers by name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& counts) {
    return out << "logs " << counts.logs << ", stats " << counts.stats << ", filter " << counts.filter
               << ", changed " << counts.changed;
}

// A template because the log and the view model are different types that share these four signals.
// The lambdas keep a reference to counts, so that object has to stay in place while signals can
// still arrive.
template <class Source>
void count(Source* source, Counts& counts) {
    QObject::connect(source, &Source::queryLogsChanged, [&counts] { ++counts.logs; });
    QObject::connect(source, &Source::trafficStatsChanged, [&counts] { ++counts.stats; });
    QObject::connect(source, &Source::queryFilterChanged, [&counts] { ++counts.filter; });
    QObject::connect(source, &Source::changed, [&counts] { ++counts.changed; });
}

// A view model whose forwarder rewrites "*.lan" names, settled after its start.
struct VEZIzarevQueryLogPublishing : testing::Test {
    // Declared before the view model and so destroyed after it: the view model is built from this
    // harness's environment.
    ViewModelTestHarness harness;
    std::unique_ptr<VEZIzarevViewModel> viewModel;
    Counts part;
    Counts root;

    // The config is written first because the view model is built on it. The counters are
    // connected last, so a test starts from zero whatever the start announced.
    void SetUp() override {
        ZembDNSConfig config = harness.configOnFreePort();
        config.localRewrites = {DNSRewriteRule::make("*.lan", "10.0.0.9")};
        harness.writeConfig(config);
        viewModel = std::make_unique<VEZIzarevViewModel>(harness.environment());
        ASSERT_TRUE(runEventsUntil([&] {
            return viewModel->proxyStatus().udpActive && !viewModel->systemState().isRefreshingSystemState();
        }));
        // Delivers what the start left queued; a late signal from it would otherwise be counted as
        // the test's own.
        QCoreApplication::processEvents();
        count(&viewModel->queryLog(), part);
        count(viewModel.get(), root);
    }
    // GoogleTest calls this even when the wait in SetUp fails; the view model exists by then, so
    // the pointer can be used.
    void TearDown() override { viewModel->prepareForTermination(); }
};

}  // namespace

// The test does not run the event loop between the 40 queries, so announcing each query by itself
// would show as 40 where 1 is expected.
TEST_F(VEZIzarevQueryLogPublishing, ABurstOfQueriesIsTakenInAndAnnouncedOnce) {
    for (int index = 1; index <= 40; ++index)
        VEZIzarevViewModelProbe::proxyServer(*viewModel)
            ->processQueryPacketSync(queryFor("q" + std::to_string(index) + ".lan"), "test");
    // The wait stops as soon as the total reaches 40. The extra round of events after it gives a
    // surplus announcement the chance to arrive and be counted.
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->stats24h().totalQueries() == 40; }));
    QCoreApplication::processEvents();

    const Counts once{.logs = 1, .stats = 1, .filter = 0, .changed = 1};
    EXPECT_EQ(part, once);
    EXPECT_EQ(root, once);
    EXPECT_EQ(&viewModel->queryLogs(), &viewModel->queryLog().entries()) << "the view model shows the log's entries";
    ASSERT_EQ(viewModel->queryLogs().size(), 40u);
    // The log is newest first, so the last query sent, number 40, is at the front. Its answer is
    // the address of the "*.lan" rule from SetUp.
    EXPECT_EQ(viewModel->queryLogs().front().domain, "q40.lan");
    EXPECT_EQ(viewModel->queryLogs().front().answers, std::vector<std::string>{"10.0.0.9"});
}

// The counts are compared right after each step without running events, so a step has to announce
// its change before its call returns. The steps share one view model, and the checks at the end
// read what the first two left behind.
TEST_F(VEZIzarevQueryLogPublishing, FilterSearchClearAndCacheCountersEachPublishOnce) {
    // Counts not named here are zero: a filter change must not announce new logs or stats.
    const Counts filter{.filter = 1, .changed = 1};
    const Counts stats{.stats = 1, .changed = 1};
    const Counts logs{.logs = 1, .changed = 1};
    struct Step {
        const char* name;
        std::function<void()> run;
        Counts byLog;
        Counts byViewModel;
    } steps[] = {
        {"search", [&] { viewModel->setQuerySearchText("  Q1 "); }, filter, filter},
        {"filter", [&] { viewModel->queryLog().setFilterMode(QueryLogFilterMode::rewritten); }, filter, filter},
        {"cache counters", [&] { viewModel->queryLog().refreshCacheStats(); }, stats, stats},
        // The toast that says so is a change of the view model's own.
        {"clear", [&] { viewModel->clearQueryLogs(); }, logs, {.logs = 1, .changed = 2}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Assigned in place, since the connected lambdas refer to these very objects.
        part = {};
        root = {};
        step.run();
        EXPECT_EQ(part, step.byLog);
        EXPECT_EQ(root, step.byViewModel);
    }
    // The text comes back as typed, spaces and capital included, and clearing the log has reset
    // neither it nor the filter mode.
    EXPECT_EQ(viewModel->querySearchText(), "  Q1 ");
    EXPECT_EQ(viewModel->queryFilterMode(), QueryLogFilterMode::rewritten);
}

// Both queries are answered by the "*.lan" rule, so the rewritten mode can show both and the
// blocked mode none. " ALPHA\n" finds alpha.lan only if surrounding white space and case are
// ignored; "*.LAN" is part of neither name and matches through the rule.
TEST_F(VEZIzarevQueryLogPublishing, TheSearchMatchesNamesAndRulesWhateverTheirCase) {
    for (const char* name : {"alpha.lan", "beta.lan"})
        VEZIzarevViewModelProbe::proxyServer(*viewModel)->processQueryPacketSync(queryFor(name), "test");
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->queryLogs().size() == 2; }));
    VEZIzarevQueryLog& log = viewModel->queryLog();
    // Keeps the order of the filtered log, so the cases also check that beta.lan, asked second,
    // comes first.
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& entry : log.filtered())
            shown.push_back(entry.domain);
        return shown;
    };
    struct Case {
        const char* search;
        QueryLogFilterMode mode;
        std::vector<std::string> shown;
    } cases[] = {
        {"", QueryLogFilterMode::all, {"beta.lan", "alpha.lan"}},
        {" ALPHA\n", QueryLogFilterMode::all, {"alpha.lan"}},
        {"*.LAN", QueryLogFilterMode::rewritten, {"beta.lan", "alpha.lan"}},  // the rule
        {"", QueryLogFilterMode::blocked, {}},
    };
    // Each case sets both the text and the mode, so nothing carries over from the case before.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.search);
        log.setSearchText(test.search);
        log.setFilterMode(test.mode);
        EXPECT_EQ(names(), test.shown);
        // The argument caps the number of rows: 1 where something matches, still 0 in the blocked
        // case.
        EXPECT_EQ(log.filtered(1).size(), std::min<std::size_t>(1, test.shown.size()));
    }
}

// The stream shows the forwarder's own sources in the language ("Yerel Yönlendirme"): the
// search finds a row by what it shows, and still by the name the log keeps.
TEST_F(VEZIzarevQueryLogPublishing, TheSearchMatchesTheSourceAsTheRowShowsIt) {
    for (const char* name : {"alpha.lan", "beta.lan"})
        VEZIzarevViewModelProbe::proxyServer(*viewModel)->processQueryPacketSync(queryFor(name), "test");
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->queryLogs().size() == 2; }));
    VEZIzarevQueryLog& log = viewModel->queryLog();
    // The two queries are logged once, before the language changes, so the search has to follow
    // the current language and not the one in use when they were logged.
    for (const ZembLanguage language : {ZembLanguage::tr, ZembLanguage::de, ZembLanguage::ja}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        const std::string shown = zembText("Local Rewrite", "Yerel Yönlendirme", std::nullopt, language);
        // If the translation equalled the kept name, the searches below would prove nothing about
        // the shown text.
        ASSERT_NE(shown, "Local Rewrite");
        for (const std::string& search : {shown, ZembUnicode::lowercased(shown), std::string("local rewrite")}) {
            log.setSearchText(search);
            EXPECT_EQ(log.filtered().size(), 2u) << search;
        }
        // Neither row has this source, so an empty result shows that the matches above do not come
        // from a search that lets everything through.
        log.setSearchText("TTL Cache");
        EXPECT_TRUE(log.filtered().empty());
    }
    viewModel->setLanguage(ZembLanguage::en);  // the language is the process's
}

// Runs one health object through a sequence of outcomes, so each row builds on the state the rows
// before it left.
TEST(VEZIzarevUpstreamHealth, FailsAfterThreeForwardedFailuresInARowAndRecoversOnTheFirstAnswer) {
    using A = DNSQueryAction;
    struct Step {
        DNSQueryAction action;
        const char* reason;
        // What record() must return. From the second row on it is true exactly when one of the
        // four columns below differs from the row above, so a new reason alone counts as a change.
        bool changed;
        bool failing;
        bool known;       // an answer or a failure verdict seen: before it, not failing says nothing
        bool lastFailed;  // told from the first failure on, before the verdict
        const char* shownReason;
    };
    // The failures in rows 1, 2 and 5 make three in a row, because the blocked and cached rows
    // between them neither count nor break the run. The sixth row changes only the reason. An
    // allowed answer clears the verdict and the reason at once, and the single failure after it
    // starts again from one without a verdict.
    const Step steps[] = {
        {A::failed, "connection refused", true, false, false, true, "connection refused"},
        {A::failed, "connection refused", false, false, false, true, "connection refused"},
        // Blocked, cached and rewritten answers never went upstream: no news of it.
        {A::blocked, "", false, false, false, true, "connection refused"},
        {A::cached, "", false, false, false, true, "connection refused"},
        {A::failed, "connection refused", true, true, true, true, "connection refused"},
        {A::failed, "timed out", true, true, true, true, "timed out"},
        {A::failed, "timed out", false, true, true, true, "timed out"},
        {A::failed, "", false, true, true, true, "timed out"},  // a failure counted without its entry
        {A::rewritten, "", false, true, true, true, "timed out"},
        {A::allowed, "", true, false, true, false, ""},
        {A::failed, "refused", true, false, true, true, "refused"},
        {A::allowed, "", true, false, true, false, ""},
        {A::allowed, "", false, false, true, false, ""},
    };
    VEZIzarevUpstreamHealth health;
    EXPECT_FALSE(health.isKnown());
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(health.record(step.action, step.reason), step.changed);
        EXPECT_EQ(health.isFailing(), step.failing);
        EXPECT_EQ(health.isKnown(), step.known);
        EXPECT_EQ(health.lastFailed(), step.lastFailed);
        EXPECT_EQ(health.lastFailureReason(), step.shownReason);
    }
    // reset() returns whether there was anything to forget: here the last answer, further down a
    // verdict or a single failure. Called again with nothing recorded in between, it returns
    // false.
    EXPECT_TRUE(health.reset()) << "another upstream: nothing is known of it";
    EXPECT_FALSE(health.isKnown());
    EXPECT_TRUE(health.record(A::allowed)) << "its first answer is news";
    for (int n = 0; n < 3; ++n)
        health.record(A::failed, "down");
    EXPECT_TRUE(health.reset()) << "another upstream: the warning waits for its own failures";
    EXPECT_FALSE(health.isFailing());
    EXPECT_FALSE(health.reset());
    // One failure is short of the verdict, yet it sets lastFailed(), which is enough for the reset
    // to report a change.
    health.record(A::failed, "down");
    EXPECT_TRUE(health.reset()) << "a first failure was told: another upstream clears it";
    EXPECT_FALSE(health.lastFailed());
}
