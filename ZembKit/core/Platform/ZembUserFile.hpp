#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

// Files written where the user says (an export, a generated profile): one rule for every
// such path, so no export can replace what is not a plain file.
namespace ZembUserFile {

// Writes `contents` to the file the user named:
// - absent, or a regular file: a new file (`newFileMode`) beside it replaces it atomically;
//   a missing folder is a failure, never created;
// - a character device or FIFO (/dev/null, /dev/stdout, a pipe): written through in place;
// - a symbolic link: followed to its target, to which this rule applies; the link stays;
// - anything else (a folder, a socket, a block device): refused.
// Throws ZembFileError with a message that names `target`.
void write(const std::filesystem::path& target, std::string_view contents, mode_t newFileMode = 0644);

// A typed path with a leading "~" ("~", "~/x": the home folder; "~name", "~name/x": that
// user's home folder) expanded; other paths unchanged. Nothing for an unknown user.
std::optional<std::filesystem::path> expandingTilde(std::string_view typed);

}  // namespace ZembUserFile
