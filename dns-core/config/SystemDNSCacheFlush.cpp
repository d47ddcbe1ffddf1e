/*
 * Finds the resolvectl tool, runs its cache flush under a time limit and reduces the ending to an
 * outcome with a short reason.
 */
#include "dns-core/config/SystemDNSCacheFlush.hpp"

#include <unistd.h>

#include <system_error>

#include "ZembKit/core/Process/ZembBinaryLocator.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace SystemDNSCacheFlush {

std::filesystem::path locateResolvectl() {
    return ZembBinaryLocator::locate("resolvectl").value_or(std::filesystem::path());
}

Result run(const std::filesystem::path& resolvectl, std::chrono::milliseconds limit) {
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing. The file type
    // is checked as well because a directory can also pass the X_OK test.
    if (resolvectl.empty() || !std::filesystem::is_regular_file(resolvectl, error) ||
        ::access(resolvectl.c_str(), X_OK) != 0)
        return {Outcome::noTool, {}};
    const double seconds = std::chrono::duration<double>(limit).count();
    const ZembSuiteCommandResult result = ZembSuiteCLIBridge::runExecutable(resolvectl, {"flush-caches"}, seconds);
    if (result.succeeded)
        return {Outcome::flushed, {}};
    // Stopped here or by a signal: how it ended is the reason, whatever it printed before.
    if (result.stoppedAtLimit)
        return {Outcome::failed,
                "did not finish within " + ZembNumberFormat::fixed(seconds, limit.count() % 1000 ? 1 : 0) + " s"};
    // Tested after the limit, so a tool stopped for running too long is reported by the limit even
    // if a signal ended it.
    if (result.signal != 0)
        return {Outcome::failed, "was killed by signal " + ZembNumberFormat::integer(result.signal)};
    // Its own words first: resolvectl says why (no resolved running, access denied).
    std::string reason = result.stderr.substr(0, result.stderr.find('\n'));
    // Reached with silent standard error or one that starts with a line break, as only the text
    // before the first break is taken.
    if (reason.empty())
        reason = result.exitCode > 0 ? "exited with code " + ZembNumberFormat::integer(result.exitCode)
                                     : "did not finish";
    return {Outcome::failed, std::move(reason)};
}

}  // namespace SystemDNSCacheFlush
