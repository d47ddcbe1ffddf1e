#include "ZembKit/core/Localization/ZembLanguage.hpp"

#include <array>

namespace {
constexpr std::array<std::string_view, ZembLanguage::caseCount> rawValues = {
    "ar", "az", "bg", "ca", "cs", "da", "de", "el", "en", "es", "fa", "fi", "fr",
    "he", "hi", "hr", "hu", "id", "it", "ja", "ko", "ms", "nb", "nl", "pl", "pt-BR",
    "pt-PT", "ro", "ru", "sk", "sv", "th", "tr", "uk", "vi", "zh-Hans", "zh-Hant",
};
}  // namespace

std::string_view ZembLanguage::rawValue() const { return rawValues[value_]; }

std::optional<ZembLanguage> ZembLanguage::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == raw) return ZembLanguage(static_cast<Value>(i));
    }
    return std::nullopt;
}

// Placeholder until the stored preference and system language are read.
ZembLanguage ZembLanguage::current() { return en; }
