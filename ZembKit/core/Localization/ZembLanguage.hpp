#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// One of the 37 interface languages. A class around the enumeration so that the
// language carries its own members (raw value, current choice) the way callers
// expect: ZembLanguage::tr, ZembLanguage::current(), language.rawValue().
class ZembLanguage {
public:
    enum Value : std::uint8_t {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant,
    };
    static constexpr int caseCount = 37;

    constexpr ZembLanguage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "en", "pt-BR", "zh-Hans", …: catalog file names and stored preference values.
    std::string_view rawValue() const;
    static std::optional<ZembLanguage> fromRaw(std::string_view raw);

    // The stored preference, else the system's language, else English.
    static ZembLanguage current();

private:
    Value value_;
};
