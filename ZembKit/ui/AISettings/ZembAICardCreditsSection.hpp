#pragma once

#include <optional>

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

class QLabel;
class QVBoxLayout;
class ZembAppBudgetEditorBlock;
class ZembAppBudgetSummaryBlock;
class ZembCreditsAuthBlock;
class ZembCreditsDisclosureButton;
class ZembCreditsStatusDot;
class ZembCreditsWrappingText;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSpinner;
class ZembStatusCapsuleLabel;

// The card's first section: the credits account as the easiest way in. Its header shows the
// account's health, the title and Refresh (signed in) or a "Not connected" badge. With a
// profile it shows the balance, the e-mail, the portal and sign-out buttons, this
// application's spending and, behind a toggle, its cap editor; otherwise an invitation and
// the sign-in block. The store's last error stands under either. Everything it shows comes
// from the store; it changes only the card's showBudgetEditor flag.
class ZembAICardCreditsSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardCreditsSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;

    // The credits and dollar texts of a balance: "12,346 cr", "≈ $12.35".
    static QString creditsText(std::int64_t availableMicros, std::int64_t creditUnitMicros, ZembLanguage language);
    static QString dollarsText(std::int64_t availableMicros);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAuthBlock(bool signedInForm, ZembLanguage language);
    void placeEditor(bool shown, ZembLanguage language);
    void showRefreshing(bool refreshing);

    ZembCreditsStatusDot* dot_ = nullptr;
    QLabel* title_ = nullptr;
    ZembGlassButton* refresh_ = nullptr;
    ZembSpinner* refreshSpinner_ = nullptr;
    ZembStatusCapsuleLabel* notConnected_ = nullptr;

    QWidget* signedIn_ = nullptr;
    QWidget* actions_ = nullptr;
    QLabel* credits_ = nullptr;
    QLabel* dollars_ = nullptr;
    ZembCreditsWrappingText* email_ = nullptr;
    ZembPrimaryButton* topUp_ = nullptr;
    ZembGlassButton* spending_ = nullptr;
    ZembGlassButton* signOut_ = nullptr;
    QWidget* summaryDivider_ = nullptr;
    ZembAppBudgetSummaryBlock* summary_ = nullptr;
    ZembCreditsDisclosureButton* editorToggle_ = nullptr;
    QVBoxLayout* editorSlot_ = nullptr;
    ZembAppBudgetEditorBlock* editor_ = nullptr;

    QWidget* signedOut_ = nullptr;
    ZembCreditsWrappingText* invitation_ = nullptr;
    QVBoxLayout* authSlot_ = nullptr;
    ZembCreditsAuthBlock* auth_ = nullptr;

    QWidget* errorBanner_ = nullptr;
    ZembCreditsWrappingText* errorText_ = nullptr;
};
