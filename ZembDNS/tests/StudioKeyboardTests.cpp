// The studio from the keyboard: where focus is can always be seen, and keys given to a
// list shown at full height never scroll it inside itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ZembKit/ui/ZembGlassTokens.hpp"

#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"

namespace {

class StudioKeyboard : public WireGuardTabFixture {
protected:
    // Opens `tab` in the studio window made the active window, as the user's click would.
    void openActive(VEZIzarevTab tab) {
        if (!viewModel)
            openWireGuardTab();
        viewModel->setSelectedTab(tab);
        settle();
        view->activateWindow();
        // Without a window manager Qt may not make it active: mark it so, as the app tests do.
        if (!QTest::qWaitForWindowActive(view.get(), 1000))
            QApplication::setActiveWindow(view.get());
        ASSERT_EQ(QApplication::activeWindow(), view.get());
    }

    // The page scrolls `widget` into view, as focus moving to it would.
    void bringIntoView(QWidget* widget) {
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* page = qobject_cast<QScrollArea*>(up)) {
                page->ensureWidgetVisible(widget);
                break;
            }
        settle();
    }
};

// The controls of the shown window that take focus from the Tab key.
std::vector<QWidget*> focusableControls(QWidget* window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        // Pages and lists are not controls: their rows and cards carry the controls.
        if (qobject_cast<QAbstractScrollArea*>(widget) && !qobject_cast<QPlainTextEdit*>(widget))
            continue;
        if (qobject_cast<QScrollBar*>(widget))
            continue;
        controls.push_back(widget);
    }
    return controls;
}

QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += " '" + widget->objectName() + "'";
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += " \"" + button->text() + "\"";
    return text;
}

}  // namespace

TEST_F(StudioKeyboard, EveryFocusableControlOfEveryTabShowsWhereFocusIs) {
    std::size_t checked = 0;
    for (const VEZIzarevTab tab : VEZIzarevTab::allCases) {
        openActive(tab);
        for (QWidget* control : focusableControls(view.get())) {
            SCOPED_TRACE(describe(control).toStdString() + " on tab " + std::to_string(static_cast<int>(tab)));
            bringIntoView(control);
            view->setFocus(Qt::OtherFocusReason);  // somewhere else first
            ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() != control; }));
            const QImage unfocused = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == control; }));
            const QImage focused = control->grab().toImage();
            EXPECT_NE(focused, unfocused) << "focus changes nothing on screen";
            ++checked;
        }
    }
    EXPECT_GT(checked, 40u) << "the tabs' controls were found";
}

