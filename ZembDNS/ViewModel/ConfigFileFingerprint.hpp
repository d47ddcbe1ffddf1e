#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What identifies one version of a file that another program may replace: its size, its
// modification time and a hash of its content (a rewrite within the same clock tick and
// of the same size still differs in content).
struct ConfigFileFingerprint {
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::string sha256;

    // Nothing when the file is missing or cannot be read.
    static std::optional<ConfigFileFingerprint> of(const std::filesystem::path& file);

    bool operator==(const ConfigFileFingerprint&) const = default;
};
