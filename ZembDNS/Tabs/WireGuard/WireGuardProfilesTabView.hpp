#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class LocalTunnelsCard;
class SplitTunnelCalculatorCard;
class VEZIzarevViewModel;
class WiFiAutoProfileCard;
class WiFiRuleFormState;
class WireGuardStudioCard;

// The WireGuard tab: four cards top to bottom — Wi-Fi auto-profile rules with the profile
// tiles, the WireGuard studio, the split-tunnel calculator and the local tunnels. Made
// anew each time the tab is shown, with a fresh form state.
class WireGuardProfilesTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    WireGuardProfilesTabView(VEZIzarevViewModel& viewModel, QColor accent,
                             QWidget* parent = nullptr);

    WiFiRuleFormState* form() const { return form_; }
    WiFiAutoProfileCard* wifiAutoProfileCard() const { return wifiCard_; }
    WireGuardStudioCard* wireGuardStudioCard() const { return studioCard_; }
    SplitTunnelCalculatorCard* splitTunnelCalculatorCard() const { return splitCard_; }
    LocalTunnelsCard* localTunnelsCard() const { return tunnelsCard_; }

private:
    WiFiRuleFormState* form_ = nullptr;
    WiFiAutoProfileCard* wifiCard_ = nullptr;
    WireGuardStudioCard* studioCard_ = nullptr;
    SplitTunnelCalculatorCard* splitCard_ = nullptr;
    LocalTunnelsCard* tunnelsCard_ = nullptr;
};
