// The studio from the keyboard: where focus is can always be seen, and keys given to a
// list shown at full height never scroll it inside itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"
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
