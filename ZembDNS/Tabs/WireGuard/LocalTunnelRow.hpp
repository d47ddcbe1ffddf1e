#pragma once

#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "dns-core/config/LocalVPNTunnelInfo.hpp"

class QLabel;

// One VPN service the system knows: the status dot, the name, "[kind]" and the status,
// green when the service is connected.
class LocalTunnelRow final : public ZembDNSRoundedPlate {
    Q_OBJECT

public:
    static constexpr int dotSide = 7;

    explicit LocalTunnelRow(const LocalVPNTunnelInfo& tunnel, QWidget* parent = nullptr);

    ZembDNSRoundedPlate* statusDot() const { return dot_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* kindLabel() const { return kind_; }
    QLabel* statusLabel() const { return status_; }

private:
    ZembDNSRoundedPlate* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* status_ = nullptr;
};
