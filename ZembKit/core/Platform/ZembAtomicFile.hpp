#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct ZembAtomicWriteOptions {
    std::optional<mode_t> fileMode;       // default 0644
    std::optional<mode_t> directoryMode;  // for folders it creates, and the target folder
};

class ZembFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

// Whole-file replacement that never leaves a half-written file behind: a temporary file
// in the target folder, fsync, rename, then fsync of the folder.
namespace ZembAtomicFile {

void write(const std::filesystem::path& path, std::string_view contents,
           const ZembAtomicWriteOptions& options = {});

// The whole file, or nothing when it does not exist. Throws ZembFileError on other failures.
std::optional<std::string> read(const std::filesystem::path& path);

}  // namespace ZembAtomicFile
