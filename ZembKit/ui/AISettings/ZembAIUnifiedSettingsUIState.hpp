#pragma once

#include <QString>
#include <optional>

#include "ZembKit/core/AI/Catalog/ZembAIModelFilterCategory.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"

// The AI settings card's own form state: the browser's search and category, the own-key
// field and its message, and which parts are expanded. Lives as long as the card; nothing
// is stored, so a new card starts collapsed, unfiltered and empty. A setter announces only
// a real change, each through its own signal and through changed().
class ZembAIUnifiedSettingsUIState : public ZembLanguageAwareUIState {
    Q_OBJECT

public:
    explicit ZembAIUnifiedSettingsUIState(QObject* parent = nullptr);

    const QString& searchQuery() const { return searchQuery_; }
    ZembAIModelFilterCategory selectedCategory() const { return selectedCategory_; }
    const QString& apiKeyInput() const { return apiKeyInput_; }
    const std::optional<QString>& apiKeyFeedback() const { return apiKeyFeedback_; }
    bool showBudgetEditor() const { return showBudgetEditor_; }
    bool showAllModels() const { return showAllModels_; }
    bool showOwnKeySection() const { return showOwnKeySection_; }
    bool showAdvancedSettings() const { return showAdvancedSettings_; }

    void setSearchQuery(const QString& query);
    void setSelectedCategory(ZembAIModelFilterCategory category);
    void setAPIKeyInput(const QString& text);
    void setAPIKeyFeedback(const std::optional<QString>& feedback);
    void setShowBudgetEditor(bool show);
    void setShowAllModels(bool show);
    void setShowOwnKeySection(bool show);
    void setShowAdvancedSettings(bool show);

    // One of the three expanded flags, for the disclosure frames bound to it.
    using Flag = bool (ZembAIUnifiedSettingsUIState::*)() const;
    using FlagSetter = void (ZembAIUnifiedSettingsUIState::*)(bool);

signals:
    void searchQueryChanged(const QString& query);
    void selectedCategoryChanged(ZembAIModelFilterCategory category);
    void apiKeyInputChanged(const QString& text);
    void apiKeyFeedbackChanged(const std::optional<QString>& feedback);
    void showBudgetEditorChanged(bool show);
    void showAllModelsChanged(bool show);
    void showOwnKeySectionChanged(bool show);
    void showAdvancedSettingsChanged(bool show);
    // After any of the eight above.
    void changed();

private:
    QString searchQuery_;
    ZembAIModelFilterCategory selectedCategory_ = ZembAIModelFilterCategory::all;
    QString apiKeyInput_;
    std::optional<QString> apiKeyFeedback_;
    bool showBudgetEditor_ = false;
    bool showAllModels_ = false;
    bool showOwnKeySection_ = false;
    bool showAdvancedSettings_ = false;
};
