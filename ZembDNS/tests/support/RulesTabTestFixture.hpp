#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"

// The Rules tab in the studio window, with the user's keys and clicks.
class RulesTabTestFixture : public TabTestFixture {
protected:
    void openRules() { openTab(VEZIzarevTab::blocklists); }
    BlocklistsRulesTabView* tab() const { return tabView<BlocklistsRulesTabView>(); }

    // The studio may build the tab anew for another language: tests look controls up again.
    void switchLanguage(ZembLanguage language) {
        viewModel->setLanguage(language);
        settle();
    }

    // Typed key by key, as the user does (the field's textEdited runs for each).
    static void type(QWidget* field, const QString& text) {
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(field, &press);
        }
    }
    static void clear(QLineEdit* field) {
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(field, &selectAll);
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &erase);
    }
    static void pressReturn(QWidget* field) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
    }
    static void click(QWidget* widget) { studioClick(widget, widget->rect().center()); }
    // Clicks `part` (a rectangle of the row delegate's layout) in a list's viewport.
    static void clickInList(RulesRowListView* list, const QRect& part) { studioClick(list->viewport(), part.center()); }
};
