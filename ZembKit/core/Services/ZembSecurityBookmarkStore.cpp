/*
 * Keeps a dictionary of path texts in the user defaults and turns it back into paths of existing
 * files. Saving and removing each read the whole dictionary, change one entry and write it all
 * back under one lock. Resolving copies the dictionary under that lock and then checks the files
 * without it.
 */
#include "ZembKit/core/Services/ZembSecurityBookmarkStore.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"

namespace fs = std::filesystem;

namespace {

fs::path standardized(const fs::path& url) {
    fs::path path = fs::absolute(url).lexically_normal();
    std::string text = path.native();
    // Lexical normalization keeps a trailing slash, so "/a/b/" and "/a/b" would become two keys.
    // The size test leaves the root "/" as it is.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

ZembSecurityBookmarkStore::ZembSecurityBookmarkStore(std::string storageKey, ZembUserDefaults& defaults)
    : defaults_(defaults), storageKey_(std::move(storageKey)) {}

void ZembSecurityBookmarkStore::saveBookmark(const fs::path& url) {
    if (url.empty())
        throw ZembFileError("Cannot create a bookmark for an empty path");
    fs::path path = standardized(url);
    const std::string& text = path.native();
    if (!ZembUTF8::isValid(text))
        throw ZembFileError("Cannot create a bookmark for a path that is not UTF-8 text: " +
                            ZembUTF8::lossyDecode(text));
    std::error_code error;
    // With an error code, exists reports a missing file as plain false and leaves the code clear,
    // hence the ENOENT text below.
    if (!fs::exists(path, error))
        throw ZembFileError("Cannot create a bookmark for " + text + ": " +
                            (error ? error.message() : std::strerror(ENOENT)));
    std::vector<std::uint8_t> bookmark(text.begin(), text.end());

    // Held from the read to the write, so that two threads saving through this store cannot drop
    // each other's entry. The mutex is not recursive: the Locked helpers rely on the caller
    // holding it.
    std::lock_guard guard(lock_);
    Bookmarks bookmarks = readLocked();
    bookmarks[text] = std::move(bookmark);
    writeLocked(bookmarks);
}

void ZembSecurityBookmarkStore::removeBookmark(const std::string& path) {
    std::lock_guard guard(lock_);
    Bookmarks bookmarks = readLocked();
    bookmarks.erase(path);
    writeLocked(bookmarks);
}

std::vector<fs::path> ZembSecurityBookmarkStore::resolveAllBookmarks() const {
    Bookmarks bookmarks;
    {
        std::lock_guard guard(lock_);
        bookmarks = readLocked();
    }
    std::vector<fs::path> resolved;
    for (const auto& [key, bookmark] : bookmarks) {
        fs::path path(std::string(bookmark.begin(), bookmark.end()));
        std::error_code error;
        // A NUL would end the path early in the system call, and a different file would be tested.
        if (!path.is_absolute() || path.native().find('\0') != std::string::npos || !fs::exists(path, error))
            continue;
        resolved.push_back(std::move(path));
    }
    // The map is ordered by key, but these paths come from the bookmark bytes, so their order has
    // to be set here.
    std::sort(resolved.begin(), resolved.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return resolved;
}

ZembSecurityBookmarkStore::Bookmarks ZembSecurityBookmarkStore::readLocked() const {
    auto stored = defaults_.dictionary(storageKey_);
    if (!stored)
        return {};
    Bookmarks bookmarks;
    for (const auto& [path, value] : stored->items()) {
        auto bookmark = ZembUserDefaults::dataFromValue(value);
        if (!bookmark)
            return {};
        bookmarks.emplace(path, std::move(*bookmark));
    }
    return bookmarks;
}

void ZembSecurityBookmarkStore::writeLocked(const Bookmarks& bookmarks) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [path, bookmark] : bookmarks)
        object[path] = ZembUserDefaults::dataValue(bookmark);
    defaults_.setDictionary(storageKey_, object);
}
