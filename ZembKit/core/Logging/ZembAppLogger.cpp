/*
 * Writes log entries as JSON lines to a file rotated by size, mirrors them to syslog, and reads
 * them back for display or export. log() cuts and masks the text first, sends it to syslog, and
 * only then takes the lock to create the folder, rotate and append, in that order. Reading and
 * clearing take the same lock, so neither sees a half-finished rotation. The lock belongs to one
 * logger object, and shared() hands out a single object per application name so that its users
 * share it.
 */
#include "ZembKit/core/Logging/ZembAppLogger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembSdBusLibrary.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

// Without a floor, a limit of 0 would meet the size test on every write and rotate for each entry.
constexpr std::uint64_t minimumFileBytes = 4096;

// "My App" becomes "my-app". Only spaces are replaced, so a slash in the name would put the file
// below the log folder, a case clear() turns away.
std::string slugOf(std::string_view appName) {
    std::string slug = ZembUnicode::lowercased(appName);
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return slug;
}

// Takes the error number as an argument because errno may change before the message is built.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw ZembFileError(what + " " + path.string() + ": " + std::strerror(error));
}

// Every folder it creates is private to the user: log lines can carry hostnames and
// account details. Existing folders keep their mode.
void createPrivateFolders(const fs::path& directory) {
    ZembAtomicFile::createFolders(directory, 0700);
}

void appendToFile(const fs::path& file, std::string_view bytes) {
    // O_APPEND puts each write at the current end of the file, even if another process has added
    // to it. There is no O_CREAT: a new file comes from appendLocked(), which sets its mode.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail("Cannot open", file, errno);
    while (!bytes.empty()) {
        // write() may accept only part of the bytes, so the loop drops what was taken and goes on;
        // an interrupted call is simply repeated.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close(), which may overwrite errno.
            int error = errno;
            ::close(fd);
            fail("Cannot write", file, error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);  // a failure to close loses nothing already written
}

// file:///path with every byte outside the unreserved set percent-encoded.
std::string fileURI(const fs::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are read as unsigned so that the shift below yields an index from 0 to 15: a space
    // (0x20) becomes "%20", and a UTF-8 letter becomes one escape per byte.
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0x0F];
        }
    }
    return uri;
}

// std::less<> lets shared() look up a string_view without building a string first.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ZembAppLogger>, std::less<>> loggers;
};

}  // namespace

ZembAppLogger::ZembAppLogger(std::string appName, std::optional<fs::path> directory,
                             std::uint64_t maxFileBytes, int maxRotatedFiles, VersionProvider versionProvider)
    : appName_(std::move(appName)),
      maxFileBytes_(std::max(maxFileBytes, minimumFileBytes)),
      maxRotatedFiles_(std::max(maxRotatedFiles, 1)),
      versionProvider_(std::move(versionProvider)) {
    // log() calls the provider without testing it, and calling an empty std::function throws, so a
    // default is set here.
    if (!versionProvider_) {
        versionProvider_ = [] {
            return ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100");
        };
    }
    // Reads appName_ rather than the parameter, which has already been moved from.
    logDirectoryURL_ =
        directory ? *directory : ZembPaths::applicationSupportDirectory() / "Zembrakor" / appName_ / "logs";
    std::string slug = slugOf(appName_);
    currentLogFileURL_ = logDirectoryURL_ / (slug + ".log");
    systemLogSubsystem_ = "ruv.idazezodu." + slug;
}

std::shared_ptr<ZembAppLogger> ZembAppLogger::shared(std::string_view appName,
                                                     VersionProvider versionProvider) {
    // Never destroyed, so loggers keep working while other static objects shut down.
    static auto* registry = new Registry;
    // Held from lookup to insertion: otherwise two threads could each create a logger for one name
    // and write the same files under different locks.
    std::lock_guard guard(registry->mutex);
    auto found = registry->loggers.find(appName);
    if (found != registry->loggers.end())
        return found->second;
    auto logger = std::make_shared<ZembAppLogger>(std::string(appName), std::nullopt, 2'097'152, 5,
                                                  std::move(versionProvider));
    registry->loggers.emplace(std::string(appName), logger);
    return logger;
}

std::string ZembAppLogger::boundedText(std::string_view text) {
    if (text.size() <= maximumTextBytes)
        return std::string(text);
    std::string_view kept = ZembUTF8::prefix(text, maximumTextBytes);
    // A secret cut short could slip under a mask's minimum length: its rest at the cut goes
    // too. A longer run keeps enough to be masked.
    constexpr std::size_t longestDropped = 64;
    const auto tokenLike = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("._~+/=-").find(c) != std::string_view::npos;
    };
    // Example with ASCII text of 20000 bytes: if the first 16384 end in " key=abcd", eight
    // characters go, the space stops the loop, 16376 bytes stay and the note reports 3624 left
    // out.
    for (std::size_t dropped = 0; dropped < longestDropped && !kept.empty() && tokenLike(kept.back()); ++dropped)
        kept.remove_suffix(1);
    return std::string(kept) + "… (" + std::to_string(text.size() - kept.size()) + " more bytes left out)";
}

