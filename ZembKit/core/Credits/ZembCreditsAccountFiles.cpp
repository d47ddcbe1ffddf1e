// The token file side of the account manager: account.json and its legacy mirror.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

using TokenMap = std::map<std::string, std::string>;

constexpr std::size_t maxFileDepth = 64;

// The file as an object of texts; nothing when it is missing, not the user's own plain
// file, over the size limit, not JSON or not an object of texts.
std::optional<TokenMap> readMap(const fs::path& path) {
    std::optional<std::string> text =
        ZembAtomicFile::readPlainFile(path, ZembCreditsAccountManager::maxAccountFileBytes, true);
    if (!text)
        return std::nullopt;
    std::optional<nlohmann::json> json = ZembJSON::parse(*text, maxFileDepth);
    if (!json || !json->is_object())
        return std::nullopt;
    TokenMap map;
    for (const auto& [key, value] : json->items()) {
        if (!value.is_string())
            return std::nullopt;
        map.emplace(key, value.get<std::string>());
    }
    return map;
}

bool holdsHeaderBreakers(std::string_view token) {
    return token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Other programs of the vendor hold this lock too while they rewrite their tokens.
constexpr std::chrono::seconds lockWait{10};

// What a save starts from: nothing when the file is there but could not be read (another
// user's, not a plain file, over the size limit, not an object of texts). Such a file may
// hold another application's token, so it is never replaced.
std::optional<TokenMap> mapToUpdate(const fs::path& path) {
    if (std::optional<TokenMap> map = readMap(path))
        return map;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return TokenMap{};
    return std::nullopt;
}

// The only writer of account files, under the writers' lock: the map as read under that
// lock, changed, written back. The folder is made private (a folder that is not ours to
// change stays as it is); the temporary file is private from its first byte. False when
// the file was left as it was.
bool updateFile(const fs::path& path, const std::function<bool(TokenMap&)>& change) {
    const fs::path folder = path.parent_path();
    try {
        ZembAtomicFile::createFolders(folder, 0700);
    } catch (const ZembFileError&) {
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    const std::optional<ZembFileLock> lock =
        ZembFileLock::acquire(folder / (path.filename().string() + ".lock"), lockWait);
    if (!lock)
        return false;
    std::optional<TokenMap> map = mapToUpdate(path);
    if (!map || !change(*map))
        return false;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : *map)
        object[key] = value;
    std::string text;
    try {
        text = ZembJSON::pretty(object);
    } catch (const nlohmann::json::exception&) {
        return false;  // a token that is not UTF-8 text
    }
    // A file the reader refuses would read as no token at all, for every application.
    if (text.size() > ZembCreditsAccountManager::maxAccountFileBytes)
        return false;
    ZembAtomicWriteOptions options;
    options.fileMode = 0600;
    options.createFolders = false;
    options.temporaryName = ".account." + zembMakeUUID() + ".tmp";
    try {
        ZembAtomicFile::write(path, text, options);
        return true;
    } catch (const ZembFileError&) {
        return false;
    }
}

bool saveInto(const fs::path& path, const std::string& key, const std::string& token) {
    return updateFile(path, [&](TokenMap& map) {
        map[key] = token;
        return true;
    });
}

void clearFrom(const fs::path& path, const std::string& key) {
    // Nothing to remove: no lock, and the file stays untouched.
    std::optional<TokenMap> map = readMap(path);
    if (!map || !map->contains(key))
        return;
    updateFile(path, [&](TokenMap& current) { return current.erase(key) != 0; });
}

}  // namespace

std::optional<std::string> ZembCreditsAccountManager::savedToken() {
    const std::string key = tokenKey();
    std::lock_guard lock(fileMutex_);
    for (const std::optional<fs::path>& file : {std::optional(primaryAccountFile_), legacySeoAccountFile_}) {
        if (!file)
            continue;
        std::optional<TokenMap> map = readMap(*file);
        if (!map)
            continue;
        auto found = map->find(key);
        if (found == map->end())
            continue;
        std::string token = ZembUnicode::trimmingWhitespaceAndNewlines(found->second);
        if (!token.empty() && !holdsHeaderBreakers(token))
            return token;
    }
    return std::nullopt;
}

bool ZembCreditsAccountManager::saveToken(std::string_view token) {
    return saveTokenUnlessCancelled(token, nullptr).value_or(false);
}

std::optional<bool> ZembCreditsAccountManager::saveTokenUnlessCancelled(std::string_view token,
                                                                        const ZembCancellation* cancellation) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(token);
    if (trimmed.empty() || holdsHeaderBreakers(trimmed))
        return false;
    const std::string key = tokenKey();
    std::lock_guard lock(fileMutex_);
    // Tested under the files' lock: a sign-out cancels before it clears the token, so
    // either this save comes first and is cleared, or it sees the cancellation.
    if (cancellation != nullptr && cancellation->isCancelled())
        return std::nullopt;
    const bool landed = saveInto(primaryAccountFile_, key, trimmed);
    if (legacySeoAccountFile_)
        saveInto(*legacySeoAccountFile_, key, trimmed);
    return landed;
}

void ZembCreditsAccountManager::clearLocalToken() {
    const std::string key = tokenKey();
    std::lock_guard lock(fileMutex_);
    clearFrom(primaryAccountFile_, key);
    if (legacySeoAccountFile_)
        clearFrom(*legacySeoAccountFile_, key);
}
