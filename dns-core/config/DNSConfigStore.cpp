#include "dns-core/config/DNSConfigStore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembFileDescriptor.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace fs = std::filesystem;

namespace {

// statfs's f_type of an overlay file system.
constexpr decltype(statfs::f_type) overlayMagic = 0x794c7630;

// WireGuard private keys live in config.json: owner only.
constexpr mode_t fileMode = 0600;
constexpr mode_t folderMode = 0700;

std::string systemReason(int error) { return std::strerror(error); }

// A size limit for people: "64 MiB", "64 KiB".
std::string sizeText(std::size_t bytes) {
    return bytes >= (std::size_t{1} << 20) ? ZembNumberFormat::integer(static_cast<long long>(bytes >> 20)) + " MiB"
                                          : ZembNumberFormat::integer(static_cast<long long>(bytes >> 10)) + " KiB";
}

// The system's reason at the end of a ZembFileError ("Cannot create <path>: Not a directory").
std::string systemReason(const ZembFileError& error) {
    const std::string text = error.description();
    const std::size_t colon = text.rfind(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The decoded configuration, or nothing when the text is not a configuration.
// Entries that do not read are left out and counted in `skipped`, the first few named; why
// the whole text does not read goes to `why`. Throws std::bad_alloc when memory runs out:
// that is no fault of the file's.
std::optional<ZembDNSConfig> decodeConfig(const std::string& text, ZembDNSConfig::SkippedEntries* skipped,
                                          std::string* why) {
    try {
        std::optional<ZembDNSConfig> config = decodeZembDNSConfigText(text, skipped);
        if (!config && why) {
            if (ZembJSON::nestsDeeperThan(text, ZembJSON::maximumDepth))
                *why = "its arrays and objects nest deeper than " + std::to_string(ZembJSON::maximumDepth) + " levels";
            else if (ZembJSON::costsMoreThanAllowed(text))
                *why = "reading its values would take about " + sizeText(ZembJSON::builtBytes(text)) +
                       " of memory, more than " + std::to_string(ZembJSON::maximumBuiltBytesPerByte) +
                       " times its size";
            else
                *why = "it is not JSON";
        }
        return config;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        if (why)
            *why = error.what();
        return std::nullopt;
    }
}

// What a store tells when memory ran out reading or writing `file`.
std::string notEnoughMemory(std::string_view doing, const fs::path& file) {
    return "There is not enough memory to " + std::string(doing) + " " + file.filename().string();
}

// Brings a decoded configuration to the current schema and applies the port rule;
// true when the file should be written back.
bool migrate(ZembDNSConfig& config) {
    bool needsSave = false;
    if (config.schemaVersion < ZembDNSConfig::currentSchemaVersion) {
        // 5353 is mDNS; the port rule alone would let it pass.
        if (config.proxyPort == 5353)
            config.proxyPort = ZembDNSConfig::defaultNonRootPort;
        const std::size_t before = config.wireGuardConfigs.size();
        std::erase_if(config.wireGuardConfigs, ZembDNSConfig::isLegacyPlaceholderWireGuard);
        const bool removed = config.wireGuardConfigs.size() != before;
        if (removed && config.selectedWireGuardConfigID &&
            std::none_of(config.wireGuardConfigs.begin(), config.wireGuardConfigs.end(),
                         [&](const WireGuardConfig& profile) { return profile.id == *config.selectedWireGuardConfigID; })) {
            config.selectedWireGuardConfigID =
                config.wireGuardConfigs.empty() ? std::nullopt : std::optional(config.wireGuardConfigs.front().id);
        }
        config.schemaVersion = ZembDNSConfig::currentSchemaVersion;
        needsSave = true;
    }
    config.proxyPort = ZembDNSConfig::clampPort(config.proxyPort);
    return needsSave;
}

// What a file that is not a regular file is, for the user.
std::string kindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a special file";
}

// Writes all of `contents`; 0, or the errno of the failed write.
int writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t count = ::write(fd, contents.data(), contents.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;
        contents.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// Writes `contents` to a new file that must not exist yet (no link followed), 0600 and
// flushed; 0, or the errno of the failure (EEXIST when the name is taken).
int writeNewFile(const fs::path& path, const std::string& contents) {
    ZembFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode));
    if (file.get() < 0)
        return errno;
    int error = ::fchmod(file.get(), fileMode) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file.get(), contents);
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    const int closed = file.close();
    if (error == 0)
        error = closed;
    if (error != 0)
        ::unlink(path.c_str());
    return error;
}

