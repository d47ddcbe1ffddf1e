// The studio's layout at its two sizes in both languages with hostile content, and at the
// smallest size in the languages of the longest words, no spaces and right to left: every
// tab keeps its widgets inside what the user can reach and cuts no text without an ellipsis.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSPresetTile.hpp"
#include "ZembDNS/Tabs/Rules/CategoryToggleTile.hpp"
#include "ZembDNS/Tabs/Rules/CustomRuleListCard.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembWindowEdgeGrip.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembDNS/tests/support/LayoutFaults.hpp"
#include "ZembDNS/tests/support/ShippedCatalogs.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace {

// What a long name looks like to the layout: 60 characters with no place to break.
const std::string longName = "Corporate-Headquarters-Engineering-Network-Segment-Number-07";

class StudioLayout : public WireGuardTabFixture {
protected:
    void SetUp() override {
        WireGuardTabFixture::SetUp();
        config.upstream.preset = DNSUpstreamPreset::cloudflare;
        for (int index = 0; index < 10; ++index) {
            WireGuardInterface interface;
            interface.addresses = {"10.7.0." + std::to_string(index + 2) + "/32"};
            config.wireGuardConfigs.push_back(WireGuardConfig::make(
                zembMakeUUID(), index == 0 ? longName : "Tunnel " + std::to_string(index), interface));
        }
        config.selectedWireGuardConfigID = config.wireGuardConfigs.front().id;
        auto list = config.remoteSubscriptions.front();
        list.id = zembMakeUUID();
        list.name = longName;
        config.remoteSubscriptions.push_back(list);
        config.customBlocklist = {longName + ".example"};
        std::vector<NetworkManagerVPNConnection> connections;
        for (int index = 0; index < 10; ++index)
            connections.push_back({index == 0 ? longName : "Tunnel " + std::to_string(index), "wireguard", "",
                                   index % 2 ? std::optional<std::uint32_t>(2u) : std::nullopt});
        networkManager->setVPNConnections(connections);
    }

    // The window and the shown tab: no widget outside what the user can reach, no text cut
    // without an ellipsis and its tooltip, painted texts and wrapped titles whole.
    void expectTheShownTabFits(const std::string& where) {
        for (const std::string& fault : layoutFaults(view.get()))
            ADD_FAILURE() << where << ": " << fault;
        for (const EncryptedDNSPresetTile* tile : view->tabContent()->findChildren<EncryptedDNSPresetTile*>())
            EXPECT_TRUE(tile->showsWholeTexts()) << where << ": " << tile->text().toStdString() << " / "
                                                 << tile->badge().toStdString();
        for (const CategoryToggleTile* tile : view->tabContent()->findChildren<CategoryToggleTile*>()) {
            const QLabel* title = tile->titleLabel();
            EXPECT_GE(title->height(), title->heightForWidth(title->width()))
                << where << ": every line of " << title->text().toStdString();
        }
        if (auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent()))
            EXPECT_EQ(shield->stream()->list()->horizontalScrollBar()->maximum(), 0) << where;
    }

    // A 238-character TXT answer (the length of a DKIM key) kept as the lookup's result.
    void lookUpLongText() {
        viewModel->resolverTools().setLookupDomain(std::string(LoopbackUpstream::longTextName));
        viewModel->resolverTools().setLookupRecordType(DNSRecordType::txt);
        viewModel->resolverTools().runDNSLookup();
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isLookingUp(); }));
        ASSERT_TRUE(viewModel->resolverTools().lastLookupResult().has_value());
        ASSERT_FALSE(viewModel->resolverTools().lastLookupResult()->answers.empty())
            << "the long TXT record answers";
    }
};

}  // namespace

TEST_F(StudioLayout, EveryTabFitsItsViewportAtBothSizesInBothLanguages) {
    openWireGuardTab();
    lookUpLongText();
    const QSize sizes[] = {ZembDNSStudioView::minimumStudioSize, ZembDNSStudioView::defaultSize};
    const ZembLanguage languages[] = {ZembLanguage::en, ZembLanguage::tr};
    for (const QSize size : sizes) {
        view->resize(size);
        for (const ZembLanguage language : languages) {
            viewModel->setLanguage(language);
            for (const VEZIzarevTab tab : VEZIzarevTab::allCases) {
                viewModel->setSelectedTab(tab);
                settle();
                const std::string where = std::to_string(size.width()) + "×" + std::to_string(size.height()) + " " +
                                          std::string(language.shortCode()) + " tab " + std::to_string(static_cast<int>(tab));
                EXPECT_EQ(view->size(), size) << where << ": the window keeps its size";
                expectTheShownTabFits(where);
            }
        }
    }
}

