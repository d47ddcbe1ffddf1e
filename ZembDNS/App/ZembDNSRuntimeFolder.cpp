/*
 * Makes or adopts a private per-user folder and names it in XDG_RUNTIME_DIR. provideWhenUnset()
 * has to run before Qt or the instance lock reads the variable, and before other threads start,
 * because setenv() may not race with getenv().
 */
#include "ZembDNS/App/ZembDNSRuntimeFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ZembDNSRuntimeFolder {

std::optional<std::filesystem::path> ensure(const std::filesystem::path& temporary, uid_t user) {
    const std::filesystem::path folder = temporary / ("runtime-" + std::to_string(user));
    // A name that already exists is no failure yet: it may be the folder of an earlier run, which
    // the checks below decide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // Judged through a descriptor that cannot follow a link, so what is checked is what
    // gets narrowed.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    const bool ours = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user;
    // The mask covers the set-id and sticky bits too, so a folder at 0755 or 01700 is narrowed,
    // while one at exactly 0700 is left alone.
    const bool private_ = ours && ((status.st_mode & 07777) == 0700 || ::fchmod(descriptor, 0700) == 0);
    ::close(descriptor);
    if (!private_)
        return std::nullopt;
    return folder;
}

void provideWhenUnset() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return;
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (const auto folder = ensure(error ? std::filesystem::path("/tmp") : temporary, ::getuid()))
        ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
}

}  // namespace ZembDNSRuntimeFolder
