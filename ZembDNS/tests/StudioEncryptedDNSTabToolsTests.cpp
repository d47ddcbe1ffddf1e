// The Encrypted DNS tab's security audit and latency race cards, offscreen over a real
// view model whose audit and race are replaced by the test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/LatencyRaceCard.hpp"
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembDNS/tests/support/FakeWiFi.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace StudioEncryptedDNSTabToolsTests {

using Status = DNSSecurityAuditCheck::Status;

namespace {

// Every text carries the id and its language, so an assertion shows both which check a row draws
// and which language it picked: check("upstream", passed) gives "Title upstream" in English and
// "Başlık upstream" in Turkish.
DNSSecurityAuditCheck check(std::string id, Status status) {
    return {id, "Title " + id, "Başlık " + id, "Detail " + id, "Ayrıntı " + id, status};
}

// Five checks of which four passed; the warning does not count as passed, so the toast for this
// report reads "4/5 checks passed". An empty `egress` stands for an audit that observed no
// resolver address.
DNSSecurityAuditReport fourOfFive(std::optional<std::string> egress) {
    DNSSecurityAuditReport report;
    report.observedResolverIP = std::move(egress);
    report.checks = {check("upstream", Status::passed), check("dnssec", Status::passed),
                     check("local-proxy", Status::passed), check("blocklist", Status::passed),
                     check("system-dns", Status::warning)};
    return report;
}

// A failed result carries an error text and a successful one carries none. Callers pass
// std::nullopt as the latency of a preset that failed.
DNSBenchmarkResult raced(DNSUpstreamPreset preset, std::optional<double> latency, bool succeeded) {
    return DNSBenchmarkResult::make(preset, latency, succeeded, std::nullopt,
                                    succeeded ? std::nullopt : std::optional<std::string>("timed out"));
}

}  // namespace

// The replaced audit and race answer nothing by themselves: they store the completion callback,
// and the tool counts as running until the test calls finishAudit() or finishRace(). That lets a
// test look at the page in the middle of a run. Changes to `config` or `adjustEnvironment` belong
// before openEncryptedDNS().
class StudioEncryptedDNSTools : public TabTestFixture {
protected:
    void SetUp() override {
        TabTestFixture::SetUp();
        adjustEnvironment = [this](VEZIzarevViewModel::Environment& environment) {
            environment.securityAudit = [this](const DNSUpstreamConfiguration& upstream, const ProxyRuntimeSnapshot&,
                                               const SystemDNSStatus&,
                                               std::function<void(DNSSecurityAuditReport)> done) {
                // This list keeps growing while finishAudit() takes entries out of
                // `pendingAudits`, so back() is the upstream of the latest audit, finished or not.
                auditedUpstreams.push_back(upstream);
                pendingAudits.push_back(std::move(done));
            };
            environment.latencyRace = [this](const std::string&, const std::string&, DNSProtocolMode,
                                             const std::optional<DNSUpstreamConfiguration>& custom,
                                             std::function<void(std::vector<DNSBenchmarkResult>)> done) {
                // Recorded once per race and not removed by finishRace(), so index 0 is the first
                // race of the test and index 1 the second. An empty optional means the race was
                // asked to run without a custom upstream.
                racedCustom.push_back(custom);
                pendingRaces.push_back(std::move(done));
            };
        };
    }
    void openEncryptedDNS() { openTab(VEZIzarevTab::encryptedDNS); }
    // Finishes the oldest pending audit with `report` and lets it reach the view.
    void finishAudit(DNSSecurityAuditReport report) {
        // The ASSERT macros return from the function they stand in, which is why this helper
        // returns void. A failure here ends the helper, not the test that called it.
        ASSERT_FALSE(pendingAudits.empty());
        // The callback is moved out and its slot erased before it is called, so an audit started
        // from inside the callback could append to the vector without disturbing the function
        // being run.
        auto done = std::move(pendingAudits.front());
        pendingAudits.erase(pendingAudits.begin());
        done(std::move(report));
        // The view model may take the report in a later turn of the event loop, so the helper
        // waits for the running flag to drop and then lets the widgets catch up before the test
        // reads them.
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isRunningAudit(); }));
        settle();
    }
    // The counterpart of finishAudit() for the race. The card draws its rows in the order of
    // `results`, so tests choose that order and then address the rows by index.
    void finishRace(std::vector<DNSBenchmarkResult> results) {
        ASSERT_FALSE(pendingRaces.empty());
        auto done = std::move(pendingRaces.front());
        pendingRaces.erase(pendingRaces.begin());
        done(std::move(results));
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isBenchmarking(); }));
        settle();
    }
    // Looks the rows up on each call instead of keeping them, so the answer fits the report drawn
    // now: five rows after a report of five checks, four after the next one of four.
    std::vector<QWidget*> checkRows() const {
        const auto rows = control<QWidget>("auditChecks")->findChildren<QWidget*>("auditCheckRow");
        return {rows.begin(), rows.end()};
    }
    // `name` must be the object name of a QLabel that every check row has, such as "checkTitle" or
    // "checkDetail". The texts come back in row order, so front() belongs to the first check of
    // the report.
    std::vector<QString> rowTexts(const char* name) const {
        std::vector<QString> texts;
        for (QWidget* row : checkRows())
            texts.push_back(row->findChild<QLabel*>(name)->text());
        return texts;
    }

    std::vector<DNSUpstreamConfiguration> auditedUpstreams;
    std::vector<std::function<void(DNSSecurityAuditReport)>> pendingAudits;
    std::vector<std::function<void(std::vector<DNSBenchmarkResult>)>> pendingRaces;
    std::vector<std::optional<DNSUpstreamConfiguration>> racedCustom;
};