// What replaceAtomically() puts between "." + a file's name and mkostemp's six letters and
// digits: no name a person or another program gives a file (".config.json.backup") looks
// like one of these, so the sweep below removes only what a writer of this store left.
constexpr std::string_view temporaryMarker = ".zembdns-partial-";
constexpr std::size_t temporarySuffixLength = 6;

std::string temporaryPattern(const fs::path& path) {
    return (path.parent_path() / ("." + path.filename().string() + std::string(temporaryMarker) + "XXXXXX")).string();
}

bool isTemporaryNameOf(std::string_view candidate, std::string_view filename) {
    const std::string prefix = "." + std::string(filename) + std::string(temporaryMarker);
    if (candidate.size() != prefix.size() + temporarySuffixLength || !candidate.starts_with(prefix))
        return false;
    return std::all_of(candidate.end() - temporarySuffixLength, candidate.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes the temporary files of `paths` that a writer killed between creating and
// renaming one left behind. Only under the writers' lock: every writer of either file
// holds it for as long as its temporary file exists, so none found then is in use. Only
// regular files, and best effort: what cannot be removed stays for the next writer.
void removeAbandonedTemporaryFiles(const fs::path& folderPath, std::initializer_list<std::string> filenames) {
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder)
        return;
    const int folderFD = ::dirfd(folder);
    while (const dirent* item = ::readdir(folder)) {
        if (std::none_of(filenames.begin(), filenames.end(),
                         [&](const std::string& filename) { return isTemporaryNameOf(item->d_name, filename); }))
            continue;
        bool regular = item->d_type == DT_REG;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            regular = ::fstatat(folderFD, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            ::unlinkat(folderFD, item->d_name, 0);
    }
    ::closedir(folder);
}

constexpr std::string_view unreadableCopyPrefix = "config.json.unreadable-";

// Keeps `kept` copies of an unreadable config.json, the oldest and the newest, and removes
// those between, so that files found unreadable again and again cannot fill the disk, while
// the first one, which held the user's settings when they were lost, stays. Oldest and
// newest by the time the copy was made or renamed into place (its inode change time): a
// name freed here may be taken again by a later copy. Best effort; a folder kept by renaming
// is neither counted nor removed, as it may hold what the user put there. Answers the
// copies it removed.
std::vector<fs::path> removeMiddleUnreadableCopies(const fs::path& folderPath, std::size_t kept) {
    std::vector<fs::path> removed;
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder)
        return removed;
    const int folderFD = ::dirfd(folder);
    struct Copy {
        timespec changed;
        std::string name;
    };
    std::vector<Copy> copies;
    while (const dirent* item = ::readdir(folder)) {
        struct stat info {};
        if (std::string_view(item->d_name).starts_with(unreadableCopyPrefix) &&
            ::fstatat(folderFD, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            copies.push_back({info.st_ctim, item->d_name});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return std::tie(a.changed.tv_sec, a.changed.tv_nsec, a.name) < std::tie(b.changed.tv_sec, b.changed.tv_nsec, b.name);
    });
    // The oldest stays; of the others, the newest kept - 1.
    for (std::size_t at = 1; kept > 0 && at + kept - 1 < copies.size(); ++at)
        if (::unlinkat(folderFD, copies[at].name.c_str(), 0) == 0)
            removed.push_back(folderPath / copies[at].name);
    ::closedir(folder);
    return removed;
}

// Replaces `path` whole: a temporary file beside it, flushed, renamed over it, then the
// folder flushed so the rename lasts. 0, or the errno of the step that failed, which
// names the real cause (ENOSPC on a full disk).
int replaceAtomically(const fs::path& path, std::string_view contents) {
    std::string pattern = temporaryPattern(path);
    ZembFileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    int error = ::fchmod(file.get(), fileMode) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(file.get(), contents);
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    const int closed = file.close();
    if (error == 0)
        error = closed;
    if (error == 0 && ::rename(pattern.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(pattern.c_str());
        return error;
    }
    ZembFileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return 0;
}

// The writers' locks this process holds, one per store that holds it. A flock held by a
// descriptor of this process is known here from the moment it is taken (both under
// `mutex`), so a failed try while none is counted means another program holds it.
struct ProcessWriters {
    std::mutex mutex;
    std::condition_variable released;
    int holding = 0;
};

ProcessWriters& processWriters() {
    static ProcessWriters writers;
    return writers;
}

}  // namespace

// config.json as found: read only when it is a regular file of at most `limit` bytes.
struct DNSConfigStore::StoredFile {
    enum class Kind { missing, regular, notRegular, tooLarge, failed };
    Kind kind = Kind::missing;
    std::string bytes;    // regular
    std::string problem;  // notRegular: what it is ("a FIFO"); failed: the system's reason

    static StoredFile read(const fs::path& path, std::size_t limit = maximumConfigFileSize) {
        // No link followed, no wait on a pipe or device: the opened file is judged by fstat.
        ZembFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) {
            const int error = errno;
            if (error == ENOENT)
                return {};
            if (error == ELOOP)
                return {Kind::notRegular, {}, "a symbolic link"};
            return {Kind::failed, {}, systemReason(error)};
        }
        struct stat info {};
        if (::fstat(file.get(), &info) != 0)
            return {Kind::failed, {}, systemReason(errno)};
        if (!S_ISREG(info.st_mode))
            return {Kind::notRegular, {}, kindOfFile(info.st_mode)};
        if (static_cast<std::uintmax_t>(info.st_size) > limit)
            return {Kind::tooLarge, {}, {}};
        StoredFile stored{Kind::regular, {}, {}};
        // Room for the whole file at once: growing by doubling would hold twice its size.
        stored.bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return {Kind::failed, {}, systemReason(errno)};
            if (count == 0)
                return stored;
            stored.bytes.append(buffer, static_cast<std::size_t>(count));
            // Bounded again while reading: the file may grow after the look.
            if (stored.bytes.size() > limit)
                return {Kind::tooLarge, {}, {}};
        }
    }

    // The stored configuration, migrated; nothing when there is none that reads. Throws
    // std::bad_alloc when memory runs out.
    std::optional<ZembDNSConfig> decoded(bool* needsSave = nullptr,
                                         ZembDNSConfig::SkippedEntries* skipped = nullptr,
                                         std::string* why = nullptr) const {
        if (kind != Kind::regular)
            return std::nullopt;
        ZembDNSConfig::SkippedEntries found;
        std::optional<ZembDNSConfig> config = decodeConfig(bytes, &found, why);
        reads = config.has_value();
        leftOut = found;
        if (skipped)
            *skipped = std::move(found);
        if (config) {
            const bool migrated = migrate(*config);
            if (needsSave)
                *needsSave = migrated;
        }
        return config;
    }

    // Whether the file reads whole, or with only entries left out that stay in it; decoded
    // once per file.
    bool readsKeepingAll() const {
        if (kind != Kind::regular)
            return false;
        if (!reads)
            decoded();
        return *reads && leftOut.allNamed() &&
               std::all_of(leftOut.named.begin(), leftOut.named.end(), isEntryKeptInTheFile);
    }

    // What the last decoded() found.
    mutable std::optional<bool> reads;
    mutable ZembDNSConfig::SkippedEntries leftOut;
};

