#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"

// How applications of the suite hand one another commands. The mailbox side: one file
// per target, "<suite name>-cmd.json" in a folder every application of the suite shares;
// a new command for a target replaces the one still waiting. Nothing here throws or logs;
// failures show as false or nothing. No lock and no mutable state: any thread may call.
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

private:
    const std::filesystem::path commandsDirectory_;
};
