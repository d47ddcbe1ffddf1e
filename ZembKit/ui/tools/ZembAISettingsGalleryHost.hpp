#pragma once

#include <QColor>
#include <functional>
#include <optional>
#include <string>

#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QWidget;
class ZembAIModelCatalogStore;
class ZembAIUnifiedSettingsCard;
class ZembCreditsAccountStore;

// What hosts the review window's card: the AI setting kept in memory, and the own API key
// kept in the keyring under the origin of the configured endpoint. A key belongs to one
// origin: once the endpoint moves to another, no key is reported saved and none is handed
// out there until one is saved for it. Every keyring call is read back, since the keyring's
// delete is silent when it fails. Each change of the setting is printed as one JSON line.
class ZembAISettingsGalleryHost {
public:
    using Printer = std::function<void(const std::string& line)>;

    explicit ZembAISettingsGalleryHost(ZembAIConfig initial = ZembAIConfig::make(ZembAIProvider::openAI),
                                       Printer print = nullptr);

    const ZembAIConfig& config() const { return config_; }
    // Keeps the whole new value and prints it.
    void setConfig(const ZembAIConfig& config);

    // Whether a key is saved for the origin of the configured endpoint. Asked of the keyring
    // once per origin, then kept, so a keystroke in the endpoint field costs no keyring call.
    bool hasSavedAPIKey() const;
    // The key a chat client gets for the configured endpoint.
    std::optional<std::string> apiKeyForConfig() const;
    // Whether the key is now the one saved for the endpoint's origin.
    bool saveAPIKey(const std::string& key);
    // Whether no key remains for the endpoint's origin.
    bool clearAPIKey();
    // The review window has nothing to connect: it prints that it was asked.
    void connectZembMind();

    // The card over this host: its setting, its key callbacks and, after every write of the
    // setting, whether a key is saved for the new endpoint's origin. Owned by `parent`.
    ZembAIUnifiedSettingsCard* makeCard(const QColor& accent, std::optional<ZembLanguage> language,
                                        ZembCreditsAccountStore& creditsStore, ZembAIModelCatalogStore& catalogStore,
                                        QWidget* parent = nullptr);

private:
    std::optional<std::string> origin() const;
    void remember(bool saved) const;

    ZembAIConfig config_;
    Printer print_;
    // The origin last asked about and its answer.
    mutable std::optional<std::string> checkedOrigin_;
    mutable bool checkedSaved_ = false;
};
