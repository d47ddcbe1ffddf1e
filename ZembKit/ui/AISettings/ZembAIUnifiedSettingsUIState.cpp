/*
 * Each setter stores a new value, emits its own signal and then changed(). The settings card
 * relies on that order: it notes a search or category change at the first signal and decides at
 * the second whether to filter or render.
 */
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsUIState.hpp"

ZembAIUnifiedSettingsUIState::ZembAIUnifiedSettingsUIState(QObject* parent) : ZembLanguageAwareUIState(parent) {}

namespace {

// The field is written before the announcement, so a listener that calls the getter reads the new
// value. An equal value returns silently, which also stops a listener that writes the same value
// back from looping.
template <class T, class Announce>
void assign(T& field, const T& value, Announce announce) {
    if (field == value)
        return;
    field = value;
    announce();
}

}  // namespace

void ZembAIUnifiedSettingsUIState::setSearchQuery(const QString& query) {
    assign(searchQuery_, query, [&] {
        emit searchQueryChanged(searchQuery_);
        emit changed();
    });
}

void ZembAIUnifiedSettingsUIState::setSelectedCategory(ZembAIModelFilterCategory category) {
    // The category has its own comparison, made on the underlying enum values.
    if (static_cast<ZembAIModelFilterCategory::Value>(selectedCategory_) ==
        static_cast<ZembAIModelFilterCategory::Value>(category))
        return;
    selectedCategory_ = category;
    emit selectedCategoryChanged(selectedCategory_);
    emit changed();
}

void ZembAIUnifiedSettingsUIState::setAPIKeyInput(const QString& text) {
    assign(apiKeyInput_, text, [&] {
        emit apiKeyInputChanged(apiKeyInput_);
        emit changed();
    });
}

// No feedback and an empty message are different values here, so going from one to the other is
// announced.
void ZembAIUnifiedSettingsUIState::setAPIKeyFeedback(const std::optional<QString>& feedback) {
    assign(apiKeyFeedback_, feedback, [&] {
        emit apiKeyFeedbackChanged(apiKeyFeedback_);
        emit changed();
    });
}

void ZembAIUnifiedSettingsUIState::setShowBudgetEditor(bool show) {
    assign(showBudgetEditor_, show, [&] {
        emit showBudgetEditorChanged(show);
        emit changed();
    });
}

void ZembAIUnifiedSettingsUIState::setShowAllModels(bool show) {
    assign(showAllModels_, show, [&] {
        emit showAllModelsChanged(show);
        emit changed();
    });
}

void ZembAIUnifiedSettingsUIState::setShowOwnKeySection(bool show) {
    assign(showOwnKeySection_, show, [&] {
        emit showOwnKeySectionChanged(show);
        emit changed();
    });
}

void ZembAIUnifiedSettingsUIState::setShowAdvancedSettings(bool show) {
    assign(showAdvancedSettings_, show, [&] {
        emit showAdvancedSettingsChanged(show);
        emit changed();
    });
}
