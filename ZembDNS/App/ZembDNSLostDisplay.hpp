#pragma once

#include <functional>

// The display going away (the X server ending at logout): Qt's xcb plugin then warns "The
// X11 connection broke" and calls exit(1) from inside the event loop, whose exit handlers
// would run beside the live windows. Instead, at that warning, `shutDown` runs (the steps
// of Quit: pending configuration and statistics written, listener closed) and the process
// ends at once with status 0, leaving the exit handlers out. Main thread, once, after the
// QApplication is made.
namespace ZembDNSLostDisplay {

void install(std::function<void()> shutDown);

}  // namespace ZembDNSLostDisplay
