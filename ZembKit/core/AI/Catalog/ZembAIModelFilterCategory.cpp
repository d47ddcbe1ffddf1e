/*
 * Turns model filter categories into their raw values and localized titles, and raw values back
 * into categories by searching the same table in reverse.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelFilterCategory.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

std::optional<ZembAIModelFilterCategory> ZembAIModelFilterCategory::fromRawValue(std::string_view rawValue) {
    for (Value value : allCases()) {
        // Comparing against rawValue() keeps both directions in step: "cloud" fails on all and
        // zembrakor, then matches on the third pass.
        if (ZembAIModelFilterCategory(value).rawValue() == rawValue)
            return ZembAIModelFilterCategory(value);
    }
    // Empty text and other spellings such as "Cloud" end here.
    return std::nullopt;
}

std::string_view ZembAIModelFilterCategory::rawValue() const {
    switch (value_) {
    case all:
        return "all";
    case zembrakor:
        return "zembrakor";
    case cloud:
        return "cloud";
    case local:
        return "local";
    case installed:
        return "installed";
    case reasoning:
        return "reasoning";
    case vision:
        // Vision shares the return after the switch, so an enumerator added without its own case
        // would also read as "vision".
        break;
    }
    return "vision";
}

std::string ZembAIModelFilterCategory::title(ZembLanguage language) const {
    switch (value_) {
    case all:
        return zembText("All", "Tümü", std::nullopt, language);
    case zembrakor:
        return "Zembrakor";
    case cloud:
        return zembText("Cloud", "Bulut", std::nullopt, language);
    case local:
        return zembText("Local", "Yerel", std::nullopt, language);
    case installed:
        return zembText("Installed", "Yüklü", std::nullopt, language);
    case reasoning:
        return zembText("Reasoning", "Akıl Yürütme", std::nullopt, language);
    case vision:
        break;
    }
    return zembText("Vision", "Görsel", std::nullopt, language);
}
