#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

// A catalog text in Turkish and English.
struct ZembAILocalizedText {
    std::string tr;
    std::string en;

    static constexpr std::array<std::string_view, 2> keys{"tr", "en"};
    auto fields() const { return std::tie(tr, en); }
    auto fields() { return std::tie(tr, en); }

    // Turkish shows `tr`, every other language `en`; an empty choice (no characters at all,
    // blanks count as content) falls back to the other.
    std::string resolved(ZembLanguage language) const;

    friend bool operator==(const ZembAILocalizedText& a, const ZembAILocalizedText& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// A catalog list of texts in Turkish and English; chosen whole, like ZembAILocalizedText.
struct ZembAILocalizedList {
    std::vector<std::string> tr;
    std::vector<std::string> en;

    static constexpr std::array<std::string_view, 2> keys{"tr", "en"};
    auto fields() const { return std::tie(tr, en); }
    auto fields() { return std::tie(tr, en); }

    std::vector<std::string> resolved(ZembLanguage language) const;

    friend bool operator==(const ZembAILocalizedList& a, const ZembAILocalizedList& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

template <>
struct std::hash<ZembAILocalizedText> {
    std::size_t operator()(const ZembAILocalizedText& value) const { return ZembAICatalogValue::hashOf(value); }
};
template <>
struct std::hash<ZembAILocalizedList> {
    std::size_t operator()(const ZembAILocalizedList& value) const { return ZembAICatalogValue::hashOf(value); }
};
