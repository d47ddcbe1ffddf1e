#include <unistd.h>

#include <thread>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Suite/ZembDesktopEntry.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace {

using Style = ZembSuiteCommandExecutionStyle;
using Transport = ZembSuiteCommandTransport;

constexpr double commandMaxAgeSeconds = 25;
constexpr auto firstCheckDelay = std::chrono::milliseconds(350);
constexpr double sendToolTimeoutSeconds = 45;

std::string text(const std::string& en, const std::string& tr) {
    return zembText(en, tr, std::nullopt, ZembLanguage::current());
}

ZembSuiteCommandResult invalidPID() {
    return {false,
            2,
            "",
            "Invalid target PID.",
            Transport::unavailable(),
            text("Invalid target process ID.", "Geçersiz hedef süreç kimliği.")};
}

ZembSuiteCommandResult notInstalled(const std::string& target) {
    return {
        false,
        1,
        "",
        target + " is not installed or unavailable.",
        Transport::unavailable(),
        text(zembTemplate("{0} is not installed.", {target}), zembTemplate("{0} kurulu değil.", {target}))};
}

ZembSuiteCommandResult dispatched(const ZembSuiteCommandEnvelope& envelope, Transport transport) {
    const std::string target(envelope.targetApp.rawValue());
    return {
        true,
        0,
        "",
        "",
        std::move(transport),
        text(zembTemplate("Dispatched {0} to {1}.", {std::string(envelope.kind.rawValue()), target}),
             zembTemplate("{1} uygulamasına iletildi.", {std::string(envelope.kind.rawValue()), target}))};
}

ZembSuiteCommandEnvelope makeEnvelope(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to,
                                      std::optional<std::int32_t> pid, std::optional<std::string> name,
                                      std::optional<std::string> payload) {
    return {zembMakeUUID(),    std::chrono::system_clock::now(), from, to, kind, pid, std::move(name),
            std::move(payload)};
}

bool isInvalidPID(const std::optional<std::int32_t>& pid) {
    return pid && *pid < 2;
}

void wake(ZembSuiteApp target) {
    ZembDistributedNotificationCenter::defaultCenter().post(ZembSuiteCommandBus::notificationName(target));
}

// The overlay and open-window delivery, on the main thread: into a running target's
// mailbox (activating it only for open-window kinds asked to come to the front), or into
// the mailbox of an installed target that is then started and finds it when it listens.
ZembSuiteCommandResult deliverToWindow(const ZembSuiteCommandBus& bus,
                                       const ZembSuiteCommandEnvelope& envelope, bool launchIfNeeded,
                                       bool bringToFront) {
    const ZembSuiteApp target = envelope.targetApp;
    const bool toFront = bringToFront && envelope.kind.executionStyle() == Style::openUI;
    if (target.isRunning()) {
        if (bus.enqueue(envelope)) {
            wake(target);
            if (toFront)
                target.launch();
            return dispatched(envelope, Transport::liveDaemonSilentIPC());
        }
    } else if (launchIfNeeded && target.isInstalled() && bus.enqueue(envelope)) {
        if (const auto entry = target.installedURL()) {
            ZembDesktopEntry::launch(*entry);
            return dispatched(envelope, Transport::guiLaunch());
        }
    }
    return notInstalled(std::string(target.rawValue()));
}

// The headless delivery of execute(), off the main thread: the tool's result when it runs,
// else the mailbox of a running target; a headless command never launches anything.
ZembSuiteCommandResult deliverHeadless(const ZembSuiteCommandBus& bus, const ZembSuiteCommandEnvelope& envelope,
                                       const std::vector<std::string>& extra, double timeoutSeconds) {
    if (auto result = ZembSuiteCLIBridge::runCLI(envelope, extra, timeoutSeconds))
        return std::move(*result);
    const ZembSuiteApp to = envelope.targetApp;
    const std::string target(to.rawValue());
    // Asked of the session bus, which any thread may do.
    if (!to.isRunning()) {
        return {false,
                127,
                "",
                target + " CLI is unavailable and " + target + " is not running.",
                Transport::unavailable(),
                text(zembTemplate("{0} CLI not found and app is not running in background.", {target}),
                     zembTemplate("{0} CLI bulunamadı ve arka planda çalışmıyor.", {target}))};
    }
    if (!bus.enqueue(envelope)) {
        return {false,
                1,
                "",
                "Failed to enqueue silent IPC command.",
                Transport::liveDaemonSilentIPC(),
                text(zembTemplate("Failed to send command to {0}.", {target}),
                     zembTemplate("{0} uygulamasına komut gönderilemedi.", {target}))};
    }
    wake(to);
    return {true,
            0,
            "",
            "",
            Transport::liveDaemonSilentIPC(),
            text(zembTemplate("Sent {0} silently to running {1}.",
                              {std::string(envelope.kind.rawValue()), target}),
                 zembTemplate("{1} arka plan işlemine sessizce iletildi.",
                              {std::string(envelope.kind.rawValue()), target}))};
}

}  // namespace

