/*
 * Ties each sinkhole mode to its stored text and its English and Turkish titles through one table,
 * and finds the mode again by searching that table. The JSON functions go through the same
 * lookups, so changing a raw text makes configurations stored with the old one fail to decode.
 */
#include "dns-core/rules/SinkholeMode.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

struct SinkholeModeRow {
    std::string_view raw;
    std::string_view titleEN;
    std::string_view titleTR;
};

// Indexed by the enumeration value.
constexpr std::array<SinkholeModeRow, 2> sinkholeModeRows = {{
    {"zero_ip", "0.0.0.0 / :: Sinkhole (Fastest)", "0.0.0.0 / :: Kara Delik (En Hızlı)"},
    {"nxdomain", "NXDOMAIN (Non-Existent Domain)", "NXDOMAIN (Alan Adı Yok)"},
}};

}  // namespace

std::string_view SinkholeMode::rawValue() const {
    return sinkholeModeRows[value_].raw;
}

std::optional<SinkholeMode> SinkholeMode::fromRaw(std::string_view raw) {
    // Walks allCases, so a mode missing there is not found even if the table has a row for it.
    for (Value value : allCases) {
        if (sinkholeModeRows[value].raw == raw)
            return SinkholeMode(value);
    }
    return std::nullopt;
}

std::string SinkholeMode::localizedTitle(ZembLanguage language) const {
    return zembText(sinkholeModeRows[value_].titleEN, sinkholeModeRows[value_].titleTR, std::nullopt,
                    language);
}

void to_json(nlohmann::json& json, const SinkholeMode& mode) {
    json = mode.rawValue();
}

// The mode is assigned only after a successful lookup; a value that is not a string already throws
// in get.
void from_json(const nlohmann::json& json, SinkholeMode& mode) {
    auto parsed = SinkholeMode::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown sinkhole mode \"" + json.get<std::string>() + "\"");
    mode = *parsed;
}
