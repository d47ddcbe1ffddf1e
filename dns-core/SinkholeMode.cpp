/*
 * Maps each sinkhole mode to its stored string and its titles through one constant table, and
 * reads and writes the mode as JSON. The enumeration value indexes the table directly, while
 * fromRaw() searches it in the other direction and from_json() builds on that search.
 */
#include "dns-core/SinkholeMode.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

struct SinkholeModeEntry {
    SinkholeMode::Value value;
    std::string_view rawValue;
    std::string_view titleEnglish;
    std::string_view titleTurkish;
};

// Indexed by the enumeration value.
constexpr std::array<SinkholeModeEntry, 2> entries{{
    {SinkholeMode::zeroIP, "zero_ip", "0.0.0.0 / :: Sinkhole (Fastest)",
     "0.0.0.0 / :: Kara Delik (En Hızlı)"},
    {SinkholeMode::nxdomain, "nxdomain", "NXDOMAIN (Non-Existent Domain)", "NXDOMAIN (Alan Adı Yok)"},
}};

// Builds the list of modes from the table at compile time, so a new row appears in allCases() by
// itself. The array has static storage, which keeps the returned span valid.
template <std::size_t... Index>
constexpr std::array<SinkholeMode, sizeof...(Index)> casesOf(std::index_sequence<Index...>) {
    return {entries[Index].value...};
}
constexpr auto allCaseValues = casesOf(std::make_index_sequence<entries.size()>());

}  // namespace

std::string_view SinkholeMode::rawValue() const {
    return entries[value_].rawValue;
}

std::optional<SinkholeMode> SinkholeMode::fromRaw(std::string_view raw) {
    for (const auto& entry : entries) {
        if (entry.rawValue == raw)
            return SinkholeMode(entry.value);
    }
    return std::nullopt;
}

std::span<const SinkholeMode> SinkholeMode::allCases() {
    return allCaseValues;
}

std::string SinkholeMode::localizedTitle(ZembLanguage language) const {
    const auto& entry = entries[value_];
    return zembText(entry.titleEnglish, entry.titleTurkish, std::nullopt, language);
}

void nlohmann::adl_serializer<SinkholeMode>::to_json(nlohmann::json& json, SinkholeMode mode) {
    json = mode.rawValue();
}

SinkholeMode nlohmann::adl_serializer<SinkholeMode>::from_json(const nlohmann::json& json) {
    std::optional<SinkholeMode> parsed;
    // A value that is not a string and a string that matches no row both leave parsed empty and
    // end in the same exception.
    if (json.is_string())
        parsed = SinkholeMode::fromRaw(json.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "not a sinkhole mode: " + json.dump(), &json);
    }
    return *parsed;
}
