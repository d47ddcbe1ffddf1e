/*
 * Keeps one table row per interface language and turns outside text into a language: locale tags,
 * stored codes and JSON values. Environment variables become a list of tags, resolve() passes them
 * to match() in order, and the first hit is the system language. The stored preference is read
 * again for each query, so the current choice is not cached here. Changes go the other way: the
 * preference is written, then the catalog is preloaded and the notification posted. A process-wide
 * depth counter decides whether setCurrent() writes the preference.
 */
#include "ZembKit/core/Localization/ZembLanguage.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// The accessors index the table with the enumeration value, so a new language needs its row at the
// same position as its case. The views point at string literals, so what the accessors return
// stays valid for the whole run.
struct LanguageRow {
    std::string_view rawValue;
    std::string_view nativeName;
    std::string_view englishName;
    bool isRTL;
    std::string_view shortCode;
};

// One row per case, in case order.
constexpr std::array<LanguageRow, ZembLanguage::caseCount> languageRows = {{
    {"ar", "العربية", "Arabic", true, "AR"},
    {"az", "Azərbaycanca", "Azerbaijani", false, "AZ"},
    {"bg", "Български", "Bulgarian", false, "BG"},
    {"ca", "Català", "Catalan", false, "CA"},
    {"cs", "Čeština", "Czech", false, "CS"},
    {"da", "Dansk", "Danish", false, "DA"},
    {"de", "Deutsch", "German", false, "DE"},
    {"el", "Ελληνικά", "Greek", false, "EL"},
    {"en", "English", "English", false, "EN"},
    {"es", "Español", "Spanish", false, "ES"},
    {"fa", "فارسی", "Persian", true, "FA"},
    {"fi", "Suomi", "Finnish", false, "FI"},
    {"fr", "Français", "French", false, "FR"},
    {"he", "עברית", "Hebrew", true, "HE"},
    {"hi", "हिन्दी", "Hindi", false, "HI"},
    {"hr", "Hrvatski", "Croatian", false, "HR"},
    {"hu", "Magyar", "Hungarian", false, "HU"},
    {"id", "Bahasa Indonesia", "Indonesian", false, "ID"},
    {"it", "Italiano", "Italian", false, "IT"},
    {"ja", "日本語", "Japanese", false, "JA"},
    {"ko", "한국어", "Korean", false, "KO"},
    {"ms", "Bahasa Melayu", "Malay", false, "MS"},
    {"nb", "Norsk Bokmål", "Norwegian Bokmål", false, "NB"},
    {"nl", "Nederlands", "Dutch", false, "NL"},
    {"pl", "Polski", "Polish", false, "PL"},
    {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", false, "PT"},
    {"pt-PT", "Português (Portugal)", "Portuguese (Portugal)", false, "PT-PT"},
    {"ro", "Română", "Romanian", false, "RO"},
    {"ru", "Русский", "Russian", false, "RU"},
    {"sk", "Slovenčina", "Slovak", false, "SK"},
    {"sv", "Svenska", "Swedish", false, "SV"},
    {"th", "ไทย", "Thai", false, "TH"},
    {"tr", "Türkçe", "Turkish", false, "TR"},
    {"uk", "Українська", "Ukrainian", false, "UK"},
    {"vi", "Tiếng Việt", "Vietnamese", false, "VI"},
    {"zh-Hans", "简体中文", "Chinese (Simplified)", false, "ZH"},
    {"zh-Hant", "繁體中文", "Chinese (Traditional)", false, "ZH-TW"},
}};

// ICU takes lengths as int32_t, hence the cast. Malformed UTF-8 becomes U+FFFD instead of failing.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// test. Empty text counts as ASCII.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Works on fixed letter ranges, so the process locale cannot change the result, as it could with a
// Turkish i.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Full Unicode case folding; plain ASCII (every raw value and most tags) skips ICU.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        // The sizes must be compared first, because this form of std::equal reads as many
        // characters from b as a has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return asciiLower(x) == asciiLower(y);
               });
    }
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Keeps setCurrent() from storing while a system-language choice runs its handlers.
struct PersistenceGuard {
    std::mutex lock;
    // A count and not a flag, so that with nested applyFollowSystem() calls the inner one ending
    // does not switch storing back on for the outer one. Read and write it only under the lock.
    std::int64_t suppressDepth = 0;

