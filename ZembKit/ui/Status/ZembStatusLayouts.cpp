/*
 * Clears the sizes cached by nested layouts, then notifies the parent's layout.
 */
#include "ZembKit/ui/Status/ZembStatusLayouts.hpp"

#include <QLayout>
#include <QWidget>

void zembStatusRelayout(QWidget* part) {
    for (QLayout* nested : part->findChildren<QLayout*>())
        nested->invalidate();
    part->updateGeometry();
}