// The languages that try the layout hardest, from the catalogs that ship: German and
// Finnish with the longest words, Japanese and Thai with no spaces to break at, Arabic
// right to left. At the smallest window every tab and the popover keep each text whole,
// or elided with the whole text in its tooltip.
TEST_F(StudioLayout, EveryTabAndThePopoverFitAtTheMinimumSizeInTheHardestLanguages) {
    std::vector<ZembLanguage> shipped;
    std::string missing;
    for (const ZembLanguage language : {ZembLanguage::de, ZembLanguage::fi, ZembLanguage::ja, ZembLanguage::th,
                                        ZembLanguage::ar}) {
        if (ShippedCatalogs::file(language))
            shipped.push_back(language);
        else
            missing += " " + std::string(language.rawValue());
    }
    if (shipped.empty())
        GTEST_SKIP() << "no catalog of de, fi, ja, th or ar in " << ShippedCatalogs::folder();
    if (!missing.empty())
        std::printf("without a catalog, not tried:%s\n", missing.c_str());
    openWireGuardTab();
    lookUpLongText();
    view->resize(ZembDNSStudioView::minimumStudioSize);
    MenuBarDNSPopoverView popover(*viewModel, *commands, Qt::cyan);
    popover.show();
    for (const ZembLanguage language : shipped) {
        viewModel->setLanguage(language);
        settle();
        const std::string code(language.rawValue());
        // The catalog is the one in use: the Settings tab is titled as it says.
        if (const auto settings = ShippedCatalogs::translation(language, "Settings"))
            EXPECT_EQ(view->tabButtons().back()->text().toStdString(), *settings) << code;
        EXPECT_EQ(view->layoutDirection(), language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight) << code;
        for (const VEZIzarevTab tab : VEZIzarevTab::allCases) {
            viewModel->setSelectedTab(tab);
            settle();
            expectTheShownTabFits(code + " tab " + std::to_string(static_cast<int>(tab)));
        }
        for (const std::string& fault : layoutFaults(&popover))
            ADD_FAILURE() << code << " popover: " << fault;
    }
}

// The languages of the longest toasts and verdict badges, at the smallest window: a long
// toast wraps within the window and shows every line, and every verdict badge of the
// stream shows whole with the domain keeping its room beside it.
TEST_F(StudioLayout, ToastsAndVerdictBadgesFitAtTheMinimumSizeInTheLongestLanguages) {
    openWireGuardTab();
    view->resize(ZembDNSStudioView::minimumStudioSize);
    viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
    query({"www.example.org", longName + ".example"});
    const std::string kept = "config.json.unreadable-2026-12-16T22-15-00Z";
    const std::string folder = "/home/someone/.local/share/Zembrakor/ZembDNS/Profiles";
    for (const ZembLanguage language : {ZembLanguage::de, ZembLanguage::fi, ZembLanguage::es, ZembLanguage::pl,
                                        ZembLanguage::ja, ZembLanguage::ar}) {
        const std::string code(language.rawValue());
        ASSERT_TRUE(ShippedCatalogs::file(language)) << code;
        viewModel->setLanguage(language);
        viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
        settle();
        auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
        ASSERT_NE(shield, nullptr);
        const ZembDNSQueryRowDelegate* delegate = shield->stream()->delegate();
        const QRect row(0, 0, shield->stream()->list()->viewport()->width(), delegate->rowHeight());
        for (const DNSQueryAction action : {DNSQueryAction::allowed, DNSQueryAction::blocked, DNSQueryAction::cached,
                                            DNSQueryAction::rewritten, DNSQueryAction::failed}) {
            DNSQueryLogEntry entry;
            entry.domain = "www.example.org";
            entry.recordType = "AAAA";
            entry.action = action;
            const auto parts = delegate->layout(row, entry);
            const QString badge = delegate->badgeText(action);
            const QRect box = delegate->badgeBox(parts.badge, action);
            SCOPED_TRACE(code + " " + badge.toStdString());
            EXPECT_EQ(badge.toStdString(),
                      ShippedCatalogs::translation(language, ZembDNSStudioText::actionBadge(action, ZembLanguage::en)
                                                                 .toStdString())
                          .value_or("(none)"))
                << "the catalog's badge";
            // The badge's text is drawn 3 px inside each side of its box.
            EXPECT_GE(box.width() - 6, QFontMetrics(delegate->badgeFont()).horizontalAdvance(badge));
            EXPECT_LT(parts.badge.right(), parts.type.left());
            EXPECT_GE(parts.name.width(), 300) << "the domain keeps its room";
        }
        const std::string messages[] = {
            zembText(zembTemplate("Profile saved to {0} — install it on a Mac, iPhone or iPad.", {folder}), "",
                     std::nullopt, language),
            zembText(zembTemplate("config.json could not be read and was kept as {0}; rules, rewrites and "
                                  "WireGuard profiles are back to their defaults",
                                  {kept}),
                     "", std::nullopt, language),
        };
        for (const std::string& message : messages) {
            SCOPED_TRACE(code + " " + message);
            viewModel->showToast(message, true);
            settle();
            const ZembToastBanner* toast = view->toast();
            ASSERT_NE(toast, nullptr);
            ASSERT_EQ(toast->message().toStdString(), message);
            const QRect onWindow(toast->mapTo(view.get(), QPoint(0, 0)), toast->size());
            EXPECT_TRUE(view->rect().contains(onWindow)) << onWindow.x() << "+" << onWindow.width();
            EXPECT_TRUE(toast->showsWholeText()) << toast->lineCount() << " lines";
            // Wider on one line than the window: it takes more.
            if (QFontMetrics(toast->font()).horizontalAdvance(toast->message()) > view->width())
                EXPECT_GE(toast->lineCount(), 2);
            EXPECT_EQ(toast->layoutDirection(), language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight);
        }
        expectTheShownTabFits(code);
    }
}

