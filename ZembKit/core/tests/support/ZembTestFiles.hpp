#pragma once

#include <sys/stat.h>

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
