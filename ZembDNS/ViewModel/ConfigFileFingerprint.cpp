/*
 * Captures a regular file's size, modification time and checksum together, or returns nothing if
 * any step fails.
 */
#include "ZembDNS/ViewModel/ConfigFileFingerprint.hpp"

#include <sys/stat.h>

#include <exception>

#include "ZembKit/core/Formatting/ZembChecksum.hpp"

std::optional<ConfigFileFingerprint> ConfigFileFingerprint::of(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    ConfigFileFingerprint fingerprint;
    fingerprint.size = static_cast<std::uint64_t>(status.st_size);
    // Seconds are widened before multiplying; 2 s and 5 ns give 2000000005.
    fingerprint.modifiedNanoseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    try {
        fingerprint.sha256 = ZembChecksum::sha256(file, 65536);
    } catch (const std::exception&) {
        // A failed read discards the size and time too.
        return std::nullopt;
    }
    return fingerprint;
}
