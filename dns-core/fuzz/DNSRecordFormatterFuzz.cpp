// Formats arbitrary record data: the first two bytes choose the TYPE (folded onto the
// types with a typed form), the next four the data's start and length inside the rest,
// which is the message.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "dns-core/wire/DNSRecordFormatter.hpp"

namespace {
constexpr std::array<std::uint16_t, 12> formattedTypes = {1, 2, 5, 6, 12, 15, 16, 28, 33, 65, 257, 99};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const std::uint16_t typeRaw = formattedTypes[data[0] % formattedTypes.size()];
    const std::span<const std::uint8_t> message(data + 6, size - 6);
    std::size_t start = static_cast<std::size_t>(data[2] << 8 | data[3]);
    std::size_t length = static_cast<std::size_t>(data[4] << 8 | data[5]);
    // Mostly data inside the message, as the parser guarantees; now and then not.
    if (data[1] & 1) {
        start = message.empty() ? 0 : start % (message.size() + 1);
        length = length % (message.size() - start + 1);
    }
    const std::string text =
        DNSWireCodec::formatRData(typeRaw, message, start, static_cast<std::uint16_t>(length));
    // The text goes into JSON rows, which need valid UTF-8.
    (void)nlohmann::json(text).dump();
    return 0;
}