    static PersistenceGuard& shared() {
        static PersistenceGuard guard;
        return guard;
    }
};

// The preload call comes before the post, so handlers run after it. The language travels in a
// std::any, so a handler has to cast it back to exactly ZembLanguage.
void announce(ZembLanguage language) {
    ZembLocalizationStore::shared().preloadIfNeeded(language);
    ZembNotificationCenter::defaultCenter().post(std::string(zembLanguageDidChange), std::any(language));
}

// "de_DE.UTF-8@euro" → "de_DE"; nothing for "C", "POSIX" and empty values.
std::optional<std::string> localeTag(std::string_view value) {
    // When the character is absent, find() gives npos and substr() keeps the whole text, so
    // "tr_TR" passes through both cuts unchanged.
    value = value.substr(0, value.find('@'));
    value = value.substr(0, value.find('.'));
    if (value.empty() || value == "C" || value == "POSIX")
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string_view ZembLanguage::rawValue() const {
    return languageRows[value_].rawValue;
}

// Exact and case-sensitive: "pt-BR" is found, "pt-br" is not. Use match() for looser spellings.
// The row index doubles as the enumeration value.
std::optional<ZembLanguage> ZembLanguage::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < languageRows.size(); ++i) {
        if (languageRows[i].rawValue == raw)
            return ZembLanguage(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::array<ZembLanguage, ZembLanguage::caseCount>& ZembLanguage::allCases() {
    // Expands the indices 0 to caseCount - 1 into one language each at compile time, so the list
    // follows caseCount without being written out again.
    static constexpr auto cases = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ZembLanguage, caseCount>{ZembLanguage(static_cast<Value>(I))...};
    }
    (std::make_index_sequence<caseCount>());
    return cases;
}

std::vector<ZembLanguage> ZembLanguage::sortedCases() {
    return sortedCases(icu::Locale::getDefault());
}

std::vector<ZembLanguage> ZembLanguage::sortedCases(const icu::Locale& collationLocale) {
    std::vector<ZembLanguage> sorted(allCases().begin(), allCases().end());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale, status));
    // Without a collator the order falls back to comparing the lowercased English names byte by
    // byte, so callers still get every language.
    if (U_FAILURE(status) || collator == nullptr) {
        std::stable_sort(sorted.begin(), sorted.end(), [](ZembLanguage a, ZembLanguage b) {
            return ZembUnicode::lowercased(a.englishName()) < ZembUnicode::lowercased(b.englishName());
        });
        return sorted;
    }
    // Secondary strength: letter case is ignored, accents are not.
    collator->setStrength(icu::Collator::SECONDARY);
    // The sort is stable, so names the collator treats as equal stay in case order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](ZembLanguage a, ZembLanguage b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(unicode(a.englishName()), unicode(b.englishName()), compareStatus) ==
               UCOL_LESS;
    });
    return sorted;
}

std::string_view ZembLanguage::nativeName() const {
    return languageRows[value_].nativeName;
}

std::string_view ZembLanguage::englishName() const {
    return languageRows[value_].englishName;
}

bool ZembLanguage::isRTL() const {
    return languageRows[value_].isRTL;
}

// Parents have no parent themselves, so a caller following this chain stops after one step.
std::optional<ZembLanguage> ZembLanguage::fallbackParent() const {
    switch (value_) {
        case ptPT:
            return ZembLanguage(ptBR);
        case zhHant:
            return ZembLanguage(zhHans);
        default:
            return std::nullopt;
    }
}

std::string_view ZembLanguage::shortCode() const {
    return languageRows[value_].shortCode;
}