// The writers' flock on config.json.lock, released when this closes it (or when its
// process dies, so a killed writer never blocks the next). Counted among this process's
// writers while held.
class DNSConfigStore::WriterLock {
public:
    explicit WriterLock(ZembFileDescriptor file) : file_(std::move(file)) {}
    WriterLock(WriterLock&& other) noexcept = default;
    WriterLock& operator=(WriterLock&&) = delete;
    ~WriterLock() {
        if (file_.get() < 0)
            return;
        ProcessWriters& writers = processWriters();
        {
            std::lock_guard guard(writers.mutex);
            file_.close();
            --writers.holding;
        }
        writers.released.notify_all();
    }

private:
    ZembFileDescriptor file_;
};

DNSConfigStore::DNSConfigStore(std::optional<fs::path> directory, std::chrono::milliseconds lockWait)
    : baseDirectory_(directory ? *directory
                               : ZembPaths::applicationSupportDirectory() / "Zembrakor" / "ZembDNS"),
      configURL_(baseDirectory_ / "config.json"),
      statsURL_(baseDirectory_ / "stats-24h.json"),
      upstreamHealthURL_(baseDirectory_ / "upstream-health.json"),
      lockURL_(baseDirectory_ / "config.json.lock"),
      setAsideURL_(baseDirectory_ / DNSConfigSetAside::fileName),
      lockWait_(lockWait) {}