TEST_F(StudioLayout, ABadgeChangeMovesNoOtherTab) {
    openWireGuardTab();
    viewModel->setLanguage(ZembLanguage::tr);
    view->resize(ZembDNSStudioView::minimumStudioSize);
    settle();
    const auto& tabs = view->tabButtons();
    std::vector<QRect> before;
    for (const ZembDNSTabButton* tab : tabs)
        before.push_back(tab->geometry());
    ASSERT_TRUE(tabs[0]->badge().isEmpty());
    query({"a.example", "b.example", "c.example", "d.example", "e.example", "f.example", "g.example", "h.example",
           "i.example", "j.example"});
    settle();
    ASSERT_EQ(tabs[0]->badge(), "10");
    for (std::size_t index = 1; index < tabs.size(); ++index)
        EXPECT_EQ(tabs[index]->geometry(), before[index]) << "tab " << index;
}

// Rows come in, then the first blocked name brings the Top Blocked Domains card, which
// takes height from the stream: the stream's list gets its own scroll bar, and its rows
// must not grow wider than what is left of the list beside it.
TEST_F(StudioLayout, TheStreamNeverScrollsSidewaysAsTheTopBlockedCardAppears) {
    openWireGuardTab();
    viewModel->setLanguage(ZembLanguage::tr);
    view->resize(ZembDNSStudioView::minimumStudioSize);
    viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
    settle();
    auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
    ASSERT_NE(shield, nullptr);
    ZembDNSQueryListView* list = shield->stream()->list();
    std::vector<std::string> names;
    for (int index = 0; index < 30; ++index)
        names.push_back("host" + std::to_string(index) + ".example");
    query(names);
    settle();
    ASSERT_EQ(shield->topBlockedCard(), nullptr);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    query({longName + ".example"});
    ASSERT_TRUE(runEventsUntil([&] { return shield->topBlockedCard() != nullptr; }));
    settle();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "the card took the height the rows had";
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the rows are as wide as the list shows";
    const QRect row = list->visualRect(list->model()->index(0, 0));
    EXPECT_LE(row.right(), list->viewport()->width() - 1);
    QTest::mouseClick(shield->topBlockedToggle(), Qt::LeftButton);
    settle();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "and with the card opened";
}

