/*
 * Checks how the WireGuard tab lists the VPN connections that NetworkManager reports, and how a
 * refresh behaves when that answer does not come. The fixture's networkManager stands in for the
 * system: a test sets its connections, opens the tab or presses refresh, and then reads the labels
 * and colours the card shows. Changing the connections alone changes nothing on screen, since the
 * card follows readings. The last test holds a reading back to follow one refresh through its time
 * limit, a repeated press and the late answer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "ZembDNS/Tabs/WireGuard/LocalTunnelRow.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembCodeSpanText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "dns-core/config/WireGuardLocalTunnels.hpp"

namespace {

using Connection = NetworkManagerVPNConnection;

class WireGuardLocalTunnels : public WireGuardTabFixture {
protected:
    struct ShownRow {
        std::string name, kind, status;
        bool green;
        // Lets whole lists be compared in one step, so a wrong order, a missing row or a doubled
        // row fails as well as a wrong text.
        bool operator==(const ShownRow&) const = default;
    };
    std::vector<ShownRow> shownRows() const {
        std::vector<ShownRow> rows;
        for (const LocalTunnelRow* row : tunnelsCard()->rows()) {
            // Taken from the dot's real fill and not from the status text, so a row whose words
            // and colour disagree is noticed.
            const bool green = row->statusDot()->fill() == ZembGlassTokens::success();
            rows.push_back({row->nameLabel()->text().toStdString(), row->kindLabel()->text().toStdString(),
                            row->statusLabel()->text().toStdString(), green});
        }
        return rows;
    }
};

}  // namespace

TEST(WireGuardLocalTunnelRow, ConnectedInAnyLetterCaseIsGreenEverythingElseMuted) {
    studioApplication();
    struct Case {
        std::string status;
        bool connected;
    };
    // The cases rule out simple comparisons: "Disconnected" contains "connected", so a search
    // inside the word would turn it green, and "connected (on demand)" has more after the word, so
    // a test for equality would leave it muted.
    const Case cases[] = {{"Connected", true},      {"CONNECTED", true},     {"connected (on demand)", true},
                          {"Disconnected", false},  {"DISCONNECTED", false}, {"Connecting", false},
                          {"Disconnecting", false}, {"Unknown", false}};
    for (const Case& test : cases) {
        LocalTunnelRow row({"Lab-WireGuard", "Lab", test.status, "WireGuard"});
        EXPECT_EQ(row.statusLabel()->text().toStdString(), test.status);
        EXPECT_EQ(row.statusDot()->fill(),
                  test.connected ? ZembGlassTokens::success() : ZembGlassTokens::textMuted())
            << test.status;
        // The text colour is kept in a property of the label. A connected row has the success
        // colour on both dot and text, while the others use textMuted for the dot and
        // textSecondary for the text.
        EXPECT_EQ(row.statusLabel()->property("textColour").value<QColor>(),
                  test.connected ? ZembGlassTokens::success() : ZembGlassTokens::textSecondary())
            << test.status;
        EXPECT_EQ(row.statusDot()->minimumSize(), QSize(LocalTunnelRow::dotSide, LocalTunnelRow::dotSide));
        EXPECT_EQ(row.kindLabel()->text(), QStringLiteral("[WireGuard]"));
        EXPECT_EQ(row.kindLabel()->property("textColour").value<QColor>(), ZembGlassTokens::textMuted());
        EXPECT_EQ(row.fill(), ZembGlassTokens::surface1());
    }
    // The system's words stay plain text.
    LocalTunnelRow markup({"x", "<i>Office</i>", "Connected", "VPN"});
    EXPECT_EQ(markup.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup.nameLabel()->text(), QStringLiteral("<i>Office</i>"));
}

TEST_F(WireGuardLocalTunnels, ListsNetworkManagerConnectionsWithTheirStateInOrder) {
    // The last value is the state: 2 is shown as Connected and 1 as Connecting, while 4 and a
    // missing state both read Disconnected. For a "vpn" entry the end of the service name goes
    // into the kind, so "org.freedesktop.NetworkManager.openvpn" gives "[VPN:openvpn]".
    networkManager->setVPNConnections({
        {"Office VPN", "vpn", "org.freedesktop.NetworkManager.openvpn", 2u},
        {"Lab", "wireguard", "", std::nullopt},
        {"Lab", "wireguard", "", 1u},
        {"Travel", "wireguard", "", 4u},
    });
    openWireGuardTab();
    const std::vector<ShownRow> expected = {
        {"Office VPN", "[VPN:openvpn]", "Connected", true},
        {"Lab", "[WireGuard]", "Disconnected", false},
        {"Lab", "[WireGuard]", "Connecting", false},  // one name and kind: two rows all the same
        {"Travel", "[WireGuard]", "Disconnected", false},
    };
    EXPECT_EQ(shownRows(), expected);
    EXPECT_FALSE(tunnelsCard()->emptyLabel()->isVisible());
    EXPECT_EQ(tunnelsCard()->title()->text(),
              QStringLiteral("Detected VPN / WireGuard Services (NetworkManager)"));
    EXPECT_EQ(tunnelsCard()->title()->symbol(), "cable.connector");

    // The list follows the next reading; a connection that goes away leaves the list.
    networkManager->setVPNConnections({{"Lab", "wireguard", "", 2u}});
    pressRefresh();
    EXPECT_EQ(shownRows(), (std::vector<ShownRow>{{"Lab", "[WireGuard]", "Connected", true}}));

    networkManager->setVPNConnections({});
    pressRefresh();
    EXPECT_TRUE(shownRows().empty());
    EXPECT_TRUE(tunnelsCard()->emptyLabel()->isVisible());
}

TEST_F(WireGuardLocalTunnels, AnEmptyListShowsTheEmptyTextInEachLanguage) {
    openWireGuardTab();
    EXPECT_TRUE(tunnelsCard()->rows().empty());
    // The pointer is fetched once and used again after the language change, so the card has to
    // give this same label its new text and not replace it.
    const QLabel* empty = tunnelsCard()->emptyLabel();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("textColour").value<QColor>(), ZembGlassTokens::textSecondary());
    // Our own text: its code span in the monospaced face.
    EXPECT_EQ(empty->text(),
              ZembCodeSpanText::html("No VPN configurations detected. Export your .conf above and import it into "
                             "NetworkManager or wireguard-tools (`wg-quick up`)."));
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    EXPECT_EQ(empty->text(),
              ZembCodeSpanText::html("VPN yapılandırması algılanmadı. Yukarıdan .conf dışa aktarıp "
                             "NetworkManager'a veya `wg-quick up` komutuna aktarabilirsiniz."));
    EXPECT_EQ(tunnelsCard()->title()->text(), QStringLiteral("Algılanan VPN / WireGuard Servisleri"));
}

TEST_F(WireGuardLocalTunnels, TheHeaderNamesTheToolFoundAtStartInEveryLanguage) {
    struct Case {
        std::optional<std::filesystem::path> found;
        QString shown;
    };
    const Case cases[] = {{"/usr/bin/wg-quick", QStringLiteral("CLI: /usr/bin/wg-quick")},
                          {"/opt/wireguard tools/wg", QStringLiteral("CLI: /opt/wireguard tools/wg")},
                          {std::nullopt, QStringLiteral("wireguard-tools: not installed")}};
    for (const Case& test : cases) {
        // Set before the tab opens, because the header shows what was found at the start. The
        // lambda holds its own copy of the path and does not depend on the loop's case.
        locateWireGuardBinary = [found = test.found] { return found; };
        openWireGuardTab();
        // Both languages expect the same text: this line is not translated, even when no tool was
        // found.
        for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
            viewModel->setLanguage(language);
            settle();
            EXPECT_EQ(tunnelsCard()->toolLabel()->text(), test.shown);
            EXPECT_EQ(tunnelsCard()->toolLabel()->property("textColour").value<QColor>(),
                      ZembGlassTokens::textMuted());
        }
        // Each case needs a fresh start, as the tool is looked up then. The view goes before the
        // view model it displays, and the model is prepared for termination before it is released.
        view.reset();
        viewModel->prepareForTermination();
        viewModel.reset();
    }
}

TEST_F(WireGuardLocalTunnels, TheInstalledToolIsFoundByTheLocator) {
    openWireGuardTab();
    // This test leaves the fixture's locateWireGuardBinary as it is and asks the engine's own
    // locator, so the header and the locator must agree on the path.
    const auto found = WireGuardConfigEngine::locateWireGuardBinary();
    ASSERT_TRUE(found) << "wireguard-tools is installed for the tests";
    EXPECT_EQ(tunnelsCard()->toolLabel()->text(),
              QStringLiteral("CLI: ") + QString::fromStdString(found->string()));
}

TEST_F(WireGuardLocalTunnels, ANetworkManagerThatNeverAnswersDoesNotHoldTheWindow) {
    // Short, so that the test does not wait long for the refresh to give up; the expected log
    // message below quotes the same 400 ms.
    timeLimit = std::chrono::milliseconds(400);
    networkManager->join("HomeNet");
    networkManager->setVPNConnections({{"Lab", "wireguard", "", 2u}});
    openWireGuardTab();
    // The start-up reading may come after the short limit on a loaded machine; it is still taken.
    ASSERT_TRUE(
        runEventsUntil([&] { return wifiCard()->networkName()->text() == QStringLiteral("HomeNet"); }));

    // The hold comes before the new network and the empty list. From here the system's state
    // differs from what is shown, so CafeNet or an empty list on screen would mean that the held
    // reading got through.
    networkManager->hold();
    networkManager->join("CafeNet");
    networkManager->setVPNConnections({});
    const int readingsBefore = networkManager->readings();
    wifiCard()->refreshButton()->click();
    // Checked without running events in between: the click itself must set the flag and disable
    // the button, or a quick second press could slip in.
    EXPECT_TRUE(viewModel->systemState().isRefreshingSystemState());
    EXPECT_FALSE(wifiCard()->refreshButton()->isEnabled()) << "the running refresh cannot be pressed again";
    // Waits until the reading has really reached the held NetworkManager; without this the
    // following steps might run before anything hangs.
    ASSERT_TRUE(networkManager->waitUntilHeld(1));

    // A second request meanwhile is ignored: no second reading goes out.
    viewModel->systemState().refreshSystemNetworkState();

    // The window keeps serving events while the reading hangs.
    int ticks = 0;
    // Three ticks of a 10 ms timer can arrive only if the event loop keeps running, so a refresh
    // that blocked this thread would fail here.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(runEventsUntil([&] { return ticks >= 3; }));
    settle();

    // The refresh gives up within its limit and the last reading stays.
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->systemState().isRefreshingSystemState(); }));
    // Giving up ends the refresh but not the reading. It is still held, and that is why the next
    // press must not send another.
    EXPECT_EQ(networkManager->heldReadings(), 1) << "the reading still hangs";
    EXPECT_EQ(networkManager->readings(), readingsBefore + 1);
    settle();
    EXPECT_TRUE(wifiCard()->refreshButton()->isEnabled());
    EXPECT_EQ(wifiCard()->networkName()->text(), QStringLiteral("HomeNet"));
    // The one Lab row from the start-up reading is still there, although the connection list has
    // been empty since the hold.
    EXPECT_EQ(tunnelsCard()->rows().size(), 1u);
    bool warned = false;
    for (const auto& entry : harness.logEntries())
        warned = warned ||
                 entry.message == "System network state gave no answer within 400 ms; the last reading stays";
    EXPECT_TRUE(warned);

    // Pressed again while the old reading still hangs: it waits for that one, no second.
    wifiCard()->refreshButton()->click();
    EXPECT_TRUE(viewModel->systemState().isRefreshingSystemState());
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel->systemState().isRefreshingSystemState(); }));
    // Still one more than before the first press: the second refresh ran into its own limit while
    // waiting for the old reading.
    EXPECT_EQ(networkManager->readings(), readingsBefore + 1);

    // NetworkManager answers at last: the reading arrives and is shown.
    networkManager->release();
    ASSERT_TRUE(
        runEventsUntil([&] { return wifiCard()->networkName()->text() == QStringLiteral("CafeNet"); }));
    settle();
    EXPECT_TRUE(tunnelsCard()->rows().empty());
    EXPECT_TRUE(tunnelsCard()->emptyLabel()->isVisible());
    // An ordinary refresh must work again once the held reading is done, with nothing left over
    // that blocks it.
    pressRefresh();
    EXPECT_EQ(wifiCard()->networkName()->text(), QStringLiteral("CafeNet"));
}
