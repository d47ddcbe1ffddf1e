// The live query stream under the pointer and from the keyboard, in the studio window: a
// row under the pointer stays the row under it while queries arrive, and the current row
// of the focused list is blocked, allowed and inspected by keys. Everything reaches the
// window as events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QScrollArea>
#include <QTest>
#include <QToolTip>
#include <algorithm>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"
#include "ZembDNS/Studio/ZembDNSQueryRowDelegate.hpp"
#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModelProbe.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

class StudioStreamHold : public TabTestFixture {
protected:
    void TearDown() override {
        // The pointer leaves for good: a later test's window must not open under it.
        if (view)
            pointAway();
        TabTestFixture::TearDown();
    }

    // The Shield tab with `names` queried (the last one newest), the stream in sight.
    void openWith(const std::vector<std::string>& names) {
        // A popup left open by an earlier test in the program would take the pointer.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        openTab(VEZIzarevTab::shieldQueries);
        viewModel->setLanguage(ZembLanguage::en);
        query(names);
        shield = tabView<ZembDNSShieldTab>();
        ASSERT_NE(shield, nullptr);
        stream = shield->stream();
        ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() == static_cast<int>(names.size()); }));
        shield->ensureWidgetVisible(stream->list(), 0, 0);
        settle();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get(), 1000))
            QApplication::setActiveWindow(view.get());
    }

    QWidget* rows() const { return stream->list()->viewport(); }
    // The pointer comes into the window at `at` in the rows, as the window system reports
    // it: the window's Enter, then the move. (Moving Qt's cursor instead would reach the
    // first window under it, which may be one an earlier test left behind.)
    void pointTo(QPoint at) const {
        const QPoint inWindow = rows()->mapTo(view.get(), at);
        QEnterEvent enter(inWindow, inWindow, view->mapToGlobal(inWindow));
        QApplication::sendEvent(view->windowHandle(), &enter);
        QTest::mouseMove(view->windowHandle(), inWindow);
    }
    // The pointer moves on to the window's header, off the rows.
    void pointAway() const { QTest::mouseMove(view->windowHandle(), QPoint(4, 4)); }
    std::string nameAt(QPoint at) const {
        const QModelIndex index = stream->list()->indexAt(at);
        return index.isValid() ? stream->model()->entry(index.row()).domain : std::string();
    }
    std::string nameOf(int row) const { return stream->model()->entry(row).domain; }
    ZembDNSQueryRowDelegate::Layout partsOf(int row) const {
        return stream->delegate()->layout(stream->list()->visualRect(stream->model()->index(row)),
                                          stream->model()->entry(row));
    }
    // Tab presses until the stream's list has focus; false when Tab never reaches it.
    bool tabIntoTheList() {
        for (int press = 0; press < 80; ++press) {
            if (QApplication::focusWidget() == stream->list())
                return true;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
            settle();
        }
        return QApplication::focusWidget() == stream->list();
    }

    ZembDNSShieldTab* shield = nullptr;
    ZembDNSLiveQueryStreamCard* stream = nullptr;
};

}  // namespace

