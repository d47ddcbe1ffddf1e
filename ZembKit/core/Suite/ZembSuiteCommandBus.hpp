#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandResult.hpp"

// How applications of the suite hand one another commands: through the target's
// command-line tool, or through its mailbox (one file per target, "<suite name>-cmd.json"
// in a folder every application of the suite shares; a new command for a target replaces
// the one still waiting) and a wake-up notice, launching the target when the command
// needs its window. Nothing here throws or logs; failures show as false, nothing or a
// failed result. No lock and no mutable state.
class ZembSuiteCommandBus : public std::enable_shared_from_this<ZembSuiteCommandBus> {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Without a base folder the mailbox folder is <Application Support>/Zembrakor/
    // SuiteTelemetry/Commands; with one, <base>/Commands. Creates nothing on disk.
    explicit ZembSuiteCommandBus(const std::optional<std::filesystem::path>& baseDirectory = std::nullopt);

    // The process-wide bus, made on first use.
    static const std::shared_ptr<ZembSuiteCommandBus>& shared();

    const std::filesystem::path& commandsDirectory() const { return commandsDirectory_; }
    // The target's mailbox file inside commandsDirectory().
    std::filesystem::path mailboxFile(ZembSuiteApp target) const;

    // Writes the envelope atomically into its target's mailbox, making the folder (0700)
    // when missing; the file is 0600. True when it is on disk.
    bool enqueue(const ZembSuiteCommandEnvelope& envelope) const;

    // The waiting command for `reader` when it names `reader` as its target and its
    // timestamp is within `maxAgeSeconds` of `now` either way; the file stays in place.
    std::optional<ZembSuiteCommandEnvelope> peekPendingCommand(ZembSuiteApp reader, TimePoint now,
                                                               double maxAgeSeconds) const;

    // As peek, but takes the file: it is claimed by renaming it to a private name first, so
    // a command written meanwhile lands in the emptied slot instead of being deleted unread.
    // A claimed file is removed whether or not it is accepted (damaged, foreign, stale).
    std::optional<ZembSuiteCommandEnvelope> consumePendingCommand(ZembSuiteApp reader, TimePoint now,
                                                                  double maxAgeSeconds) const;

    using Token = ZembDistributedNotificationCenter::Token;

    // "ruv.idazezodu.suite.command." + the target's suite name: the wake-up for its mailbox.
    static std::string notificationName(ZembSuiteApp app);

    // Delivers one command and tells how: headless kinds on a worker thread, window kinds
    // on the main thread, which fulfils the result. So never wait for the result on the
    // main thread (run its loop until the result is ready); dropping the result never
    // blocks, on any thread. Keeps no reference to this bus.
    std::future<ZembSuiteCommandResult> execute(
        ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, std::optional<std::int32_t> targetPID,
        std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
        bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) const;

    // As execute(), but the result goes to `completion`, called once: on the worker thread
    // for headless kinds, on the main thread for window kinds, before returning for an
    // invalid process id. A caller that only passes the result on needs no thread to wait.
    using Completion = std::function<void(ZembSuiteCommandResult)>;
    void execute(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, std::optional<std::int32_t> targetPID,
                 std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
                 bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds,
                 Completion completion) const;

    // Fire and forget, on the main thread: true when the command was handed over or a tool
    // was started (whose outcome is not reported). A headless kind goes to a tool only when
    // the target has one and the tool its command line names is found.
    bool send(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to,
              std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
              std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) const;

    // Calls `handler` on the main thread with each command for `app` accepted from its
    // mailbox (at most 25 seconds old): on every wake-up not from another user,
    // and once 0.35 seconds after registering. The registration holds this bus weakly, so
    // it needs a bus owned by a shared_ptr (shared() is); it ends when the token is
    // removed from the default distributed notification center.
    Token startListening(ZembSuiteApp app, std::function<void(const ZembSuiteCommandEnvelope&)> handler);

    // Calls `handler` on the main thread once per data-changed notice for `app`.
    static Token observeDataChanged(ZembSuiteApp app, std::function<void()> handler);

    // A wake-up counts unless it comes from a sender known to run as another user: anyone
    // else on the bus could otherwise make us act on the mailbox at will. A sender the bus
    // can no longer name (it posted and exited) counts; the mailbox still takes only a
    // file of our own.
    static bool isFromSameUser(const ZembDistributedNotification& notification);

private:
    const std::filesystem::path commandsDirectory_;
};
