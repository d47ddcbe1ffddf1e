// A language switch redraws the shown tab's texts and keeps what the user did there.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>

#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"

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
