#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class ZembAppBudgetEditorBlock;
class ZembAppBudgetSummaryBlock;
class ZembCreditsAccountStore;
class ZembCreditsAuthBlock;
class ZembCreditsStatusDot;
class ZembCreditsStoreObserver;
class ZembCreditsSymbolView;
class ZembCreditsWrappingText;
class ZembGlassButton;
class ZembLanguageAwareUIState;
class ZembPrimaryButton;
class ZembSpinner;

// The credits wallet: the connection status, the balance with its dollar value, e-mail and
// held amount, the application's budget summary and cap editor, the portal and account
// actions and the sign-in block, or (without an account) an explanation, the sign-in block
// and the portal links; the store's last error under either. 352 wide with its 14 padding,
// as tall as its content, on a dark panel. Asks the store for a refresh when shown if the
// account is five minutes old. Redraws on every store change and language change.
class ZembCreditsWalletPopover : public QWidget {
    Q_OBJECT

public:
    ZembCreditsWalletPopover(ZembCreditsAccountStore& store, const QColor& accentColor,
                             std::optional<ZembLanguage> language, QWidget* parent = nullptr);

    static constexpr int panelWidth = 352;
    static constexpr int padding = 14;

    ZembLanguage displayLanguage() const;
    // 352 wide; as tall as the content at that width.
    QSize sizeHint() const override;
    // The host that made it with a fixed language passes a new one here.
    void setLanguageOverride(std::optional<ZembLanguage> language);
    const ZembLanguageAwareUIState& uiState() const { return *uiState_; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void placeAuthBlock(bool connected);

    ZembCreditsAccountStore& store_;
    QColor accent_;
    std::optional<ZembLanguage> languageOverride_;
    ZembLanguageAwareUIState* uiState_;
    ZembCreditsStoreObserver* observer_;
    std::optional<bool> shownConnected_;

    ZembCreditsStatusDot* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* headerRefresh_ = nullptr;
    ZembCreditsSymbolView* refreshSymbol_ = nullptr;
    ZembSpinner* refreshSpinner_ = nullptr;

    QWidget* connected_ = nullptr;
    QLabel* credits_ = nullptr;
    QLabel* dollars_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* held_ = nullptr;
    ZembAppBudgetSummaryBlock* summary_ = nullptr;
    ZembAppBudgetEditorBlock* editor_ = nullptr;
    ZembPrimaryButton* topUp_ = nullptr;
    ZembGlassButton* manage_ = nullptr;
    ZembGlassButton* refreshButton_ = nullptr;
    ZembGlassButton* signOut_ = nullptr;
    QVBoxLayout* connectedAuthSlot_ = nullptr;

    QWidget* disconnected_ = nullptr;
    QLabel* explanation_ = nullptr;
    ZembGlassButton* topUpLink_ = nullptr;
    ZembGlassButton* manageLink_ = nullptr;
    QVBoxLayout* disconnectedAuthSlot_ = nullptr;

    ZembCreditsAuthBlock* auth_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    ZembCreditsWrappingText* errorText_ = nullptr;
};
