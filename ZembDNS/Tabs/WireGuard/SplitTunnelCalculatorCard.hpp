#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class VEZIzarevViewModel;
class ZembDNSPillPicker;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The split-tunnel calculator card: allowed IPs for a split-tunnel mode, copied or applied to the draft's first peer.
// Its inputs and result live in the view model, so they survive a tab switch; every
// change of mode, CIDR text or IPv6 switch recalculates at once.
class SplitTunnelCalculatorCard final : public QWidget {
    Q_OBJECT

public:
    SplitTunnelCalculatorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void redraw();
    void copyResult();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    std::optional<ZembLanguage> shownLanguage_;
    ZembSymbolLabel* title_ = nullptr;
    QCheckBox* ipv6_ = nullptr;
    ZembPrimaryButton* apply_ = nullptr;
    ZembDNSPillPicker* modes_ = nullptr;
    QLineEdit* cidrs_ = nullptr;
    QLabel* counts_ = nullptr;
    ZembGlassButton* copy_ = nullptr;
    QLabel* result_ = nullptr;
};
