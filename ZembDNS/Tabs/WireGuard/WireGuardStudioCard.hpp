#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class VEZIzarevViewModel;
class WiFiRuleFormState;
class ZembSymbolLabel;

// The WireGuard studio card: tunnel list and actions, interface and peer editors, the live preview or mobile QR code, and the validation findings.
class WireGuardStudioCard final : public QWidget {
    Q_OBJECT

public:
    WireGuardStudioCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form, QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QPointer<WiFiRuleFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
};
