/*
 * Gives each network profile its fixed texts and finds the profile that belongs to a text. The
 * accessors look up one table by the enumeration value. Two searches lead back: fromRaw compares
 * the table's raw values exactly, and parse compares a tidied word with a separate list of
 * aliases. The JSON functions go through rawValue and fromRaw, so the raw spellings in the table
 * are also the storage format.
 */
#include "dns-core/config/NetworkProfileKind.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The views point at string literals, so what rawValue, slug and symbolName return stays valid for
// the whole run.
struct NetworkProfileKindRow {
    // Written to stored files: a changed spelling here makes files with the old one fail to
    // decode.
    std::string_view raw;
    std::string_view slug;
    std::string_view symbolName;
    std::string_view titleEN;
    std::string_view titleTR;
    std::string_view subtitleEN;
    std::string_view subtitleTR;
};

// Indexed by the enumeration value.
constexpr std::array<NetworkProfileKindRow, 4> networkProfileKindRows = {{
    {"home", "home", "house.fill", "Home", "Ev", "Fast Cloudflare DoH \u00B7 Balanced Ad/Tracker Shield",
     "Hızlı Cloudflare DoH \u00B7 Dengeli Reklam/İzleyici Kalkanı"},
    {"office", "office", "building.2.fill", "Office", "Ofis",
     "Quad9 Threat Intel \u00B7 LAN Split-Tunnel Friendly",
     "Quad9 Tehdit Kalkanı \u00B7 LAN Bölünmüş Tünel Uyumlu"},
    {"publicCafe", "public-cafe", "cup.and.saucer.fill", "Public Café", "Halka Açık Wi-Fi",
     "Mullvad AdBlock DoT \u00B7 Strict Shield + Full VPN Advisory",
     "Mullvad AdBlock DoT \u00B7 Sıkı Kalkan + Tam VPN Önerisi"},
    {"maxPrivacy", "max-privacy", "lock.shield.fill", "Max Privacy", "Maksimum Gizlilik",
     "Mullvad DoT \u00B7 All 6 Blocklists + NXDOMAIN Sinkhole",
     "Mullvad DoT \u00B7 Tüm 6 Liste + NXDOMAIN Kara Delik"},
}};

// `word` has to be in the form that parse produces, lower case with "-" for "_" and spaces; any
// other spelling would never match.
struct Alias {
    std::string_view word;
    NetworkProfileKind::Value kind;
};

// "publiccafe" and "maxprivacy" stand beside the dashed forms because lower-casing the raw value
// "publicCafe" adds no dash. That way parse accepts raw values and slugs alike.
constexpr Alias aliases[] = {
    {"home", NetworkProfileKind::home},
    {"ev", NetworkProfileKind::home},
    {"office", NetworkProfileKind::office},
    {"work", NetworkProfileKind::office},
    {"ofis", NetworkProfileKind::office},
    {"cafe", NetworkProfileKind::publicCafe},
    {"public", NetworkProfileKind::publicCafe},
    {"publiccafe", NetworkProfileKind::publicCafe},
    {"public-cafe", NetworkProfileKind::publicCafe},
    {"public-wifi", NetworkProfileKind::publicCafe},
    {"kafe", NetworkProfileKind::publicCafe},
    {"max", NetworkProfileKind::maxPrivacy},
    {"privacy", NetworkProfileKind::maxPrivacy},
    {"maxprivacy", NetworkProfileKind::maxPrivacy},
    {"max-privacy", NetworkProfileKind::maxPrivacy},
    {"strict", NetworkProfileKind::maxPrivacy},
    {"gizlilik", NetworkProfileKind::maxPrivacy},
};

}  // namespace

// The value is used as an index without a check, so a new case needs its row at the same position
// in the table.
std::string_view NetworkProfileKind::rawValue() const {
    return networkProfileKindRows[value_].raw;
}

std::optional<NetworkProfileKind> NetworkProfileKind::fromRaw(std::string_view raw) {
    for (Value value : allCases) {
        if (networkProfileKindRows[value].raw == raw)
            return NetworkProfileKind(value);
    }
    return std::nullopt;
}

// " Public_Cafe " is trimmed and lower-cased to "public_cafe", then becomes "public-cafe" and
// finds publicCafe. Unknown and empty texts give nothing.
std::optional<NetworkProfileKind> NetworkProfileKind::parse(std::string_view text) {
    std::string word = ZembUnicode::lowercased(ZembUnicode::trimmingWhitespaceAndNewlines(text));
    // Characters are replaced one for one and runs are not merged: "max  privacy" with two spaces
    // becomes "max--privacy" and is not found.
    std::replace(word.begin(), word.end(), '_', '-');
    std::replace(word.begin(), word.end(), ' ', '-');
    for (const Alias& alias : aliases) {
        if (alias.word == word)
            return NetworkProfileKind(alias.kind);
    }
    return std::nullopt;
}

std::string_view NetworkProfileKind::slug() const {
    return networkProfileKindRows[value_].slug;
}

std::string_view NetworkProfileKind::symbolName() const {
    return networkProfileKindRows[value_].symbolName;
}

std::string NetworkProfileKind::localizedTitle(ZembLanguage language) const {
    return zembText(networkProfileKindRows[value_].titleEN, networkProfileKindRows[value_].titleTR,
                    std::nullopt, language);
}

std::string NetworkProfileKind::localizedSubtitle(ZembLanguage language) const {
    return zembText(networkProfileKindRows[value_].subtitleEN, networkProfileKindRows[value_].subtitleTR,
                    std::nullopt, language);
}

void to_json(nlohmann::json& json, const NetworkProfileKind& kind) {
    json = kind.rawValue();
}

// `kind` is assigned only after the text has been recognised, so a failed decode leaves it as it
// was. The last line relies on throwDecodingError not returning, since `parsed` is empty in that
// case.
void from_json(const nlohmann::json& json, NetworkProfileKind& kind) {
    const std::string raw = ZembJSONReader::string(json);
    auto parsed = NetworkProfileKind::fromRaw(raw);
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown network profile \"" + raw + "\"");
    kind = *parsed;
}