// Two audits in a row: the first gives five checks and no address, the second four checks and an
// address. The differences show that the second report replaces the first and that the chip
// follows the address.
TEST_F(StudioEncryptedDNSTools, TheAuditRunsOnceShowsItsChecksAndKeepsThemWhileTheNextRuns) {
    openEncryptedDNS();
    auto* run = control<ZembGlassButton>("runAuditButton");
    EXPECT_TRUE(run->isActive());
    EXPECT_EQ(run->text(), "Run Audit");
    EXPECT_FALSE(control<QWidget>("auditChecks")->isVisible()) << "no report before the first audit";
    EXPECT_FALSE(control<QWidget>("egressChip")->isVisible());
    EXPECT_TRUE(control<QLabel>("auditDescription")->text().endsWith("blocklist enforcement, and system DNS."));

    run->click();
    ASSERT_TRUE(runEventsUntil([&] { return !pendingAudits.empty(); }));
    run->click();
    // Asking the view model directly, past the button, shows that the limit of one audit does not
    // rest on the button being disabled.
    viewModel->resolverTools().runSecurityAudit();
    settle();
    EXPECT_EQ(pendingAudits.size(), 1u) << "two quick presses start one audit";
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->text(), "Auditing...");
    EXPECT_TRUE(control<QWidget>("auditSpinner")->isVisible());

    finishAudit(fourOfFive(std::nullopt));
    EXPECT_EQ(toastText(*viewModel), "Security audit complete: 4/5 checks passed");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_FALSE(control<QWidget>("auditSpinner")->isVisible());
    EXPECT_FALSE(control<QWidget>("egressChip")->isVisible()) << "no observed address, no chip";
    ASSERT_EQ(checkRows().size(), 5u);
    EXPECT_EQ(rowTexts("checkTitle").front(), "Title upstream");
    EXPECT_EQ(rowTexts("checkDetail").back(), "Detail system-dns");

    run->click();
    // finishAudit() emptied the list, so an entry here can only come from the second press.
    ASSERT_TRUE(runEventsUntil([&] { return !pendingAudits.empty(); }));
    EXPECT_EQ(checkRows().size(), 5u) << "the last report stays while the next audit runs";
    DNSSecurityAuditReport next = fourOfFive("203.0.113.9");
    // Dropping "system-dns" leaves four checks. Were the new rows added to the old ones, the count
    // below would be nine.
    next.checks.pop_back();
    finishAudit(next);
    EXPECT_EQ(checkRows().size(), 4u);
    auto* egress = control<EncryptedDNSChip>("egressChip");
    EXPECT_TRUE(egress->isVisible());
    EXPECT_EQ(egress->caption(), "EGRESS");
    EXPECT_EQ(egress->value(), "203.0.113.9");
    // A language switch alone has to redraw the chip: the caption is translated, while the value
    // is data and stays as it is.
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    EXPECT_EQ(egress->caption(), "ÇIKIŞ");
    EXPECT_EQ(egress->value(), "203.0.113.9") << "the address as reported";
}

