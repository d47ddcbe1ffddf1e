/*
 * Gives each block category its stored name, symbol name and English and Turkish texts, and
 * converts it to and from JSON. One constant table feeds all of this: the accessors find a row by
 * the category's numeric value, while fromRaw() searches by name and so inverts rawValue(). JSON
 * holds the name, not the number, so changing a rawValue makes documents saved with the old one
 * fail to load.
 */
#include "dns-core/rules/BlocklistCategory.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

struct CategoryTexts {
    std::string_view rawValue;
    std::string_view symbolName;
    std::string_view titleEn;
    std::string_view titleTr;
    std::string_view descriptionEn;
    std::string_view descriptionTr;
};

// Row order must follow the categories' numeric values: the row at index 4, "malware", serves the
// value 4. Swapping two rows still compiles but exchanges their names and texts.
constexpr std::array<CategoryTexts, BlocklistCategory::caseCount> texts = {{
    {"ads", "megaphone.fill", "Ads & Ad Networks", "Reklamlar ve Reklam Ağları",
     "Display banners, ad exchanges, and programmatic ad SDKs",
     "Afiş reklamları, reklam borsaları ve programatik SDK'lar"},
    {"trackers", "eye.slash.fill", "Trackers & Analytics", "İzleyiciler ve Analitik",
     "Cross-site behavioral trackers, heatmaps, and attribution pixels",
     "Siteler arası davranış izleyicileri, ısı haritaları ve izleme pikselleri"},
    {"telemetry", "antenna.radiowaves.left.and.right.slash", "OS & App Telemetry",
     "İşletim Sistemi ve Uygulama Telemetrisi", "Background diagnostic beacons and usage telemetry endpoints",
     "Arka plan tanılama ve kullanım telemetrisi uç noktaları"},
    {"social", "person.2.slash.fill", "Social Trackers", "Sosyal Medya İzleyicileri",
     "Social tracking pixels and embedded social beacons",
     "Sosyal medya izleme pikselleri ve gömülü takip uç noktaları"},
    {"malware", "exclamationmark.shield.fill", "Malware & Phishing", "Zararlı Yazılım ve Oltalama",
     "Malvertising, scareware, adware, and phishing hosts",
     "Zararlı reklam, sahte yazılım ve oltalama alan adları"},
    {"cryptoMiners", "cpu.fill", "Crypto Miners", "Kripto Madencileri",
     "Browser-based cryptojacking and WebAssembly mining pools",
     "Tarayıcı tabanlı kripto madenciliği havuzları"},
}};

// The index is not range-checked, so the value must be below caseCount.
const CategoryTexts& textsOf(BlocklistCategory category) {
    return texts[static_cast<std::size_t>(category)];
}

}  // namespace

std::string_view BlocklistCategory::rawValue() const {
    return textsOf(*this).rawValue;
}

// The comparison is exact, case included: "cryptoMiners" matches, "cryptominers" gives nullopt.
std::optional<BlocklistCategory> BlocklistCategory::fromRaw(std::string_view raw) {
    for (BlocklistCategory category : allCases()) {
        if (category.rawValue() == raw)
            return category;
    }
    return std::nullopt;
}

std::string_view BlocklistCategory::symbolName() const {
    return textsOf(*this).symbolName;
}

std::string BlocklistCategory::localizedTitle(ZembLanguage language) const {
    return zembText(textsOf(*this).titleEn, textsOf(*this).titleTr, std::nullopt, language);
}

std::string BlocklistCategory::localizedDescription(ZembLanguage language) const {
    return zembText(textsOf(*this).descriptionEn, textsOf(*this).descriptionTr, std::nullopt, language);
}

void nlohmann::adl_serializer<BlocklistCategory>::to_json(nlohmann::json& json, BlocklistCategory category) {
    json = std::string(category.rawValue());
}

// A JSON value that is not a string makes get() throw type_error; an unknown name throws
// other_error. Both derive from nlohmann::json::exception, so one handler catches either, and no
// default category is substituted.
BlocklistCategory nlohmann::adl_serializer<BlocklistCategory>::from_json(const nlohmann::json& json) {
    std::string raw = json.get<std::string>();
    if (auto category = BlocklistCategory::fromRaw(raw))
        return *category;
    throw nlohmann::json::other_error::create(
        599, "Cannot initialize BlocklistCategory from invalid String value " + raw, &json);
}
