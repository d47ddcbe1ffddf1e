#pragma once

#include <QString>

class QMenu;
class QMenuBar;

// A plain-text picture of a menu bar, one entry a line, for review and tests:
//   Edit
//     Undo  Ctrl+Z  [disabled]
//     ----
// Each menu is opened (aboutToShow) before it is read and closed again after, so titles,
// hidden and enabled states are what a user would see; nested menus are indented.
namespace ZembMenuTreeDump {

QString text(QMenuBar* bar);
QString text(QMenu* menu, int depth = 0);

}  // namespace ZembMenuTreeDump
