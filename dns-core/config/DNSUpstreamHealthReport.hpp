#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// What the running application last knew of its upstream, kept in the data folder
// ("upstream-health.json") for zembdns-cli status: whether anything is known yet (an answer
// from the upstream, or a failure verdict), whether queries sent upstream fail (three in a
// row, with no answer between), whether the last one failed (from the first failure on),
// the resolver's reason of the newest failure, and the application's process id and start
// time, so a reader can tell a report of the running application from one a stopped
// application left or a stranger that has its pid now.
struct DNSUpstreamHealthReport {
    bool failing = false;
    // False from the start, and after another upstream was chosen, until the upstream
    // answered or failed: a report that is not failing says nothing more before that.
    // "known" stays what earlier releases wrote (an answer, or failing), so their readers
    // never take a first failure for an answer.
    bool known = false;
    // The last query sent upstream failed (no answer since), also before it is failing.
    // Reports of earlier releases have none ("lastFailed" missing: only while failing).
    bool lastFailed = false;
    std::string reason;  // the newest failure's, while the last query failed; empty otherwise
    std::int32_t pid = 0;
    // The writer's start time in clock ticks after boot (field 22 of /proc/<pid>/stat).
    // Reports of earlier releases have none.
    std::optional<std::uint64_t> started;

    bool operator==(const DNSUpstreamHealthReport&) const = default;

    bool answering() const { return known && !lastFailed; }

    // Marks the report as this process's: its pid and start time.
    void stampWithThisProcess();
    // Whether the process that wrote it still runs: the pid names a live process (not a
    // zombie) whose program file is zembdns-app (/proc/<pid>/exe; not its name, which any
    // program may set, and not a process whose program cannot be read) and that started at
    // the recorded start time (a report of an earlier release has none: the program alone).
    bool writerRuns() const;

    // The start time of a running process; nothing when it does not run or cannot be read.
    static std::optional<std::uint64_t> processStartTime(pid_t pid);
};

void to_json(nlohmann::json& json, const DNSUpstreamHealthReport& report);
// Strict: "failing", "reason" and "pid" required, the pid a process id (1 to 2^31 - 1);
// "known", "lastFailed" and "started" may be missing (a report of an earlier release), and
// then only a failing report is known or has failed.
void from_json(const nlohmann::json& json, DNSUpstreamHealthReport& report);
