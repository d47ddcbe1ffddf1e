#include "dns-core/config/DNSConfigStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace fs = std::filesystem;

namespace {

// WireGuard private keys live in config.json: owner only.
constexpr mode_t fileMode = 0600;
constexpr mode_t folderMode = 0700;

// The decoded configuration, or nothing when the text is not a configuration.
std::optional<ZembDNSConfig> decodeConfig(const std::string& text) {
    std::optional<nlohmann::json> json = ZembJSON::parse(text);
    if (!json)
        return std::nullopt;
    try {
        return json->get<ZembDNSConfig>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The file's bytes; nothing when it is missing. Other read errors throw ZembFileError.
std::optional<std::string> readFile(const fs::path& path) { return ZembAtomicFile::read(path); }

// Writes `contents` to a new file that must not exist yet (no link followed), 0600 and
// flushed. False when the name is taken (errno EEXIST) or on any other failure.
bool writeNewFile(const fs::path& path, const std::string& contents) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, fileMode) == 0;
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (written && left > 0) {
        ssize_t count = ::write(fd, data, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            written = false;
            break;
        }
        data += count;
        left -= static_cast<std::size_t>(count);
    }
    written = written && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written)
        ::unlink(path.c_str());
    return written;
}

}  // namespace

DNSConfigStore::DNSConfigStore(std::optional<fs::path> directory)
    : baseDirectory_(directory ? *directory
                               : ZembPaths::applicationSupportDirectory() / "Zembrakor" / "ZembDNS"),
      configURL_(baseDirectory_ / "config.json"),
      statsURL_(baseDirectory_ / "stats-24h.json") {}

std::string DNSConfigStore::unreadableCopyName(TimePoint time) {
    // ISO-8601 basic form: no colons in a file name.
    std::string stamp = ZembISO8601::format(time);
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    return "config.json.unreadable-" + stamp;
}

ZembDNSConfig DNSConfigStore::loadConfig() {
    std::unique_lock guard(lock_);
    std::optional<ZembDNSConfig> decoded;
    try {
        if (std::optional<std::string> text = readFile(configURL_))
            decoded = decodeConfig(*text);
    } catch (const std::exception&) {
        decoded.reset();
    }
    if (!decoded)
        return ZembDNSConfig{};  // the file stays as it is until the next save

    ZembDNSConfig config = std::move(*decoded);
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
    guard.unlock();

    if (needsSave) {
        // The migrated values are returned even when this save fails; the next load
        // migrates again.
        std::lock_guard saving(lock_);
        writeConfigLocked(config);
    }
    return config;
}

bool DNSConfigStore::saveConfig(const ZembDNSConfig& config) {
    std::lock_guard guard(lock_);
    lastPreservedCopy_.reset();
    return writeConfigLocked(config);
}

std::optional<fs::path> DNSConfigStore::lastPreservedUnreadableConfig() const {
    std::lock_guard guard(lock_);
    return lastPreservedCopy_;
}

bool DNSConfigStore::writeConfigLocked(ZembDNSConfig config) {
    config.proxyPort = ZembDNSConfig::clampPort(config.proxyPort);
    std::string contents;
    try {
        contents = ZembJSON::pretty(nlohmann::json(config));
    } catch (const std::exception&) {
        return false;
    }
    // Checked at every save rather than remembered from a load: the other program may
    // have left the file that this save replaces.
    if (!preserveUnreadableConfigLocked())
        return false;
    return writeLocked(configURL_, contents);
}

bool DNSConfigStore::preserveUnreadableConfigLocked() {
    std::optional<std::string> existing;
    try {
        existing = readFile(configURL_);
    } catch (const std::exception&) {
        return false;  // a file we cannot read we cannot keep either: replace nothing
    }
    if (!existing || decodeConfig(*existing))
        return true;
    const std::string name = unreadableCopyName(std::chrono::system_clock::now());
    for (int attempt = 1; attempt <= 100; ++attempt) {
        fs::path copy = baseDirectory_ / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        if (writeNewFile(copy, *existing)) {
            lastPreservedCopy_ = copy;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool DNSConfigStore::writeLocked(const fs::path& path, const std::string& contents) {
    try {
        // Folders made here are owner-only; an existing folder keeps its mode.
        ZembAtomicFile::createFolders(baseDirectory_, folderMode);
        ZembAtomicFile::write(path, contents, ZembAtomicWriteOptions{.fileMode = fileMode});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

DNSStats24h DNSConfigStore::loadStats24h(TimePoint now) {
    std::lock_guard guard(lock_);
    try {
        std::optional<std::string> text = readFile(statsURL_);
        if (!text)
            return {};
        std::optional<nlohmann::json> json = ZembJSON::parse(*text);
        if (!json)
            return {};
        DNSStats24h stats = json->get<DNSStats24h>();
        stats.prune(now);
        return stats;
    } catch (const std::exception&) {
        return {};
    }
}

bool DNSConfigStore::saveStats24h(const DNSStats24h& stats) {
    std::lock_guard guard(lock_);
    std::string contents;
    try {
        contents = ZembJSON::pretty(nlohmann::json(stats));
    } catch (const std::exception&) {
        return false;
    }
    return writeLocked(statsURL_, contents);
}
