// A language switch redraws the shown tab's texts and keeps what the user did there.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>

#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"
#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

namespace {

class StudioLanguageSwitch : public WireGuardTabFixture {
protected:
    // Turkish and back to English, each switch settled.
    void switchAndBack() {
        viewModel->setLanguage(ZembLanguage::tr);
        settle();
        viewModel->setLanguage(ZembLanguage::en);
        settle();
    }
    QScrollBar* pageBar() const {
        return qobject_cast<QAbstractScrollArea*>(view->tabContent())->verticalScrollBar();
    }
};

}  // namespace

TEST_F(StudioLanguageSwitch, TypedTextAndTheScrolledPlaceOfTheRulesTabStay) {
    openWireGuardTab();
    viewModel->setSelectedTab(VEZIzarevTab::blocklists);
    settle();
    QWidget* shown = view->tabContent();
    const char* fields[] = {"rewritePatternField", "rewriteTargetField", "blockRuleField", "remoteNameField"};
    for (const char* name : fields) {
        auto* field = control<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name;
        retype(field, QStringLiteral("typed-") + name);
    }
    ASSERT_GT(pageBar()->maximum(), 0);
    pageBar()->setValue(pageBar()->maximum() / 2);
    const int scrolled = pageBar()->value();

    switchAndBack();
    EXPECT_EQ(view->tabContent(), shown) << "the tab view is the same one";
    for (const char* name : fields)
        EXPECT_EQ(control<QLineEdit>(name)->text(), QStringLiteral("typed-") + name);
    EXPECT_EQ(pageBar()->value(), scrolled);
}

TEST_F(StudioLanguageSwitch, TheWireGuardQRViewStaysOn) {
    config.wireGuardConfigs.push_back(WireGuardConfig::make(zembMakeUUID(), "Home", WireGuardInterface{}));
    openWireGuardTab();
    auto* qrButton = control<ZembGlassButton>("qrButton");
    ASSERT_NE(qrButton, nullptr);
    studioClick(qrButton, qrButton->rect().center());
    settle();
    ASSERT_TRUE(control<QWidget>("qrPlate")->isVisible()) << "the click shows the QR view";

    switchAndBack();
    EXPECT_TRUE(control<QWidget>("qrPlate")->isVisible());
    EXPECT_TRUE(control<ZembGlassButton>("qrButton")->isActive());
}

// Arabic, Persian and Hebrew lay the studio and the popover out right to left, and a switch
// back lays them out left to right again: the header's order turns round, and a tab view
// made while the language is on follows it. Names, addresses and the query rows keep
// reading left to right inside; a name the user gives follows the window.
TEST_F(StudioLanguageSwitch, RightToLeftLanguagesMirrorTheWindowsAndKeepMachineValuesLeftToRight) {
    config.customBlocklist = {"ads.example"};
    openWireGuardTab();
    MenuBarDNSPopoverView popover(*viewModel, *commands, Qt::cyan);
    popover.show();
    const auto x = [&](const QWidget* widget) { return widget->mapTo(view.get(), QPoint(0, 0)).x(); };
    const std::pair<ZembLanguage, Qt::LayoutDirection> rows[] = {
        {ZembLanguage::ar, Qt::RightToLeft}, {ZembLanguage::de, Qt::LeftToRight}, {ZembLanguage::fa, Qt::RightToLeft},
        {ZembLanguage::he, Qt::RightToLeft}, {ZembLanguage::en, Qt::LeftToRight},
    };
    for (const auto& [language, direction] : rows) {
        SCOPED_TRACE(std::string(language.rawValue()));
        viewModel->setLanguage(language);
        viewModel->setSelectedTab(VEZIzarevTab::blocklists);
        settle();
        EXPECT_EQ(view->layoutDirection(), direction);
        EXPECT_EQ(popover.layoutDirection(), direction);
        EXPECT_EQ(view->tabContent()->layoutDirection(), direction);
        // The brand leads the header: at the left, or at the right.
        const bool brandFirst = x(view->menuButton()) < x(view->tabButtons().front());
        EXPECT_EQ(brandFirst, direction == Qt::LeftToRight);
        EXPECT_EQ(x(view->tabButtons().front()) < x(view->tabButtons().back()), direction == Qt::LeftToRight)
            << "the Shield tab comes first";
        EXPECT_EQ(control<QLineEdit>("remoteNameField")->layoutDirection(), direction);
        for (const char* machine : {"rewritePatternField", "rewriteTargetField", "blockRuleField", "remoteURLField"})
            EXPECT_EQ(control<QLineEdit>(machine)->layoutDirection(), Qt::LeftToRight) << machine;
        // Rule lists read left to right; the rewrite rows run as their mirrored add row does.
        for (const RulesRowListView* list : view->tabContent()->findChildren<RulesRowListView*>())
            EXPECT_EQ(list->layoutDirection(),
                      list->objectName() == QStringLiteral("rewriteList") ? direction : Qt::LeftToRight)
                << list->objectName().toStdString();
        auto* listener = popover.findChild<QLabel*>(QStringLiteral("listenerLine"));
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->layoutDirection(), Qt::LeftToRight);

        viewModel->setSelectedTab(VEZIzarevTab::shieldQueries);
        settle();
        auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
        ASSERT_NE(shield, nullptr);
        EXPECT_EQ(shield->layoutDirection(), direction) << "made while the language is on";
        EXPECT_EQ(shield->stream()->list()->layoutDirection(), Qt::LeftToRight);
    }
}
