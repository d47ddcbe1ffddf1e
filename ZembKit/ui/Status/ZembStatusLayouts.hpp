#pragma once

class QWidget;

// After parts inside `part` were shown, hidden or changed in place: every layout from them
// up to `part`'s parent forgets the sizes it measured, so a host that asks for the new size
// at once gets it, as it would of parts made anew (the layouts would otherwise catch up
// only once the event loop has run).
void zembStatusRelayout(QWidget* part);
