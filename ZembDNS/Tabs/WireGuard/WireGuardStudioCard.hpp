#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class ZembFlowLayout;
class QLabel;
class QLineEdit;
class VEZIzarevViewModel;
class VEZIzarevWireGuardEditor;
class WiFiRuleFormState;
class WireGuardPeerEditor;
class WireGuardPreviewPanel;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The WireGuard studio card: tunnel list and actions, interface and peer editors, the live preview or mobile QR code, and the validation findings.
//
// The fields edit the view model's draft. The name, private key, peer key and endpoint
// save whenever the draft's value changes while the editor shows (typing, choosing a
// tunnel, importing, new keys), one save per change, never on first display and never
// while no tunnel is stored (the default draft left after deleting the last tunnel must
// not come back). Address, DNS, MTU and keepalive save from their own edits.
class WireGuardStudioCard final : public QWidget {
    Q_OBJECT

public:
    WireGuardStudioCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form, QWidget* parent = nullptr);

    WireGuardPreviewPanel* previewPanel() const { return preview_; }

private:
    // The values whose change saves the draft.
    struct Watched {
        std::string name, privateKey;
        std::optional<std::string> peerPublicKey, peerEndpoint;
        bool operator==(const Watched&) const = default;
    };

    void buildHeader(QHBoxLayout* header);
    void connectAction(QAbstractButton* button, void (VEZIzarevWireGuardEditor::*action)());
    QWidget* buildEmptyState();
    QWidget* buildEditor();
    // Coalesces the view model's change signals into one redraw.
    void scheduleRedraw();
    void redraw();
    void saveOnWatchedChange();
    void showChooser();
    void showInterface();
    void commitListField(QLineEdit* field, bool addresses);
    void commitMTU();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QPointer<WiFiRuleFormState> form_;
    bool redrawPending_ = false;
    std::optional<Watched> watched_;  // nothing while the editor is not shown

    ZembSymbolLabel* title_ = nullptr;
    ZembGlassButton* newButton_ = nullptr;
    ZembGlassButton* importButton_ = nullptr;
    ZembGlassButton* keysButton_ = nullptr;
    ZembGlassButton* qrButton_ = nullptr;
    ZembPrimaryButton* exportButton_ = nullptr;
    ZembGlassButton* trashButton_ = nullptr;

    QWidget* emptyState_ = nullptr;
    QLabel* emptyText_ = nullptr;
    ZembPrimaryButton* createButton_ = nullptr;
    ZembGlassButton* importFileButton_ = nullptr;

    QWidget* chooser_ = nullptr;
    ZembFlowLayout* chooserRow_ = nullptr;
    std::vector<std::pair<std::string, std::string>> chooserTunnels_;  // id, name
    std::vector<ZembGlassButton*> chooserButtons_;

    QWidget* editor_ = nullptr;
    QLabel* nameCaption_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* privateKeyField_ = nullptr;
    QFrame* derivedRow_ = nullptr;
    QLabel* derivedCaption_ = nullptr;
    QLabel* derivedKey_ = nullptr;
    QLineEdit* addressField_ = nullptr;
    QLineEdit* dnsField_ = nullptr;
    QLineEdit* mtuField_ = nullptr;
    QFrame* divider_ = nullptr;
    WireGuardPeerEditor* peerEditor_ = nullptr;
    WireGuardPreviewPanel* preview_ = nullptr;
};
