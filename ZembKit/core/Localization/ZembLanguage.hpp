#pragma once

#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class Locale;
U_NAMESPACE_END

enum class ZembLayoutDirection { leftToRight, rightToLeft };

// The in-process notification posted when the interface language changes; its object is
// the new ZembLanguage.
inline constexpr std::string_view zembLanguageDidChange = "ruv.idazezodu.languageDidChange";

// One of the 37 interface languages. A class around the enumeration so that the
// language carries its own members (raw value, current choice) the way callers
// expect: ZembLanguage::tr, ZembLanguage::current(), language.rawValue().
class ZembLanguage {
public:
    // clang-format off
    enum Value : std::uint8_t {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant,
    };
    // clang-format on
    static constexpr int caseCount = 37;

    constexpr ZembLanguage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "en", "pt-BR", "zh-Hans", …: catalog file names and stored preference values.
    std::string_view rawValue() const;
    static std::optional<ZembLanguage> fromRaw(std::string_view raw);
    // The identity of a language is its raw value (the case `id` takes the name id()).
    std::string_view identifier() const { return rawValue(); }

    // Every language in declaration order.
    static const std::array<ZembLanguage, caseCount>& allCases();
    // Ordered by English name with the collation of the user's locale.
    static std::vector<ZembLanguage> sortedCases();
    static std::vector<ZembLanguage> sortedCases(const icu::Locale& collationLocale);

    std::string_view nativeName() const;
    std::string_view englishName() const;
    bool isRTL() const;
    std::optional<ZembLanguage> fallbackParent() const;
    // A compact badge code: "DE", "PT", "PT-PT", "ZH", "ZH-TW".
    std::string_view shortCode() const;
    // "Deutsch (German)"; the native name alone when both names are the same.
    std::string displayName() const;
    icu::Locale locale() const;
    ZembLayoutDirection layoutDirection() const;

    static constexpr std::string_view defaultsKey = "ruv.idazezodu.preferredLanguage";
    static constexpr std::string_view systemPreferenceCode = "system";

    // Maps a locale tag ("zh_TW", "pt-AO", "iw") or a stored code onto a language.
    static std::optional<ZembLanguage> match(std::string_view tag);
    // The first tag that match() accepts; English when none does.
    static ZembLanguage resolve(const std::vector<std::string>& tags);
    // The user's languages from LANGUAGE (a colon list), LC_ALL, LC_MESSAGES and LANG,
    // without codeset and modifier; "C" and "POSIX" are left out.
    static std::vector<std::string> systemPreferredLanguages();
    static ZembLanguage systemResolved();

    // The stored preference, trimmed; "system" when nothing or only blanks are stored.
    static std::string storedPreferenceCode();
    static bool isFollowingSystem();
    // The stored language, else the system's language. Read afresh on every call.
    static ZembLanguage current();
    // Stores the language (unless an applyFollowSystem body is running), preloads its
    // catalog and posts zembLanguageDidChange.
    static void setCurrent(ZembLanguage language);
    static void setFollowSystem();
    // Follows the system, then runs `body` while setCurrent() leaves the stored value alone.
    static void applyFollowSystem(const std::function<void()>& body);

private:
    Value value_;
};

template <>
struct std::hash<ZembLanguage> {
    std::size_t operator()(ZembLanguage language) const noexcept;
};

// A language is written as its raw value. Reading is lenient: blanks, "system", other
// types and unknown codes give the system language; other tags go through match().
namespace nlohmann {
template <>
struct adl_serializer<ZembLanguage> {
    static ZembLanguage from_json(const json& value);
    static void to_json(json& value, ZembLanguage language);
};
}  // namespace nlohmann