TEST_F(StudioStreamHold, TheRowUnderThePointerStaysWhileQueriesArriveAndTheClickActsOnIt) {
    openWith({"one.example", "two.example", "three.example"});
    // Newest first: three, two, one. The pointer rests on the Block button of "two".
    ASSERT_EQ(nameOf(1), "two.example");
    const ZembDNSQueryRowDelegate::Layout parts = partsOf(1);
    ASSERT_TRUE(parts.verdict.has_value());
    const QPoint onBlock = parts.verdict->center();
    pointTo(onBlock);
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->isHeld(); })) << "the pointer over the rows holds them";
    EXPECT_FALSE(stream->newRowsButton()->isVisible());

    query({"four.example", "five.example"});
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->waitingCount() == 2; }));
    settle();
    EXPECT_EQ(nameAt(onBlock), "two.example") << "the row under the pointer moved";
    EXPECT_EQ(stream->model()->rowCount(), 3);
    EXPECT_TRUE(stream->newRowsButton()->isVisible());
    EXPECT_EQ(stream->newRowsButton()->text(), "2 new");
    // The figures go on counting all the same.
    ASSERT_TRUE(runEventsUntil([&] { return shield->tile(3).value->text() == "5"; }))
        << shield->tile(3).value->text().toStdString();

    QTest::mouseClick(rows(), Qt::LeftButton, Qt::NoModifier, onBlock);
    ASSERT_TRUE(runEventsUntil([&] { return contains(viewModel->config().customBlocklist, "two.example"); }));
    EXPECT_FALSE(contains(viewModel->config().customBlocklist, "five.example"));
    EXPECT_FALSE(contains(viewModel->config().customBlocklist, "three.example"));
    // Its name is blocked now: the row offers Allow, not a second Block.
    settle();
    EXPECT_EQ(stream->delegate()->verdictFor(stream->model()->entry(1)), ZembDNSQueryRowDelegate::Button::allow);
    EXPECT_EQ(stream->delegate()->verdictFor(stream->model()->entry(0)), ZembDNSQueryRowDelegate::Button::block);

    // The pointer leaves: the waiting rows come in on top.
    pointAway();
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() == 5; }));
    EXPECT_FALSE(stream->model()->isHeld());
    EXPECT_EQ(nameOf(0), "five.example");
    EXPECT_EQ(nameOf(3), "two.example");
    EXPECT_FALSE(stream->newRowsButton()->isVisible());
}

TEST_F(StudioStreamHold, TheNewRowsButtonLetsTheWaitingRowsInAndTheHoldGoesOn) {
    openWith({"one.example", "two.example"});
    const QPoint onFirst = stream->list()->visualRect(stream->model()->index(0)).center();
    pointTo(onFirst);
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->isHeld(); }));
    query({"three.example"});
    ASSERT_TRUE(runEventsUntil([&] { return stream->newRowsButton()->isVisible(); }));
    EXPECT_EQ(stream->newRowsButton()->text(), "1 new");
    QAbstractButton* button = stream->newRowsButton();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->rowCount() == 3; }));
    EXPECT_EQ(nameOf(0), "three.example");
    EXPECT_FALSE(button->isVisible());

    // Back over the rows, the next arrivals wait again.
    pointTo(onFirst);
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->isHeld(); }));
    query({"four.example"});
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->waitingCount() == 1; }));
    EXPECT_EQ(nameAt(onFirst), "three.example");
    // The count in the form its language's plural rules choose.
    const struct {
        ZembLanguage language;
        const char* shown;
    } languages[] = {{ZembLanguage::tr, "1 yeni"}, {ZembLanguage::ru, "1 новый"}, {ZembLanguage::pl, "1 nowe"}};
    for (const auto& each : languages) {
        viewModel->setLanguage(each.language);
        settle();
        // The count is isolated in catalog languages; the isolates show nothing.
        EXPECT_EQ(stream->newRowsButton()->text().remove(QChar(0x2068)).remove(QChar(0x2069)),
                  QString::fromUtf8(each.shown));
    }
    query({"five.example", "six.example", "seven.example", "eight.example"});
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->waitingCount() == 5; }));
    EXPECT_TRUE(stream->newRowsButton()->text().contains(QString::fromUtf8("nowych")))
        << stream->newRowsButton()->text().toStdString();
}

