#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Localization/LoadedLanguageCatalog.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"

// Why a custom language pack could not be loaded.
class ZembLocalizationError : public std::runtime_error {
public:
    enum class Kind { read, decompression, decoding };

    ZembLocalizationError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }
    std::string description() const { return what(); }

private:
    Kind kind_;
};

// Serves every text: English and Turkish from the call site, other languages from the
// catalog files "<code>.json.lzfse" or "<code>.json" in the search folders, strongest
// folder first, each language loaded on first use and cached. A custom override pack,
// when loaded, wins for every language. Lookups never fail, never log and never write:
// the call site's English text is the last fallback.
class ZembLocalizationStore {
public:
    // The folders after the extra ones, strongest first.
    using StandardDirectories = std::function<std::vector<std::filesystem::path>()>;

    // The process-wide store, with no extra folders.
    static ZembLocalizationStore& shared();

    explicit ZembLocalizationStore(std::vector<std::filesystem::path> searchDirectories = {});
    // A store whose standard folders come from `standardDirectories` (asked on every load).
    ZembLocalizationStore(std::vector<std::filesystem::path> searchDirectories,
                          StandardDirectories standardDirectories);

    std::string resolve(std::optional<std::string_view> key, std::string_view en, std::string_view tr,
                        ZembLanguage language);
    // The forms of a count's text under its key (zembPluralKey): the override pack's, else
    // the language's catalog's, else its parent's; nothing for English and Turkish.
    std::optional<ZembPluralRules::Forms> pluralForms(std::string_view key, ZembLanguage language);
    std::string string(std::string_view key, std::string_view en, std::string_view tr, ZembLanguage language);

    // Loads and caches the catalog of any language but English and Turkish.
    void preloadIfNeeded(ZembLanguage language);
    // Adds a folder in front of all others (once) and empties the catalog cache.
    void registerSearchDirectory(const std::filesystem::path& directory);
    // A catalog file, or its text once decompressed, is a few hundred KB at most; as with
    // the user defaults, a larger one is no pack of ours. A catalog found in a search folder
    // that is larger is set aside unread (renamed "<file>.damaged-<seconds>", with a line in
    // the log), so neither this start nor the next pays for it; one given to loadJSONPack
    // is refused.
    static constexpr std::size_t maximumPackSize = ZembUserDefaults::maximumFileSize;

    // Replaces the override pack with the file's translations (a flat map, or a pack's
    // "strings"); throws ZembLocalizationError and keeps the old overrides on failure.
    void loadJSONPack(const std::filesystem::path& file);
    void clearCustomPack();
    void reloadCatalogs();

    // "Zembrakor/Localizations" in the Application Support folder, and its "Custom"
    // subfolder for user-installed packs. The store creates neither.
    static std::filesystem::path sharedSuiteLocalizationsDirectory();
    static std::filesystem::path customLanguagePacksDirectory();
    // "Custom", the kit's "Localizations" resource folder (when present), then the
    // shared suite folder.
    static std::vector<std::filesystem::path> standardDirectories();

private:
    std::shared_ptr<const LoadedLanguageCatalog> catalog(ZembLanguage language);
    std::shared_ptr<const LoadedLanguageCatalog> loadCatalogFromDisk(std::string_view code) const;
    std::vector<std::filesystem::path> candidateDirectories() const;

    const StandardDirectories standardDirectories_;
    mutable std::mutex mutex_;
    LoadedLanguageCatalog::StringMap customOverrides_;
    std::array<std::shared_ptr<const LoadedLanguageCatalog>, ZembLanguage::caseCount> loadedCatalogs_;
    std::vector<std::filesystem::path> extraSearchDirectories_;
};
