#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"

#include <QWidget>

namespace {

constexpr const char* waitingProperty = "zembDNSFocusWaitsOnParent";

}  // namespace

void setZembDNSEnabledKeepingFocus(QWidget* control, bool enabled) {
    if (control->isEnabled() == enabled)
        return;
    QWidget* parent = control->parentWidget();
    if (!enabled) {
        if (control->hasFocus() && parent) {
            parent->setFocus(Qt::OtherFocusReason);
            control->setProperty(waitingProperty, true);
        }
        control->setEnabled(false);
        return;
    }
    control->setEnabled(true);
    if (control->property(waitingProperty).toBool()) {
        control->setProperty(waitingProperty, false);
        if (parent && parent->hasFocus())
            control->setFocus(Qt::OtherFocusReason);
    }
}
