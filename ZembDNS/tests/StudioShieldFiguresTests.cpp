// The Shield tab's figures in the studio window over a real forwarder and a loopback
// upstream: which queries they count and over which period.
#include <gtest/gtest.h>

#include <QTest>

#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

namespace {

using StudioShieldFigures = TabTestFixture;

}  // namespace

// The cache tile counts the same 24 hours as the others: kept across a restart with them,
// and Live Test's probes (answered from the cache from the second run on) count in none.
TEST_F(StudioShieldFigures, CacheHitsCountTheSameDayAsTheOtherTilesAndNeverLiveTestsProbes) {
    DNSStats24h saved;
    const auto now = std::chrono::system_clock::now();
    for (DNSQueryAction action :
         {DNSQueryAction::cached, DNSQueryAction::cached, DNSQueryAction::allowed, DNSQueryAction::blocked})
        saved.record(action, "a.example", now);
    ASSERT_TRUE(DNSConfigStore(harness.dataFolder()).saveStats24h(saved));
    // Started over the day's saved figures, as after a restart.
    openTab(VEZIzarevTab::shieldQueries);
    viewModel->setLanguage(ZembLanguage::en);
    settle();
    auto* tab = tabView<ZembDNSShieldTab>();
    ASSERT_NE(tab, nullptr);
    const auto shown = [&] {
        return (tab->tile(2).value->text() + " / " + tab->tile(3).value->text() + " / " +
                tab->tile(2).subtitle->fullText().section(QStringLiteral(" · "), 0, 0))
            .toStdString();
    };
    EXPECT_EQ(shown(), "2 / 4 / 67%") << "2 of the 3 answered queries came from the cache";

    for (int run = 0; run < 3; ++run) {
        bool toasted = false;
        auto connection = QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
            toasted |= viewModel->notices().toastMessage().has_value();
        });
        QTest::mouseClick(tab->liveTestButton(), Qt::LeftButton);
        ASSERT_TRUE(runEventsUntil([&] { return toasted; }));
        QObject::disconnect(connection);
    }
    ASSERT_GT(VEZIzarevViewModelProbe::dnsCache(*viewModel)->stats().hits, 0) << "the probes met the cache";
    // The tile was drawn again after the probes: it counts the entries they left.
    ASSERT_TRUE(runEventsUntil([&] { return !tab->tile(2).subtitle->fullText().endsWith(" 0 entries"); }));
    EXPECT_EQ(shown(), "2 / 4 / 67%");
}
