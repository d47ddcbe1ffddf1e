/*
 * Works out folders from environment variables with fallbacks, and the program's own place from
 * /proc. Nothing is cached or created here, so a changed variable takes effect on the next call.
 */
#include "ZembKit/core/Platform/ZembPaths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// XDG says relative values are invalid and must be ignored.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

}  // namespace

namespace ZembPaths {

fs::path homeDirectory() {
    if (auto home = absoluteEnv("HOME"))
        return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
}

fs::path applicationSupportDirectory() {
    if (auto data = absoluteEnv("XDG_DATA_HOME"))
        return *data;
    return homeDirectory() / ".local" / "share";
}

fs::path configDirectory() {
    if (auto config = absoluteEnv("XDG_CONFIG_HOME"))
        return *config;
    return homeDirectory() / ".config";
}

fs::path executablePath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    // An empty path stands for failure, and resourceDirectory() tests for it.
    return error ? fs::path() : path;
}

std::optional<fs::path> resourceDirectory(std::string_view name) {
    fs::path executable = executablePath();
    if (executable.empty())
        return std::nullopt;
    // The first parent is the program's folder, the second the one above: /opt/kit/bin/tool with
    // the name ZembKit gives /opt/kit/share/ZembKit.
    fs::path candidate = executable.parent_path().parent_path() / "share" / fs::path(std::string(name));
    std::error_code error;
    // With the error argument, a folder that cannot be examined counts as absent instead of
    // throwing.
    if (fs::is_directory(candidate, error))
        return candidate;
    return std::nullopt;
}

}  // namespace ZembPaths