// Space on Run Audit or Run Race, as a keyboard gives it: the button is disabled while its
// tool runs, yet focus goes to no other control (Qt would hand it to the next one, and the
// page would scroll to it) and comes back to the button when the tool is done.
TEST_F(StudioEncryptedDNSTools, RunAuditAndRunRaceLeaveFocusAndScrollWhereTheyWere) {
    openEncryptedDNS();
    // At the minimum size the page has the least room, so a focus jump to another control is most
    // likely to show as a change of the scroll position.
    view->resize(ZembDNSStudioView::minimumStudioSize);
    view->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // checks below need an active window. Where the platform does not activate it within a second,
    // it is made active by hand.
    if (!QTest::qWaitForWindowActive(view.get(), 1000))
        QApplication::setActiveWindow(view.get());
    settle();
    auto* page = qobject_cast<QScrollArea*>(view->tabContent());
    ASSERT_NE(page, nullptr);
    // Both tools go through the same steps. `started` tells that the request has reached the
    // replaced tool, and `finish` answers it and waits for the view.
    const struct {
        const char* button;
        std::function<bool()> started;
        std::function<void()> finish;
    } tools[] = {
        {"runAuditButton", [this] { return !pendingAudits.empty(); },
         [this] { finishAudit(fourOfFive("203.0.113.9")); }},
        {"runRaceButton", [this] { return !pendingRaces.empty(); }, [this] {
             finishRace({raced(DNSUpstreamPreset::quad9, 12, true), raced(DNSUpstreamPreset::cloudflare, 20, true)});
         }},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.button);
        auto* run = control<QAbstractButton>(tool.button);
        // Scrolling to the button and focusing it may both move the page, so they come before the
        // scroll position is recorded.
        page->ensureWidgetVisible(run);
        settle();
        run->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == run; }));
        const int scrolled = page->verticalScrollBar()->value();
        // keyClick sends a press and a release; a Qt button fires on the release of Space.
        QTest::keyClick(run, Qt::Key_Space);
        ASSERT_TRUE(runEventsUntil(tool.started));
        settle();
        ASSERT_FALSE(run->isEnabled()) << "the tool runs";
        // While the button is disabled, the focus may be nowhere or on a widget that Tab cannot
        // reach, such as a container. What must not happen is that it lands on a control with the
        // TabFocus bit, since that is where Qt's own hand-over would put it.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == nullptr || !(focus->focusPolicy() & Qt::TabFocus))
            << "no other control took the focus: " << (focus ? focus->metaObject()->className() : "");
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
        // No settle() is needed after this, because finishAudit() and finishRace() both end with
        // one.
        tool.finish();
        EXPECT_TRUE(run->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), run);
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
    }
}

// One check of each status, so each symbol and colour is seen once; then the same report is read
// again in Turkish without another audit.
TEST_F(StudioEncryptedDNSTools, CheckRowsShowTheirStatusAndTheInterfaceLanguage) {
    openEncryptedDNS();
    viewModel->resolverTools().runSecurityAudit();
    ASSERT_TRUE(runEventsUntil([&] { return !pendingAudits.empty(); }));
    DNSSecurityAuditReport report;
    report.checks = {check("upstream", Status::passed), check("blocklist", Status::warning),
                     check("system-dns", Status::failed)};
    finishAudit(report);
    // In the order of the report's checks, as the loop below pairs rows and expectations by index.
    struct Expected {
        const char* symbol;
        QColor colour;
    } expected[] = {{"checkmark.circle.fill", ZembGlassTokens::success()},
                    {"exclamationmark.triangle.fill", ZembGlassTokens::warning()},
                    {"xmark.octagon.fill", ZembGlassTokens::danger()}};
    const auto rows = checkRows();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto* mark = rows[index]->findChild<ZembSymbolLabel*>("checkStatus");
        EXPECT_EQ(mark->symbol(), expected[index].symbol);
        EXPECT_EQ(mark->colour(), expected[index].colour);
    }

    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    // rowTexts() finds the rows again after the language switch, so this does not depend on the
    // row widgets collected above still being the ones shown.
    EXPECT_EQ(rowTexts("checkTitle"), (std::vector<QString>{"Başlık upstream", "Başlık blocklist", "Başlık system-dns"}));
    EXPECT_EQ(rowTexts("checkDetail").front(), "Ayrıntı upstream");
    EXPECT_EQ(control<ZembGlassButton>("runAuditButton")->text(), "Denetimi Başlat");
    EXPECT_TRUE(control<QLabel>("auditDescription")->text().endsWith("ve sistem DNS durumunu doğrular."));
}

