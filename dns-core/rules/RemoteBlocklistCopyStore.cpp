#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembFileDescriptor.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"

namespace {

// The first line of a copy. The previous release wrote the same text without ", sealed"
// and no closing line: a copy that starts with its marker is read only whole, and only a
// copy under the previous release's marker may end without a closing line.
constexpr std::string_view marker = "# ZembDNS copy of a downloaded blocklist, sealed";
constexpr std::string_view previousMarker = "# ZembDNS copy of a downloaded blocklist";
constexpr std::string_view fetchedPrefix = "# fetched ";
constexpr std::string_view endPrefix = "# end ";

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 0x0F];
    }
    return hex;
}

std::string closingLine(std::string_view body, std::int64_t count) {
    return std::string(endPrefix) + std::to_string(count) + " rules, sha256 " + sha256Hex(body);
}

// One rule line in exactly the form encode() writes; false for anything else.
bool addRuleLine(ParsedBlocklistRules& rules, std::string_view line) {
    DomainNameSet* set = nullptr;
    std::string_view name;
    if (line.starts_with("@@||") && line.ends_with('^')) {
        set = &rules.suffixAllows;
        name = line.substr(4, line.size() - 5);
    } else if (line.starts_with("@@=")) {
        set = &rules.exactAllows;
        name = line.substr(3);
    } else if (line.starts_with("||") && line.ends_with('^')) {
        set = &rules.suffixBlocks;
        name = line.substr(2, line.size() - 3);
    } else if (line.starts_with('=')) {
        set = &rules.exactBlocks;
        name = line.substr(1);
    } else {
        return false;
    }
    // The writer writes each name of the list grammar's sets once. The grammar keeps every
    // valid name in these forms (a hosts file's own names are left out of hosts and bare
    // lines only), and a valid name is in its normal form already (lower-case letters,
    // digits, "-" and "_" between dots).
    if (!BlocklistRuleSyntax::isValidDomain(name))
        return false;
    return set->insert(name);
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Opens the folder itself without following a link; -1 with errno set otherwise.
int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string folderProblem(const std::filesystem::path& folder, int error) {
    // With O_DIRECTORY a link fails as ENOTDIR: what is there tells which.
    struct stat info {};
    if (error == ELOOP || (error == ENOTDIR && ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
        return "the remote-lists folder is a symbolic link";
    if (error == ENOTDIR)
        return "remote-lists is not a folder";
    return "the remote-lists folder cannot be opened: " + std::string(std::strerror(error));
}

void appendRules(std::string& text, const DomainNameSet& names, std::string_view before, std::string_view after) {
    for (std::string_view name : names) {
        text += before;
        text += name;
        text += after;
        text += '\n';
    }
}

std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

RemoteBlocklistCopyStore::RemoteBlocklistCopyStore(std::filesystem::path dataDirectory)
    : folder_(std::move(dataDirectory) / "remote-lists") {}

std::optional<std::filesystem::path> RemoteBlocklistCopyStore::fileFor(std::string_view id) const {
    const auto canonical = zembCanonicalUUID(id);
    if (!canonical)
        return std::nullopt;
    return folder_ / (*canonical + ".rules");
}

std::string RemoteBlocklistCopyStore::encode(const ParsedBlocklistRules& rules, TimePoint fetchedAt) {
    std::string text;
    text.reserve(64 + static_cast<std::size_t>(rules.totalRuleCount()) * 24);
    text += marker;
    text += '\n';
    text += fetchedPrefix;
    text += ZembISO8601::format(fetchedAt);
    text += '\n';
    appendRules(text, rules.exactBlocks, "=", "");
    appendRules(text, rules.suffixBlocks, "||", "^");
    appendRules(text, rules.exactAllows, "@@=", "");
    appendRules(text, rules.suffixAllows, "@@||", "^");
    text += closingLine(text, rules.totalRuleCount());
    text += '\n';
    return text;
}

std::optional<RemoteBlocklistCopyStore::Copy> RemoteBlocklistCopyStore::decode(std::string_view text) {
    std::string ignored;
    return decode(text, ignored);
}

std::optional<RemoteBlocklistCopyStore::Copy> RemoteBlocklistCopyStore::decode(std::string_view text,
                                                                               std::string& problem) {
    const std::string_view whole = text;
    std::int64_t lineNumber = 0;
    // The next line, or nothing with `problem` set when the text ends inside it.
    const auto nextWholeLine = [&]() -> std::optional<std::string_view> {
        ++lineNumber;
        if (text.find('\n') == std::string_view::npos) {
            problem = "it ends inside line " + std::to_string(lineNumber) + " (cut short)";
            return std::nullopt;
        }
        return nextLine(text);
    };
    const auto markerLine = nextWholeLine();
    if (!markerLine || (*markerLine != marker && *markerLine != previousMarker)) {
        problem = "it is not a ZembDNS list copy";
        return std::nullopt;
    }
    const bool sealedForm = *markerLine == marker;
    const auto fetchedLine = nextWholeLine();
    if (!fetchedLine)
        return std::nullopt;
    const auto fetchedAt = fetchedLine->starts_with(fetchedPrefix)
                               ? ZembISO8601::parse(fetchedLine->substr(fetchedPrefix.size()))
                               : std::nullopt;
    // Only the writer's own form of the time: another spelling of it is a foreign line.
    if (!fetchedAt || fetchedLine->substr(fetchedPrefix.size()) != ZembISO8601::format(*fetchedAt)) {
        problem = "it has no fetch time";
        return std::nullopt;
    }
    Copy copy{.rules = {}, .fetchedAt = *fetchedAt};
    while (!text.empty()) {
        const std::size_t lineStart = whole.size() - text.size();
        const auto line = nextWholeLine();
        if (!line)
            return std::nullopt;
        if (line->starts_with(endPrefix)) {
            if (!text.empty()) {
                problem = "text follows its closing line";
                return std::nullopt;
            }
            if (*line != closingLine(whole.substr(0, lineStart), copy.rules.totalRuleCount())) {
                problem = "its closing line does not match its rules";
                return std::nullopt;
            }
            // A copy of the build between the two releases: the previous release's
            // header, sealed. Whole, but written again under the current marker.
            copy.previousForm = !sealedForm;
            return copy;
        }
        if (!addRuleLine(copy.rules, *line)) {
            problem = "line " + std::to_string(lineNumber) + " is no rule this program writes";
            return std::nullopt;
        }
    }
    // A current copy always ends with its closing line: without it, it was cut.
    if (sealedForm) {
        problem = "it ends before its closing line (cut short)";
        return std::nullopt;
    }
    // The previous release wrote no closing line: only whole lines of its own forms got
    // here, and cutting such a copy at a line's end can only have left rules out.
    copy.previousForm = true;
    return copy;
}

void RemoteBlocklistCopyStore::save(std::string_view id, const ParsedBlocklistRules& rules, TimePoint fetchedAt) const {
    const auto file = fileFor(id);
    if (!file)
        throw std::invalid_argument("not a list id: " + std::string(id));
    // A name only a copy's temporary file has; one writer per id (the caller's promise), so
    // one left by a save killed midway is that writer's own and goes first.
    const std::string partial = "." + file->filename().string() + ".partial";
    // The folder is written into only when it is a folder of its own, never through a link
    // to one elsewhere (the atomic write would follow it).
    {
        ZembFileDescriptor folder(openFolder(folder_));
        const int error = folder.get() < 0 ? errno : 0;
        if (error != 0 && error != ENOENT)
            throw ZembFileError("Cannot write " + file->filename().string() + ": " +
                                folderProblem(folder_, error));
    }
    std::error_code ignored;
    std::filesystem::remove(file->parent_path() / partial, ignored);
    // Rules of a paid or private list are the user's own: the owner alone reads them.
    ZembAtomicFile::write(*file, encode(rules, fetchedAt),
                          {.fileMode = 0600, .directoryMode = 0700, .temporaryName = partial});
}

RemoteBlocklistCopyStore::Reading RemoteBlocklistCopyStore::read(std::string_view id) const {
    const auto file = fileFor(id);
    if (!file)
        return {};
    // Opened, then judged by what was opened: nothing swapped in meanwhile counts, a link
    // (the folder or the file) is not followed, a FIFO never blocks.
    ZembFileDescriptor folder(openFolder(folder_));
    if (folder.get() < 0) {
        if (errno == ENOENT)
            return {};
        return {std::nullopt, folderProblem(folder_, errno)};
    }
    const std::string name = file->filename().string();
    ZembFileDescriptor opened(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (opened.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};
        return {std::nullopt, error == ELOOP ? "it is a symbolic link" : std::string(std::strerror(error))};
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0)
        return {std::nullopt, std::strerror(errno)};
    if (!S_ISREG(info.st_mode))
        return {std::nullopt, "it is " + kindOf(info.st_mode)};
    if (info.st_uid != ::geteuid())
        return {std::nullopt, "it belongs to another user"};
    const std::string tooLarge = "it is larger than " + std::to_string(maximumFileSize >> 20) + " MiB";
    if (static_cast<std::uintmax_t>(info.st_size) > maximumFileSize)
        return {std::nullopt, tooLarge};
    std::string bytes;
    char buffer[16384];
    for (;;) {
        // Bounded again while reading: the file may grow after the look.
        const ssize_t got = ::read(opened.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {std::nullopt, std::strerror(errno)};
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > maximumFileSize)
            return {std::nullopt, tooLarge};
    }
    Reading reading;
    std::string problem;
    reading.copy = decode(bytes, problem);
    if (!reading.copy)
        reading.problem = std::move(problem);
    return reading;
}

void RemoteBlocklistCopyStore::remove(std::string_view id) const noexcept {
    const auto file = fileFor(id);
    std::error_code ignored;
    // Nothing is removed through a link to a folder elsewhere.
    if (!file ||
        std::filesystem::symlink_status(folder_, ignored).type() != std::filesystem::file_type::directory)
        return;
    std::filesystem::remove(*file, ignored);
}

void RemoteBlocklistCopyStore::sweepAbandonedTemporaryFiles() const noexcept {
    // The name save() gives a copy's temporary file, and nothing else.
    static const std::regex temporary(R"(\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.rules\.partial)");
    std::error_code error;
    if (std::filesystem::symlink_status(folder_, error).type() != std::filesystem::file_type::directory)
        return;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (!std::regex_match(it->path().filename().string(), temporary))
            continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), ignored);
    }
}
