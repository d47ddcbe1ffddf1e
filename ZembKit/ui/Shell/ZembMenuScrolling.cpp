#include "ZembKit/ui/Shell/ZembMenuScrolling.hpp"

#include <QMenu>

void zembMakeMenuScroll(QMenu* menu) {
    // The style-sheet layer asks the program's style for everything else.
    menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
}
