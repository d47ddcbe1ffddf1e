#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Small file helpers the tests share: read or write a whole file, its permission bits, and
// waiting for a file that another program writes.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

inline std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// Waits for `path` to appear (a rename into its folder counts), watching the folder
// rather than polling; false when the timeout passes first.
bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout);

// A FIFO that takes what a writer puts into it, with no thread and no wait: its read end
// and a spare write end are open before the writer comes, so neither side blocks (for
// less than a pipe's buffer), and drain() ends at once when nothing was written.
class ZembFIFOCatcher {
public:
    explicit ZembFIFOCatcher(const std::filesystem::path& path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            readFD_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            spareFD_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        }
    }
    ~ZembFIFOCatcher() {
        for (int fd : {readFD_, spareFD_})
            if (fd >= 0)
                ::close(fd);
    }
    ZembFIFOCatcher(const ZembFIFOCatcher&) = delete;
    ZembFIFOCatcher& operator=(const ZembFIFOCatcher&) = delete;

    bool ready() const { return readFD_ >= 0 && spareFD_ >= 0; }

    // Everything written so far; the writer must be done.
    std::string drain() {
        if (spareFD_ >= 0)
            ::close(spareFD_);
        spareFD_ = -1;
        std::string received;
        char buffer[4096];
        for (ssize_t count; readFD_ >= 0 && (count = ::read(readFD_, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(count));
        return received;
    }

private:
    int readFD_ = -1;
    int spareFD_ = -1;
};
