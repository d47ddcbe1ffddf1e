/*
 * Keeps one AI setting in memory and its API key in the key store, and builds the settings card
 * over both. The card reads and writes the setting through closures; each write is also printed as
 * a line of JSON when a printer was given. Whether a key is saved is remembered per endpoint
 * origin, and saving or clearing a key refreshes that answer.
 */
#include "ZembKit/ui/tools/ZembAISettingsGalleryHost.hpp"

#include <QPointer>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "ZembKit/core/AI/ZembAIKeyStore.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

ZembAISettingsGalleryHost::ZembAISettingsGalleryHost(ZembAIConfig initial, Printer print)
    : config_(std::move(initial)), print_(std::move(print)) {}

void ZembAISettingsGalleryHost::setConfig(const ZembAIConfig& config) {
    config_ = config;
    if (print_)
        print_(nlohmann::json(config_).dump());
}

std::optional<std::string> ZembAISettingsGalleryHost::origin() const {
    return ZembAIKeyStore::account(config_.endpointURL);
}

void ZembAISettingsGalleryHost::remember(bool saved) const {
    checkedOrigin_ = origin();
    checkedSaved_ = saved;
}

bool ZembAISettingsGalleryHost::hasSavedAPIKey() const {
    const std::optional<std::string> current = origin();
    if (!current)
        return false;
    // The key store is read only when the origin differs from the one last checked, so repeated
    // queries for one endpoint reuse the answer.
    if (checkedOrigin_ != current)
        remember(apiKeyForConfig().has_value());
    return checkedSaved_;
}

std::optional<std::string> ZembAISettingsGalleryHost::apiKeyForConfig() const {
    return ZembAIKeyStore::load(config_.endpointURL);
}

bool ZembAISettingsGalleryHost::saveAPIKey(const std::string& key) {
    try {
        ZembAIKeyStore::save(key, config_.endpointURL);
    } catch (const std::exception&) {
        // An endpoint that is not a URL, or a keyring that refused: the read-back answers.
    }
    // Success means the stored key equals the given one: if an old key "a" survives a failed save
    // of "b", this returns false yet still remembers that a key is saved.
    const std::optional<std::string> stored = apiKeyForConfig();
    if (origin())
        remember(stored.has_value());
    return stored && *stored == key;
}

bool ZembAISettingsGalleryHost::clearAPIKey() {
    ZembAIKeyStore::remove(config_.endpointURL);
    const bool gone = !apiKeyForConfig().has_value();
    if (origin())
        remember(!gone);
    return gone;
}

void ZembAISettingsGalleryHost::connectZembMind() {
    if (print_)
        print_(R"({"connectZembMind":true})");
}

ZembAIUnifiedSettingsCard* ZembAISettingsGalleryHost::makeCard(const QColor& accent,
                                                               std::optional<ZembLanguage> language,
                                                               ZembCreditsAccountStore& creditsStore,
                                                               ZembAIModelCatalogStore& catalogStore,
                                                               QWidget* parent) {
    // The binding's setter runs before the card exists to hear of it.
    auto card = std::make_shared<QPointer<ZembAIUnifiedSettingsCard>>();
    // The closures capture this host, so it must outlive the card; without a parent, the caller
    // owns the card.
    auto* made = new ZembAIUnifiedSettingsCard(
        {[this] { return config_; },
         [this, card](const ZembAIConfig& config) {
             // The setting changes first, because hasSavedAPIKey() looks up the origin of the
             // current endpoint.
             setConfig(config);
             if (*card)
                 (*card)->setHasSavedAPIKey(hasSavedAPIKey());
         }},
        hasSavedAPIKey(), [this](const std::string& key) { return saveAPIKey(key); },
        [this] { return clearAPIKey(); }, [this] { connectZembMind(); }, accent, language, creditsStore, catalogStore,
        parent);
    *card = made;
    return made;
}
