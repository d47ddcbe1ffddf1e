// The token file side of the account manager: account.json and its legacy mirror.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <variant>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

using TokenMap = std::map<std::string, std::string>;
using Problem = ZembAccountFileProblem;
using Reason = ZembAccountFileProblem::Reason;

constexpr std::size_t maxFileDepth = 64;

Problem problemOf(const fs::path& file, Reason reason, int systemError = 0) {
    return Problem{file, reason, systemError};
}

// The file's text as an object of texts, or why it is not one. A file of blanks alone
// (an editor's leftover, a write cut short by a full disk) holds no account: an empty map.
std::variant<TokenMap, Problem> decodeMap(const fs::path& path, const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return TokenMap{};
    std::optional<nlohmann::json> json = ZembJSON::parse(text, maxFileDepth);
    if (!json || !json->is_object())
        return problemOf(path, Reason::notObjectOfTexts);
    TokenMap map;
    for (const auto& [key, value] : json->items()) {
        if (!value.is_string())
            return problemOf(path, Reason::notObjectOfTexts);
        map.emplace(key, value.get<std::string>());
    }
    return map;
}

// The file as an object of texts; nothing when it is missing, not the user's own plain
// file, over the size limit, not JSON or not an object of texts.
std::optional<TokenMap> readMap(const fs::path& path) {
    std::optional<std::string> text =
        ZembAtomicFile::readPlainFile(path, ZembCreditsAccountManager::maxAccountFileBytes, true);
    if (!text)
        return std::nullopt;
    std::variant<TokenMap, Problem> map = decodeMap(path, *text);
    if (auto* decoded = std::get_if<TokenMap>(&map))
        return std::move(*decoded);
    return std::nullopt;
}

bool holdsHeaderBreakers(std::string_view token) {
    return token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Other programs of the vendor hold this lock too while they rewrite their tokens.
constexpr std::chrono::seconds lockWait{10};

// Why the reader took nothing from a file that is there (looked at again, for the words).
Problem whyUnread(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return problemOf(path, Reason::system, errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return problemOf(path, Reason::notPlainFile);
    if (static_cast<std::uintmax_t>(info.st_size) > ZembCreditsAccountManager::maxAccountFileBytes)
        return problemOf(path, Reason::tooLarge);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return problemOf(path, Reason::system, errno);
    ::close(descriptor);
    return problemOf(path, Reason::notObjectOfTexts);
}

// What a change starts from, or why the file is left alone: one that is there but could
// not be read (another user's, not a plain file, over the size limit, not an object of
// texts) may hold another application's token, so it is never replaced.
std::variant<TokenMap, Problem> mapToUpdate(const fs::path& path) {
    std::optional<std::string> text =
        ZembAtomicFile::readPlainFile(path, ZembCreditsAccountManager::maxAccountFileBytes, true);
    if (text)
        return decodeMap(path, *text);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return TokenMap{};
    return whyUnread(path);
}

// The temporary files of the writers of `path` (".account.<UUID>.tmp"). Every writer
// holds the lock while its own exists, so under the lock each one found was left by a
// writer that was killed, and may hold tokens.
std::vector<fs::path> temporariesOf(const fs::path& path) {
    static const std::regex name(R"(\.[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\.tmp)");
    const std::string prefix = "." + path.stem().string();
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string file = entry->path().filename().string();
        if (file.starts_with(prefix) && std::regex_match(file.substr(prefix.size()), name))
            found.push_back(entry->path());
    }
    return found;
}

enum class Unreadable { refuse, holdsNothing };

// The only writer of account files, under the writers' lock: the map as read under that
// lock, changed (`change` says whether it changed anything), written back. The folder is
// made private (a folder that is not ours to change stays as it is); the temporary file
// is private from its first byte. A file the reader refuses is left alone: a failure for
// a save, nothing to do for a removal (`holdsNothing`), as no reader takes a token from it.
std::optional<Problem> updateFile(const fs::path& path, Unreadable unreadable,
                                  const std::function<bool(TokenMap&)>& change) {
    const fs::path folder = path.parent_path();
    try {
        ZembAtomicFile::createFolders(folder, 0700);
    } catch (const ZembFileError& error) {
        return problemOf(folder, Reason::system, error.systemError());
    }
    ::chmod(folder.c_str(), 0700);
    int lockError = 0;
    const fs::path lockFile = folder / (path.filename().string() + ".lock");
    const std::optional<ZembFileLock> lock = ZembFileLock::acquire(lockFile, lockWait, nullptr, &lockError);
    if (!lock) {
        if (lockError == EWOULDBLOCK)
            return problemOf(path, Reason::locked);
        // The tokens are in the account file, whatever is wrong with its lock file.
        Problem problem = lockError == EINVAL ? problemOf(path, Reason::notPlainFile)
                                              : problemOf(path, Reason::system, lockError);
        problem.lockFile = lockFile;
        return problem;
    }
    for (const fs::path& left : temporariesOf(path))
        ::unlink(left.c_str());
    std::variant<TokenMap, Problem> read = mapToUpdate(path);
    if (auto* problem = std::get_if<Problem>(&read)) {
        if (unreadable == Unreadable::holdsNothing)
            return std::nullopt;
        return std::move(*problem);
    }
    TokenMap& map = std::get<TokenMap>(read);
    if (!change(map))
        return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map)
        object[key] = value;
    std::string text;
    try {
        text = ZembJSON::pretty(object);
    } catch (const nlohmann::json::exception&) {
        return problemOf(path, Reason::system, EILSEQ);  // a token that is not UTF-8 text
    }
    // A file the reader refuses would read as no token at all, for every application.
    if (text.size() > ZembCreditsAccountManager::maxAccountFileBytes)
        return problemOf(path, Reason::tooLarge);
    ZembAtomicWriteOptions options;
    options.fileMode = 0600;
    options.createFolders = false;
    options.temporaryName = "." + path.stem().string() + "." + zembMakeUUID() + ".tmp";
    try {
        ZembAtomicFile::write(path, text, options);
        return std::nullopt;
    } catch (const ZembFileError& error) {
        return problemOf(path, Reason::system, error.systemError());
    }
}

