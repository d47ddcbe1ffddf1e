/*
 * Finds the text for a key or an English string by asking the custom overrides first, then the
 * call site's English or Turkish, then the language's catalog and its parent's. A catalog is
 * merged from JSON files in the search folders and kept in a slot per language until a folder is
 * registered or the catalogs are reloaded. One mutex guards the overrides, the slots and the extra
 * folders. It is not recursive, so it is released before files are read or another method that
 * locks it is called.
 */
#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembLZFSE.hpp"
#include "ZembKit/core/Localization/ZembLocalizationPack.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembKitBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Only the last extension counts, so "de.json.lzfse" gives ".lzfse"; lowercasing lets
// "DE.JSON.LZFSE" pass too.
bool isCompressed(const fs::path& file) {
    std::string extension = file.extension().string();
    // std::tolower is undefined for negative values other than EOF, so the lambda takes each byte
    // as unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".lzfse";
}

// The limit goes to the decoder too, as a small file can hold a large text; readCatalogText turns
// the decoder's tooLarge into its own error.
std::string decompress(const std::string& data) {
    return ZembLZFSE::decode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
        ZembLocalizationStore::maximumPackSize);
}

// The shifts drop any remainder: a limit of 2621440 bytes would read "2 MiB" and one of 524288
// bytes "512 KiB".
std::string sizeLimitText() {
    constexpr std::size_t limit = ZembLocalizationStore::maximumPackSize;
    return limit >= (std::size_t{1} << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB";
}

// A catalog's JSON text: nothing when there is no file; throws ZembFileError when it cannot
// be read, ZembLZFSEError when it does not decompress, and ZembLocalizationError (read)
// when the file or its text is larger than a pack.
std::optional<std::string> readCatalogText(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    const auto tooLarge = [&] {
        return ZembLocalizationError(ZembLocalizationError::Kind::read,
                                     "Language pack " + file.string() + " is larger than " + sizeLimitText() +
                                         ", more than a pack holds");
    };
    // When the size cannot be read, file_size returns the largest uintmax_t, so the error is
    // tested first; otherwise a missing file would count as too large instead of coming back as
    // nothing.
    if (!error && size > ZembLocalizationStore::maximumPackSize)
        throw tooLarge();
    std::optional<std::string> data = ZembAtomicFile::read(file);
    // Grown since the look: as large a file.
    if (data && data->size() > ZembLocalizationStore::maximumPackSize)
        throw tooLarge();
    if (data && isCompressed(file)) {
        try {
            data = decompress(*data);
        } catch (const ZembLZFSEError& failure) {
            // Only the size failure changes its type, so that callers handle a large file and a
            // large text alike; other decoding failures go on as they are.
            if (failure.kind() == ZembLZFSEError::Kind::tooLarge)
                throw tooLarge();
            throw;
        }
    }
    return data;
}

// A catalog too large to be a pack, renamed so that no later load reads it either (a
// folder of the application's own, which cannot be written, keeps it, unread each time).
void setAside(const fs::path& file, const std::string& why) {
    const auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path aside = file;
    // The suffix goes after the whole name: "de.json" becomes "de.json.damaged-1700000000", which
    // matches neither of the names loadCatalogFromDisk looks for.
    aside += ".damaged-" + std::to_string(stamp);
    std::error_code error;
    // With an error_code a failed rename does not throw; it only changes the log line, and the
    // load goes on with the next file.
    fs::rename(file, aside, error);
    ZembAppLogger::shared(ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor"))
        ->warn(why + (error ? "; left unread, as it cannot be moved: " + error.message()
                            : "; set aside unread as " + aside.string()),
               "localization");
}

// A JSON object whose values are all texts.
std::optional<std::map<std::string, std::string>> flatMap(const json& document) {
    if (!document.is_object())
        return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : document.items()) {
        // One value that is not a text rejects the whole document, which tells a flat map from a
        // pack whose "strings" is an object. An empty object gives an empty map, not nothing.
        if (!value.is_string())
            return std::nullopt;
        map.emplace(key, value.get<std::string>());
    }
    return map;
}

// Turns an unreadable document into nothing, so that the caller can still try it as a flat map.
std::optional<ZembLocalizationPack> pack(const json& document) {
    try {
        return document.get<ZembLocalizationPack>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Copies the entries with a text into `into`, overwriting; empty values never override.
void merge(const std::map<std::string, std::string>& from, std::map<std::string, std::string>& into) {
    for (const auto& [key, value] : from) {
        // An entry left as "" in a stronger folder would otherwise blank the translation that a
        // weaker folder gave.
        if (!value.empty())
            into[key] = value;
    }
}

}  // namespace

ZembLocalizationStore& ZembLocalizationStore::shared() {
    // Built on the first call; the language makes this happen once even when several threads
    // arrive together.
    static ZembLocalizationStore store;
    return store;
}

ZembLocalizationStore::ZembLocalizationStore(std::vector<fs::path> searchDirectories)
    : ZembLocalizationStore(std::move(searchDirectories), &ZembLocalizationStore::standardDirectories) {}

ZembLocalizationStore::ZembLocalizationStore(std::vector<fs::path> searchDirectories,
                                             StandardDirectories standardDirectories)
    : standardDirectories_(std::move(standardDirectories)),
      extraSearchDirectories_(std::move(searchDirectories)) {}

std::string ZembLocalizationStore::resolve(std::optional<std::string_view> key, std::string_view en,
                                           std::string_view tr, ZembLanguage language) {
    {
        std::lock_guard lock(mutex_);
        if (!customOverrides_.empty()) {
            // The key is tried before the English text, so that two places with the same English
            // can be worded differently. The overrides may hold empty values, since loadJSONPack
            // does not filter them, and those are passed over.
            if (key) {
                const auto found = customOverrides_.find(*key);
                if (found != customOverrides_.end() && !found->second.empty())
                    return found->second;
            }
            const auto found = customOverrides_.find(en);
            if (found != customOverrides_.end() && !found->second.empty())
                return found->second;
        }
    }
    if (language == ZembLanguage::en)
        return std::string(en);
    // An empty Turkish text counts as none given, and the English stands in.
    if (language == ZembLanguage::tr)
        return std::string(tr.empty() ? en : tr);
    if (auto text = catalog(language)->lookup(key, en))
        return *text;
    // One parent is asked here, not a chain of them.
    if (const auto parent = language.fallbackParent()) {
        if (auto text = catalog(*parent)->lookup(key, en))
            return *text;
    }
    return std::string(en);
}

std::optional<ZembPluralRules::Forms> ZembLocalizationStore::pluralForms(std::string_view key,
                                                                         ZembLanguage language) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = customOverrides_.find(key); found != customOverrides_.end()) {
            // An override that is plain text does not parse as forms and falls through to the
            // catalogs. This runs before the test for English and Turkish, so a pack can supply
            // forms for those languages as well.
            if (auto forms = ZembPluralRules::parse(found->second))
                return forms;
        }
    }
    if (language == ZembLanguage::en || language == ZembLanguage::tr)
        return std::nullopt;
    if (const auto* forms = catalog(language)->pluralForms(key))
        return *forms;
    if (const auto parent = language.fallbackParent()) {
        if (const auto* forms = catalog(*parent)->pluralForms(key))
            return *forms;
    }
    return std::nullopt;
}

