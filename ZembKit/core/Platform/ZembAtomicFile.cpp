/*
 * Replaces a file by writing the new bytes to a temporary file in the target's folder and renaming
 * it over the target, so the path leads to the old contents or the new ones. Single writes and
 * grouped ones share the same staging step, which makes the folders, sets the mode, writes,
 * flushes and closes; the rename comes after that and the sync of the folder last. A group also
 * keeps the old files until its last swap is made, so that it can undo the earlier ones. No state
 * is kept between calls, and no lock is taken here.
 */
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes the errno value as an argument, so the string building in the body cannot overwrite it.
// Callers that clean up first save errno before the cleanup.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw ZembFileError(what + " " + path.string() + ": " + std::strerror(error), error);
}

// Loops because write may take fewer bytes than offered: of 10 bytes it may take 4, then data
// moves on by 4 and left is 6. Empty contents make no call at all and leave an empty file.
void writeAll(int fd, std::string_view contents, const fs::path& path) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            // A signal arrived before any byte was written; data and left are unchanged, so the
            // same range is tried again.
            if (errno == EINTR)
                continue;
            fail("Cannot write", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

namespace ZembAtomicFile {

// Walks up from the folder until something exists, then makes the missing ones on the way back
// down.
void createFolders(const fs::path& directory, mode_t mode, bool exactMode) {
    if (directory.empty())
        return;
    std::vector<fs::path> missing;
    // For "a/b/c" with only "a" present, missing becomes "a/b/c", "a/b" and the walk stops at "a".
    // A relative path with nothing present runs out at the empty path, which ends the loop.
    for (fs::path current = directory; !current.empty(); current = current.parent_path()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                fail("Not a folder:", current, ENOTDIR);
            break;
        }
        // Only ENOENT means that the folder is still to be made; any other error, such as a denied
        // search, would also defeat mkdir.
        if (errno != ENOENT)
            fail("Cannot inspect", current, errno);
        missing.push_back(current);
        // The root is its own parent, so the walk would otherwise never end there.
        if (current == current.parent_path())
            break;
    }
    // Backwards, so that each parent exists before its child. EEXIST is accepted because another
    // process may have made the folder since the stat.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST)
            fail("Cannot create", *it, errno);
        // mkdir applies the umask; the caller asked for this exact mode.
        if (exactMode && ::chmod(it->c_str(), mode) != 0)
            fail("Cannot set the mode of", *it, errno);
    }
    // With missing folders, the loop above has already set the mode of `directory`, the first
    // entry in the list.
    if (exactMode && missing.empty() && ::chmod(directory.c_str(), mode) != 0)
        fail("Cannot set the mode of", directory, errno);
}

