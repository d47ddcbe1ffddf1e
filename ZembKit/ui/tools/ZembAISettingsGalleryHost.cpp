#include "ZembKit/ui/tools/ZembAISettingsGalleryHost.hpp"

#include <exception>
#include <utility>

#include "ZembKit/core/AI/ZembAIKeyStore.hpp"

ZembAISettingsGalleryHost::ZembAISettingsGalleryHost(ZembAIConfig initial, ConfigObserver onChange)
    : config_(std::move(initial)), onChange_(std::move(onChange)) {}

void ZembAISettingsGalleryHost::setConfig(ZembAIConfig config) {
    config_ = std::move(config);
    if (onChange_)
        onChange_(config_);
}

std::optional<std::string> ZembAISettingsGalleryHost::origin() const {
    return ZembAIKeyStore::account(config_.endpointURL);
}

void ZembAISettingsGalleryHost::remember(bool saved) {
    checkedOrigin_ = origin();
    checkedSaved_ = saved;
}

bool ZembAISettingsGalleryHost::hasSavedAPIKey() {
    const std::optional<std::string> current = origin();
    if (!current)
        return false;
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
        // An endpoint that is not a URL, or a keyring that refused: the read-back decides.
    }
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
