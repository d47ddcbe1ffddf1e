#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class EncryptedDNSPresetTile;
class VEZIzarevViewModel;
class ZembDNSPillPicker;
class ZembSymbolLabel;

// The upstream selector: the protocol pills and their description, the grid of preset
// tiles, the NextDNS row (preset nextDNS) and the custom DoH / DoT endpoint block (preset
// custom, whatever the protocol). Text fields store and apply every keystroke as typed
// (written to disk by the view model's background writer); the port is stored when
// committed (Return or focus loss), clamped to 1…65535.
class UpstreamSelectorCard final : public QWidget {
    Q_OBJECT

public:
    UpstreamSelectorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

private:
    void redraw();
    void commitPort();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
    ZembDNSPillPicker* protocolPicker_ = nullptr;
    QLabel* protocolDescription_ = nullptr;
    std::vector<EncryptedDNSPresetTile*> tiles_;
    QWidget* nextDNSRow_ = nullptr;
    QLineEdit* nextDNSField_ = nullptr;
    QLabel* nextDNSAddress_ = nullptr;
    QLabel* dohCaption_ = nullptr;
    QLabel* dotHostCaption_ = nullptr;
    QLabel* portCaption_ = nullptr;
    QWidget* customBlock_ = nullptr;
    QLineEdit* dohField_ = nullptr;
    QLineEdit* dotHostField_ = nullptr;
    QLineEdit* portField_ = nullptr;
};