namespace {

// The contents in a new temporary file beside `path`, flushed and closed; removed again
// when anything fails.
fs::path stage(const fs::path& path, std::string_view contents, const ZembAtomicWriteOptions& options,
               const std::optional<std::string>& temporaryName) {
    const fs::path directory = path.parent_path();
    // A given directoryMode is enforced exactly, on a target folder that already exists too; the
    // default 0755 is only a request that the umask may narrow.
    if (options.createFolders)
        createFolders(directory, options.directoryMode.value_or(0755), options.directoryMode.has_value());

    fs::path temporary;
    int fd = -1;
    if (temporaryName) {
        temporary = directory / *temporaryName;
        // O_EXCL makes a leftover file of this name fail the write with EEXIST. That happens
        // before the try block, so the other file is not removed.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    options.fileMode.value_or(0644));
        if (fd < 0)
            fail("Cannot create a temporary file beside", path, errno);
    } else {
        // For "conf.json" the pattern is ".conf.json.XXXXXX"; mkstemp replaces the X's in place,
        // hence the writable, null-terminated copy below.
        std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkstemp(name.data());
        if (fd < 0)
            fail("Cannot create a temporary file beside", path, errno);
        temporary = name.data();
    }
    try {
        // open applies the umask and mkstemp creates with 0600, so the mode is set explicitly,
        // before the first byte is written.
        if (::fchmod(fd, options.fileMode.value_or(0644)) != 0)
            fail("Cannot set the mode of", temporary, errno);
        writeAll(fd, contents, temporary);
        // The data must reach the disk before the rename does; otherwise a crash could leave the
        // target's name on an incomplete file.
        if (::fsync(fd) != 0)
            fail("Cannot flush", temporary, errno);
        if (::close(fd) != 0) {
            // Linux releases the descriptor even when close fails, and another thread may already
            // have been given the same number; -1 keeps the handler from closing it again.
            fd = -1;
            fail("Cannot close", temporary, errno);
        }
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

// Makes the renames in the folder durable.
void syncFolder(const fs::path& directory) {
    int dirfd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

}  // namespace

void write(const fs::path& path, std::string_view contents, const ZembAtomicWriteOptions& options) {
    const fs::path temporary = stage(path, contents, options, options.temporaryName);
    // The rename acts on the name itself: a target that is a symbolic link is replaced, not the
    // file it points to.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("Cannot replace", path, error);
    }
    syncFolder(path.parent_path());
}

void writeTogether(const std::vector<Part>& parts, const ZembAtomicWriteOptions& options) {
    // staged[i] belongs to parts[i] throughout; the swaps and the way back rely on this pairing.
    std::vector<fs::path> staged;
    auto removeStaged = [&staged] {
        for (const fs::path& temporary : staged)
            ::unlink(temporary.c_str());
    };
    try {
        for (const Part& part : parts)
            staged.push_back(stage(part.path, part.contents, options, part.temporaryName));
    } catch (...) {
        removeStaged();
        throw;
    }
    // A swap would move a folder aside rather than fail: refused while nothing has changed.
    for (const Part& part : parts) {
        struct stat info {};
        if (::lstat(part.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            removeStaged();
            fail("Cannot replace", part.path, EISDIR);
        }
    }
    // How each target was replaced, and so how it goes back.
    enum class Replaced { swapped, created, withoutWayBack };
    // Has one entry for each part done so far, so its size is also the number of parts to undo.
    std::vector<Replaced> replaced;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const char* temporary = staged[index].c_str();
        const char* target = parts[index].path.c_str();
        if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            replaced.push_back(Replaced::swapped);
            continue;
        }
        int error = errno;
        // No target yet, or no exchange on this file system: a plain rename.
        if (error == ENOENT || error == EINVAL || error == ENOSYS) {
            if (::rename(temporary, target) == 0) {
                // ENOENT means there was no old file, so undoing is an unlink. In the other two
                // cases the rename has overwritten the old contents, and a later failure leaves
                // the new ones in place.
                replaced.push_back(error == ENOENT ? Replaced::created : Replaced::withoutWayBack);
                continue;
            }
            error = errno;
        }
        // Back as it was: the old files return, new files without an old one go. An old
        // content that could not be swapped back stays in its temporary file, left for the
        // caller's next write to sweep.
        std::string kept;
        // Counts down without passing below zero: with the third of three parts failing, size is 2
        // and done takes the values 1 and 0.
        for (std::size_t done = replaced.size(); done-- > 0;) {
            if (replaced[done] == Replaced::swapped) {
                if (::renameat2(AT_FDCWD, staged[done].c_str(), AT_FDCWD, parts[done].path.c_str(), RENAME_EXCHANGE) != 0) {
                    kept += "; the old contents of " + parts[done].path.string() + " are kept in " +
                            staged[done].string() + " (" + std::strerror(errno) + ")";
                    // An empty path makes the cleanup below skip this file, now the only copy of
                    // the old contents.
                    staged[done].clear();
                }
            } else if (replaced[done] == Replaced::created) {
                ::unlink(parts[done].path.c_str());
            }
        }
        for (const fs::path& temporary : staged) {
            if (!temporary.empty())
                ::unlink(temporary.c_str());
        }
        throw ZembFileError("Cannot replace " + parts[index].path.string() + ": " + std::strerror(error) + kept, error);
    }
    // The temporary files now hold the old contents.
    removeStaged();
    for (const Part& part : parts)
        syncFolder(part.path.parent_path());
}

// An existing empty file gives an empty string, which callers can tell from the nothing of a
// missing one.
std::optional<std::string> read(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("Cannot open", path, errno);
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            fail("Cannot read", path, error);
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return contents;
}

std::optional<std::string> readPlainFile(const fs::path& path, std::size_t maxBytes, bool ownOnly) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; the check for a regular
    // file then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> contents;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (!ownOnly || info.st_uid == ::geteuid()) &&
        static_cast<std::uintmax_t>(info.st_size) <= maxBytes) {
        std::string bytes;
        char buffer[16384];
        ssize_t got = 0;
        // Bounded again while reading: the file may grow after the look.
        while (bytes.size() <= maxBytes &&
               ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
            if (got > 0)
                bytes.append(buffer, static_cast<std::size_t>(got));
        }
        // Only end of file leaves got at 0. With maxBytes 10000 and a file that has grown to
        // 20000, a first read of 16384 bytes ends the loop with got above 0, and nothing is
        // returned.
        if (got == 0 && bytes.size() <= maxBytes)
            contents = std::move(bytes);
    }
    ::close(fd);
    return contents;
}

}  // namespace ZembAtomicFile
