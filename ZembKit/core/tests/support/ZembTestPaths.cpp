/*
 * Derives the build folder from the running executable's link in /proc, then reads the source
 * folder out of that build's CMake cache. Both folders are kept in function-local statics, so a
 * successful lookup is done once, and one that threw is tried again at the next call.
 */
#include "ZembKit/core/tests/support/ZembTestPaths.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

std::string binaryDirectory() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("test paths: cannot read /proc/self/exe: " + error.message());
    // Drops two levels: /b/bin/tests gives /b/bin, then /b.
    return program.parent_path().parent_path().string();
}

// CMake names the tree it configured from in the build's cache.
std::string sourceDirectory(const std::string& build) {
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(build + "/CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    throw std::runtime_error("test paths: no " + key + " in " + build + "/CMakeCache.txt");
}

}  // namespace

const std::string& zembTestBinaryDirectory() {
    static const std::string directory = binaryDirectory();
    return directory;
}

const std::string& zembTestSourceDirectory() {
    static const std::string directory = sourceDirectory(zembTestBinaryDirectory());
    return directory;
}

const std::string& zembTestProgram(const char* name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> programs;
    const std::lock_guard lock(mutex);
    // Map nodes do not move on later inserts and no entry is erased, so the returned reference
    // stays valid after the lock is released.
    auto [entry, added] = programs.try_emplace(name);
    if (added)
        entry->second = zembTestBinaryDirectory() + "/bin/" + name;
    return entry->second;
}