std::optional<Problem> saveInto(const fs::path& path, const std::string& key, const std::string& token) {
    return updateFile(path, Unreadable::refuse, [&](TokenMap& map) {
        map[key] = token;
        return true;
    });
}

// Nothing when no reader takes the token from the file any more.
std::optional<Problem> clearFrom(const fs::path& path, const std::string& key) {
    // Nothing to remove: no lock, and the file stays untouched.
    std::optional<TokenMap> map = readMap(path);
    if ((!map || !map->contains(key)) && temporariesOf(path).empty())
        return std::nullopt;
    return updateFile(path, Unreadable::holdsNothing, [&](TokenMap& current) { return current.erase(key) != 0; });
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

ZembAccountFileOutcome ZembCreditsAccountManager::saveToken(std::string_view token) {
    // Without a cancellation there is always an outcome.
    return *saveTokenUnlessCancelled(token, nullptr);
}

std::optional<ZembAccountFileOutcome> ZembCreditsAccountManager::saveTokenUnlessCancelled(
    std::string_view token, const ZembCancellation* cancellation) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(token);
    if (trimmed.empty() || holdsHeaderBreakers(trimmed))
        return ZembAccountFileOutcome{problemOf(primaryAccountFile_, Reason::system, EINVAL)};
    const std::string key = tokenKey();
    std::lock_guard lock(fileMutex_);
    // Tested under the files' lock: a sign-out cancels before it clears the token, so
    // either this save comes first and is cleared, or it sees the cancellation.
    if (cancellation != nullptr && cancellation->isCancelled())
        return std::nullopt;
    ZembAccountFileOutcome landed{saveInto(primaryAccountFile_, key, trimmed)};
    // Never a copy of a token the user is told was not saved: the reader would take it.
    if (landed && legacySeoAccountFile_)
        saveInto(*legacySeoAccountFile_, key, trimmed);
    return landed;
}