std::string DNSConfigStore::unreadableCopyName(TimePoint time) {
    // ISO-8601 basic form: no colons in a file name.
    std::string stamp = ZembISO8601::format(time);
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    return std::string(unreadableCopyPrefix) + stamp;
}

bool DNSConfigStore::isUnreadableConfigFile(const fs::path& file) {
    try {
        // Judged, not kept: the caller holds the configuration already.
        const StoredFile stored = StoredFile::read(file);
        return stored.kind != StoredFile::Kind::missing &&
               (stored.kind != StoredFile::Kind::regular || !readsAsZembDNSConfig(stored.bytes));
    } catch (const std::bad_alloc&) {
        return false;  // not known to be unreadable
    }
}

ZembDNSConfig DNSConfigStore::loadConfig(LockWait wait) {
    std::unique_lock guard(lock_);
    lastLoadProblem_.reset();
    lastLoadSkippedEntries_ = {};
    lastLoadOutOfMemory_ = false;
    bool needsSave = false;
    std::optional<ZembDNSConfig> decoded;
    try {
        const StoredFile stored = StoredFile::read(configURL_);
        if (stored.kind == StoredFile::Kind::notRegular)
            lastLoadProblem_ = configURL_.filename().string() + " is " + stored.problem + ", not a regular file";
        else if (stored.kind == StoredFile::Kind::failed)
            lastLoadProblem_ = configURL_.filename().string() + " cannot be read: " + stored.problem;
        else if (stored.kind == StoredFile::Kind::tooLarge)
            lastLoadProblem_ = configURL_.filename().string() + " is larger than " + sizeText(maximumConfigFileSize) +
                               ", more than a configuration holds";
        std::string why;
        decoded = stored.decoded(&needsSave, &lastLoadSkippedEntries_, &why);
        if (!decoded && stored.kind == StoredFile::Kind::regular)
            lastLoadProblem_ = configURL_.filename().string() + " does not read as a configuration: " + why;
    } catch (const std::bad_alloc&) {
        decoded.reset();
        lastLoadOutOfMemory_ = true;
        lastLoadProblem_ = notEnoughMemory("read", configURL_);
    }
    if (!decoded)
        return ZembDNSConfig{};  // the file stays as it is until the next save
    guard.unlock();

    if (needsSave) {
        // The migrated values are returned even when this save fails; the next load
        // migrates again.
        std::lock_guard saving(lock_);
        saveMigrationLocked(wait);
    }
    return std::move(*decoded);
}

std::optional<std::string> DNSConfigStore::lastLoadProblem() const {
    std::lock_guard guard(lock_);
    return lastLoadProblem_;
}

bool DNSConfigStore::lastLoadOutOfMemory() const {
    std::lock_guard guard(lock_);
    return lastLoadOutOfMemory_;
}

ZembDNSConfig::SkippedEntries DNSConfigStore::lastLoadSkippedEntries() const {
    std::lock_guard guard(lock_);
    return lastLoadSkippedEntries_;
}

