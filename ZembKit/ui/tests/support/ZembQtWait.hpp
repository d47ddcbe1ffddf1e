#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>

// Runs the event loop until the condition holds, sleeping between events; false when
// the generous bound passed first. For tests that wait on what the event loop delivers.
template <class Condition>
bool zembWaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(bound);
    while (!condition()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Delivers everything already posted (queued calls included) without waiting for more.
inline void zembFlushEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Starts a call that reports its end through the callback it is given, and waits for that;
// false when the bound passed first.
template <class Call>
bool zembWaitForCallback(Call call, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    // Shared, so that a callback arriving after the bound writes nothing freed.
    const auto done = std::make_shared<bool>(false);
    call([done] { *done = true; });
    return zembWaitUntil([&done] { return *done; }, bound);
}
