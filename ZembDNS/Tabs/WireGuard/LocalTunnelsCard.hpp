#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/LocalVPNTunnelInfo.hpp"

class LocalTunnelRow;
class QLabel;
class QVBoxLayout;
class VEZIzarevViewModel;
class ZembSymbolLabel;

// The local tunnels card: the system's VPN connections with their state, and whether wireguard-tools is
// installed.
class LocalTunnelsCard final : public QWidget {
    Q_OBJECT

public:
    LocalTunnelsCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    ZembSymbolLabel* title() const { return title_; }
    QLabel* toolLabel() const { return tool_; }
    // One per service, in the view model's order; two services of one name and kind are two rows.
    const std::vector<LocalTunnelRow*>& rows() const { return rows_; }
    // Shown only when no service is listed.
    QLabel* emptyLabel() const { return empty_; }

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* tool_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::vector<LocalTunnelRow*> rows_;
    std::optional<std::vector<LocalVPNTunnelInfo>> shownTunnels_;
};