// The audit reads the system's Wi-Fi first; a profile switch it causes changes the
// upstream, and the audit must check that new upstream, not the one before.
TEST_F(StudioEncryptedDNSTools, TheAuditChecksTheUpstreamInForceAfterTheWiFiSwitch) {
    // "HomeNet" does not match the rule "Cafe*" below, so opening the tab switches no profile and
    // the custom upstream stays in force until the network changes.
    auto wifi = std::make_shared<FakeWiFi>();
    wifi->join("HomeNet");
    // A copy of the fixture's adjustment. The new one calls it first, so the audit is still
    // replaced, and then adds its own system sources; assigning without that call would bring the
    // real audit back.
    const auto audit = adjustEnvironment;
    adjustEnvironment = [&, audit](VEZIzarevViewModel::Environment& environment) {
        audit(environment);
        environment.systemSources.networkManager = wifi;
        // Neither this file nor the resolvectl path below is meant to exist, which keeps the
        // resolver settings of the machine running the test out of the result.
        environment.systemSources.resolvConf = harness.dataFolder() / "no-resolv.conf";
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
    };
    config.autoSwitchWiFiProfiles = true;
    config.wifiRules = {WiFiProfileRule::make(std::nullopt, "Cafe*", NetworkProfileKind::publicCafe, true)};
    config.upstream.preset = DNSUpstreamPreset::custom;
    // The expected upstream is worked out with the same applyProfile() on a copy of the
    // configuration, so the test does not repeat what the profile contains.
    ZembDNSConfig cafe = config;
    cafe.applyProfile(NetworkProfileKind::publicCafe);
    // If the profile left the upstream as it was, the last expectation would hold even without a
    // switch, so the test stops here in that case.
    ASSERT_NE(cafe.upstream, config.upstream);
    openEncryptedDNS();
    // The first network has to be known before it changes; otherwise joining "CafeNet" might be
    // taken as the first reading and not as a switch.
    ASSERT_TRUE(
        runEventsUntil([&] { return viewModel->systemState().systemDNSStatus().currentSSID == "HomeNet"; }));

    wifi->join("CafeNet");
    control<ZembGlassButton>("runAuditButton")->click();
    ASSERT_TRUE(runEventsUntil([&] { return !pendingAudits.empty(); }));
    // Checked as soon as the audit request has arrived, so the profile was already switched when
    // the audit was given its upstream.
    EXPECT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::publicCafe);
    ASSERT_FALSE(auditedUpstreams.empty());
    EXPECT_EQ(auditedUpstreams.back(), cafe.upstream);
}