std::string ZembLocalizationStore::string(std::string_view key, std::string_view en, std::string_view tr,
                                          ZembLanguage language) {
    return resolve(key, en, tr, language);
}

void ZembLocalizationStore::preloadIfNeeded(ZembLanguage language) {
    if (language == ZembLanguage::en || language == ZembLanguage::tr)
        return;
    (void)catalog(language);
}

void ZembLocalizationStore::registerSearchDirectory(const fs::path& directory) {
    std::lock_guard lock(mutex_);
    // A folder already listed keeps its place instead of moving to the front. The cache is emptied
    // either way, so registering it again also lets changed files take effect.
    if (std::find(extraSearchDirectories_.begin(), extraSearchDirectories_.end(), directory) ==
        extraSearchDirectories_.end()) {
        extraSearchDirectories_.insert(extraSearchDirectories_.begin(), directory);
    }
    loadedCatalogs_.fill(nullptr);
}

void ZembLocalizationStore::loadJSONPack(const fs::path& file) {
    std::optional<std::string> data;
    try {
        data = readCatalogText(file);
    } catch (const ZembFileError& error) {
        throw ZembLocalizationError(ZembLocalizationError::Kind::read, error.description());
    } catch (const ZembLZFSEError& error) {
        throw ZembLocalizationError(ZembLocalizationError::Kind::decompression, error.description());
    }
    if (!data) {
        throw ZembLocalizationError(ZembLocalizationError::Kind::read, "No such file: " + file.string());
    }
    // A parse failure becomes a discarded value, which is not an object, so flatMap turns it down
    // and the next branch reports it as invalid JSON.
    const json document = ZembJSON::parse(*data).value_or(json(json::value_t::discarded));
    std::map<std::string, std::string> strings;
    auto decodingError = [&](const std::string& reason) {
        return ZembLocalizationError(ZembLocalizationError::Kind::decoding,
                                     "Cannot read language pack " + file.string() + ": " + reason);
    };
    // The flat map has to be tried first: {"Save": "Sichern"} would also read as a pack, but one
    // without strings, because its unknown key is ignored.
    if (auto map = flatMap(document)) {
        strings = std::move(*map);
    } else if (document.is_discarded()) {
        throw decodingError("not valid JSON");
    } else {
        try {
            strings = document.get<ZembLocalizationPack>().strings;
        } catch (const json::exception& error) {
            throw decodingError(error.what());
        }
    }
    // Built before the lock is taken and after the last step that can reject the file. The move
    // then replaces the earlier overrides whole; the two are not merged.
    LoadedLanguageCatalog::StringMap overrides(strings.begin(), strings.end());
    std::lock_guard lock(mutex_);
    customOverrides_ = std::move(overrides);
}