TEST_F(StudioKeyboard, KeysAfterAClickInTheRewritesListLeaveEveryRowInPlace) {
    for (int index = 0; index < 4; ++index)
        config.localRewrites.push_back(
            DNSRewriteRule::make("host" + std::to_string(index) + ".lan", "10.0.0." + std::to_string(index + 1)));
    openActive(VEZIzarevTab::blocklists);
    auto* list = view->tabContent()->findChild<RulesRowListView*>(QStringLiteral("rewriteList"));
    ASSERT_NE(list, nullptr);
    bringIntoView(list);
    const auto rowTops = [list] {
        std::vector<int> tops;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            tops.push_back(list->visualRect(list->model()->index(row, 0)).top());
        return tops;
    };
    const std::vector<int> before = rowTops();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(before.front(), 0);

    const struct {
        const char* name;
        std::function<void(QWidget*)> press;
    } keys[] = {
        {"End", [](QWidget* target) { QTest::keyClick(target, Qt::Key_End); }},
        {"Page Down", [](QWidget* target) { QTest::keyClick(target, Qt::Key_PageDown); }},
        {"Down", [](QWidget* target) { QTest::keyClick(target, Qt::Key_Down); }},
        {"typing", [](QWidget* target) { QTest::keyClicks(target, "host3"); }},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        const QPoint onLastRow = list->visualRect(list->model()->index(3, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onLastRow);
        settle();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
        key.press(target);
        settle();
        EXPECT_EQ(rowTops(), before);
        EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    }
}

TEST_F(StudioKeyboard, TheSettingsPageHasOneScrollArea) {
    openActive(VEZIzarevTab::settingsLogs);
    const auto areas = view->tabContent()->findChildren<QScrollArea*>();
    const QList<QScrollArea*> all = [&] {
        QList<QScrollArea*> found = areas;
        if (auto* page = qobject_cast<QScrollArea*>(view->tabContent()))
            found.prepend(page);
        return found;
    }();
    ASSERT_EQ(all.size(), 1) << "the page alone scrolls";
    // The version card is as wide as the cards above it.
    auto* version = view->tabContent()->findChild<QWidget*>(QStringLiteral("versionAndLogs"));
    ASSERT_NE(version, nullptr);
    QWidget* firstCard = qobject_cast<QScrollArea*>(view->tabContent())->widget()->layout()->itemAt(0)->widget();
    ASSERT_NE(firstCard, nullptr);
    for (QWidget* card : version->findChildren<QWidget*>()) {
        if (!card->inherits("ZembGlassCard") || !card->isVisible() || card->parentWidget()->inherits("ZembGlassCard"))
            continue;
        EXPECT_EQ(card->mapTo(view.get(), QPoint(0, 0)).x(), firstCard->mapTo(view.get(), QPoint(0, 0)).x());
        EXPECT_EQ(card->width(), firstCard->width());
    }
}

// Tab from the header's language button, on every tab: focus lands on a control that shows
// it, drawn differently focused than not (the kit's ring), never on a page without one.
TEST_F(StudioKeyboard, TheTabStopAfterTheLanguageButtonShowsTheFocusRing) {
    for (const VEZIzarevTab tab : VEZIzarevTab::allCases) {
        SCOPED_TRACE(static_cast<int>(tab));
        openActive(tab);
        auto* language = view->findChild<ZembLanguageMenuButton*>();
        ASSERT_NE(language, nullptr);
        language->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == language; }));
        QTest::keyClick(language, Qt::Key_Tab);
        settle();
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next, language);
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(next), nullptr) << describe(next).toStdString();
        const QImage focused = next->grab().toImage();
        view->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() != next; }));
        const QImage unfocused = next->grab().toImage();
        EXPECT_NE(focused, unfocused) << describe(next).toStdString() << " shows no focus";
    }
}

// The listen port in use stands out as the selected sinkhole mode does: the same pill look,
// tinted with the accent, while the other ports are plain; a hand-written port tints none.
TEST_F(StudioKeyboard, TheActiveListenPortLooksAsTheSelectedSinkholePill) {
    openActive(VEZIzarevTab::settingsLogs);
    auto* ports = view->tabContent()->findChild<ZembDNSPillPicker*>(QStringLiteral("portPicker"));
    auto* sinkhole = view->tabContent()->findChild<ZembDNSPillPicker*>(QStringLiteral("sinkholePicker"));
    ASSERT_NE(ports, nullptr);
    ASSERT_NE(sinkhole, nullptr);
    ASSERT_GE(sinkhole->selectedIndex(), 0);
    const ZembDNSPill* selectedMode = sinkhole->pills()[static_cast<std::size_t>(sinkhole->selectedIndex())];
    EXPECT_EQ(ports->selectedIndex(), -1) << "the test's forwarder listens on a port the system handed out";
    // As the card marks 5355 once the forwarder listens there (the default-port tests press
    // it; here no test binds that port).
    ports->setSelectedIndex(1);
    for (std::size_t index = 0; index < ports->pills().size(); ++index) {
        const ZembDNSPill* pill = ports->pills()[index];
        SCOPED_TRACE(pill->text().toStdString());
        EXPECT_EQ(pill->isSelected(), index == 1);
        EXPECT_EQ(pill->fillColor(), index == 1 ? selectedMode->fillColor() : QColor(Qt::transparent));
        EXPECT_EQ(pill->borderColor(), index == 1 ? selectedMode->borderColor() : QColor(Qt::transparent));
        EXPECT_EQ(pill->textColor(), index == 1 ? selectedMode->textColor() : ZembGlassTokens::textSecondary());
    }
    // Drawn, the chosen pill differs from itself unchosen.
    const QImage chosen = ports->pills()[1]->grab().toImage();
    ports->setSelectedIndex(-1);
    EXPECT_NE(ports->pills()[1]->grab().toImage(), chosen);
}

