/*
 * Lets keys click buttons in two ways: an event filter turns Return on a button into a click, and
 * a signal connection passes Return in a line edit to a chosen button. All buttons share one
 * filter, made on first use.
 */
#include "ZembKit/ui/ZembButtonKeys.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

bool isReturn(const QKeyEvent& key) {
    // Enter on the numeric keypad carries the keypad modifier, so it is masked out; Ctrl+Return
    // and the like still don't count.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// One filter for every button: it keeps no state of its own.
class ReturnFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !isReturn(*static_cast<QKeyEvent*>(event)))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled())
            return false;
        // A held key clicks once: its repeats are swallowed without a click.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            button->click();
        return true;
    }
};

ReturnFilter& sharedFilter() {
    // The application owns the filter and deletes it; the QPointer then turns null, so a later
    // application object gets a new filter.
    static QPointer<ReturnFilter> filter;
    if (!filter)
        filter = new ReturnFilter(QCoreApplication::instance());
    return *filter;
}

}  // namespace

void ZembButtonKeys::activateOnReturn(QAbstractButton& button) {
    button.installEventFilter(&sharedFilter());
}

void ZembButtonKeys::setDefaultButton(QLineEdit& field, QAbstractButton& button) {
    QObject::connect(&field, &QLineEdit::returnPressed, &button, [target = QPointer<QAbstractButton>(&button)] {
        // Checked at each key press, since the button may have been disabled or hidden after
        // connecting.
        if (target && target->isEnabled() && target->isVisible())
            target->click();
    });
}