void ZembLocalizationStore::clearCustomPack() {
    std::lock_guard lock(mutex_);
    customOverrides_.clear();
}

void ZembLocalizationStore::reloadCatalogs() {
    std::lock_guard lock(mutex_);
    loadedCatalogs_.fill(nullptr);
}

fs::path ZembLocalizationStore::sharedSuiteLocalizationsDirectory() {
    return ZembPaths::applicationSupportDirectory() / "Zembrakor" / "Localizations";
}

fs::path ZembLocalizationStore::customLanguagePacksDirectory() {
    return sharedSuiteLocalizationsDirectory() / "Custom";
}

std::vector<fs::path> ZembLocalizationStore::standardDirectories() {
    std::vector<fs::path> directories{customLanguagePacksDirectory()};
    if (auto kit = ZembKitBundle::resourceDirectory())
        directories.push_back(*kit / "Localizations");
    directories.push_back(sharedSuiteLocalizationsDirectory());
    return directories;
}

std::shared_ptr<const LoadedLanguageCatalog> ZembLocalizationStore::catalog(ZembLanguage language) {
    // The enum value is the index into the cache, so it must stay below ZembLanguage::caseCount.
    const auto slot = static_cast<std::size_t>(ZembLanguage::Value(language));
    {
        std::lock_guard lock(mutex_);
        if (loadedCatalogs_[slot])
            return loadedCatalogs_[slot];
    }
    // Read without the lock, because candidateDirectories() takes it itself. Threads that miss
    // together each read the files, and the last to finish fills the slot. A catalog without
    // entries is cached as well, so a language with no files is not searched for again until the
    // cache is emptied.
    auto loaded = loadCatalogFromDisk(language.rawValue());
    std::lock_guard lock(mutex_);
    loadedCatalogs_[slot] = loaded;
    return loaded;
}

std::shared_ptr<const LoadedLanguageCatalog> ZembLocalizationStore::loadCatalogFromDisk(
    std::string_view code) const {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::string> templates;
    const auto directories = candidateDirectories();
    // Weakest folder first, so that a stronger folder overwrites it key by key.
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
        // At most one file per folder counts. The compressed one is tried first, and the plain one
        // is read only when the compressed one is absent or gives no usable document.
        for (const char* extension : {".json.lzfse", ".json"}) {
            const fs::path file = *directory / (std::string(code) + extension);
            std::error_code error;
            if (!fs::exists(file, error))
                continue;
            std::optional<std::string> data;
            try {
                data = readCatalogText(file);
            } catch (const ZembLocalizationError& error) {
                setAside(file, error.description());
                continue;
            } catch (const ZembFileError&) {
                continue;
            } catch (const ZembLZFSEError&) {
                continue;
            }
            if (!data)
                continue;
            const std::optional<json> document = ZembJSON::parse(*data);
            if (!document)
                continue;
            // Requiring at least one entry keeps a flat map from passing as an empty pack; such a
            // document goes on to flatMap below. A pack may bring templates alone.
            if (auto read = pack(*document); read && (!read->strings.empty() || !read->templates.empty())) {
                merge(read->strings, strings);
                merge(read->templates, templates);
                break;
            }
            if (auto map = flatMap(*document)) {
                merge(*map, strings);
                break;
            }
        }
    }
    if (strings.empty() && templates.empty()) {
        // Languages with nothing on disk share one empty catalog, so callers of catalog() get an
        // object to ask, not a null pointer.
        static const auto empty = std::make_shared<const LoadedLanguageCatalog>();
        return empty;
    }
    // A code that names no known language is treated as left to right.
    const auto language = ZembLanguage::fromRaw(code);
    return std::make_shared<const LoadedLanguageCatalog>(
        LoadedLanguageCatalog::StringMap(strings.begin(), strings.end()), templates,
        language && language->isRTL());
}

std::vector<fs::path> ZembLocalizationStore::candidateDirectories() const {
    std::vector<fs::path> directories;
    {
        // The lock covers just the copy and ends before standardDirectories_ runs, since that can
        // be a function given by the creator of the store and might call back into it.
        std::lock_guard lock(mutex_);
        directories = extraSearchDirectories_;
    }
    for (auto& directory : standardDirectories_())
        directories.push_back(std::move(directory));
    return directories;
}