// Follows one race from the empty card to its rows and the two ways of switching the upstream,
// then runs a second race that nobody wins.
TEST_F(StudioEncryptedDNSTools, RaceRowsRankScaleAndSwitchTheUpstream) {
    openEncryptedDNS();
    auto* run = control<ZembPrimaryButton>("runRaceButton");
    auto* fastest = control<ZembGlassButton>("useFastestButton");
    EXPECT_TRUE(control<QLabel>("raceEmptyText")->isVisible());
    EXPECT_FALSE(fastest->isVisible());

    run->click();
    run->click();
    viewModel->resolverTools().runLatencyBenchmark();
    // No events are run before this check: a race request reaches the replaced race within the
    // click, while the audit tests have to wait for theirs.
    EXPECT_EQ(pendingRaces.size(), 1u) << "one race at a time";
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->text(), "Racing...");
    using P = DNSUpstreamPreset;
    // Deliberately not sorted by latency. The 3 ms result comes last and is ranked #3, and Quad9
    // with 12 ms is the fastest because it is the first that succeeded: the card trusts the order
    // it is given.
    finishRace({raced(P::cloudflare, std::nullopt, false), raced(P::quad9, 12, true), raced(P::adGuard, 120, true),
                raced(P::mullvadAdBlock, 3, true)});
    EXPECT_EQ(run->text(), "Run Race");
    EXPECT_FALSE(control<QLabel>("raceEmptyText")->isVisible());

    auto* card = control<LatencyRaceCard>("LatencyRaceCard");
    const auto& rows = card->rows();
    ASSERT_EQ(rows.size(), 4u);
    struct Expected {
        const char* rank;
        QColor rankColour;
        const char* latency;
        QColor latencyColour;
        // The share of the track, measured against the slowest answer, here 120 ms: 12/120 is 0.1
        // and 120/120 is 1.0. 3/120 would be 0.025, but a bar that answered is drawn no shorter
        // than 0.06, and the failed one gets 0.04.
        double fraction;
        QColor bar;
    };
    QColor fadedDanger = ZembGlassTokens::danger();
    fadedDanger.setAlphaF(0.6f);
    // Only the presets that answered are ranked, in the order drawn.
    const Expected expected[] = {
        {"", ZembGlassTokens::textMuted(), "Failed", ZembGlassTokens::danger(), 0.04, fadedDanger},
        {"#1", ZembGlassTokens::success(), "12 ms", ZembGlassTokens::success(), 0.1, ZembGlassTokens::success()},
        {"#2", ZembGlassTokens::textMuted(), "120 ms", ZembGlassTokens::textPrimary(), 1.0, ZembGlassTokens::warning()},
        {"#3", ZembGlassTokens::textMuted(), "3 ms", ZembGlassTokens::textPrimary(), 0.06, ZembGlassTokens::success()},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rows[index].rank->text(), expected[index].rank);
        // The label's colour is only visible in its style sheet, where it is written as #AARRGGBB,
        // hence the HexArgb name.
        EXPECT_TRUE(rows[index].rank->styleSheet().contains(expected[index].rankColour.name(QColor::HexArgb)));
        EXPECT_EQ(rows[index].latency->text(), expected[index].latency);
        EXPECT_TRUE(rows[index].latency->styleSheet().contains(expected[index].latencyColour.name(QColor::HexArgb)));
        EXPECT_NEAR(rows[index].bar->fraction(), expected[index].fraction, 1e-9);
        EXPECT_EQ(rows[index].bar->fill(), expected[index].bar);
        EXPECT_EQ(rows[index].select != nullptr, index != 0) << "a failed preset is no choice";
    }

    ASSERT_TRUE(fastest->isVisible());
    EXPECT_EQ(fastest->text(), "Use Fastest (Quad9 9.9.9.9)");
    fastest->click();
    EXPECT_EQ(viewModel->config().upstream.preset, P::quad9);
    // Row 3 is chosen after the fastest button has already put Quad9 in use, so this also shows
    // that a row can replace the fastest preset.
    rows[3].select->click();
    EXPECT_EQ(viewModel->config().upstream.preset, P::mullvadAdBlock);
    EXPECT_EQ(toastText(*viewModel), "Switched upstream to Mullvad AdBlock");
    // Starts at 1 because the failed row 0 has no select button. Only row 3, the preset just
    // chosen, may be marked active.
    for (std::size_t index = 1; index < rows.size(); ++index)
        EXPECT_EQ(card->rows()[index].select->isActive(), index == 3) << index;

    // The next race: the old rows stay usable meanwhile; a race without a winner offers none.
    run->click();
    EXPECT_EQ(card->rows().size(), 4u);
    EXPECT_TRUE(fastest->isVisible());
    // Clears the toast left by the switch above, so that the empty text expected after the race
    // proves that a race without a winner shows no toast.
    viewModel->showToast("", false);
    finishRace({raced(P::adGuard, std::nullopt, false), raced(P::quad9, std::nullopt, false)});
    EXPECT_FALSE(fastest->isVisible());
    EXPECT_EQ(toastText(*viewModel), "");
    EXPECT_EQ(card->rows().size(), 2u);
}

