#pragma once

class QWidget;

// Tab follows what the eye reads: the order of the layouts, top to bottom and leading to
// trailing, not the order the widgets were made in (a part made when it comes on screen
// would otherwise come last).
namespace ZembTabOrder {

// Chains every focusable widget under `root` in the order of its layouts (children outside
// any layout follow their layout's items in child order). Hidden and disabled widgets keep
// their place; Qt passes over them.
void followLayout(QWidget& root);

}  // namespace ZembTabOrder
