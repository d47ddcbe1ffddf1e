#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"  // ZembFileError

// SHA-256 of files, as 64 lower-case hexadecimal digits. Both throw ZembFileError when
// the file cannot be inspected, opened, read or seeked, and return nothing partial.
namespace ZembChecksum {

// The whole file, streamed in reads of up to chunkSize bytes (at least 1), so memory
// stays bounded by one chunk.
std::string sha256(const std::filesystem::path& file, std::size_t chunkSize);

// A cheap identity of a large file: SHA-256 over its size (8 bytes, little-endian), its
// first sampleBytes bytes and, when the file is larger than that, its last sampleBytes.
std::string partialFingerprint(const std::filesystem::path& file, std::uint64_t sampleBytes);

}  // namespace ZembChecksum