std::string ZembLanguage::displayName() const {
    // English yields just "English", while Turkish yields "Türkçe (Turkish)".
    if (equalsIgnoringCase(nativeName(), englishName()))
        return std::string(nativeName());
    return std::string(nativeName()) + " (" + std::string(englishName()) + ")";
}

icu::Locale ZembLanguage::locale() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(rawValue().data(), static_cast<int32_t>(rawValue().size())), status);
    // The fallback constructor needs a terminated C string, which a string_view does not promise,
    // hence the temporary std::string.
    return U_SUCCESS(status) ? locale : icu::Locale(std::string(rawValue()).c_str());
}

ZembLayoutDirection ZembLanguage::layoutDirection() const {
    return isRTL() ? ZembLayoutDirection::rightToLeft : ZembLayoutDirection::leftToRight;
}

// Goes from strict to loose: a whole raw value in any letter case, then the Chinese, Portuguese
// and Norwegian rules, then the primary subtag alone. For example "de_AT" becomes "de-AT", equals
// no raw value, and ends as "de", which gives German.
std::optional<ZembLanguage> ZembLanguage::match(std::string_view tag) {
    std::string normalized = ZembUnicode::trimmingWhitespaceAndNewlines(tag);
    std::replace(normalized.begin(), normalized.end(), '_', '-');
    if (normalized.empty())
        return std::nullopt;

    for (ZembLanguage language : allCases()) {
        if (equalsIgnoringCase(language.rawValue(), normalized))
            return language;
    }

    const std::string lower = ZembUnicode::lowercased(normalized);
    const std::string_view t = lower;
    // The hyphen check keeps longer codes out: "pt" and "pt-ao" qualify for "pt", but "ptx" does
    // not.
    auto isOrStartsWith = [&](std::string_view code) {
        return t == code || (t.starts_with(code) && t.size() > code.size() && t[code.size()] == '-');
    };
    if (isOrStartsWith("zh")) {
        // The script or a region selects Traditional: "zh_HK" arrives here as "zh-hk" and contains
        // "-hk". A bare "zh" or "zh-cn" has no marker and gives Simplified.
        for (std::string_view marker : {"hant", "-tw", "-hk", "-mo"}) {
            if (t.find(marker) != std::string_view::npos)
                return ZembLanguage(zhHant);
        }
        return ZembLanguage(zhHans);
    }
    // Only tags starting with "pt-pt" give the European variant; "pt" and "pt-ao" give the
    // Brazilian one.
    if (isOrStartsWith("pt"))
        return ZembLanguage(t.starts_with("pt-pt") ? ptPT : ptBR);
    if (isOrStartsWith("no") || isOrStartsWith("nb") || isOrStartsWith("nn"))
        return ZembLanguage(nb);

    std::string_view primary = t;
    // Leading hyphens are skipped, so "-fr-ca" still gives "fr". Text made only of hyphens stays
    // as it is and matches nothing below.
    const std::size_t start = t.find_first_not_of('-');
    if (start != std::string_view::npos) {
        const std::string_view rest = t.substr(start);
        primary = rest.substr(0, rest.find('-'));
    }
    // "iw" and "in" are the older ISO codes for Hebrew and Indonesian. The table knows only "he"
    // and "id", so they are mapped before the lookup.
    if (primary == "iw")
        return ZembLanguage(he);
    if (primary == "in")
        return ZembLanguage(id);
    for (ZembLanguage language : allCases()) {
        if (ZembUnicode::lowercased(language.rawValue()) == primary)
            return language;
    }
    return std::nullopt;
}

ZembLanguage ZembLanguage::resolve(const std::vector<std::string>& tags) {
    for (const std::string& tag : tags) {
        if (auto language = match(tag))
            return *language;
    }
    return en;
}

