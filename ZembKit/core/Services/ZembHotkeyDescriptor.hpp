#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

// One key combination for a global hot key, in the classic Mac numbering: the virtual
// key code of the key's position on an ANSI keyboard (kVK_ANSI_A = 0, kVK_Return = 36,
// kVK_F1 = 122, …) and the modifier mask below.
struct ZembHotkeyDescriptor {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    static constexpr std::uint32_t cmdKey = 256;
    static constexpr std::uint32_t shiftKey = 512;
    static constexpr std::uint32_t optionKey = 2048;
    static constexpr std::uint32_t controlKey = 4096;

    static constexpr std::uint32_t cmdShiftFlag = cmdKey | shiftKey;    // 768
    static constexpr std::uint32_t cmdOptionFlag = cmdKey | optionKey;  // 2304

    bool operator==(const ZembHotkeyDescriptor&) const = default;
};

// {"keyCode": 40, "carbonModifiers": 4608}; both keys required, both whole numbers
// from 0 to 4294967295.
void to_json(nlohmann::json& json, const ZembHotkeyDescriptor& descriptor);
void from_json(const nlohmann::json& json, ZembHotkeyDescriptor& descriptor);

template <>
struct std::hash<ZembHotkeyDescriptor> {
    std::size_t operator()(const ZembHotkeyDescriptor& descriptor) const noexcept;
};
