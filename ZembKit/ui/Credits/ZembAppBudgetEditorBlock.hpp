#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "ZembKit/core/Credits/ZembAppBudgetStatus.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class ZembCreditsAccountStore;
class ZembCreditsStoreObserver;
class ZembCreditsSymbolView;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSpinner;

// The editor's own state: open or closed, the typed cap texts and the one message line.
struct ZembBudgetEditorUIState {
    bool isExpanded = false;
    QString dailyLimitText;
    QString monthlyLimitText;
    std::optional<QString> validationError;
    std::optional<QString> savedNotice;

    // The fields from a stored record (empty without one); the input error goes, a notice stays.
    void hydrate(const std::optional<ZembAppBudgetStatus>& budget);
};

// The collapsible editor of the running application's daily and monthly credit caps. A
// header row opens it (filled from the store's budget each time) and closes it; open, it
// shows the two cap fields, a message line, "Save Caps" and, while a cap exists, "Clear".
// Saving writes both caps in one request through the store's manager and refreshes the
// account; its failure ends in the store's lastError, which the embedding view shows.
// Redraws on every store change; its save and clear run to their end even if it closes.
class ZembAppBudgetEditorBlock : public QWidget {
    Q_OBJECT

public:
    ZembAppBudgetEditorBlock(ZembCreditsAccountStore& store, ZembLanguage language, QWidget* parent = nullptr);

    const ZembBudgetEditorUIState& uiState() const { return uiState_; }
    ZembLanguage language() const { return language_; }
    void setLanguage(ZembLanguage language);

    // Save's action: checks both fields, then writes them unless a budget write is running.
    void saveCaps();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggle();
    void clearCaps();
    void refresh();
    void placeSpinner();

    ZembCreditsAccountStore& store_;
    ZembLanguage language_;
    ZembBudgetEditorUIState uiState_;
    ZembCreditsStoreObserver* observer_ = nullptr;

    QAbstractButton* header_ = nullptr;
    ZembCreditsSymbolView* chevron_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* toggleText_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* dailyCaption_ = nullptr;
    QLabel* monthlyCaption_ = nullptr;
    QLineEdit* dailyField_ = nullptr;
    QLineEdit* monthlyField_ = nullptr;
    QLabel* message_ = nullptr;
    ZembPrimaryButton* save_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    ZembGlassButton* clear_ = nullptr;
};