// A long hold outlasts the log's 500 entries: the button says how many came, not how
// many the log still holds; only what came and went between two counts makes it "N+".
TEST_F(StudioStreamHold, TheNewRowsButtonCountsMoreThanTheLogKeeps) {
    config.customBlocklist = {"flood.test"};
    openWith({"one.example", "two.example"});
    pointTo(stream->list()->visualRect(stream->model()->index(0)).center());
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->isHeld(); }));
    const auto flood = [&](int count, bool eventsBetween) {
        const auto before = viewModel->stats24h().totalQueries();
        for (int i = 0; i < count; ++i) {
            VEZIzarevViewModelProbe::proxyServer(*viewModel)
                ->processQueryPacketSync(queryFor("n" + std::to_string(i) + ".flood.test"), "test");
            if (eventsBetween && i % 150 == 149)
                ASSERT_TRUE(
                    runEventsUntil([&] { return viewModel->stats24h().totalQueries() == before + i + 1; }));
        }
    };
    // The stream counts them as it takes them in, the more slowly the busier the machine.
    const auto waiting = [&]() -> long long { return stream->model()->waitingCount(); };
    flood(1050, true);
    ASSERT_TRUE(
        runEventsWhileProgressing([&] { return waiting() == 1050; }, waiting, std::chrono::seconds(30)))
        << waiting();
    EXPECT_FALSE(stream->model()->waitingIsLowerBound());
    EXPECT_EQ(stream->newRowsButton()->text(), "1050 new");
    EXPECT_EQ(nameOf(0), "two.example") << "the rows held still";

    // More at once than the log keeps, before any count: the ones that went are not known.
    flood(600, false);
    ASSERT_TRUE(
        runEventsWhileProgressing([&] { return waiting() == 1550; }, waiting, std::chrono::seconds(30)))
        << waiting();
    EXPECT_TRUE(stream->model()->waitingIsLowerBound());
    EXPECT_EQ(stream->newRowsButton()->text(), "1550+ new");

    pointAway();
    ASSERT_TRUE(runEventsUntil([&] { return !stream->model()->isHeld(); }));
    EXPECT_EQ(stream->model()->waitingCount(), 0);
    EXPECT_FALSE(stream->newRowsButton()->isVisible());
}

TEST_F(StudioStreamHold, TheCurrentRowIsBlockedAllowedAndInspectedByKeys) {
    config.upstream.preset = DNSUpstreamPreset::cloudflare;
    openWith({"one.example", "two.example", "three.example"});
    ASSERT_TRUE(tabIntoTheList()) << "Tab reaches the stream";
    ZembDNSQueryListView* list = stream->list();
    ASSERT_TRUE(list->currentIndex().isValid()) << "focus gives the list a current row";
    EXPECT_EQ(list->currentIndex().row(), 0);

    // The current row of the focused list shows the ring; the same row unfocused does not.
    const QRect firstRow = list->visualRect(stream->model()->index(0));
    const QImage focused = rows()->grab(firstRow).toImage();
    QTest::keyClick(list, Qt::Key_Down);
    settle();
    ASSERT_EQ(list->currentIndex().row(), 1);
    EXPECT_NE(rows()->grab(firstRow).toImage(), focused) << "the ring moved with the current row";

    // While the keyboard works in the list, arrivals wait: the current row keeps its name.
    query({"four.example"});
    ASSERT_TRUE(runEventsUntil([&] { return stream->model()->waitingCount() == 1; }));
    EXPECT_EQ(nameOf(list->currentIndex().row()), "two.example");

    // The row's tooltip names the keys.
    const QPoint onRow = list->visualRect(list->currentIndex()).center();
    QHelpEvent help(QEvent::ToolTip, onRow, rows()->mapToGlobal(onRow));
    QApplication::sendEvent(rows(), &help);
    EXPECT_TRUE(QToolTip::text().contains("B blocks")) << QToolTip::text().toStdString();

    QTest::keyClick(list, Qt::Key_B);
    ASSERT_TRUE(runEventsUntil([&] { return contains(viewModel->config().customBlocklist, "two.example"); }));
    EXPECT_EQ(viewModel->config().customBlocklist.size(), 1u) << "B acts on the current row only";
    // Blocked now, the row offers Allow: B again changes nothing, A allows it.
    EXPECT_TRUE(stream->delegate()->toolTip(stream->model()->entry(1)).contains("A allows"));
    QTest::keyClick(list, Qt::Key_B);
    settle();
    EXPECT_FALSE(contains(viewModel->config().customAllowlist, "two.example"));
    QTest::keyClick(list, Qt::Key_A);
    ASSERT_TRUE(runEventsUntil([&] { return contains(viewModel->config().customAllowlist, "two.example"); }));
    EXPECT_FALSE(contains(viewModel->config().customBlocklist, "two.example"));

    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->selectedTab() == VEZIzarevTab::encryptedDNS; }));
    EXPECT_EQ(viewModel->resolverTools().lookupDomain(), "two.example");
}