std::string ZembSuiteCommandBus::notificationName(ZembSuiteApp app) {
    return "ruv.idazezodu.suite.command." + app.suiteName();
}

bool ZembSuiteCommandBus::isFromSameUser(const ZembDistributedNotification& notification) {
    // A sender that has already left cannot be asked about any more; a program that posts
    // and exits must still be heard. The mailbox guards the command itself (a private
    // folder, and only a file of our own is read), so only a sender known to run as
    // another user is turned away.
    return !notification.senderUID || *notification.senderUID == ::geteuid();
}

std::future<ZembSuiteCommandResult> ZembSuiteCommandBus::execute(
    ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, std::optional<std::int32_t> targetPID,
    std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
    bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) const {
    // A promise kept by whoever finishes the delivery, never a future of std::async: a
    // caller on the main thread that drops the result must not wait for it.
    auto promise = std::make_shared<std::promise<ZembSuiteCommandResult>>();
    auto result = promise->get_future();
    execute(kind, from, to, targetPID, std::move(targetName), std::move(payload), launchIfNeeded, bringToFront,
            std::move(extraCLISearchDirectories), timeoutSeconds,
            [promise](ZembSuiteCommandResult outcome) { promise->set_value(std::move(outcome)); });
    return result;
}

void ZembSuiteCommandBus::execute(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to,
                                  std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                                  std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront,
                                  std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds,
                                  Completion completion) const {
    if (isInvalidPID(targetPID)) {
        completion(invalidPID());
        return;
    }
    const auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    // The bus is only its folder: the delivery takes a copy and needs nothing of the caller.
    const ZembSuiteCommandBus bus(*this);
    if (kind.executionStyle() != Style::headlessFeature) {
        ZembMainThread::post([bus, envelope, launchIfNeeded, bringToFront, completion = std::move(completion)] {
            completion(deliverToWindow(bus, envelope, launchIfNeeded, bringToFront));
        });
        return;
    }
    std::thread([bus, envelope, completion = std::move(completion), extra = std::move(extraCLISearchDirectories),
                 timeoutSeconds] { completion(deliverHeadless(bus, envelope, extra, timeoutSeconds)); })
        .detach();
}

bool ZembSuiteCommandBus::send(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to,
                               std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                               std::optional<std::string> payload, bool launchIfNeeded,
                               bool bringToFront) const {
    if (isInvalidPID(targetPID))
        return false;
    const auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    if (kind.executionStyle() != Style::headlessFeature)
        return deliverToWindow(*this, envelope, launchIfNeeded, bringToFront).succeeded;
    // Handed to a tool only when the target has one; the tool that runs is the one the
    // command line names, and it must be there too, or nothing would run behind a true.
    if (const auto line = ZembSuiteCLIBridge::invocation(envelope); line && to.cliExecutableURL({})) {
        if (const auto tool = line->targetApp.cliExecutableURL({})) {
            std::thread([tool = *tool, arguments = line->arguments] {
                ZembSuiteCLIBridge::runExecutable(tool, arguments, sendToolTimeoutSeconds);
            }).detach();
            return true;
        }
    }
    if (to.isRunning() && enqueue(envelope)) {
        wake(to);
        return true;
    }
    return false;
}

ZembSuiteCommandBus::Token ZembSuiteCommandBus::startListening(
    ZembSuiteApp app, std::function<void(const ZembSuiteCommandEnvelope&)> handler) {
    const std::weak_ptr<ZembSuiteCommandBus> weak = weak_from_this();
    auto check = [weak, app, handler] {
        if (const auto bus = weak.lock()) {
            if (auto envelope =
                    bus->consumePendingCommand(app, std::chrono::system_clock::now(), commandMaxAgeSeconds))
                handler(*envelope);
        }
    };
    // Observers already run on the main thread.
    const Token token = ZembDistributedNotificationCenter::defaultCenter().addObserver(
        notificationName(app), [check](const ZembDistributedNotification& notification) {
            if (isFromSameUser(notification))
                check();
        });
    // A command written before we listened, in particular by whoever launched us.
    std::thread([check] {
        std::this_thread::sleep_for(firstCheckDelay);
        ZembMainThread::post(check);
    }).detach();
    return token;
}

ZembSuiteCommandBus::Token ZembSuiteCommandBus::observeDataChanged(ZembSuiteApp app,
                                                                   std::function<void()> handler) {
    return ZembDistributedNotificationCenter::defaultCenter().addObserver(
        ZembSuiteCLIBridge::dataChangedNotificationName(app),
        [handler = std::move(handler)](const ZembDistributedNotification&) { handler(); });
}