namespace {

// A file that is there but that the reader refuses: no reader of this program takes a token
// from it and no writer changes it, yet another program may. Nothing for a missing file, a
// folder (which holds no token) and a file the reader takes.
std::optional<Problem> refusedFile(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || readMap(path))
        return std::nullopt;
    return whyUnread(path);
}

}  // namespace

ZembAccountFileOutcome ZembCreditsAccountManager::clearLocalToken() {
    const std::string key = tokenKey();
    std::lock_guard lock(fileMutex_);
    // The copy first, and the primary file only once the copy holds no token: a sign-out that
    // fails leaves the account the reader takes as it was, never the copy's older token (maybe
    // another session's) standing in for the one the user signed out of.
    ZembAccountFileOutcome outcome{legacySeoAccountFile_ ? clearFrom(*legacySeoAccountFile_, key) : std::nullopt};
    if (!outcome.problem)
        outcome.problem = clearFrom(primaryAccountFile_, key);
    if (!outcome.problem) {
        for (const std::optional<fs::path>& file : {std::optional(primaryAccountFile_), legacySeoAccountFile_}) {
            if (file)
                if (std::optional<Problem> refused = refusedFile(*file))
                    outcome.mayRemain.push_back(std::move(*refused));
        }
    }
    return outcome;
}

std::string ZembAccountFileProblem::reasonText() const {
    const ZembLanguage language = ZembLanguage::current();
    if (lockFile) {
        ZembAccountFileProblem ofLock = *this;
        ofLock.lockFile.reset();
        const std::string where = lockFile->string();
        const std::string why = ofLock.reasonText();
        return zembText(zembTemplate("its lock file {0} cannot be used: {1}", {where, why}),
                        zembTemplate("kilit dosyası {0} kullanılamıyor: {1}", {where, why}), std::nullopt, language);
    }
    switch (reason) {
    case Reason::notPlainFile:
        return zembText("it is not a plain file of this user", "bu kullanıcının düz bir dosyası değil", std::nullopt,
                        language);
    case Reason::tooLarge:
        return zembText("it is too large", "çok büyük", std::nullopt, language);
    case Reason::notObjectOfTexts:
        return zembText("it is not a JSON object of texts", "metinlerden oluşan bir JSON nesnesi değil", std::nullopt,
                        language);
    case Reason::locked:
        return zembText("another program keeps it locked", "başka bir program onu kilitli tutuyor", std::nullopt,
                        language);
    case Reason::system:
        break;
    }
    return std::strerror(systemError);
}

std::string ZembAccountFileProblem::signInNotSavedText() const {
    const std::string where = file.string();
    const std::string why = reasonText();
    return zembText(zembTemplate("The sign-in could not be saved in {0}: {1}.", {where, why}),
                    zembTemplate("Oturum {0} dosyasına kaydedilemedi: {1}.", {where, why}), std::nullopt,
                    ZembLanguage::current());
}

std::string ZembAccountFileProblem::tokenNotSavedText() const {
    const std::string where = file.string();
    const std::string why = reasonText();
    return zembText(zembTemplate("The token was not saved in {0}: {1}.", {where, why}),
                    zembTemplate("Jeton {0} dosyasına kaydedilmedi: {1}.", {where, why}), std::nullopt,
                    ZembLanguage::current());
}

std::string ZembAccountFileProblem::tokenMayRemainText() const {
    const std::string where = file.string();
    const std::string why = reasonText();
    return zembText(
        zembTemplate("A token may remain in {0}, a file this program cannot change: {1}.", {where, why}),
        zembTemplate("{0} dosyasında bir jeton kalmış olabilir; bu program o dosyayı değiştiremez: {1}.", {where, why}),
        std::nullopt, ZembLanguage::current());
}

std::string ZembAccountFileProblem::notSignedOutText() const {
    const std::string where = file.string();
    const std::string why = reasonText();
    return zembText(
        zembTemplate("Not signed out: the token is still on this computer, in {0}: {1}.", {where, why}),
        zembTemplate("Oturum kapatılmadı: jeton hâlâ bu bilgisayarda, {0} dosyasında: {1}.", {where, why}),
        std::nullopt, ZembLanguage::current());
}
