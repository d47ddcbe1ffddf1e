// The listener banner's buttons by the configured port. Binds the default port 5354, so
// ctest runs it in a network namespace of its own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"

namespace {

// The banner's buttons a user sees, left to right.
QStringList shownBannerButtons(const ZembDNSStudioView& view) {
    QStringList shown;
    QLayout* row = view.banner()->layout();
    for (int index = 0; index < row->count(); ++index) {
        auto* button = qobject_cast<ZembGlassButton*>(row->itemAt(index)->widget());
        if (button && button->isVisibleTo(&view))
            shown << button->text();
    }
    return shown;
}

}  // namespace

// The advice to use 5354 is given only where the port in trouble is mDNS's own.
TEST(StudioListenerBanner, OnTheDefaultPortOnlyRetryIsOfferedOnAnyOtherPortSwitchingComesFirst) {
    struct Case {
        std::uint16_t port;  // 0: a free port, standing for any port but 5354 (5300, say)
        QStringList buttons;
        bool mDNSAdvice;
    } cases[] = {
        {5354, {"Retry"}, false},
        {0, {"Switch to :5354", "Retry"}, false},
        {5353, {"Switch to :5354", "Retry"}, true},
    };
    for (const Case& c : cases) {
        studioApplication();
        ViewModelTestHarness harness;
        const std::uint16_t port = c.port ? c.port : freeLoopbackPort();
        // A socket of ours holds the port (or something else already does), so the
        // forwarder reports its bind error.
        const StudioHeldPort holder(port);
        ZembDNSConfig config = harness.configOnFreePort();
        config.proxyPort = port;
        harness.writeConfig(config);
        VEZIzarevViewModel viewModel(harness.environment());
        ZembDNSStudioView view(viewModel, {});
        view.show();
        ASSERT_TRUE(runEventsUntil([&] { return viewModel.proxyStatus().lastError.has_value(); })) << port;
        EXPECT_EQ(viewModel.config().proxyPort, port);
        EXPECT_TRUE(view.banner()->isVisibleTo(&view)) << port;
        EXPECT_EQ(shownBannerButtons(view), c.buttons) << port;
        const QString message = view.bannerText()->text();
        EXPECT_TRUE(message.startsWith("Local DNS Listener notice: ")) << message.toStdString();
        EXPECT_EQ(message.endsWith(QString::fromUtf8(" — Port 5354 avoids Avahi mDNS (5353) conflicts.")),
                  c.mDNSAdvice)
            << message.toStdString();
        EXPECT_EQ(message.contains("Avahi"), c.mDNSAdvice) << message.toStdString();
        viewModel.prepareForTermination();
    }
}