fs::path ZembAppLogger::rotatedFileURL(int number) const {
    // The += operator extends the file name without a path separator, giving "my-app.log.1".
    fs::path file = currentLogFileURL_;
    file += "." + std::to_string(number);
    return file;
}

void ZembAppLogger::log(ZembLogLevel level, std::string_view category, std::string_view message) {
    // The provider, the masking and the syslog call all run before the lock is taken, so threads
    // wait for each other only during file work.
    ZembAppVersion version = versionProvider_();
    ZembLogEntry entry{
        .id = zembMakeUUID(),
        .timestamp = ZembISO8601::formatWithFractionalSeconds(std::chrono::system_clock::now()),
        .level = level,
        // Callers sometimes put identifiers into the category too, so it is masked like the message.
        .category = redactSecrets(boundedText(category)),
        .message = redactSecrets(boundedText(message)),
        .version = version.shortVersion,
        .build = version.buildNumber,
    };
    // Comes before the file work, so the line reaches syslog even when the disk write fails. It
    // passes the masked fields, not the raw arguments.
    mirrorToSystemLog(level, entry.category, entry.message);

    // Rotation and append share one hold of the lock. std::mutex isn't recursive, so the methods
    // ending in Locked must not take it again.
    std::lock_guard guard(lock_);
    try {
        createPrivateFolders(logDirectoryURL_);
        rotateIfNeededLocked();
        // JSON escapes line breaks inside strings, so a message of several lines still fills one
        // line of the file, which recentEntries() depends on.
        appendLocked(ZembJSON::compact(nlohmann::json(entry)) + "\n");
    } catch (const std::exception& error) {
        // The entry itself goes with it: a full or read-only disk must not swallow the line
        // that says what was lost there.
        std::string line = "[ZembAppLogger:" + appName_ + "] write failed: " + error.what() + "; [" +
                           entry.level.label() + "] [" + entry.category + "] " + entry.message + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

// After a rotation the current name is gone, so the next line takes the second branch and starts a
// new file that only the user can read.
void ZembAppLogger::appendLocked(const std::string& line) {
    struct stat info {};
    if (::stat(currentLogFileURL_.c_str(), &info) == 0) {
        appendToFile(currentLogFileURL_, line);
    } else {
        ZembAtomicFile::write(currentLogFileURL_, line, {.fileMode = 0600});
    }
}

void ZembAppLogger::rotateIfNeededLocked() {
    struct stat info {};
    if (::stat(currentLogFileURL_.c_str(), &info) != 0)
        return;
    // The size is tested before the new line is added, so a file can end up above the limit: at
    // 4095 bytes with a limit of 4096 it still takes a whole line.
    if (static_cast<std::uint64_t>(info.st_size) < maxFileBytes_)
        return;
    // Every step ignores failure: at worst the line goes into the oversized current file.
    std::error_code ignored;
    fs::remove(rotatedFileURL(maxRotatedFiles_), ignored);
    // Runs from the highest number down so that no copy is overwritten before it has moved. With
    // three copies, .3 is deleted, .2 becomes .3, .1 becomes .2, and the current file becomes .1.
    // With one copy the loop doesn't run.
    for (int i = maxRotatedFiles_ - 1; i >= 1; --i) {
        fs::path from = rotatedFileURL(i);
        if (fs::exists(from, ignored))
            fs::rename(from, rotatedFileURL(i + 1), ignored);
    }
    fs::rename(currentLogFileURL_, rotatedFileURL(1), ignored);
}

// Levels other than debug and info go out as LOG_ERR, warnings included. The message is an
// argument to a fixed format, so a percent sign in it is printed as it stands.
void ZembAppLogger::mirrorToSystemLog(ZembLogLevel level, const std::string& category,
                                      const std::string& message) const {
    int priority = LOG_ERR;
    if (level == ZembLogLevel::debug) {
        priority = LOG_DEBUG;
    } else if (level == ZembLogLevel::info) {
        priority = LOG_INFO;
    }
    // syslog has one identity per process, so the logger's subsystem leads the text.
    ::syslog(LOG_USER | priority, "%s/runtime: [%s] %s", systemLogSubsystem_.c_str(), category.c_str(),
             message.c_str());
}

std::vector<ZembLogEntry> ZembAppLogger::recentEntries(int limit, ZembLogLevel minimumLevel) const {
    std::vector<ZembLogEntry> result;
    // The count is compared only after an entry is added, so a limit of 0 would never match and
    // would return everything.
    if (limit < 1)
        return result;
    std::lock_guard guard(lock_);
    std::optional<std::string> text;
    try {
        text = ZembAtomicFile::read(currentLogFileURL_);
    } catch (const ZembFileError&) {
        return result;
    }
    // The check covers the whole file: invalid UTF-8 anywhere in it gives an empty result.
    if (!text || !ZembUTF8::isValid(*text))
        return result;
    std::string_view remaining = *text;
    while (!remaining.empty()) {
        // Cuts lines off the end. For "a\nb\n" the first pass finds the empty piece after the last
        // line break, the second finds "b", and the third finds no break and takes "a". The loop
        // condition keeps size() - 1 from wrapping around.
        std::size_t start = remaining.rfind('\n', remaining.size() - 1);
        std::string_view line = start == std::string_view::npos ? remaining : remaining.substr(start + 1);
        remaining = start == std::string_view::npos ? std::string_view() : remaining.substr(0, start);
        if (line.empty())
            continue;
        // A line that doesn't parse or lacks the expected fields is skipped without counting
        // towards the limit.
        auto json = ZembJSON::parse(line);
        if (!json)
            continue;
        ZembLogEntry entry;
        try {
            entry = json->get<ZembLogEntry>();
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        if (entry.level < minimumLevel)
            continue;
        result.push_back(std::move(entry));
        if (result.size() == static_cast<std::size_t>(limit))
            break;
    }
    return result;
}

std::string ZembAppLogger::exportPlainText(int limit, ZembLogLevel minimumLevel) const {
    std::vector<ZembLogEntry> entries = recentEntries(limit, minimumLevel);
    std::string text;
    // The limit was applied newest first, so it keeps the latest entries; walking backwards
    // restores the order of writing. Messages are written raw, so one with line breaks spans
    // several lines here.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!text.empty())
            text += '\n';
        text += "[" + it->timestamp + "] [" + it->level.label() + "] [v" + it->version + "#" + it->build +
                "] [" + it->category + "] " + it->message;
    }
    return text;
}

void ZembAppLogger::clear() {
    std::lock_guard guard(lock_);
    // Only names directly inside the log folder, opened without following a symbolic
    // link: a folder replaced by a link deletes nothing, and a file that is a link loses
    // the link, never its target.
    if (currentLogFileURL_.parent_path() != logDirectoryURL_)
        return;
    int folder = ::open(logDirectoryURL_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    // Names are removed relative to the open folder descriptor, so replacing the folder's path in
    // the meantime doesn't redirect the deletion. A missing file is no error.
    const std::string name = currentLogFileURL_.filename().string();
    ::unlinkat(folder, name.c_str(), 0);
    // Covers the same numbers as the rotation; copies numbered above maxRotatedFiles_, left from a
    // larger setting, stay.
    for (int i = 1; i <= maxRotatedFiles_; ++i)
        ::unlinkat(folder, (name + "." + std::to_string(i)).c_str(), 0);
    ::close(folder);
}

void ZembAppLogger::revealInFinder() const {
    try {
        createPrivateFolders(logDirectoryURL_);
    } catch (const ZembFileError&) {
    }
    std::error_code ignored;
    // Read once, so that the URI and the method chosen below agree even if the file appears or
    // goes meanwhile.
    bool fileExists = fs::exists(currentLogFileURL_, ignored);
    // The freedesktop file-manager interface: ShowItems selects the file, ShowFolders
    // opens the folder. Sent without waiting for a reply, and every failure is ignored.
    const ZembSdBusLibrary& libsystemd = ZembSdBusLibrary::shared();
    sd_bus* bus = nullptr;
    if (libsystemd.sd_bus_open_user(&bus) < 0)
        return;
    // Stays null if the message can't be created; sd_bus_message_unref() accepts null, so the
    // cleanup needs no branch.
    sd_bus_message* call = nullptr;
    std::string uri = fileURI(fileExists ? currentLogFileURL_ : logDirectoryURL_);
    // The signature "ass" is an array of strings followed by a string: the 1 is the array's
    // length, then come its single URI and the start-up id the interface asks for.
    if (libsystemd.sd_bus_message_new_method_call(
            bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", fileExists ? "ShowItems" : "ShowFolders") >= 0 &&
        libsystemd.sd_bus_message_append(call, "ass", 1, uri.c_str(), "") >= 0) {
        libsystemd.sd_bus_send(bus, call, nullptr);
    }
    libsystemd.sd_bus_message_unref(call);
    // sd_bus_send() may only queue the message, so the bus is flushed before it is closed; closing
    // alone could drop the request.
    libsystemd.sd_bus_flush_close_unref(bus);
}