void DNSConfigStore::saveMigrationLocked(LockWait wait) {
    std::optional<WriterLock> writer = acquireWriterLockLocked(wait);
    if (!writer)
        return;
    // Read again under the writers' lock: another writer may have migrated or replaced it.
    try {
        const StoredFile stored = StoredFile::read(configURL_);
        bool needsSave = false;
        if (std::optional<ZembDNSConfig> config = stored.decoded(&needsSave); config && needsSave)
            writeConfigLocked(std::move(*config), stored);
    } catch (const std::bad_alloc&) {
        // The next load migrates again.
    }
}

bool DNSConfigStore::saveConfig(const ZembDNSConfig& config) {
    std::lock_guard guard(lock_);
    lastPreservedCopy_.reset();
    lastRemovedCopies_.clear();
    lastSaveError_.clear();
    std::optional<WriterLock> writer = acquireWriterLockLocked();
    if (!writer)
        return false;
    try {
        return writeConfigLocked(config, StoredFile::read(configURL_));
    } catch (const std::bad_alloc&) {
        lastSaveError_ = notEnoughMemory("write", configURL_);
        return false;
    }
}

std::optional<ZembDNSConfig> DNSConfigStore::update(const Change& change, LockWait wait) {
    return updateLocked(change, wait, nullptr);
}

std::optional<ZembDNSConfig> DNSConfigStore::update(const Change& change, const PatientWait& wait) {
    return updateLocked(change, LockWait::store, &wait);
}

std::optional<ZembDNSConfig> DNSConfigStore::update(const Change& change, Deadline until) {
    return updateLocked(change, LockWait::store, nullptr, until);
}

std::optional<ZembDNSConfig> DNSConfigStore::updateLocked(const Change& change, LockWait wait,
                                                          const PatientWait* patient, std::optional<Deadline> until) {
    std::lock_guard guard(lock_);
    lastPreservedCopy_.reset();
    lastRemovedCopies_.clear();
    lastSaveError_.clear();
    std::optional<WriterLock> writer =
        acquireWriterLockLocked(lastSaveError_, wait, lastSaveMetOtherWriter_, patient, until);
    if (!writer)
        return std::nullopt;
    try {
        const StoredFile stored = StoredFile::read(configURL_);
        lastLoadSkippedEntries_ = {};
        std::optional<ZembDNSConfig> decoded = stored.decoded(nullptr, &lastLoadSkippedEntries_);
        const bool fromFile = decoded.has_value();
        ZembDNSConfig config = decoded ? std::move(*decoded) : ZembDNSConfig{};
        decoded.reset();
        change(config, fromFile);
        config.proxyPort = ZembDNSConfig::clampPort(config.proxyPort);
        if (!writeConfigLocked(config, stored))
            return std::nullopt;
        return config;
    } catch (const std::bad_alloc&) {
        // Not the file's fault: it is neither replaced by defaults nor kept aside.
        lastSaveError_ = notEnoughMemory("read and write", configURL_);
        return std::nullopt;
    }
}

std::optional<fs::path> DNSConfigStore::lastPreservedUnreadableConfig() const {
    std::lock_guard guard(lock_);
    return lastPreservedCopy_;
}

std::vector<fs::path> DNSConfigStore::lastRemovedUnreadableCopies() const {
    std::lock_guard guard(lock_);
    return lastRemovedCopies_;
}

std::string DNSConfigStore::lastSaveError() const {
    std::lock_guard guard(lock_);
    return lastSaveError_;
}

bool DNSConfigStore::lastSaveMetOtherWriter() const {
    std::lock_guard guard(lock_);
    return lastSaveMetOtherWriter_;
}

std::optional<DNSConfigStore::WriterLock> DNSConfigStore::acquireWriterLockLocked(LockWait wait) {
    return acquireWriterLockLocked(lastSaveError_, wait, lastSaveMetOtherWriter_);
}

