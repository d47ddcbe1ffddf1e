#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Why an LZFSE stream could not be decoded.
class ZembLZFSEError : public std::runtime_error {
public:
    enum class Kind {
        truncated,  // the input ends inside a block or before the end-of-stream block
        corrupted,  // a block holds values no encoder writes
        tooLarge,   // the output would exceed the caller's limit
    };

    ZembLZFSEError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }
    std::string description() const { return what(); }

private:
    Kind kind_;
};

// Decoder for LZFSE streams: uncompressed ("bvx-"), LZVN ("bvxn") and FSE-compressed
// ("bvx1", "bvx2") blocks up to the end-of-stream block ("bvx$"). Every read is bounds
// checked; bad input throws ZembLZFSEError and never reads outside `input`.
namespace ZembLZFSE {

inline constexpr std::size_t defaultMaximumOutputSize = std::size_t{64} << 20;

std::string decode(std::span<const std::uint8_t> input,
                   std::size_t maximumOutputSize = defaultMaximumOutputSize);

}  // namespace ZembLZFSE
