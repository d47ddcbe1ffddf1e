#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembDNS/ViewModel/QRCodeMatrix.hpp"
#include "dns-core/config/SplitTunnelMode.hpp"
#include "dns-core/config/SplitTunnelResult.hpp"
#include "dns-core/config/WireGuardValidationIssue.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

class VEZIzarevViewModel;

// The WireGuard studio's state and actions: the tunnel being edited (the draft) with its
// findings, its wg-quick text, derived public key and mobile QR code, the stored tunnels'
// choice, import and export, and the split-tunnel calculator. Kept across tab switches.
class VEZIzarevWireGuardEditor final : public QObject {
    Q_OBJECT

public:
    explicit VEZIzarevWireGuardEditor(VEZIzarevViewModel& model);

    const WireGuardConfig& wireGuardDraft() const { return draft_; }
    void setWireGuardDraft(WireGuardConfig draft);
    const std::vector<WireGuardValidationIssue>& wireGuardIssues() const { return issues_; }
    // The draft's wg-quick text and the public key of its private key (none while the key
    // does not read), each worked out once per change of the draft.
    const std::string& draftConfText() const;
    const std::optional<std::string>& draftPublicKey() const;
    // The draft's .conf for the mobile QR view: its code, or none when the text is too
    // large for one (the view says so with the byte count). Encoded when asked and once per
    // text: a few kB take milliseconds to encode, too long for every keystroke.
    struct WireGuardQRCode {
        std::string text;
        std::optional<QRCodeMatrix> code;
        bool isTooLarge() const { return !code && !text.empty(); }
    };
    const WireGuardQRCode& wireGuardDraftQRCode() const;

    SplitTunnelMode splitTunnelMode() const { return splitTunnelMode_; }
    void setSplitTunnelMode(SplitTunnelMode mode);
    const std::string& splitTunnelCustomCIDRsText() const { return splitTunnelCustomCIDRsText_; }
    void setSplitTunnelCustomCIDRsText(std::string text);
    bool splitTunnelIncludeIPv6() const { return splitTunnelIncludeIPv6_; }
    void setSplitTunnelIncludeIPv6(bool include);
    const SplitTunnelResult& splitTunnelPreview() const { return splitTunnelPreview_; }

    void selectWireGuardConfig(const WireGuardConfig& config);
    void createNewWireGuardConfig();
    void generateKeysForDraft();
    void saveWireGuardDraft();
    // The same save for keystrokes: the file is written on the background writer, so a
    // large configuration does not hold up typing.
    void saveWireGuardDraftLater();
    void deleteSelectedWireGuardConfig();
    void importWireGuardConfFile();
    void exportWireGuardConfFile();
    // The draft's public key, and its .conf (a secret: it holds the private key), onto
    // the clipboard.
    void copyDraftPublicKey();
    void copyDraftConf();
    void recalculateSplitTunnel();
    void applySplitTunnelToDraft();
    // The proposed file name of a tunnel's export.
    static std::string suggestedConfFileName(std::string_view tunnelName);

signals:
    void wireGuardChanged();  // draft, issues, split tunnel

private:
    friend class VEZIzarevViewModel;

    void publish();
    // At start: the stored tunnel last selected, else the first, else a fresh default.
    void chooseDraft();
    enum class Save { now, later };
    void saveDraft(Save save = Save::now);
    // What is worked out from the draft is stale. Every publish counts as an edit: cheap,
    // and no change of the draft goes unseen.
    void draftEdited() { ++draftGeneration_; }

    VEZIzarevViewModel& model_;
    WireGuardConfig draft_;
    std::vector<WireGuardValidationIssue> issues_;
    SplitTunnelMode splitTunnelMode_ = SplitTunnelMode::excludeLocalLAN;
    std::string splitTunnelCustomCIDRsText_;
    bool splitTunnelIncludeIPv6_ = true;
    SplitTunnelResult splitTunnelPreview_;

    std::uint64_t draftGeneration_ = 0;
    struct Derived {
        std::uint64_t generation;
        std::string confText;
        std::optional<std::string> publicKey;
    };
    const Derived& derived() const;
    mutable std::optional<Derived> derived_;
    mutable std::optional<WireGuardQRCode> qrCode_;  // of the draft last asked for
};
