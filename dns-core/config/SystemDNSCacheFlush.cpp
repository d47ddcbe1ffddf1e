#include "dns-core/config/SystemDNSCacheFlush.hpp"

#include <unistd.h>

#include <system_error>

#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"

namespace SystemDNSCacheFlush {

Outcome run(const std::filesystem::path& resolvectl, std::chrono::milliseconds limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(resolvectl, error) || ::access(resolvectl.c_str(), X_OK) != 0)
        return Outcome::noTool;
    const double seconds = std::chrono::duration<double>(limit).count();
    const ZembSuiteCommandResult result = ZembSuiteCLIBridge::runExecutable(resolvectl, {"flush-caches"}, seconds);
    return result.exitCode == 0 ? Outcome::flushed : Outcome::failed;
}

}  // namespace SystemDNSCacheFlush
