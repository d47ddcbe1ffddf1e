#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct ZembAtomicWriteOptions {
    std::optional<mode_t> fileMode;       // default 0644
    std::optional<mode_t> directoryMode;  // for folders it creates, and the target folder
    bool createFolders = true;            // false: a missing folder fails the write
    // The temporary file's name in the target folder, for a format shared with other
    // programs that expect it; created exclusively (never through a link) with fileMode
    // before any byte is written. Default: a unique name of our own.
    std::optional<std::string> temporaryName;
};

class ZembFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ZembFileError(const std::string& what, int systemError) : std::runtime_error(what), systemError_(systemError) {}
    std::string description() const { return what(); }
    // The errno behind the failure, or 0 when there was none.
    int systemError() const { return systemError_; }

private:
    int systemError_ = 0;
};

// Whole-file replacement that never leaves a half-written file behind: a temporary file
// in the target folder, fsync, rename, then fsync of the folder.
namespace ZembAtomicFile {

void write(const std::filesystem::path& path, std::string_view contents,
           const ZembAtomicWriteOptions& options = {});

// One file of a group that changes together, with the name of its temporary file beside it
// (options.temporaryName is not used for groups).
struct Part {
    std::filesystem::path path;
    std::string_view contents;
    std::string temporaryName;
};

// Replaces files that are only meaningful together so that all of them change or none
// does: every new content is written and flushed first, then each target is swapped with
// its temporary file in turn (renameat2 RENAME_EXCHANGE), and when one swap fails those
// already made are swapped back. A target that is a folder fails the group before anything
// changes. A swap back that fails leaves that old content in its temporary file (the error
// names it): this call never removes it, the caller's next write under its lock does (the
// catalog registry sweeps its writers' temporary names). The swaps are not one step: a process killed between two of them
// leaves the earlier ones made (the old contents stay in their temporary files). On a file
// system without exchange, a part replaces its target without a way back. Throws ZembFileError.
void writeTogether(const std::vector<Part>& parts, const ZembAtomicWriteOptions& options = {});

// The whole file, or nothing when it does not exist. Throws ZembFileError on other failures.
std::optional<std::string> read(const std::filesystem::path& path);

// The whole of a plain file that another program may have placed, or nothing; never
// throws. The file is opened first and judged by what was opened, so nothing swapped in
// meanwhile counts: a link is not followed, a pipe or device never blocks the reader, a
// file over `maxBytes` is refused unread, and with `ownOnly` so is another user's file.
std::optional<std::string> readPlainFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         bool ownOnly = false);

// Like mkdir -p (nothing for an empty path): makes the missing folders of `directory`
// with `mode`. Without `exactMode` the umask applies and existing folders keep their
// mode; with it, the folders made and `directory` itself get exactly `mode`. Throws
// ZembFileError.
void createFolders(const std::filesystem::path& directory, mode_t mode, bool exactMode = false);

}  // namespace ZembAtomicFile
