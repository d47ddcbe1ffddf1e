// The studio's layout at its two sizes in both languages with hostile content: every tab
// keeps its widgets inside what the user can reach and cuts no text without an ellipsis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembDNS/tests/support/LayoutFaults.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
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
                for (const std::string& fault : layoutFaults(view.get()))
                    ADD_FAILURE() << where << ": " << fault;
            }
        }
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
