#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

// Reads a release history: one JSON record per line, oldest first in the file.
// Never fails: unreadable files give nothing, bad lines are skipped.
namespace ZembReleaseLogReader {

// The records newest first (last line first), only those of `app` when given
// (compared case-insensitively).
std::vector<ZembReleaseLogRecord> load(const std::filesystem::path& file,
                                       std::optional<std::string_view> app);

// The same for "release-log.jsonl" in a resource folder; nothing when the folder is
// absent or lacks the file. Without a folder, the kit's own share/ZembKit.
std::vector<ZembReleaseLogRecord> loadBundled(std::optional<std::string_view> app,
                                              const std::optional<std::filesystem::path>& resourceDirectory);
std::vector<ZembReleaseLogRecord> loadBundled(std::optional<std::string_view> app);

}  // namespace ZembReleaseLogReader
