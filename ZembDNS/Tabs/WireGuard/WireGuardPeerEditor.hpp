#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class VEZIzarevViewModel;
struct WireGuardPeer;

// The first peer's fields at the foot of the studio's left column: public key, endpoint
// and keepalive. The key and endpoint write straight into the draft (the studio card
// saves on their change); the keepalive commits on Return or focus loss and saves itself.
class WireGuardPeerEditor final : public QWidget {
    Q_OBJECT

public:
    explicit WireGuardPeerEditor(VEZIzarevViewModel& viewModel, QWidget* parent = nullptr);

    // Shows the peer's values; a field being typed in keeps its text.
    void showPeer(const WireGuardPeer& peer);

private:
    void commitKeepalive();

    QPointer<VEZIzarevViewModel> viewModel_;
    QLineEdit* publicKey_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* keepalive_ = nullptr;
};
