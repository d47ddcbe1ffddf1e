// The program started with its language set to German, Japanese or Arabic: the delegate
// launched as main() does shows the studio with the texts the shipped catalog gives, and
// Arabic lays the window out right to left. The expected texts are read from the catalog
// files; a language whose catalog does not ship is skipped, saying so.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "ZembDNS/App/VEZIzarevWindowController.hpp"
#include "ZembDNS/App/ZembDNSAppDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/tests/support/LaunchedAsMain.hpp"
#include "ZembDNS/tests/support/ShippedCatalogs.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

namespace {

class ZembDNSAppLanguage : public testing::TestWithParam<ZembLanguage> {
protected:
    ZembDNSAppLanguage() { studioApplication(); }

    void TearDown() override {
        if (delegate)
            delegate->applicationWillTerminate();
        ZembAppKitLauncher::strongMenuController().reset();
        ZembAppKitLauncher::strongDelegate().reset();
        // The language is a process-wide preference, and with it the application's direction.
        ZembLanguage::setCurrent(ZembLanguage::en);
        QCoreApplication::processEvents();
    }

    // Stores the language as the language menu does, then starts as main() does: the
    // launcher finishes launching on the first turn of the event loop.
    void launch(ZembLanguage language) {
        ZembLanguage::setCurrent(language);
        // Whatever an earlier test of this program loaded is read again from the files.
        ZembLocalizationStore::shared().reloadCatalogs();
        ZembDNSConfig config = harness.configOnFreePort();
        config.startInMenuBarOnly = false;
        config.autoSwitchWiFiProfiles = false;
        harness.writeConfig(config);
        VEZIzarevViewModel::Environment environment = harness.environment();
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
        delegate = launchZembDNSAsMain(std::move(environment));
        ASSERT_TRUE(runEventsUntil([&] { return window() && window()->isVisible(); })) << "the studio opens";
        QCoreApplication::processEvents();
    }

    QWidget* window() const {
        return delegate->studioWindowController() ? delegate->studioWindowController()->window() : nullptr;
    }
    ZembDNSStudioView* studio() const { return window()->findChild<ZembDNSStudioView*>(); }

    ViewModelTestHarness harness;
    ZembDNSAppDelegate* delegate = nullptr;
};

TEST_P(ZembDNSAppLanguage, ShowsTheStudioInTheStoredLanguage) {
    const ZembLanguage language = GetParam();
    if (!ShippedCatalogs::file(language))
        GTEST_SKIP() << "no catalog " << language.rawValue() << ".json in " << ShippedCatalogs::folder()
                     << ": the studio would show English";
    launch(language);
    ASSERT_EQ(delegate->viewModel().language(), language) << "the stored language is the one in use";

    const auto& tabs = studio()->tabButtons();
    ASSERT_EQ(tabs.size(), 5u);
    const std::pair<std::size_t, const char*> titles[] = {
        {0, "Shield"}, {1, "Encrypted DNS"}, {2, "Rules"}, {4, "Settings"}};
    for (const auto& [index, en] : titles) {
        const auto expected = ShippedCatalogs::translation(language, en);
        ASSERT_TRUE(expected) << "the catalog translates the tab title " << en;
        EXPECT_EQ(tabs[index]->text().toStdString(), *expected) << en;
    }
    if (const auto shieldOn = ShippedCatalogs::translation(language, "Shield On"))
        EXPECT_EQ(studio()->shieldButton()->text().toStdString(), "● " + *shieldOn);

    const Qt::LayoutDirection direction = language.isRTL() ? Qt::RightToLeft : Qt::LeftToRight;
    EXPECT_EQ(QGuiApplication::layoutDirection(), direction) << "menus and dialogs";
    EXPECT_EQ(window()->layoutDirection(), direction);
    EXPECT_EQ(studio()->layoutDirection(), direction);
    const auto x = [&](const QWidget* widget) { return widget->mapTo(window(), QPoint(0, 0)).x(); };
    EXPECT_EQ(x(tabs.front()) > x(tabs.back()), language.isRTL()) << "the Shield tab leads from the right";
}

INSTANTIATE_TEST_SUITE_P(Languages, ZembDNSAppLanguage,
                         testing::Values(ZembLanguage(ZembLanguage::de), ZembLanguage(ZembLanguage::ja),
                                         ZembLanguage(ZembLanguage::ar)),
                         [](const testing::TestParamInfo<ZembLanguage>& info) {
                             return std::string(info.param.rawValue());
                         });

}  // namespace
