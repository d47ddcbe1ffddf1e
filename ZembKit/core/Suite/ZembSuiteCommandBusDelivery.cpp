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
    return {false,
            1,
            "",
            target + " is not installed or unavailable.",
            Transport::unavailable(),
            text(target + " is not installed.", target + " kurulu değil.")};
}

ZembSuiteCommandResult dispatched(const ZembSuiteCommandEnvelope& envelope, Transport transport) {
    const std::string target(envelope.targetApp.rawValue());
    return {true,
            0,
            "",
            "",
            std::move(transport),
            text("Dispatched " + std::string(envelope.kind.rawValue()) + " to " + target + ".",
                 target + " uygulamasına iletildi.")};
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

}  // namespace

std::string ZembSuiteCommandBus::notificationName(ZembSuiteApp app) {
    return "ruv.idazezodu.suite.command." + app.suiteName();
}

bool ZembSuiteCommandBus::isFromSameUser(const ZembDistributedNotification& notification) {
    return notification.senderUID && *notification.senderUID == ::geteuid();
}

std::future<ZembSuiteCommandResult> ZembSuiteCommandBus::execute(
    ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, std::optional<std::int32_t> targetPID,
    std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
    bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) const {
    // The bus is only its folder: the worker takes a copy and needs nothing of the caller.
    const ZembSuiteCommandBus bus(*this);
    return std::async(std::launch::async, [=, extra = std::move(extraCLISearchDirectories)]() {
        if (isInvalidPID(targetPID))
            return invalidPID();
        const auto envelope = makeEnvelope(kind, from, to, targetPID, targetName, payload);
        const std::string target(to.rawValue());
        if (kind.executionStyle() == Style::headlessFeature) {
            if (auto result = ZembSuiteCLIBridge::runCLI(envelope, extra, timeoutSeconds))
                return std::move(*result);
            // Asked of the session bus, which any thread may do.
            if (!to.isRunning()) {
                return ZembSuiteCommandResult{
                    false,
                    127,
                    "",
                    target + " CLI is unavailable and " + target + " is not running.",
                    Transport::unavailable(),
                    text(target + " CLI not found and app is not running in background.",
                         target + " CLI bulunamadı ve arka planda çalışmıyor.")};
            }
            if (!bus.enqueue(envelope)) {
                return ZembSuiteCommandResult{false,
                                              1,
                                              "",
                                              "Failed to enqueue silent IPC command.",
                                              Transport::liveDaemonSilentIPC(),
                                              text("Failed to send command to " + target + ".",
                                                   target + " uygulamasına komut gönderilemedi.")};
            }
            wake(to);
            return ZembSuiteCommandResult{
                true,
                0,
                "",
                "",
                Transport::liveDaemonSilentIPC(),
                text("Sent " + std::string(kind.rawValue()) + " silently to running " + target + ".",
                     target + " arka plan işlemine sessizce iletildi.")};
        }
        auto onMain = std::make_shared<std::promise<ZembSuiteCommandResult>>();
        auto answer = onMain->get_future();
        ZembMainThread::post([bus, envelope, launchIfNeeded, bringToFront, onMain] {
            onMain->set_value(deliverToWindow(bus, envelope, launchIfNeeded, bringToFront));
        });
        return answer.get();
    });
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
    if (const auto line = ZembSuiteCLIBridge::invocation(envelope)) {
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
