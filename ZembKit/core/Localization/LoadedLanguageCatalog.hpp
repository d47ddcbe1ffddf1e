#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZembKit/core/Localization/CompiledTemplate.hpp"
#include "ZembKit/core/Localization/ZembPluralRules.hpp"

// Lets maps keyed by std::string be probed with a std::string_view.
struct ZembStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>()(text);
    }
};

// One language's texts: plain translations by English text or key, and templates filed
// by the first (or else the last) two or three characters of their literals.
struct LoadedLanguageCatalog {
    using StringMap = std::unordered_map<std::string, std::string, ZembStringHash, std::equal_to<>>;
    using TemplateIndex =
        std::unordered_map<std::string, std::vector<CompiledTemplate>, ZembStringHash, std::equal_to<>>;

    StringMap strings;
    TemplateIndex byPrefix;  // under the first three characters of the first literal (two when it has two)
    TemplateIndex
        bySuffix;  // under the last three characters of the last literal, when the first is too short
    // Texts about a count, by their key "one {…} other {…}": the forms of each category.
    std::unordered_map<std::string, ZembPluralRules::Forms, ZembStringHash, std::equal_to<>> plurals;
    // A right-to-left language's: a filled template is led as its texts are.
    bool rightToLeft = false;

    LoadedLanguageCatalog() = default;
    // `templates` maps source templates to translated templates; empty targets are skipped.
    // A right-to-left language's texts are laid out right to left wherever they are shown
    // (ZembParagraphDirection::rightToLeft), whatever word or value they begin with.
    LoadedLanguageCatalog(StringMap strings, const std::map<std::string, std::string>& templates,
                          bool rightToLeft = false);

    static const LoadedLanguageCatalog& empty();

    std::optional<std::string> lookup(std::optional<std::string_view> key, std::string_view en) const;
    const ZembPluralRules::Forms* pluralForms(std::string_view key) const;
};
