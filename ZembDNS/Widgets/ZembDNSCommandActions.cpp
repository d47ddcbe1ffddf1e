#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"

#include <QAbstractButton>

void bindButtonToAction(QAbstractButton* button, QAction* action) {
    if (!button || !action)
        return;
    const QPointer<QAction> target(action);
    QObject::connect(button, &QAbstractButton::clicked, action, [target] {
        if (target && target->isEnabled())
            target->trigger();
    });
    auto follow = [button, target] {
        if (!target)
            return;
        button->setToolTip(target->toolTip());
        button->setEnabled(target->isEnabled());
    };
    QObject::connect(action, &QAction::changed, button, follow);
    follow();
}
