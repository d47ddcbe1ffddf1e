// Inspect on a stream row opens the lookup with its answer in sight.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/DNSLookupCard.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

using StudioInspect = TabTestFixture;

// Works in stages that each wait on the event loop: a query fills the stream, a click on the first
// row's inspect rectangle changes the tab, and only then are the lookup's result and the card's
// place checked.
TEST_F(StudioInspect, ShowsTheLookupCardWithTheInspectedNameInSight) {
    config.upstream.preset = DNSUpstreamPreset::cloudflare;
    openTab(VEZIzarevTab::shieldQueries);
    const std::string name(LocalUnbound::addressName);  // the loopback upstream answers it
    query({name});
    auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
    ASSERT_NE(shield, nullptr);
    ZembDNSLiveQueryStreamCard* stream = shield->stream();
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() > 0; }));
    settle();
    shield->ensureWidgetVisible(stream->list(), 0, 0);
    settle();
    // visualRect answers in viewport coordinates, so the rectangles laid out from it fit a click
    // sent to the viewport, not to the list.
    const QRect row = stream->list()->visualRect(stream->model()->index(0, 0));
    const auto parts = stream->delegate()->layout(row, stream->model()->entry(0));
    studioClick(stream->list()->viewport(), parts.inspect.center());

    ASSERT_TRUE(runEventsUntil([&] { return viewModel->selectedTab() == VEZIzarevTab::encryptedDNS; }));
    // Not looking up is also true before a lookup starts, so a stored result is required as well.
    ASSERT_TRUE(runEventsUntil([&] {
        return !viewModel->resolverTools().isLookingUp() && viewModel->resolverTools().lastLookupResult();
    }));
    settle();
    auto* page = qobject_cast<QScrollArea*>(view->tabContent());
    ASSERT_NE(page, nullptr);
    auto* card = page->findChild<DNSLookupCard*>();
    ASSERT_NE(card, nullptr);
    // The card is revealed as it and the page grow with the answer.
    const auto shown = [&] { return QRect(card->mapTo(page->viewport(), QPoint(0, 0)), card->size()); };
    // The rectangle is measured anew on each poll and must lie wholly inside: in a viewport 300
    // high, a card 300 high passes at y 0 and fails at y 1.
    EXPECT_TRUE(runEventsUntil([&] { return page->viewport()->rect().contains(shown()); }))
        << "the card at " << shown().y() << "…" << shown().bottom() << " in a viewport of "
        << page->viewport()->height();
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("lookupDomainField"));
    ASSERT_NE(field, nullptr);
    // The name counts whether it is the field's text or its placeholder.
    EXPECT_TRUE(field->text() == QString::fromStdString(name) || field->placeholderText() == QString::fromStdString(name));
}
