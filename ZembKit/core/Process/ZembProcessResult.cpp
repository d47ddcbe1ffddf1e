/*
 * Decodes the raw output afresh on each call and leaves the stored bytes unchanged.
 */
#include "ZembKit/core/Process/ZembProcessResult.hpp"

#include "ZembKit/core/Support/ZembUTF8.hpp"

std::string ZembProcessResult::stdoutString() const {
    return ZembUTF8::lossyDecode(stdout);
}

std::string ZembProcessResult::stderrString() const {
    return ZembUTF8::lossyDecode(stderr);
}
