#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include "ZembKit/core/Platform/ZembMainThread.hpp"

void installQtMainThreadPoster() {
    ZembMainThread::installPoster([](ZembMainThread::Work work) {
        // A queued call on the application object runs on its thread, the main thread;
        // once the application is gone there is no loop left to run it.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    });
}
