#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Logging/ZembLogEntry.hpp"
#include "ZembKit/core/Logging/ZembLogLevel.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

// An application's runtime log: JSON lines in <Application Support>/Zembrakor/<app>/logs/
// <slug>.log, rotated by size into numbered copies, every line mirrored to syslog.
// Every operation may be called from any thread; a write returns once the line is in
// the file or the attempt has failed. No file is kept open between calls.
class ZembAppLogger final {
public:
    // Called once for every entry, from the writing thread.
    using VersionProvider = std::function<ZembAppVersion()>;

    // Creates no file and no folder. maxFileBytes is raised to at least 4096 and
    // maxRotatedFiles to at least 1. A given directory is used as is.
    ZembAppLogger(std::string appName, std::optional<std::filesystem::path> directory,
                  std::uint64_t maxFileBytes, int maxRotatedFiles, VersionProvider versionProvider);

    // The process-wide logger for an application name (2 MiB files, 5 copies). The
    // provider of the first call for a name is kept; later ones are ignored. Without a
    // provider the compiled-in version is used.
    static std::shared_ptr<ZembAppLogger> shared(std::string_view appName,
                                                 VersionProvider versionProvider = {});

    const std::string& appName() const { return appName_; }
    const std::filesystem::path& logDirectoryURL() const { return logDirectoryURL_; }
    const std::filesystem::path& currentLogFileURL() const { return currentLogFileURL_; }
    std::uint64_t maxFileBytes() const { return maxFileBytes_; }
    int maxRotatedFiles() const { return maxRotatedFiles_; }

    // Never throws: a failed write loses the entry and says so on standard error.
    void log(ZembLogLevel level, std::string_view category, std::string_view message);
    void debug(std::string_view message, std::string_view category) {
        log(ZembLogLevel::debug, category, message);
    }
    void info(std::string_view message, std::string_view category) {
        log(ZembLogLevel::info, category, message);
    }
    void warn(std::string_view message, std::string_view category) {
        log(ZembLogLevel::warn, category, message);
    }
    void error(std::string_view message, std::string_view category) {
        log(ZembLogLevel::error, category, message);
    }

    // The newest decodable entries of the current file at or above minimumLevel, newest
    // first, at most `limit` (none for a limit below 1). Numbered copies are not read.
    std::vector<ZembLogEntry> recentEntries(int limit, ZembLogLevel minimumLevel) const;
    // The same entries oldest first, one per line:
    // "[2025-03-01T12:34:56.789Z] [INFO] [v2.1.0#45] [lifecycle] Proxy started"
    std::string exportPlainText(int limit, ZembLogLevel minimumLevel) const;
    // Deletes the current file and copies 1…maxRotatedFiles; the folder stays. Deletes
    // only inside the log folder itself: nothing when the folder is a symbolic link, and a
    // file that is a link is unlinked, its target left alone.
    void clear();
    // Shows the current file (else the folder) in the desktop's file manager.
    void revealInFinder() const;

    // Masks bearer tokens, vendor API keys and values assigned to secret-looking names.
    static std::string redactSecrets(std::string_view text);
    // A message or category longer than this is cut before it is masked and written, and
    // says how much was left out: masking costs time with every byte, and a log line is
    // for reading.
    static constexpr std::size_t maximumTextBytes = std::size_t{16} << 10;
    // The text as log() keeps it: whole up to maximumTextBytes, else cut there (the
    // token-like characters at the cut dropped too, so no part of a secret is left too
    // short to be masked) with "… (<n> more bytes left out)".
    static std::string boundedText(std::string_view text);

private:
    std::filesystem::path rotatedFileURL(int number) const;
    void rotateIfNeededLocked();
    void appendLocked(const std::string& line);
    void mirrorToSystemLog(ZembLogLevel level, const std::string& category, const std::string& message) const;

    std::string appName_;
    std::filesystem::path logDirectoryURL_;
    std::filesystem::path currentLogFileURL_;
    std::uint64_t maxFileBytes_;
    int maxRotatedFiles_;
    mutable std::mutex lock_;
    std::string systemLogSubsystem_;  // "ruv.idazezodu.<slug>", category "runtime"
    VersionProvider versionProvider_;
};
