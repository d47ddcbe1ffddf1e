/*
 * Lists every candidate path in order of preference, then returns the first that is an executable
 * file. PATH comes last, so its entries cannot hide a tool found in the bundle, the extra folders
 * or the fixed ones. Nothing is cached: each call reads PATH and the disk again.
 */
#include "ZembKit/core/Process/ZembBinaryLocator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ZembKit/core/Platform/ZembPaths.hpp"

namespace fs = std::filesystem;

namespace {

// Exists, may be executed by us, and is a file: a searchable folder of the same name
// (/usr/bin/X11 is one) is not a program.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    // stat() follows links, so a link to a program counts and a dangling one does not.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// The folder plus the name, even when the name begins with "/".
fs::path joined(const fs::path& folder, std::string_view name) {
    // Joining a path that starts with "/" would discard the folder: "/usr/bin" with "/git" has to
    // give "/usr/bin/git".
    return folder / fs::path(name).relative_path();
}

}  // namespace

namespace ZembBinaryLocator {

std::optional<fs::path> mainBundleDirectory() {
    fs::path executable = ZembPaths::executablePath();
    if (executable.empty())
        return std::nullopt;
    return executable.parent_path();
}

std::optional<fs::path> locate(std::string_view name, const std::optional<fs::path>& bundle,
                               const std::vector<std::string>& extraSearchDirectories) {
    std::vector<fs::path> candidates;
    if (bundle) {
        candidates.push_back(joined(*bundle / "bin", name));
        candidates.push_back(joined(*bundle, name));
    }
    for (const auto& folder : extraSearchDirectories)
        candidates.push_back(joined(folder, name));
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"})
        candidates.push_back(joined(folder, name));
    if (const char* searchPath = std::getenv("PATH")) {
        std::string_view pieces(searchPath);
        while (!pieces.empty()) {
            // With "/a::b:/c", "/a" and "/c" are kept while the empty piece and "b" are skipped.
            // Without a colon, the piece is all that remains.
            std::size_t colon = pieces.find(':');
            std::string_view piece = pieces.substr(0, colon);
            pieces = colon == std::string_view::npos ? std::string_view() : pieces.substr(colon + 1);
            if (!piece.empty() && piece.front() == '/')
                candidates.push_back(joined(piece, name));
        }
    }
    for (const auto& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace ZembBinaryLocator
