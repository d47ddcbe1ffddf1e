#pragma once

#include <cstddef>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// What a language picker binds to: an explicit language, or following the system.
class ZembLanguageSelection {
public:
    static ZembLanguageSelection system() { return ZembLanguageSelection(std::nullopt); }
    static ZembLanguageSelection explicitLanguage(ZembLanguage language) {
        return ZembLanguageSelection(language);
    }

    bool isSystem() const { return !language_; }
    // The language of an explicit selection; nothing for the system one.
    std::optional<ZembLanguage> explicitValue() const { return language_; }

    // system while the stored preference is "system", otherwise the current language.
    static ZembLanguageSelection current();
    ZembLanguage resolvedLanguage() const;

    bool operator==(const ZembLanguageSelection&) const = default;

private:
    explicit ZembLanguageSelection(std::optional<ZembLanguage> language) : language_(language) {}
    std::optional<ZembLanguage> language_;
};

template <>
struct std::hash<ZembLanguageSelection> {
    std::size_t operator()(const ZembLanguageSelection& selection) const noexcept;
};