std::optional<DNSConfigStore::WriterLock> DNSConfigStore::acquireWriterLockLocked(std::string& failure,
                                                                                  LockWait wait,
                                                                                  bool& otherWriter,
                                                                                  const PatientWait* patient,
                                                                                  std::optional<Deadline> until) {
    otherWriter = false;
    try {
        // Folders made here are owner-only; an existing folder keeps its mode.
        ZembAtomicFile::createFolders(baseDirectory_, folderMode);
    } catch (const ZembFileError& error) {
        failure = systemReason(error);
        return std::nullopt;
    }
    ZembFileDescriptor file(::open(lockURL_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, fileMode));
    if (file.get() < 0) {
        failure = "Cannot open " + lockURL_.filename().string() + ": " + systemReason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = lockURL_.filename().string() + " is not a regular file";
        return std::nullopt;
    }
    // flock has no time limit of its own: try again every few hundred microseconds. A
    // short pause keeps a waiter from being overtaken for long by writers that release
    // and take the lock again in a loop.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = until.value_or(start + lockWait_);
    constexpr auto pause = std::chrono::microseconds(250);
    // Past its first wait a patient writer looks less often: a hold may last for hours.
    constexpr auto patientPause = std::chrono::milliseconds(20);
    bool told = false;
    ProcessWriters& writers = processWriters();
    for (;;) {
        {
            std::unique_lock guard(writers.mutex);
            if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
                ++writers.holding;
                guard.unlock();
                removeAbandonedTemporaryFiles(baseDirectory_,
                                              {configURL_.filename().string(), statsURL_.filename().string(),
                                               upstreamHealthURL_.filename().string()});
                return WriterLock(std::move(file));
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK) {
                failure = "Cannot lock " + lockURL_.filename().string() + ": " + systemReason(error);
                return std::nullopt;
            }
            if (wait == LockWait::noneForAnotherProgram) {
                if (writers.holding == 0) {
                    failure = "Another program holds " + lockURL_.filename().string();
                    otherWriter = true;
                    return std::nullopt;
                }
                // A writer of this process: it lets go once its one write is done.
                writers.released.wait(guard, [&] { return writers.holding == 0; });
                continue;
            }
        }
        if (patient && patient->abandoned && patient->abandoned()) {
            failure = "Another program holds " + lockURL_.filename().string();
            otherWriter = true;
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline && patient) {
            if (!std::exchange(told, true) && patient->stillHeld)
                patient->stillHeld(writersLockHolder());
            std::this_thread::sleep_for(patientPause);
            continue;
        }
        if (now >= deadline) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(deadline - start, {}));
            failure = "Another program kept " + lockURL_.filename().string() + " locked for longer than " +
                             ZembNumberFormat::integer(static_cast<long long>(waited.count())) + " ms";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
}

std::optional<DNSConfigStore::LockHolder> DNSConfigStore::writersLockHolder() const {
    struct stat lockFile {};
    if (::stat(lockURL_.c_str(), &lockFile) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1835012 0 EOF"; a waiter's line has "->" after
    // the number. The device is the file system's own, which stat on an overlay does not
    // give: there a line of the same inode on another device counts when none matches both.
    struct statfs folder {};
    const bool overlay = ::statfs(baseDirectory_.c_str(), &folder) == 0 && folder.f_type == overlayMagic;
    std::ifstream table("/proc/locks");
    std::string line;
    std::optional<pid_t> sameDevice;
    std::optional<pid_t> sameInode;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, type, mode, access, device;
        long long pid = 0;
        fields >> number >> type;
        if (type != "FLOCK")
            continue;
        if (!(fields >> mode >> access >> pid >> device) || pid <= 0)
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != lockFile.st_ino)
            continue;
        if (::makedev(major, minor) == lockFile.st_dev)
            sameDevice = static_cast<pid_t>(pid);
        else if (overlay)
            sameInode = static_cast<pid_t>(pid);
    }
    const std::optional<pid_t> pid = sameDevice ? sameDevice : sameInode;
    if (!pid || *pid == ::getpid())
        return std::nullopt;
    LockHolder holder{*pid, {}};
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::getline(comm, holder.command);
    return holder;
}

