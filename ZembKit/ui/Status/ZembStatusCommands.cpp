#include "ZembKit/ui/Status/ZembStatusCommands.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Suite/ZembDesktopEntry.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace {

constexpr double headlessTimeoutSeconds = 45;

// Waiting threads hand their text to the application object. Once it has begun to go away
// nothing may be posted to it any more; the post routine runs first in its destructor and
// waits for a hand-over in progress.
std::mutex applicationMutex;
bool applicationGone = false;

void markApplicationGone() {
    std::lock_guard lock(applicationMutex);
    applicationGone = true;
}

void watchApplication() {
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(markApplicationGone); });
}

void deliverOnMainThread(const ZembStatusFeedback& onFeedback, std::string message) {
    std::lock_guard lock(applicationMutex);
    QCoreApplication* application = QCoreApplication::instance();
    if (applicationGone || !application)
        return;
    QMetaObject::invokeMethod(
        application, [onFeedback, message = std::move(message)] { onFeedback(message); }, Qt::QueuedConnection);
}

// One thread, for the whole process, hands the queued headless commands to the bus in
// the order they were pressed. It is never stopped: a command may be queued until the end.
class HeadlessSender {
public:
    HeadlessSender() { std::thread([this] { run(); }).detach(); }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

HeadlessSender& headlessSender() {
    // Never destroyed: its thread may still be waiting on it while the process exits.
    static HeadlessSender* const sender = new HeadlessSender;
    return *sender;
}

}  // namespace

std::string zembHeadlessCommandMessage(const ZembSuiteCommandResult& result, ZembSuiteApp target,
                                       const std::string& enToast, const std::string& trToast,
                                       ZembLanguage language) {
    if (!result.summary.empty())
        return result.summary;
    if (result.succeeded)
        return zembText(enToast, trToast, std::nullopt, language);
    const std::string name(target.rawValue());
    return zembText(zembTemplate("{0} CLI is unavailable", {name}),
                    zembTemplate("{0} CLI bulunamadı", {name}), std::nullopt, language);
}

std::string zembNotInstalledMessage(ZembSuiteApp target, ZembLanguage language) {
    const std::string name(target.rawValue());
    return zembText(zembTemplate("{0} is not installed", {name}), zembTemplate("{0} kurulu değil", {name}),
                    std::nullopt, language);
}

void zembTriggerHeadlessCommand(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, bool bringToFront,
                                ZembStatusOutcomeText outcomeText, ZembStatusFeedback onFeedback) {
    watchApplication();
    // The bus starts a thread for every headless delivery, which can cost the UI thread a
    // millisecond and more on a busy machine: the press only queues the command, as it is
    // now. The bus hands the result to its own worker, which passes the text on, so no
    // thread waits for it.
    headlessSender().post([bus = ZembSuiteCommandBus::shared(), kind, from, to, bringToFront,
                           outcomeText = std::move(outcomeText), onFeedback = std::move(onFeedback)]() mutable {
        bus->execute(kind, from, to, std::nullopt, std::nullopt, std::nullopt, false, bringToFront, {},
                     headlessTimeoutSeconds,
                     [outcomeText = std::move(outcomeText),
                      onFeedback = std::move(onFeedback)](const ZembSuiteCommandResult& outcome) {
                         if (onFeedback)
                             deliverOnMainThread(onFeedback, outcomeText(outcome));
                     });
    });
}

void zembDispatchOpenUICommand(ZembSuiteCommandKind kind, ZembSuiteApp target, ZembSuiteApp sender,
                               bool bringToFront, const std::string& enToast, const std::string& trToast,
                               ZembLanguage language, const ZembStatusFeedback& onFeedback) {
    auto finish = [&](bool reached) {
        if (onFeedback)
            onFeedback(reached ? zembText(enToast, trToast, std::nullopt, language)
                               : zembNotInstalledMessage(target, language));
    };
    const ZembSuiteCommandEnvelope envelope{zembMakeUUID(), std::chrono::system_clock::now(), sender, target, kind,
                                            std::nullopt,   std::nullopt,                     std::nullopt};
    const bool running = target.isRunning();
    if (!running && !target.isInstalled())
        return finish(false);
    if (!ZembSuiteCommandBus::shared()->enqueue(envelope))
        return finish(false);
    if (running) {
        ZembDistributedNotificationCenter::defaultCenter().post(ZembSuiteCommandBus::notificationName(target));
        if (bringToFront)
            target.launch();
    } else {
        // Looked up again: the entry may have gone since the check above. A Linux desktop
        // cannot start a program behind the current window, so bringToFront cannot be honoured
        // here; the window manager decides the new window's focus.
        const auto entry = target.installedURL();
        if (!entry)
            return finish(false);
        ZembDesktopEntry::launch(*entry);
    }
    finish(true);
}
