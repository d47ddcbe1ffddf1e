/*
 * Checks how user-chosen paths are expanded and written, using real file system objects inside a
 * temporary home. The tests build a target, call ZembUserFile::write on it, then look at the
 * result with lstat, so a link is judged as a link and not as whatever it points to. Three
 * outcomes are told apart: regular files are replaced, FIFOs and character devices receive the
 * bytes in place, and sockets, folders and block devices are refused with a ZembFileError. Tilde
 * expansion is a separate step, compared against both the temporary home and the password
 * database.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembUserFile.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// Stops at a final symbolic link instead of following it.
struct stat lstatOf(const fs::path& path) {
    // Zeroed first, so a failed lstat leaves mode 0, which matches none of the S_IS... checks.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

}  // namespace

TEST(ZembUserFile, EachKindOfTargetIsReplacedWrittenThroughOrRefused) {
    ZembTemporaryHome home;
    const fs::path root = home.path();
    // Starts at 0644 so that the 0600 requested below is a visible change.
    ZembAtomicFile::write(root / "old.txt", "old", {.fileMode = 0644});

    ::symlink("old.txt", (root / "link").c_str());
    ::symlink("absent.txt", (root / "dangling").c_str());
    fs::create_directories(root / "folder");

    // A regular file is replaced by a new one; a link keeps pointing at its replaced target.
    const ino_t oldInode = lstatOf(root / "old.txt").st_ino;
    ZembUserFile::write(root / "link", "through the link", 0600);
    EXPECT_TRUE(S_ISLNK(lstatOf(root / "link").st_mode));
    EXPECT_EQ(fs::read_symlink(root / "link"), "old.txt");
    EXPECT_EQ(contentsOf(root / "old.txt"), "through the link");
    // Writing in place would have kept the inode. A new one shows that the target behind the link
    // was swapped for another file.
    EXPECT_NE(lstatOf(root / "old.txt").st_ino, oldInode);
    EXPECT_EQ(modeOf(root / "old.txt"), 0600u);
    // A dangling link is no error: the missing target is created and the link stays.
    ZembUserFile::write(root / "dangling", "made");
    EXPECT_TRUE(S_ISLNK(lstatOf(root / "dangling").st_mode));
    EXPECT_EQ(contentsOf(root / "absent.txt"), "made");
    ZembUserFile::write(root / "new.txt", "new");
    EXPECT_EQ(contentsOf(root / "new.txt"), "new");
    // No mode was passed to this write, so this pins the default.
    EXPECT_EQ(modeOf(root / "new.txt"), 0644u);

    // A FIFO gets the bytes; it stays a FIFO.
    const fs::path fifo = root / "fifo";
    // The reader has to exist before the write, because opening a FIFO for writing with no reader
    // either blocks or fails.
    ZembFIFOCatcher catcher(fifo);
    ASSERT_TRUE(catcher.ready());
    ZembUserFile::write(fifo, "down the pipe");
    EXPECT_EQ(catcher.drain(), "down the pipe");
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));

    // A socket and a folder are refused, untouched, with a message naming the target.
    const fs::path socketPath = root / "sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the zeroed array holds keeps the path terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // bind is what creates the socket node on disk; listening is not needed, since the node's kind
    // is what matters here.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::symlink("folder", (root / "folder-link").c_str());
    for (const fs::path& refused : {socketPath, root / "folder", root / "folder-link"}) {
        SCOPED_TRACE(refused.string());
        // Masked to the file type bits. For folder-link that type is the link itself, so turning
        // it into a file would be noticed.
        const mode_t kind = lstatOf(refused).st_mode & S_IFMT;
        try {
            ZembUserFile::write(refused, "x");
            ADD_FAILURE() << "written";
        } catch (const ZembFileError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Cannot write " + refused.string() + ": "))
                << error.what();
        }
        EXPECT_EQ(lstatOf(refused).st_mode & S_IFMT, kind);
    }
    ::close(listener);
    // Covers the direct path and folder-link alike: neither refused write may leave a stray file
    // inside.
    EXPECT_TRUE(fs::is_empty(root / "folder"));
}

TEST(ZembUserFile, ADeviceIsWrittenThroughInPlace) {
    ZembTemporaryHome home;
    // A node like /dev/null (1, 3), made here rather than touched in /dev.
    const fs::path device = home.path() / "null";
    // Root is expected to manage this, so its failure fails the test; other users skip the rest,
    // block device included.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        ASSERT_NE(::geteuid(), 0u) << std::strerror(errno);
        GTEST_SKIP() << "making a device node needs root";
    }
    ::symlink("null", (home.path() / "device-link").c_str());
    const struct stat before = lstatOf(device);
    for (const fs::path& target : {device, home.path() / "device-link"}) {
        ZembUserFile::write(target, "profile");
        EXPECT_TRUE(S_ISCHR(lstatOf(device).st_mode));
        // Type, device number and inode together show it is still the same node, whether reached
        // directly or through the link.
        EXPECT_EQ(lstatOf(device).st_rdev, before.st_rdev);
        EXPECT_EQ(lstatOf(device).st_ino, before.st_ino);
    }
    EXPECT_TRUE(S_ISLNK(lstatOf(home.path() / "device-link").st_mode));
    // A block device is no place for an export.
    const fs::path block = home.path() / "block";
    ASSERT_EQ(::mknod(block.c_str(), S_IFBLK | 0600, ::makedev(7, 200)), 0) << std::strerror(errno);
    EXPECT_THROW(ZembUserFile::write(block, "x"), ZembFileError);
    EXPECT_TRUE(S_ISBLK(lstatOf(block).st_mode));
}

TEST(ZembUserFile, AMissingFolderFailsNamingTheTargetAndCreatesNothing) {
    ZembTemporaryHome home;
    // Two levels are missing, so creating parents on the way would show up as "missing" below.
    const fs::path target = home.path() / "missing" / "deeper" / "p.mobileconfig";
    try {
        ZembUserFile::write(target, "x");
        ADD_FAILURE() << "written";
    } catch (const ZembFileError& error) {
        // The text after the path is the system's message for ENOENT.
        EXPECT_EQ(std::string(error.what()), "Cannot write " + target.string() + ": No such file or directory");
    }
    EXPECT_FALSE(fs::exists(home.path() / "missing"));
    // A file where a folder should be.
    writeFile(home.path() / "plain", "x");
    EXPECT_THROW(ZembUserFile::write(home.path() / "plain" / "p", "x"), ZembFileError);
    EXPECT_EQ(contentsOf(home.path() / "plain"), "x");
}

TEST(ZembUserFile, TildeNamesAHomeFolder) {
    ZembTemporaryHome home;
    const passwd* self = ::getpwuid(::getuid());
    ASSERT_NE(self, nullptr);
    // Copied at once, since getpwuid may return static storage that a later user lookup
    // overwrites.
    const std::string name = self->pw_name;
    const fs::path ownHome = self->pw_dir;
    // A bare "~" follows the temporary home, while "~name" gives the folder from the password
    // database, even for the same user. An unknown name yields nothing, and a tilde further into
    // the path is left alone.
    struct Case {
        std::string typed;
        std::optional<fs::path> expanded;
    } cases[] = {
        {"~", home.path()},
        {"~/", home.path()},
        {"~/a/b.conf", home.path() / "a/b.conf"},
        {"~" + name, ownHome},
        {"~" + name + "/x.conf", ownHome / "x.conf"},
        {"~no-such-user-zemb/x", std::nullopt},
        {"relative/~x", fs::path("relative/~x")},
        {"/abs/x", fs::path("/abs/x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembUserFile::expandingTilde(c.typed), c.expanded) << c.typed;
}
