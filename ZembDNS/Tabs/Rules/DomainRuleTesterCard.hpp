#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QLabel;
class QLineEdit;
class ZembDNSRoundedPlate;
class ZembDNSSymbolView;
class VEZIzarevViewModel;
class ZembPrimaryButton;
class ZembSymbolLabel;

// Tests a name against the rewrites and the blocklists as the forwarder would: the field
// writes the view model's tester input and asks it to evaluate; the card draws the verdict
// it publishes (a rewrite wins over the blocklist decision).
class DomainRuleTesterCard final : public QWidget {
    Q_OBJECT

public:
    DomainRuleTesterCard(VEZIzarevViewModel& viewModel, QColor accent, QColor rewritePurple,
                         QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    ZembDNSRoundedPlate* verdictBox() const { return box_; }
    QLabel* verdictLabel() const { return verdict_; }
    ZembDNSSymbolView* verdictSymbol() const { return symbol_; }

    // The verdict text of the view model's published result in `language`; empty without one.
    static QString verdictText(const VEZIzarevViewModel& viewModel, ZembLanguage language);

private:
    void redraw();
    void evaluate();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QColor rewritePurple_;
    ZembSymbolLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    ZembPrimaryButton* test_ = nullptr;
    ZembDNSRoundedPlate* box_ = nullptr;
    ZembDNSSymbolView* symbol_ = nullptr;
    QLabel* verdict_ = nullptr;
};