// The order is the priority resolve() works with, so entries of LANGUAGE win over the other
// variables. Repeated tags are kept, which does no harm as the first match ends the search.
std::vector<std::string> ZembLanguage::systemPreferredLanguages() {
    std::vector<std::string> tags;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        // "de:en_US.UTF-8" yields "de" and then "en_US". Empty entries, as in "de::en", are
        // dropped by localeTag().
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (auto tag = localeTag(rest.substr(0, colon)))
                tags.push_back(*tag);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable)) {
            if (auto tag = localeTag(value))
                tags.push_back(*tag);
        }
    }
    return tags;
}

ZembLanguage ZembLanguage::systemResolved() {
    return resolve(systemPreferredLanguages());
}

std::string ZembLanguage::storedPreferenceCode() {
    const auto stored = ZembUserDefaults::standard().string(defaultsKey);
    std::string code = stored ? ZembUnicode::trimmingWhitespaceAndNewlines(*stored) : std::string();
    return code.empty() ? std::string(systemPreferenceCode) : code;
}

bool ZembLanguage::isFollowingSystem() {
    return equalsIgnoringCase(storedPreferenceCode(), systemPreferenceCode);
}

ZembLanguage ZembLanguage::current() {
    const std::string code = storedPreferenceCode();
    if (equalsIgnoringCase(code, systemPreferenceCode))
        return systemResolved();
    // The stored code goes through match(), so "pt_br" works as well as "pt-BR". An unrecognized
    // code gives the system language and stays stored.
    return match(code).value_or(systemResolved());
}

void ZembLanguage::setCurrent(ZembLanguage language) {
    PersistenceGuard& guard = PersistenceGuard::shared();
    std::int64_t depth;
    {
        // The lock covers only the read. Storing and announcing happen after its release, so a
        // handler that calls setCurrent() again does not block on this non-recursive mutex.
        std::lock_guard lock(guard.lock);
        depth = guard.suppressDepth;
    }
    if (depth < 1)
        ZembUserDefaults::standard().set(defaultsKey, language.rawValue());
    // Announced even when nothing was stored, so listeners still switch to the language.
    announce(language);
}

// Writes the preference whatever the suppression depth is, and does so before announcing, so
// handlers that read the preference already find the system choice.
void ZembLanguage::setFollowSystem() {
    ZembUserDefaults::standard().set(defaultsKey, systemPreferenceCode);
    announce(systemResolved());
}

void ZembLanguage::applyFollowSystem(const std::function<void()>& body) {
    setFollowSystem();
    PersistenceGuard& guard = PersistenceGuard::shared();
    {
        // Released before the body runs, since setCurrent() inside the body takes the same mutex.
        std::lock_guard lock(guard.lock);
        ++guard.suppressDepth;
    }
    // Lowers the depth again even when the body throws.
    struct Lower {
        PersistenceGuard& guard;
        ~Lower() {
            std::lock_guard lock(guard.lock);
            guard.suppressDepth = std::max<std::int64_t>(0, guard.suppressDepth - 1);
        }
    } lower{guard};
    // Calling an empty std::function would throw, so an empty body just means following the
    // system.
    if (body)
        body();
}

// Equal languages share a raw value and therefore a hash.
std::size_t std::hash<ZembLanguage>::operator()(ZembLanguage language) const noexcept {
    return std::hash<std::string_view>()(language.rawValue());
}

ZembLanguage nlohmann::adl_serializer<ZembLanguage>::from_json(const json& value) {
    // A value that is not a string becomes empty text here and takes the system branch below
    // instead of throwing.
    const std::string text = value.is_string()
                                 ? ZembUnicode::trimmingWhitespaceAndNewlines(value.get<std::string>())
                                 : std::string();
    if (text.empty() || equalsIgnoringCase(text, ZembLanguage::systemPreferenceCode)) {
        return ZembLanguage::systemResolved();
    }
    if (auto exact = ZembLanguage::fromRaw(text))
        return *exact;
    return ZembLanguage::match(text).value_or(ZembLanguage::systemResolved());
}

void nlohmann::adl_serializer<ZembLanguage>::to_json(json& value, ZembLanguage language) {
    value = std::string(language.rawValue());
}
