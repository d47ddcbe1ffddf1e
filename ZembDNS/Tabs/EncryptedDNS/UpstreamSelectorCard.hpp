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
// custom, whatever the protocol). The NextDNS id is stored as typed (written to disk by
// the view model's background writer). The custom URL, host and port are the live
// upstream: each is applied once complete, when committed (Return, focus leaving the
// field, or the card going out of sight), never a half-typed address per keystroke; the
// port is clamped to 1…65535. A URL or host the resolver could never use is not applied:
// the upstream in use stays and the line under the field says why.
class UpstreamSelectorCard final : public QWidget {
    Q_OBJECT

public:
    UpstreamSelectorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();
    void commitPort();
    // Applies the custom URL or host as typed when it differs from the stored one and the
    // resolver can use it; `hiding`: the card goes, so a refusal is told in a toast too.
    void commitEndpoint(QLineEdit* field, bool hiding = false);
    // Why the refused entry of the field cannot be used, in the interface language.
    QString refusalText(bool url) const;
    void showRefusals();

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
    QLabel* dohProblem_ = nullptr;
    QLabel* dotHostProblem_ = nullptr;
    // The entries last refused, kept in their fields until changed; empty when none.
    QString refusedDoH_;
    QString refusedDoTHost_;
};
