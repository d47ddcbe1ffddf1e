#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class VEZIzarevViewModel;
class WiFiRuleFormState;
class ZembSymbolLabel;

// The Wi-Fi auto-profile card: the current network, the automatic switch, the profile tiles, the add-rule row and the SSID rules.
class WiFiAutoProfileCard final : public QWidget {
    Q_OBJECT

public:
    WiFiAutoProfileCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form, QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QPointer<WiFiRuleFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
};
