// The token file side of the account manager: account.json and its legacy mirror.
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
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

// A plain file too large to read: a save must not replace what it cannot see.
bool isOversizedFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uintmax_t>(info.st_size) > ZembCreditsAccountManager::maxAccountFileBytes;
}

bool holdsHeaderBreakers(std::string_view token) {
    return token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The only writer of account files. The folder is made private (a folder that is not ours
// to change stays as it is); the temporary file is private from its first byte. Throws
// ZembFileError when the file did not land.
void persistPrivateMap(const TokenMap& map, const fs::path& path) {
    const fs::path folder = path.parent_path();
    ZembAtomicFile::createFolders(folder, 0700);
    ::chmod(folder.c_str(), 0700);
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map)
        object[key] = value;
    ZembAtomicWriteOptions options;
    options.fileMode = 0600;
    options.createFolders = false;
    options.temporaryName = ".account." + zembMakeUUID() + ".tmp";
    ZembAtomicFile::write(path, ZembJSON::pretty(object), options);
}

bool saveInto(const fs::path& path, const std::string& key, const std::string& token) {
    if (isOversizedFile(path))
        return false;
    TokenMap map = readMap(path).value_or(TokenMap{});
    map[key] = token;
    try {
        persistPrivateMap(map, path);
        return true;
    } catch (const ZembFileError&) {
        return false;
    }
}

void clearFrom(const fs::path& path, const std::string& key) {
    std::optional<TokenMap> map = readMap(path);
    if (!map || map->erase(key) == 0)
        return;
    try {
        persistPrivateMap(*map, path);
    } catch (const ZembFileError&) {
    }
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