bool DNSConfigStore::writeConfigLocked(const ZembDNSConfig& config, const StoredFile& replaced) {
    std::string contents;
    try {
        // Built in a tree this function owns, freed without allocating however the
        // encoding ends: memory may have run out.
        nlohmann::json tree;
        const ZembJSON::Releasing release(tree);
        to_json(tree, config);
        tree["proxyPort"] = ZembDNSConfig::clampPort(config.proxyPort);  // the port rule, without a copy
        contents = ZembJSON::pretty(tree);
    } catch (const std::bad_alloc&) {
        lastSaveError_ = notEnoughMemory("write", configURL_);
        return false;
    } catch (const std::exception& error) {
        lastSaveError_ = std::string("The configuration cannot be written as JSON: ") + error.what();
        return false;
    }
    // Checked at every save rather than remembered from a load: the other program may
    // have left the file that this save replaces.
    if (!preserveUnreadableConfigLocked(replaced))
        return false;
    lastSaveError_ = writeLocked(configURL_, contents);
    return lastSaveError_.empty();
}

bool DNSConfigStore::preserveUnreadableConfigLocked(const StoredFile& replaced) {
    switch (replaced.kind) {
        case StoredFile::Kind::missing:
            return true;
        case StoredFile::Kind::failed:
            // A file we cannot read we cannot keep either: replace nothing.
            lastSaveError_ = "Cannot read " + configURL_.filename().string() + ": " + replaced.problem;
            return false;
        case StoredFile::Kind::regular:
            // A file that read only in part is kept as well: the entries left out stay there.
            // A custom upstream address told but kept as stored is written back: nothing lost.
            if (replaced.readsKeepingAll())
                return true;
            break;
        case StoredFile::Kind::notRegular:
        case StoredFile::Kind::tooLarge:
            break;
    }
    const std::string name = unreadableCopyName(std::chrono::system_clock::now());
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const fs::path copy = baseDirectory_ / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        // A regular file is copied, so a failed replace still leaves config.json as it was.
        // Anything else is renamed as it is: a link's target is never read or copied, and
        // a file too large to read is not copied either.
        const int error =
            replaced.kind == StoredFile::Kind::regular
                ? writeNewFile(copy, replaced.bytes)
                : (::renameat2(AT_FDCWD, configURL_.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                           : errno);
        if (error == 0) {
            lastPreservedCopy_ = copy;
            lastRemovedCopies_ = removeMiddleUnreadableCopies(baseDirectory_, DNSConfigStore::keptUnreadableCopies);
            return true;
        }
        if (error != EEXIST) {
            lastSaveError_ = "Cannot keep the unreadable " + configURL_.filename().string() + ": " + systemReason(error);
            return false;
        }
    }
    lastSaveError_ = "Cannot keep the unreadable " + configURL_.filename().string() + ": " + systemReason(EEXIST);
    return false;
}

std::string DNSConfigStore::writeLocked(const fs::path& path, const std::string& contents) {
    try {
        ZembAtomicFile::createFolders(baseDirectory_, folderMode);
    } catch (const ZembFileError& error) {
        return systemReason(error);
    }
    if (const int error = replaceAtomically(path, contents); error != 0)
        return systemReason(error);
    return {};
}

std::optional<std::string> DNSConfigStore::encodedSetAsideLocked(const DNSConfigSetAside& setAside) {
    std::optional<std::string> contents = setAside.encoded();
    if (!contents)
        lastSaveError_ = "The configuration cannot be written as JSON";
    return contents;
}

bool DNSConfigStore::saveSetAside(const DNSConfigSetAside& setAside) {
    std::lock_guard guard(lock_);
    const std::optional<std::string> contents = encodedSetAsideLocked(setAside);
    if (!contents)
        return false;
    lastSaveError_ = writeLocked(setAsideURL_, *contents);
    return lastSaveError_.empty();
}