// A race nobody answered says so, as the command-line tool does, and ranks and offers
// nothing: no "#1 … Failed" with a Select button. Where some answered, only they are
// ranked and offered.
TEST_F(StudioEncryptedDNSTools, OnlyPresetsThatAnsweredAreRankedAndOfferedToSelect) {
    // Races of six, two and seven results run one after the other on the same card, so each must
    // also clear what the previous one left: the outcome text goes away once somebody answered,
    // and the row count follows the new results.
    openEncryptedDNS();
    auto* card = control<LatencyRaceCard>("LatencyRaceCard");
    auto* outcome = control<QLabel>("raceOutcome");
    using P = DNSUpstreamPreset;
    const struct {
        const char* what;
        std::vector<DNSBenchmarkResult> results;
        QStringList ranks;  // "": neither ranked nor offered
    } races[] = {
        {"every preset failed",
         {raced(P::cloudflare, std::nullopt, false), raced(P::quad9, std::nullopt, false),
          raced(P::mullvadAdBlock, std::nullopt, false), raced(P::adGuard, std::nullopt, false),
          raced(P::nextDNS, std::nullopt, false), raced(P::cloudflareFamily, std::nullopt, false)},
         {"", "", "", "", "", ""}},
        {"one answered", {raced(P::quad9, 30, true), raced(P::adGuard, std::nullopt, false)}, {"#1", ""}},
        {"two answered, five failed",
         {raced(P::quad9, 30, true), raced(P::adGuard, 41, true), raced(P::cloudflare, std::nullopt, false),
          raced(P::cloudflareFamily, std::nullopt, false), raced(P::cloudflareMalware, std::nullopt, false),
          raced(P::mullvadAdBlock, std::nullopt, false), raced(P::nextDNS, std::nullopt, false)},
         {"#1", "#2", "", "", "", "", ""}},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        control<ZembPrimaryButton>("runRaceButton")->click();
        finishRace(race.results);
        ASSERT_EQ(card->rows().size(), race.results.size());
        // The first rank is enough to tell, because in each of these races the presets that
        // answered come before those that failed.
        const bool anyAnswered = !race.ranks.front().isEmpty();
        EXPECT_EQ(outcome->isVisible(), !anyAnswered);
        EXPECT_EQ(control<ZembGlassButton>("useFastestButton")->isVisible(), anyAnswered);
        for (std::size_t index = 0; index < card->rows().size(); ++index) {
            const LatencyRaceCard::Row& row = card->rows()[index];
            const bool offered = !race.ranks[index].isEmpty();
            EXPECT_EQ(row.rank->text(), race.ranks[index]) << index;
            EXPECT_EQ(row.select != nullptr, offered) << index;
            // Looks for any button inside the row widget, so a select button that is drawn but
            // missing from Row::select would be noticed too.
            EXPECT_EQ(row.row->findChildren<QAbstractButton*>().isEmpty(), !offered) << index;
        }
    }
    // The last race had winners, so the race that failed entirely is run again to bring the
    // outcome text back before its wording is compared in two languages.
    control<ZembPrimaryButton>("runRaceButton")->click();
    finishRace(races[0].results);
    EXPECT_EQ(outcome->text(), "No upstream answered the race.");
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    EXPECT_EQ(outcome->text(), "Yarışta hiçbir üst DNS yanıt vermedi.");
    viewModel->setLanguage(ZembLanguage::en);
}

