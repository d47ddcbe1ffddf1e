#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

// A left click at the centre of a button, as a user makes it: press, then release.
inline void zembTestClick(QAbstractButton& button) {
    if (!button.size().isValid() || button.size().isEmpty())
        button.resize(button.sizeHint());
    const QPointF centre = QRectF(button.rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    }
}
