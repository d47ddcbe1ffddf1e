#include <cstddef>
#include <cstdint>
#include <span>

#include "ZembKit/core/Localization/ZembLZFSE.hpp"

// Any input either decodes or throws ZembLZFSEError; the sanitizers catch the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)ZembLZFSE::decode(std::span<const std::uint8_t>(data, size), std::size_t{1} << 20);
    } catch (const ZembLZFSEError&) {
    }
    return 0;
}
