#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class VEZIzarevViewModel;
class ZembSymbolLabel;

// The split-tunnel calculator card: allowed IPs for a split-tunnel mode, copied or applied to the draft's first peer.
class SplitTunnelCalculatorCard final : public QWidget {
    Q_OBJECT

public:
    SplitTunnelCalculatorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
};
