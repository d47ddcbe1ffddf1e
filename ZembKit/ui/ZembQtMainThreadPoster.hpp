#pragma once

// Makes ZembMainThread::post() run its work on the Qt event loop of the running
// QCoreApplication, in the order posted. Safe to call more than once.
void installQtMainThreadPoster();
