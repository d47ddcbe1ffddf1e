// Feeds arbitrary bytes as a client's query and as an upstream's reply: the client's
// limit stays within 512…65507, and a truncated reply is never longer than the reply,
// keeps its ID, carries TC and no records.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dns-core/wire/DNSUDPTruncation.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::size_t limit = DNSUDPTruncation::payloadLimit(bytes);
    check(limit >= DNSUDPTruncation::classicLimit && limit <= DNSUDPTruncation::datagramLimit);

    const auto truncated = DNSUDPTruncation::truncated(bytes);
    check(truncated.size() <= size);
    if (size >= DNSWireCodec::headerLength) {
        check(truncated[0] == data[0] && truncated[1] == data[1]);
        check((truncated[2] & 0x02) != 0);
        for (std::size_t i = 6; i < 12; ++i)
            check(truncated[i] == 0);
    }
    return 0;
}
