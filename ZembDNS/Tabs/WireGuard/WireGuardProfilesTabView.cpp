/*
 * Builds the WireGuard tab by creating its cards and adding them to the page in display order. One
 * form state, created before the cards, is passed by reference to the Wi-Fi card and the studio
 * card, so these two work on the same state object.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"

#include "ZembDNS/Tabs/WireGuard/LocalTunnelsCard.hpp"
#include "ZembDNS/Tabs/WireGuard/SplitTunnelCalculatorCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiAutoProfileCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardStudioCard.hpp"

WireGuardProfilesTabView::WireGuardProfilesTabView(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : ZembDNSTabPage(parent), form_(new WiFiRuleFormState(this)) {
    setObjectName(QStringLiteral("WireGuardProfilesTabView"));
    wifiCard_ = new WiFiAutoProfileCard(viewModel, accent, *form_);
    studioCard_ = new WireGuardStudioCard(viewModel, accent, *form_);
    splitCard_ = new SplitTunnelCalculatorCard(viewModel, accent);
    tunnelsCard_ = new LocalTunnelsCard(viewModel, accent);
    addCard(wifiCard_);
    addCard(studioCard_);
    addCard(splitCard_);
    addCard(tunnelsCard_);
}
