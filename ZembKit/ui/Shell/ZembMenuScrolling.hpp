#pragma once

class QMenu;

// Makes a long menu one column that scrolls when the screen is too short for it, as a
// list of 38 languages needs; Qt would otherwise wrap it into more columns. Whatever
// style the program uses keeps drawing the menu.
void zembMakeMenuScroll(QMenu* menu);