bool DNSConfigStore::setAsideFits(const DNSConfigSetAside& setAside) {
    std::lock_guard guard(lock_);
    const std::optional<std::string> contents = encodedSetAsideLocked(setAside);
    if (!contents)
        return false;
    try {
        ZembAtomicFile::createFolders(baseDirectory_, folderMode);
    } catch (const ZembFileError& error) {
        lastSaveError_ = systemReason(error);
        return false;
    }
    ZembFileDescriptor file(::open(baseDirectory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode));
    if (file.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // No unnamed files here: a named one, unlinked before a byte goes in.
        std::string name = (baseDirectory_ / ".config.json.unsaved.zembdns-probe-XXXXXX").string();
        file = ZembFileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
        if (file.get() >= 0)
            ::unlink(name.c_str());
    }
    if (file.get() < 0) {
        lastSaveError_ = systemReason(errno);
        return false;
    }
    std::string_view left = *contents;
    while (!left.empty()) {
        const ssize_t written = ::write(file.get(), left.data(), left.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            lastSaveError_ = systemReason(written < 0 ? errno : ENOSPC);
            return false;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    // A file system that allocates late says it is full only here.
    if (::fsync(file.get()) != 0) {
        lastSaveError_ = systemReason(errno);
        return false;
    }
    lastSaveError_.clear();
    return true;
}

std::optional<DNSConfigSetAside> DNSConfigStore::loadSetAside() {
    std::lock_guard guard(lock_);
    const StoredFile stored = StoredFile::read(setAsideURL_);
    if (stored.kind != StoredFile::Kind::regular)
        return std::nullopt;
    return DNSConfigSetAside::decoded(stored.bytes);
}

bool DNSConfigStore::hasSetAside() const {
    std::error_code error;
    return fs::symlink_status(setAsideURL_, error).type() != fs::file_type::not_found && !error;
}

bool DNSConfigStore::removeSetAside() {
    std::lock_guard guard(lock_);
    if (::unlink(setAsideURL_.c_str()) == 0 || errno == ENOENT)
        return true;
    lastSaveError_ = systemReason(errno);
    return false;
}

DNSStats24h DNSConfigStore::loadStats24h(TimePoint now) {
    std::lock_guard guard(lock_);
    try {
        // Read like config.json: a pipe or link there gives empty statistics, not a hang.
        const StoredFile stored = StoredFile::read(statsURL_);
        if (stored.kind != StoredFile::Kind::regular)
            return {};
        std::optional<nlohmann::json> json = ZembJSON::parse(stored.bytes);
        if (!json)
            return {};
        DNSStats24h stats = json->get<DNSStats24h>();
        stats.prune(now);
        return stats;
    } catch (const std::exception&) {
        return {};
    }
}

bool DNSConfigStore::saveStats24h(const DNSStats24h& stats, std::optional<Deadline> until) {
    return saveSideFile(statsURL_, [&] { return nlohmann::json(stats); }, until);
}

bool DNSConfigStore::saveUpstreamHealth(const DNSUpstreamHealthReport& report) {
    return saveSideFile(upstreamHealthURL_, [&] { return nlohmann::json(report); });
}

bool DNSConfigStore::saveSideFile(const fs::path& path, const std::function<nlohmann::json()>& encode,
                                  std::optional<Deadline> until) {
    std::lock_guard guard(lock_);
    std::string contents;
    try {
        contents = ZembJSON::pretty(encode());
    } catch (const std::exception&) {
        return false;
    }
    // Under the writers' lock too: its temporary file is then never in use when another
    // writer sweeps the abandoned ones. The reason of a failure is the configuration's
    // lastSaveError() only for configuration saves.
    std::string error;
    bool otherWriter = false;
    std::optional<WriterLock> writer = acquireWriterLockLocked(error, LockWait::store, otherWriter, nullptr, until);
    if (!writer)
        return false;
    return writeLocked(path, contents).empty();
}

std::optional<DNSUpstreamHealthReport> DNSConfigStore::loadUpstreamHealth() {
    std::lock_guard guard(lock_);
    try {
        const StoredFile stored = StoredFile::read(upstreamHealthURL_, maximumUpstreamHealthFileSize);
        if (stored.kind != StoredFile::Kind::regular)
            return std::nullopt;
        std::optional<nlohmann::json> json = ZembJSON::parse(stored.bytes);
        if (!json)
            return std::nullopt;
        DNSUpstreamHealthReport report = json->get<DNSUpstreamHealthReport>();
        // A report outlives its writer, and its pid may be another process's by now: only
        // the writer's own, while it runs, counts.
        if (!report.writerRuns())
            return std::nullopt;
        return report;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
