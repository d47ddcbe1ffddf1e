#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class VEZIzarevViewModel;
class ZembSymbolLabel;

// The local tunnels card: the system's VPN connections with their state, and whether wireguard-tools is installed.
class LocalTunnelsCard final : public QWidget {
    Q_OBJECT

public:
    LocalTunnelsCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
};
