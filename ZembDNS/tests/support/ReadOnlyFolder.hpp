/*
 * Blocks changes to a folder's entries while the object lives, and lifts the block in the
 * destructor. Root gets the immutable flag, other users mode 0500. Check ok() before relying on
 * it, as a file system may refuse the flag.
 */
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

// Makes a folder unwritable for this process: immutable for root, who ignores modes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() == 0) {
            const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
                // Adds one bit to the flags just read, since the write replaces the whole set.
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (descriptor >= 0)
                ::close(descriptor);
            ok_ = immutable_;
        } else {
            ok_ = ::chmod(folder_.c_str(), 0500) == 0;
        }
    }
    ~ReadOnlyFolder() {
        // The flag must be cleared before anyone, root included, can delete the folder, so this
        // object has to end before its cleanup.
        if (immutable_) {
            const int descriptor = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
            ::close(descriptor);
        } else {
            ::chmod(folder_.c_str(), 0700);
        }
    }
    bool ok() const { return ok_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool ok_ = false;
};