// A toggle of the shield changes the header button's text ("Shield On" / "Paused"): the tab
// strip beside it stays where it is, in both languages; and a pause shows no success check.
TEST_F(StudioLayout, TheShieldButtonsTextMovesNoTabAndAPauseIsNoSuccess) {
    openWireGuardTab();
    view->resize(ZembDNSStudioView::minimumStudioSize);
    const auto tabPlaces = [&] {
        std::vector<QRect> places;
        for (const ZembDNSTabButton* tab : view->tabButtons())
            places.emplace_back(tab->mapTo(view.get(), QPoint(0, 0)), tab->size());
        return places;
    };
    for (const ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        SCOPED_TRACE(std::string(language.shortCode()));
        viewModel->setLanguage(language);
        settle();
        const std::vector<QRect> before = tabPlaces();
        const int shieldWidth = view->shieldButton()->width();
        QTest::mouseClick(view->shieldButton(), Qt::LeftButton);
        settle();
        ASSERT_FALSE(viewModel->config().shieldEnabled);
        EXPECT_EQ(tabPlaces(), before);
        EXPECT_EQ(view->shieldButton()->width(), shieldWidth);
        ASSERT_NE(view->toast(), nullptr);
        EXPECT_NE(std::string(view->toast()->symbolName()), "checkmark.circle.fill");
        EXPECT_NE(view->toast()->symbolColour(), ZembGlassTokens::success());
        QTest::mouseClick(view->shieldButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(viewModel->config().shieldEnabled);
        EXPECT_EQ(tabPlaces(), before);
        EXPECT_EQ(std::string(view->toast()->symbolName()), "checkmark.circle.fill") << "switching on is a success";
    }
}

// The frameless window's resize grips lie along its edges; no grip may cover any point of a
// tab page's scroll bar, which a press there would otherwise resize the window from.
TEST_F(StudioLayout, NoResizeGripLiesOverATabPagesScrollBar) {
    openWireGuardTab();
    ASSERT_EQ(view->findChildren<ZembWindowEdgeGrip*>().size(), 8u);
    for (const QSize size : {ZembDNSStudioView::minimumStudioSize, ZembDNSStudioView::defaultSize}) {
        view->resize(size);
        for (const VEZIzarevTab tab : VEZIzarevTab::allCases) {
            viewModel->setSelectedTab(tab);
            settle();
            SCOPED_TRACE(std::to_string(size.width()) + " tab " + std::to_string(static_cast<int>(tab)));
            auto* page = qobject_cast<QScrollArea*>(view->tabContent());
            ASSERT_NE(page, nullptr);
            QScrollBar* bar = page->verticalScrollBar();
            ASSERT_TRUE(bar->isVisible());
            const QRect onView(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
            int covered = 0;
            for (int y = onView.top(); y <= onView.bottom(); ++y)
                for (int x = onView.left(); x <= onView.right(); ++x) {
                    QWidget* under = view->childAt(x, y);
                    if (under != bar && !bar->isAncestorOf(under))
                        ++covered;
                }
            EXPECT_EQ(covered, 0) << "points of the scroll bar under another widget";
        }
    }
}

// An import of 80,000 lines: the custom list scrolls in its card (a bounded height with its
// own scroll bar, the count in its header), so the Rules tab stays a few screens tall and
// its last card can be scrolled to; a short list still shows every row.
TEST_F(StudioLayout, ALongCustomListScrollsInItsCardAndTheTabStaysAFewScreens) {
    config.customBlocklist.clear();
    for (int index = 0; index < 80000; ++index)
        config.customBlocklist.push_back("ads" + std::to_string(index) + ".example");
    config.customAllowlist = {"a.example", "b.example", "c.example"};
    openWireGuardTab();
    viewModel->setLanguage(ZembLanguage::tr);
    view->resize(ZembDNSStudioView::minimumStudioSize);
    viewModel->setSelectedTab(VEZIzarevTab::blocklists);
    settle();
    auto* page = qobject_cast<QScrollArea*>(view->tabContent());
    ASSERT_NE(page, nullptr);
    EXPECT_LT(page->widget()->height(), 4 * ZembDNSStudioView::minimumStudioSize.height());

    auto* block = page->findChild<CustomRuleListCard*>(QStringLiteral("customBlocklistCard"));
    auto* allow = page->findChild<CustomRuleListCard*>(QStringLiteral("customAllowlistCard"));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(block->countLabel()->text(), "80000");
    RulesRowListView* longList = block->list();
    EXPECT_TRUE(longList->scrollsItself());
    EXPECT_TRUE(longList->verticalScrollBar()->isVisible());
    const int pitch = longList->rowHeight() + longList->gap();
    EXPECT_EQ(longList->height(), CustomRuleListCard::mostShownRows * pitch - longList->gap());
    RulesRowListView* shortList = allow->list();
    EXPECT_FALSE(shortList->scrollsItself());
    EXPECT_FALSE(shortList->verticalScrollBar()->isVisible());
    EXPECT_EQ(shortList->height(), 3 * pitch - shortList->gap()) << "a short list shows every row, as before";

    // The last row of the long list, scrolled to inside it.
    longList->scrollToBottom();
    settle();
    const QRect last = longList->rowRect(79999);
    EXPECT_TRUE(longList->viewport()->rect().contains(last)) << last.y() << " in " << longList->viewport()->height();
    // The wheel over the long list scrolls the list, not the page.
    const int pageAt = page->verticalScrollBar()->value();
    longList->verticalScrollBar()->setValue(0);
    QWheelEvent wheel(QPointF(10, 10), longList->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(longList->viewport(), &wheel);
    settle();
    EXPECT_GT(longList->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page->verticalScrollBar()->value(), pageAt);

    // The page's last card, scrolled to, lies within the page's viewport.
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    settle();
    QWidget* lastCard = nullptr;
    for (QWidget* card : page->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (card->isVisible() && (!lastCard || card->geometry().bottom() > lastCard->geometry().bottom()))
            lastCard = card;
    ASSERT_NE(lastCard, nullptr);
    const QRect shown(lastCard->mapTo(page->viewport(), QPoint(0, 0)), lastCard->size());
    EXPECT_TRUE(page->viewport()->rect().contains(shown))
        << lastCard->objectName().toStdString() << " at " << shown.y() << "+" << shown.height() << " in "
        << page->viewport()->height();
}

// A card title beside its description and buttons is cut only when the header has no room
// left: the free width goes to the title's column, not half of it to empty space.
// German and Japanese included, whose profile card title is the longest: its description
// takes the width the title takes, not a narrow column beside empty space.
TEST_F(StudioLayout, TheEncryptedDNSCardTitlesAreWholeAtTheMinimumSize) {
    openWireGuardTab();
    view->resize(ZembDNSStudioView::minimumStudioSize);
    viewModel->setSelectedTab(VEZIzarevTab::encryptedDNS);
    for (const ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr, ZembLanguage::de, ZembLanguage::ja}) {
        viewModel->setLanguage(language);
        settle();
        const std::string code(language.rawValue());
        const auto titles = view->tabContent()->findChildren<ZembSymbolLabel*>(QStringLiteral("cardTitle"));
        ASSERT_GE(titles.size(), 4) << code;
        for (const ZembSymbolLabel* title : titles)
            EXPECT_GE(title->width(), title->sizeHint().width()) << code << ": " << title->text().toStdString();
        const auto* description = view->tabContent()->findChild<QLabel*>(QStringLiteral("profileDescription"));
        ASSERT_NE(description, nullptr) << code;
        const auto* title = description->parentWidget()->findChild<ZembSymbolLabel*>(QStringLiteral("cardTitle"));
        ASSERT_NE(title, nullptr) << code;
        EXPECT_GE(description->width() + 1, title->width())
            << code << ": the profile's description in " << description->width() << " px under a title of "
            << title->width();
    }
}

// The header's tabs at the usual and the smallest window, in the languages of the longest
// titles, with the tunnels' count in a badge, in a window switched to the language while
// shown and while hidden: each title whole, or ending in an ellipsis with the whole title in its
// tooltip; never cut off at the tab's edge.
TEST_F(StudioLayout, EveryTabTitleIsWholeOrElidedAtBothSizes) {
    openWireGuardTab();
    viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
    const auto expectWholeTabs = [](const ZembDNSStudioView& window, const std::string& where) {
        int right = 0;
        for (const ZembDNSTabButton* tab : window.tabButtons()) {
            EXPECT_GE(tab->width(), tab->sizeHint().width()) << where << ": " << tab->text().toStdString();
            EXPECT_EQ(tab->toolTip().isEmpty(), !tab->titleIsElided()) << where << ": " << tab->text().toStdString();
            right = std::max(right, tab->mapTo(&window, QPoint(tab->width(), 0)).x());
        }
        EXPECT_LE(right, window.width()) << where;
    };
    for (const QSize size : {ZembDNSStudioView::defaultSize, ZembDNSStudioView::minimumStudioSize}) {
        view->resize(size);
        for (const ZembLanguage language : {ZembLanguage::de, ZembLanguage::fi, ZembLanguage::ja, ZembLanguage::ar}) {
            viewModel->setLanguage(language);
            settle();
            const std::string where = std::to_string(size.width()) + " " + std::string(language.rawValue());
            expectWholeTabs(*view, where + " switched");
            // A window made in English and switched while hidden, as the studio is kept
            // when closed: its tabs and tiles are laid out anew when it shows.
            viewModel->setLanguage(ZembLanguage::en);
            ZembDNSStudioView hidden(*viewModel, commands->studioActions());
            hidden.resize(size);
            viewModel->setLanguage(language);
            hidden.show();
            settle();
            expectWholeTabs(hidden, where + " switched while hidden");
            for (const std::string& fault : layoutFaults(&hidden))
                ADD_FAILURE() << where << " switched while hidden: " << fault;
        }
    }
}
