#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZembKit/core/Platform/ZembUserDefaults.hpp"

// Files and folders the user chose, remembered across launches in the user defaults:
// one dictionary under `storageKey` from path text to bookmark data. Linux has no
// sandbox scope to keep, so a bookmark is the file's plain absolute path.
class ZembSecurityBookmarkStore final {
public:
    // The defaults must outlive the store.
    ZembSecurityBookmarkStore(std::string storageKey, ZembUserDefaults& defaults);

    // Stores the bookmark under the file's standardized absolute path (".", ".." and a
    // trailing "/" taken out lexically), replacing an earlier one. Throws ZembFileError,
    // before anything is stored, when the file does not exist or its path is not UTF-8
    // text (the defaults are JSON).
    void saveBookmark(const std::filesystem::path& url);

    // Removes the entry whose key is exactly this text (it is not standardized); the
    // dictionary is written back either way.
    void removeBookmark(const std::string& path);

    // Every bookmark that still leads to an existing file, sorted by path text. Entries
    // that do not resolve are left out and stay stored.
    std::vector<std::filesystem::path> resolveAllBookmarks() const;

    // Runs the body with access to the file and returns its result. Linux grants access
    // by file permissions, so there is no scope to start or stop.
    template <typename Body>
    static decltype(auto) withScopedAccess(const std::filesystem::path& /*url*/, Body&& body) {
        return std::forward<Body>(body)();
    }

private:
    using Bookmarks = std::map<std::string, std::vector<std::uint8_t>>;
    // Empty when the entry is missing, not a dictionary, or holds a value that is not data.
    Bookmarks readLocked() const;
    void writeLocked(const Bookmarks& bookmarks);

    ZembUserDefaults& defaults_;
    std::string storageKey_;
    mutable std::mutex lock_;
};
