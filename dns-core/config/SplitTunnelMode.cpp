/*
 * Ties each split-tunnel mode to its stored text and its English and Turkish titles through one
 * constant table, which the JSON conversions reach by way of rawValue and fromRaw.
 */
#include "dns-core/config/SplitTunnelMode.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

// The rows must keep the order of the enumeration, because the value itself is the index. A
// changed raw text would make configurations saved with the old one fail to decode.
struct SplitTunnelModeRow {
    std::string_view raw;
    std::string_view titleEN;
    std::string_view titleTR;
};

// Indexed by the enumeration value.
constexpr std::array<SplitTunnelModeRow, 4> splitTunnelModeRows = {{
    {"fullTunnel", "Full Tunnel (All Traffic)", "Tam Tünel (Tüm Trafik)"},
    {"excludeLocalLAN", "Split-Tunnel: Exclude Local LAN", "Bölünmüş Tünel: Yerel LAN Hariç"},
    {"customExclude", "Split-Tunnel: Custom Exclusions", "Bölünmüş Tünel: Özel Hariç Tutmalar"},
    {"includeOnly", "Route Only Selected Subnets", "Yalnızca Seçili Alt Ağları Yönlendir"},
}};

}  // namespace

std::string_view SplitTunnelMode::rawValue() const {
    return splitTunnelModeRows[value_].raw;
}

std::optional<SplitTunnelMode> SplitTunnelMode::fromRaw(std::string_view raw) {
    // Walks the modes rather than the rows, so a match directly gives the enumeration value.
    for (Value value : allCases) {
        if (splitTunnelModeRows[value].raw == raw)
            return SplitTunnelMode(value);
    }
    return std::nullopt;
}

std::string SplitTunnelMode::localizedTitle(ZembLanguage language) const {
    return zembText(splitTunnelModeRows[value_].titleEN, splitTunnelModeRows[value_].titleTR, std::nullopt,
                    language);
}

void to_json(nlohmann::json& json, const SplitTunnelMode& mode) {
    json = mode.rawValue();
}

void from_json(const nlohmann::json& json, SplitTunnelMode& mode) {
    const std::string raw = ZembJSONReader::string(json);
    auto parsed = SplitTunnelMode::fromRaw(raw);
    // Throwing before the assignment leaves the caller's mode as it was when the text is unknown.
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown split-tunnel mode \"" + raw + "\"");
    mode = *parsed;
}