// The custom upstream in use runs in the race beside the presets, named by its address;
// a preset in use races the presets alone.
TEST_F(StudioEncryptedDNSTools, TheCustomUpstreamInUseRunsInTheRace) {
    // The custom upstream must be in the configuration before the tab opens, as the race takes its
    // custom entry from the upstream in use.
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dotTLS;
    config.upstream.customDoTHost = "dot.example";
    config.upstream.customDoTPort = 8853;
    openEncryptedDNS();
    control<ZembPrimaryButton>("runRaceButton")->click();
    ASSERT_EQ(racedCustom.size(), 1u);
    ASSERT_TRUE(racedCustom[0].has_value());
    // Compares the whole configuration, so protocol, host and port must all reach the race, not
    // just the fact that a custom upstream is in use.
    EXPECT_EQ(*racedCustom[0], viewModel->config().upstream);
    using P = DNSUpstreamPreset;
    finishRace({raced(P::custom, 9, true), raced(P::quad9, 30, true)});
    auto* card = control<LatencyRaceCard>("LatencyRaceCard");
    ASSERT_EQ(card->rows().size(), 2u);
    // The label shortens its text when space is short, so fullText() is compared. The name is
    // built from the settings above: DoT for dotTLS, then host and port.
    EXPECT_EQ(static_cast<ZembDNSElidedLabel*>(card->rows()[0].name)->fullText(), "DoT dot.example:8853");
    EXPECT_TRUE(card->rows()[0].select->isActive()) << "the upstream in use";
    EXPECT_EQ(control<ZembGlassButton>("useFastestButton")->text(), "Use Fastest (DoT dot.example:8853)");
    EXPECT_EQ(toastText(*viewModel), "Fastest: DoT dot.example:8853 (9 ms)");

    // Choosing Quad9 takes the custom upstream out of use, which is what the second race below
    // depends on.
    card->rows()[1].select->click();
    ASSERT_EQ(viewModel->config().upstream.preset, P::quad9);
    control<ZembPrimaryButton>("runRaceButton")->click();
    ASSERT_EQ(racedCustom.size(), 2u);
    EXPECT_FALSE(racedCustom[1].has_value()) << "no custom upstream in use";
    finishRace({raced(P::quad9, 30, true)});
}

// The race names the custom upstream as it raced it: a profile switch afterwards (which
// puts a preset in use) or a language switch (which draws the rows anew) leaves the row and
// the button naming the same address.
TEST_F(StudioEncryptedDNSTools, AfterAProfileSwitchTheFastestButtonNamesWhatItsRowNames) {
    config.upstream.preset = DNSUpstreamPreset::custom;
    config.upstream.protocolMode = DNSProtocolMode::dohPOST;
    config.upstream.customDoHURL = "https://127.0.0.1/dns-query";
    openEncryptedDNS();
    control<ZembPrimaryButton>("runRaceButton")->click();
    using P = DNSUpstreamPreset;
    finishRace({raced(P::custom, 9, true), raced(P::quad9, 30, true)});
    auto* card = control<LatencyRaceCard>("LatencyRaceCard");
    // Fetches the card and its rows on each call, since a language switch rebuilds the rows. With
    // no rows it returns an empty string, so the comparison fails instead of reading past the end.
    const auto rowName = [&] {
        const auto& rows = control<LatencyRaceCard>("LatencyRaceCard")->rows();
        return rows.empty() ? QString() : static_cast<ZembDNSElidedLabel*>(rows[0].name)->fullText();
    };
    ASSERT_EQ(card->rows().size(), 2u);
    EXPECT_EQ(rowName(), "127.0.0.1");
    EXPECT_EQ(control<ZembGlassButton>("useFastestButton")->text(), "Use Fastest (127.0.0.1)");

    viewModel->switchProfile(NetworkProfileKind::home);
    settle();
    // The rest means something only when the configuration no longer holds the custom upstream: a
    // name taken from the current settings would then be wrong.
    ASSERT_NE(viewModel->config().upstream.preset, P::custom) << "the profile puts a preset in use";
    // English shows the effect of the profile switch by itself; German then makes the card draw
    // its rows again.
    for (const ZembLanguage language : {ZembLanguage::en, ZembLanguage::de}) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        settle();
        EXPECT_EQ(rowName(), "127.0.0.1");
        const QString button = control<ZembGlassButton>("useFastestButton")->text();
        // The words around the name change with the language, so only the address is looked for,
        // and the generic "Custom" must not stand in its place.
        EXPECT_TRUE(button.contains(QStringLiteral("127.0.0.1"))) << button.toStdString();
        EXPECT_FALSE(button.contains(QStringLiteral("Custom"))) << button.toStdString();
    }
    viewModel->setLanguage(ZembLanguage::en);
}

