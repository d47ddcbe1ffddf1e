#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ZembKit/core/AI/ZembAIConfig.hpp"

// What the review window's card is hosted by: the AI setting kept in memory, and the own
// API key kept in the keyring under the origin of the configured endpoint. A key belongs to
// one origin: after the endpoint moves to another, no key is reported saved and none is
// handed out until one is saved there. Every keyring call reads back what it did, since the
// keyring's delete is silent when it fails.
class ZembAISettingsGalleryHost {
public:
    using ConfigObserver = std::function<void(const ZembAIConfig& config)>;

    explicit ZembAISettingsGalleryHost(ZembAIConfig initial, ConfigObserver onChange = nullptr);

    const ZembAIConfig& config() const { return config_; }
    // Keeps the whole new value and tells the observer.
    void setConfig(ZembAIConfig config);

    // Whether a key is saved for the origin of the configured endpoint. Asked of the keyring
    // once per origin, then kept, so a keystroke in the endpoint field stays cheap.
    bool hasSavedAPIKey();
    // The key a chat client would send to the configured endpoint.
    std::optional<std::string> apiKeyForConfig() const;

    // Whether the key (as the card hands it over, trimmed) is now the one saved for the
    // endpoint's origin.
    bool saveAPIKey(const std::string& key);
    // Whether no key remains for the endpoint's origin.
    bool clearAPIKey();

private:
    std::optional<std::string> origin() const;
    void remember(bool saved);

    ZembAIConfig config_;
    ConfigObserver onChange_;
    // The origin last asked about and its answer.
    std::optional<std::string> checkedOrigin_;
    bool checkedSaved_ = false;
};