// Return on a focused tab button opens its tab, as Space does.
TEST_F(StudioKeyboard, ReturnOnAFocusedTabButtonOpensItsTab) {
    openActive(VEZIzarevTab::shieldQueries);
    const struct {
        Qt::Key key;
        VEZIzarevTab opens;
    } presses[] = {{Qt::Key_Return, VEZIzarevTab::blocklists},
                   {Qt::Key_Enter, VEZIzarevTab::settingsLogs},
                   {Qt::Key_Space, VEZIzarevTab::encryptedDNS}};
    for (const auto& press : presses) {
        SCOPED_TRACE(static_cast<int>(press.opens));
        const std::size_t index = static_cast<std::size_t>(
            std::find(VEZIzarevTab::allCases.begin(), VEZIzarevTab::allCases.end(), press.opens) -
            VEZIzarevTab::allCases.begin());
        ASSERT_LT(index, view->tabButtons().size());
        QWidget* button = view->tabButtons()[index];
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == button; }));
        QTest::keyClick(button, press.key);
        ASSERT_TRUE(runEventsUntil([&] { return viewModel->selectedTab() == press.opens; }));
    }
}

// The Top Blocked Domains disclosure shows focus, opens by Return and keeps focus when new
// counts rebuild its card.
TEST_F(StudioKeyboard, TheTopBlockedDisclosureShowsFocusOpensByReturnAndKeepsFocus) {
    config.customBlocklist = {"ads.example"};
    openActive(VEZIzarevTab::shieldQueries);
    query({"ads.example"});
    auto* shield = qobject_cast<ZembDNSShieldTab*>(view->tabContent());
    ASSERT_NE(shield, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return shield->topBlockedToggle() != nullptr; }));
    QAbstractButton* toggle = shield->topBlockedToggle();
    bringIntoView(toggle);
    const QImage unfocused = toggle->grab().toImage();
    toggle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == toggle; }));
    EXPECT_NE(toggle->grab().toImage(), unfocused) << "focus changes nothing on screen";
    ASSERT_FALSE(toggle->isChecked());
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_TRUE(toggle->isChecked());

    query({"ads.example"});  // a new count: the card is made again
    ASSERT_TRUE(runEventsUntil([&] { return shield->topBlockedToggle() != toggle; }));
    EXPECT_EQ(QApplication::focusWidget(), shield->topBlockedToggle());
}

// The paste box of the Rules tab: Tab moves focus on and types nothing; the box draws the
// ring while it has focus.
TEST_F(StudioKeyboard, TabLeavesThePasteBoxWhichShowsTheFocusRing) {
    openActive(VEZIzarevTab::blocklists);
    auto* paste = view->tabContent()->findChild<QPlainTextEdit*>(QStringLiteral("pasteImportEditor"));
    ASSERT_NE(paste, nullptr);
    bringIntoView(paste);
    auto* box = qobject_cast<ZembDNSRoundedPlate*>(paste->parentWidget());
    ASSERT_NE(box, nullptr);
    const QImage unfocused = box->grab().toImage();
    paste->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == paste; }));
    EXPECT_TRUE(box->drawsFocusRing());
    EXPECT_NE(box->grab().toImage(), unfocused);
    QTest::keyClicks(paste, "ads.example");
    QTest::keyClick(paste, Qt::Key_Tab);
    settle();
    EXPECT_NE(QApplication::focusWidget(), paste) << "Tab moves focus on";
    EXPECT_EQ(paste->toPlainText(), "ads.example") << "and types no tab";
    EXPECT_FALSE(box->drawsFocusRing());
    paste->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == paste; }));
    QTest::keyClick(paste, Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    EXPECT_NE(QApplication::focusWidget(), paste) << "Shift+Tab moves focus back";
}
