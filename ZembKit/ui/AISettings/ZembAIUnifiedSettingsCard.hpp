#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsUIState.hpp"

class QVBoxLayout;
class ZembAICardAdvancedSection;
class ZembAICardCreditsSection;
class ZembAICardModelBrowserSection;
class ZembAICardOwnKeySection;
class ZembAICardQuickPicksSection;
class ZembAICardSection;
class ZembAICatalogStoreObserver;
class ZembCreditsStoreObserver;

// The kit's one settings view for reaching an AI model: the credits account, quick picks,
// the model browser, the user's own key and provider, and the advanced details, always in
// that order. The host binds its AI setting to it; only a user's action writes the setting,
// always as a whole value. Every change of either store, of the card's state or of the
// setting made here draws the card again: the model rows are built once per render and
// handed to each section. Each time the card is shown it asks the credits store for a
// fresh account (when older than five minutes) and then the catalog store for a refresh;
// hiding it drops the step not yet started. Main thread only.
class ZembAIUnifiedSettingsCard : public QWidget {
    Q_OBJECT

public:
    // The host's setting: read at every render, written whole.
    struct ConfigBinding {
        std::function<ZembAIConfig()> get;
        std::function<void(const ZembAIConfig&)> set;
    };

    // `onClearAPIKey` answers whether no key remains; it and `onConnectZembMind` may be
    // empty, which hides their controls. Without `language` the texts follow the current
    // language. The stores must outlive the card.
    ZembAIUnifiedSettingsCard(ConfigBinding config, bool hasSavedAPIKey,
                              std::function<bool(const std::string& key)> onSaveAPIKey,
                              std::function<bool()> onClearAPIKey, std::function<void()> onConnectZembMind,
                              QColor accentColor, std::optional<ZembLanguage> language,
                              ZembCreditsAccountStore& creditsStore, ZembAIModelCatalogStore& catalogStore,
                              QWidget* parent = nullptr);
    ~ZembAIUnifiedSettingsCard() override;

    // The card's text rule: the English or Turkish text in the language of this moment.
    QString t(std::string_view en, std::string_view tr) const;
    ZembLanguage language() const;

    ZembAIConfig config() const;
    // Writes the whole setting through the binding, then draws the card again.
    void setConfig(const ZembAIConfig& config);

    ZembAIUnifiedSettingsUIState& uiState() { return uiState_; }
    const ZembAIUnifiedSettingsUIState& uiState() const { return uiState_; }
    ZembCreditsAccountStore& creditsStore() const { return creditsStore_; }
    ZembAIModelCatalogStore& catalogStore() const { return catalogStore_; }
    const QColor& accentColor() const { return accentColor_; }

    bool hasSavedAPIKey() const { return hasSavedAPIKey_; }
    // The host tells the card that its stored key came or went.
    void setHasSavedAPIKey(bool hasSavedAPIKey);
    // The host's answers; a successful save or clear updates hasSavedAPIKey.
    bool saveAPIKey(const std::string& key);
    bool canClearAPIKey() const { return static_cast<bool>(onClearAPIKey_); }
    bool clearAPIKey();
    bool canConnectZembMind() const { return static_cast<bool>(onConnectZembMind_); }
    void connectZembMind();

    // A tap on a tile or row: the row's provider, endpoint and model replace the setting.
    void applyModelSelection(const ZembUnifiedModelRowItem& row);
    // Whether the setting's model names the row.
    bool isRowSelected(const ZembUnifiedModelRowItem& row) const;

    // Builds the rows and draws every section again. The card calls it on every change it
    // sees; a host calls it after changing the setting behind the card's back.
    void render();
    // render() once, a turn of the event loop later, however often it is asked for.
    void scheduleRender();
    // The rows of the last render.
    const std::vector<ZembUnifiedModelRowItem>& rows() const { return *rows_; }
    // The same rows, shared: a view may keep them past the render (the browser's list).
    using RowsSnapshot = std::shared_ptr<const std::vector<ZembUnifiedModelRowItem>>;
    const RowsSnapshot& rowsSnapshot() const { return rows_; }
    std::uint64_t renderCount() const { return renderCount_; }

    // The host's memory for the rows' RAM chips, in place of the machine's (tests and the
    // review window); nothing reads the machine again.
    void setHostMemoryGB(std::optional<double> gigabytes);

    ZembAICardCreditsSection& creditsSection() const { return *creditsSection_; }
    ZembAICardQuickPicksSection& quickPicksSection() const { return *quickPicksSection_; }
    ZembAICardModelBrowserSection& modelBrowserSection() const { return *modelBrowserSection_; }
    ZembAICardOwnKeySection& ownKeySection() const { return *ownKeySection_; }
    ZembAICardAdvancedSection& advancedSection() const { return *advancedSection_; }

signals:
    // After the card wrote the setting.
    void configChanged(const ZembAIConfig& config);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startAppearTask();

    ConfigBinding config_;
    bool hasSavedAPIKey_;
    std::function<bool(const std::string&)> onSaveAPIKey_;
    std::function<bool()> onClearAPIKey_;
    std::function<void()> onConnectZembMind_;
    QColor accentColor_;
    std::optional<ZembLanguage> languageOverride_;
    ZembCreditsAccountStore& creditsStore_;
    ZembAIModelCatalogStore& catalogStore_;
    ZembAIUnifiedSettingsUIState uiState_;
    ZembCreditsStoreObserver* creditsObserver_;
    ZembAICatalogStoreObserver* catalogObserver_;
    std::optional<double> hostMemoryGB_;

    QVBoxLayout* stack_;
    ZembAICardCreditsSection* creditsSection_;
    ZembAICardQuickPicksSection* quickPicksSection_;
    ZembAICardModelBrowserSection* modelBrowserSection_;
    ZembAICardOwnKeySection* ownKeySection_;
    ZembAICardAdvancedSection* advancedSection_;
    std::vector<ZembAICardSection*> sections_;

    RowsSnapshot rows_ = std::make_shared<const std::vector<ZembUnifiedModelRowItem>>();
    std::uint64_t renderCount_ = 0;
    bool renderScheduled_ = false;
    // The state change under way is a search or category: the browser filters, nothing else.
    bool filterOnly_ = false;
    // Bumped by every show and hide: an appear step of an older showing does not start.
    std::uint64_t appearance_ = 0;
};
