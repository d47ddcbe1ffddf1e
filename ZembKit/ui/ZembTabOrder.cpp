/*
 * Collects the Tab stops under a root by a depth-first walk and then chains neighbouring pairs. At
 * each level the layout's items come first and the child widgets after them; the set of widgets
 * already seen lets the second pass go over the first one's widgets without adding a stop twice.
 */
#include "ZembKit/ui/ZembTabOrder.hpp"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QWidget>
#include <unordered_set>
#include <vector>

namespace {

struct Walk {
    std::vector<QWidget*> order;
    std::unordered_set<const QWidget*> seen;

    void widget(QWidget* widget) {
        if (!widget || widget->isWindow() || !seen.insert(widget).second)
            return;
        if (widget->focusPolicy() & Qt::TabFocus)
            order.push_back(widget);
        // A scroll area's own parts (viewport, bars) are not stops of their own.
        if (qobject_cast<QAbstractScrollArea*>(widget))
            return;
        if (widget->layout())
            layout(widget->layout());
        for (QObject* child : widget->children())
            if (auto* childWidget = qobject_cast<QWidget*>(child))
                this->widget(childWidget);
    }

    void layout(QLayout* layout) {
        for (int index = 0; index < layout->count(); ++index) {
            QLayoutItem* item = layout->itemAt(index);
            if (QWidget* child = item->widget())
                widget(child);
            else if (QLayout* inner = item->layout())
                this->layout(inner);
        }
    }
};

}  // namespace

void ZembTabOrder::followLayout(QWidget& root) {
    Walk walk;
    walk.seen.insert(&root);
    if (root.layout())
        walk.layout(root.layout());
    for (QObject* child : root.children())
        if (auto* childWidget = qobject_cast<QWidget*>(child))
            walk.widget(childWidget);
    // Pairs go front to back, each placing its second widget behind its first: a, b, c gives (a,
    // b), then (b, c). With no stop or only one there is nothing to chain.
    for (std::size_t index = 1; index < walk.order.size(); ++index)
        QWidget::setTabOrder(walk.order[index - 1], walk.order[index]);
}