// In the mixed race above, a second-placed 120 ms got the warning colour. Here 150 ms is slower
// still but comes first, so being the winner outweighs the colour its latency would give.
TEST_F(StudioEncryptedDNSTools, TheWinnerAndItsLatencyAreGreenEvenWhenSlow) {
    openEncryptedDNS();
    viewModel->resolverTools().runLatencyBenchmark();
    using P = DNSUpstreamPreset;
    finishRace({raced(P::quad9, 150, true), raced(P::adGuard, 230, true)});
    const auto& rows = control<LatencyRaceCard>("LatencyRaceCard")->rows();
    ASSERT_EQ(rows.size(), 2u);
    const QString green = ZembGlassTokens::success().name(QColor::HexArgb);
    EXPECT_TRUE(rows[0].rank->styleSheet().contains(green));
    EXPECT_TRUE(rows[0].latency->styleSheet().contains(green));
    EXPECT_EQ(rows[0].bar->fill(), ZembGlassTokens::success());
    // The winner is scaled like the others: 150 of 230 ms is about 0.65 of the track, so a green
    // bar is not a full one.
    EXPECT_NEAR(rows[0].bar->fraction(), 150.0 / 230.0, 1e-9);
    EXPECT_NEAR(rows[1].bar->fraction(), 1.0, 1e-9) << "the slowest fills the track";
    EXPECT_EQ(toastText(*viewModel), "Fastest: Quad9 9.9.9.9 (150 ms)");

    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    // The Turkish button text carries no upstream name, unlike the English "Use Fastest (...)".
    EXPECT_EQ(control<ZembGlassButton>("useFastestButton")->text(), "En Hızlıyı Seç");
    EXPECT_EQ(control<LatencyRaceCard>("LatencyRaceCard")->rows()[0].select->text(), "Seç");
}

// The real audit over the loopback upstream: its blocklist row follows the shield the user
// set with the header's button, since a paused shield blocks nothing whatever its rules say.
class StudioEncryptedDNSRealAudit : public TabTestFixture {};

TEST_F(StudioEncryptedDNSRealAudit, TheBlocklistRowTellsAPausedShield) {
    struct Case {
        bool pause;
        QString detail;
        Status status;
    };
    // The active case has to come first: the loop pauses the shield for the second case and does
    // not resume it.
    const std::vector<Case> cases = {
        {false, "active rules loaded; probe pagead2.googlesyndication.com is blocked in <1ms.", Status::passed},
        {true, "The shield is paused: no name is blocked, pagead2.googlesyndication.com included (", Status::warning},
    };
    openTab(VEZIzarevTab::encryptedDNS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause);
        if (c.pause) {
            auto* shield = view->findChild<QWidget*>("shieldButton");
            ASSERT_NE(shield, nullptr);
            studioClick(shield, shield->rect().center());
            ASSERT_TRUE(runEventsUntil([&] { return !viewModel->config().shieldEnabled; }));
        }
        auto* run = control<ZembGlassButton>("runAuditButton");
        // A click on a disabled button would do nothing, so the second round waits until the first
        // audit has released it.
        ASSERT_TRUE(runEventsUntil([&] { return run->isEnabled(); }));
        studioClick(run, run->rect().center());
        // Waits for the start before waiting for the end. The flag is still false right after the
        // click if the audit begins later, and the second wait alone would then pass at once on
        // the old report.
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->resolverTools().isRunningAudit(); }));
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isRunningAudit(); }));
        settle();
        const auto rows = control<QWidget>("auditChecks")->findChildren<QWidget*>("auditCheckRow");
        // The row is found by its English title, so this test relies on the interface being in
        // English.
        const auto blocklist = std::find_if(rows.begin(), rows.end(), [](QWidget* row) {
            return row->findChild<QLabel*>("checkTitle")->text() == "Ad & Tracker Blocklist Engine";
        });
        ASSERT_NE(blocklist, rows.end());
        const QString detail = (*blocklist)->findChild<QLabel*>("checkDetail")->text();
        // Only the fixed part of the sentence is compared: the end when the shield is active, as
        // text comes before it, and the beginning when it is paused, as the text goes on after the
        // bracket.
        EXPECT_TRUE(c.pause ? detail.startsWith(c.detail) : detail.endsWith(c.detail)) << detail.toStdString();
        const auto& report = viewModel->resolverTools().securityAuditReport();
        ASSERT_TRUE(report.has_value());
        // The status is read from the report by the check's id, while the text above came from the
        // widget, so both the audit's verdict and what the row says are covered.
        const auto check = std::find_if(report->checks.begin(), report->checks.end(),
                                        [](const DNSSecurityAuditCheck& check) { return check.id == "blocklist"; });
        ASSERT_NE(check, report->checks.end());
        EXPECT_EQ(check->status, c.status);
    }
}

}  // namespace StudioEncryptedDNSTabToolsTests
