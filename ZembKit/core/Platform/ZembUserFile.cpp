/*
 * Writes text to a path the user typed, choosing the method by what is found there. write()
 * examines the path without following links, walks any links itself one at a time, and hands the
 * final name to an atomic replacement or to a write in place. Both helpers get the typed target
 * beside the resolved path, so errors name what the user typed. Expanding a leading "~" is a
 * separate step that write() does not perform.
 */
#include "ZembKit/core/Platform/ZembUserFile.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int maxLinkHops = 40;

[[noreturn]] void fail(const fs::path& target, std::string_view reason) {
    throw ZembFileError("Cannot write " + target.string() + ": " + std::string(reason));
}

[[noreturn]] void failErrno(const fs::path& target, int error) { fail(target, std::strerror(error)); }

// A device or a pipe has no folder entry to replace: open it as it is and write.
void writeInPlace(const fs::path& target, const fs::path& path, std::string_view contents) {
    // O_NOFOLLOW makes the open fail if a link has taken the name since the look, and O_NOCTTY
    // keeps a terminal from becoming our controlling one. Without O_CREAT, a name that has
    // vanished is an error.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failErrno(target, errno);
    struct stat info {};
    // Checked again on what was opened: the name may have changed since it was looked at.
    if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        ::close(fd);
        fail(target, "it changed while it was being written");
    }
    const char* data = contents.data();
    std::size_t left = contents.size();
    // One call may take only part: if 4 of 10 bytes are written, the pointer moves on by 4 and 6
    // are left.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Saved before close() can overwrite errno. A write of zero bytes sets no errno, so it
            // is reported as EIO.
            int error = written < 0 ? errno : EIO;
            ::close(fd);
            failErrno(target, error);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
        failErrno(target, errno);
}

void replaceAtomically(const fs::path& target, const fs::path& path, std::string_view contents, mode_t mode) {
    // A bare name such as "out.txt" has an empty parent, which stat() would reject; it means the
    // current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        failErrno(target, errno);
    if (!S_ISDIR(info.st_mode))
        failErrno(target, ENOTDIR);
    try {
        ZembAtomicFile::write(path, contents, ZembAtomicWriteOptions{.fileMode = mode, .createFolders = false});
    } catch (const ZembFileError& error) {
        fail(target, error.what());
    }
}

}  // namespace

namespace ZembUserFile {

void write(const fs::path& target, std::string_view contents, mode_t newFileMode) {
    if (target.empty())
        fail(target, "no file name");
    fs::path path = target;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT)
                failErrno(target, errno);
            replaceAtomically(target, path, contents, newFileMode);
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            // Forty links are followed and the next one fails, which also ends a circle of links.
            if (hops >= maxLinkHops)
                failErrno(target, ELOOP);
            std::error_code error;
            fs::path link = fs::read_symlink(path, error);
            if (error)
                fail(target, error.message());
            // A relative link counts from the folder that holds it: "../c" read from /a/b/link
            // becomes /a/b/../c.
            path = link.is_absolute() ? link : path.parent_path() / link;
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            replaceAtomically(target, path, contents, newFileMode);
        } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
            writeInPlace(target, path, contents);
        } else {
            fail(target, "not a regular file, character device or FIFO");
        }
        return;
    }
}

std::optional<fs::path> expandingTilde(std::string_view typed) {
    if (!typed.starts_with('~'))
        return fs::path(typed);
    // For "~root/x" the slash is at 5, so the user is the 4 characters "root" and the rest is "x".
    // For "~/x" the user is empty.
    const std::size_t slash = typed.find('/');
    const std::string_view user = typed.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : typed.substr(slash + 1);
    fs::path home;
    if (user.empty()) {
        home = ZembPaths::homeDirectory();
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf() gives -1 when the system names no size, hence the fallback.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* result = nullptr;
        const std::string name(user);
        // An unknown user can be reported as success with a null result, so both are checked.
        if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
            result->pw_dir == nullptr)
            return std::nullopt;
        home = result->pw_dir;
    }
    // Joining an empty rest would add a trailing slash to the home folder.
    return rest.empty() ? home : home / rest;
}

}  // namespace ZembUserFile
