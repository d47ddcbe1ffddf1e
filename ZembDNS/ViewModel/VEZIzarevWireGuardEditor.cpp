#include "ZembDNS/ViewModel/VEZIzarevWireGuardEditor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ZembDNS/ViewModel/TextParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

WireGuardInterface newTunnelInterface(std::string privateKey) {
    WireGuardInterface interface;
    interface.privateKey = std::move(privateKey);
    interface.addresses = {"10.66.66.2/32", "fd42:42:42::2/128"};
    interface.dnsServers = {"127.0.0.1"};
    interface.mtu = 1420;
    return interface;
}

WireGuardPeer newPeer(std::string name, std::optional<std::string> presharedKey,
                      std::vector<std::string> allowedIPs) {
    WireGuardPeer peer;
    peer.id = zembMakeUUID();
    peer.name = std::move(name);
    peer.presharedKey = std::move(presharedKey);
    peer.endpoint = std::string(WireGuardPeer::placeholderEndpoint);
    peer.allowedIPs = std::move(allowedIPs);
    peer.persistentKeepalive = 25;
    return peer;
}

const std::vector<std::string> confFilters = {"WireGuard (*.conf)", "Text (*.txt)"};

// A WireGuard .conf is a few hundred bytes; anything far larger is not one.
constexpr std::size_t maxImportBytes = 1024 * 1024;

struct ImportRead {
    std::optional<std::string> text;
    std::string reasonEN, reasonTR;  // why there is no text
};

ImportRead failedImport(std::string en, std::string tr) {
    return {std::nullopt, std::move(en), std::move(tr)};
}

ImportRead failedImport(int error) {
    const std::string reason = std::generic_category().message(error);
    return failedImport(reason, reason);
}

// The chosen file's text, judged on the opened file before anything is read: a folder,
// pipe or device is refused without blocking, and so is a file over the limit.
ImportRead readImportedConf(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return failedImport(errno);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return failedImport(errno);
    if (!S_ISREG(status.st_mode))
        return failedImport("not a regular file", "normal bir dosya değil");
    if (static_cast<std::uintmax_t>(status.st_size) > maxImportBytes)
        return failedImport("larger than 1 MiB", "1 MiB'tan büyük");
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failedImport(errno);
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > maxImportBytes)  // grew while being read
            return failedImport("larger than 1 MiB", "1 MiB'tan büyük");
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError())
        return failedImport("not UTF-8 text", "UTF-8 metin değil");
    return {std::move(text), {}, {}};
}

}  // namespace

VEZIzarevWireGuardEditor::VEZIzarevWireGuardEditor(VEZIzarevViewModel& model)
    : model_(model),
      splitTunnelPreview_(
          WireGuardConfigEngine::calculateSplitTunnel(SplitTunnelMode::excludeLocalLAN, {}, true)) {}

void VEZIzarevWireGuardEditor::publish() {
    draftEdited();
    emit wireGuardChanged();
    model_.publishChange();
}

void VEZIzarevWireGuardEditor::chooseDraft() {
    draftEdited();
    const ZembDNSConfig& config = model_.config();
    const auto& configs = config.wireGuardConfigs;
    if (configs.empty()) {
        draft_ = WireGuardConfig::make(zembMakeUUID(), "ZembTunnel", newTunnelInterface({}));
        issues_.clear();  // the untouched default draft is not judged
        return;
    }
    auto selected = std::find_if(configs.begin(), configs.end(), [&](const WireGuardConfig& candidate) {
        return config.selectedWireGuardConfigID && candidate.id == *config.selectedWireGuardConfigID;
    });
    draft_ = selected != configs.end() ? *selected : configs.front();
    issues_ = WireGuardConfigEngine::validate(draft_);
}

void VEZIzarevWireGuardEditor::setWireGuardDraft(WireGuardConfig draft) {
    draft_ = std::move(draft);
    publish();
}

void VEZIzarevWireGuardEditor::setSplitTunnelMode(SplitTunnelMode mode) {
    splitTunnelMode_ = mode;
    publish();
}

void VEZIzarevWireGuardEditor::setSplitTunnelCustomCIDRsText(std::string text) {
    splitTunnelCustomCIDRsText_ = std::move(text);
    publish();
}

void VEZIzarevWireGuardEditor::setSplitTunnelIncludeIPv6(bool include) {
    splitTunnelIncludeIPv6_ = include;
    publish();
}

// What the views show of the draft.

const VEZIzarevWireGuardEditor::Derived& VEZIzarevWireGuardEditor::derived() const {
    if (!derived_ || derived_->generation != draftGeneration_) {
        derived_ = Derived{draftGeneration_, WireGuardConfigEngine::render(draft_),
                           WireGuardConfigEngine::derivePublicKey(draft_.interface.privateKey)};
    }
    return *derived_;
}

const std::string& VEZIzarevWireGuardEditor::draftConfText() const {
    return derived().confText;
}

const std::optional<std::string>& VEZIzarevWireGuardEditor::draftPublicKey() const {
    return derived().publicKey;
}

const VEZIzarevWireGuardEditor::WireGuardQRCode& VEZIzarevWireGuardEditor::wireGuardDraftQRCode() const {
    const std::string& text = draftConfText();
    if (!qrCode_ || qrCode_->text != text)
        qrCode_ = WireGuardQRCode{text, QRCodeMatrix::encode(text)};
    return *qrCode_;
}

void VEZIzarevWireGuardEditor::copyDraftPublicKey() {
    const auto& key = draftPublicKey();
    if (!key)
        return;
    model_.copyToClipboard(*key);
    model_.showToast(model_.t("Copied PublicKey", "PublicKey kopyalandı"), false);
}

void VEZIzarevWireGuardEditor::copyDraftConf() {
    model_.copyToClipboard(draftConfText(), true);
}

// Tunnels.

void VEZIzarevWireGuardEditor::saveDraft(Save save) {
    draftEdited();  // the configuration's signal goes out before this part's
    // By value: a background save keeps the change until it is written.
    const auto store = [draft = draft_](ZembDNSConfig& config) {
        auto stored =
            std::find_if(config.wireGuardConfigs.begin(), config.wireGuardConfigs.end(),
                         [&](const WireGuardConfig& candidate) { return candidate.id == draft.id; });
        if (stored != config.wireGuardConfigs.end())
            *stored = draft;
        else
            config.wireGuardConfigs.push_back(draft);
        config.selectedWireGuardConfigID = draft.id;
    };
    model_.updateConfig(store, save == Save::now ? VEZIzarevViewModel::ConfigSave::now
                                                 : VEZIzarevViewModel::ConfigSave::later);
    publish();
}

void VEZIzarevWireGuardEditor::selectWireGuardConfig(const WireGuardConfig& tunnel) {
    draft_ = tunnel;
    issues_ = WireGuardConfigEngine::validate(draft_);
    publish();
    model_.updateConfig([id = tunnel.id](ZembDNSConfig& config) { config.selectedWireGuardConfigID = id; });
}

void VEZIzarevWireGuardEditor::createNewWireGuardConfig() {
    const WireGuardKeypair keys = WireGuardConfigEngine::generateKeypair();
    const std::string name = "ZembTunnel " + std::to_string(model_.config().wireGuardConfigs.size() + 1);
    WireGuardConfig tunnel = WireGuardConfig::make(
        zembMakeUUID(), name, newTunnelInterface(keys.privateKeyBase64),
        {newPeer("Gateway Peer", keys.presharedKeyBase64, splitTunnelPreview_.allowedIPs)});
    model_.updateConfig([tunnel](ZembDNSConfig& config) {
        // Once, however often a change kept for a later merge is applied.
        if (std::none_of(config.wireGuardConfigs.begin(), config.wireGuardConfigs.end(),
                         [&](const WireGuardConfig& stored) { return stored.id == tunnel.id; }))
            config.wireGuardConfigs.push_back(tunnel);
        config.selectedWireGuardConfigID = tunnel.id;
    });
    draft_ = std::move(tunnel);
    issues_ = WireGuardConfigEngine::validate(draft_);
    publish();
    model_.showToast(model_.t("Created new WireGuard profile with Curve25519 keys",
                              "Curve25519 anahtarlı yeni WireGuard profili oluşturuldu"),
                     false);
}

void VEZIzarevWireGuardEditor::generateKeysForDraft() {
    const WireGuardKeypair keys = WireGuardConfigEngine::generateKeypair();
    draft_.interface.privateKey = keys.privateKeyBase64;
    if (!draft_.peers.empty())
        draft_.peers.front().presharedKey = keys.presharedKeyBase64;
    issues_ = WireGuardConfigEngine::validate(draft_);
    saveDraft();
    model_.showToast(model_.t("Generated fresh Curve25519 keypair + PresharedKey",
                              "Yeni Curve25519 anahtar çifti ve PresharedKey üretildi"),
                     false);
}

void VEZIzarevWireGuardEditor::saveWireGuardDraft() {
    issues_ = WireGuardConfigEngine::validate(draft_);
    saveDraft();
}

void VEZIzarevWireGuardEditor::saveWireGuardDraftLater() {
    issues_ = WireGuardConfigEngine::validate(draft_);
    saveDraft(Save::later);
}

void VEZIzarevWireGuardEditor::deleteSelectedWireGuardConfig() {
    if (model_.config().wireGuardConfigs.empty())
        return;
    const std::string id = draft_.id;
    const std::string name = draft_.name;
    model_.updateConfig([id](ZembDNSConfig& config) {
        std::erase_if(config.wireGuardConfigs,
                      [&](const WireGuardConfig& tunnel) { return tunnel.id == id; });
        config.selectedWireGuardConfigID =
            config.wireGuardConfigs.empty() ? std::nullopt
                                            : std::optional<std::string>(config.wireGuardConfigs.front().id);
    });
    if (!model_.config().wireGuardConfigs.empty()) {
        draft_ = model_.config().wireGuardConfigs.front();
        issues_ = WireGuardConfigEngine::validate(draft_);
    } else {
        // Not stored: the tab keeps something to edit.
        draft_ = WireGuardConfig::make(zembMakeUUID(), "ZembTunnel", newTunnelInterface({}));
        issues_.clear();
    }
    publish();
    model_.showToast(
        model_.t(zembTemplate("Removed tunnel '{0}'", {name}), zembTemplate("'{0}' tüneli silindi", {name})),
        false);
}

void VEZIzarevWireGuardEditor::importWireGuardConfFile() {
    const auto path = model_.desktop().chooseOpenPath(
        {.title = model_.t("Import WireGuard .conf", "WireGuard .conf İçe Aktar"),
         .suggestedName = {},
         .nameFilters = confFilters});
    if (!path)
        return;
    const ImportRead read = readImportedConf(*path);
    if (!read.text) {
        const std::string file = path->filename().string();
        model_.showToast(model_.t(zembTemplate("Could not read {0}: {1}", {file, read.reasonEN}),
                                  zembTemplate("{0} okunamadı: {1}", {file, read.reasonTR})),
                         true);
        return;
    }
    const std::string name = path->stem().string();
    draft_ = WireGuardConfigEngine::parse(*read.text, name);
    issues_ = WireGuardConfigEngine::validate(draft_);
    saveDraft();
    model_.showToast(model_.t(zembTemplate("Imported WireGuard profile '{0}'", {name}),
                              zembTemplate("'{0}' WireGuard profili içe aktarıldı", {name})),
                     false);
}

// wg-quick names the interface after the file, so the proposal is a name Linux accepts; the
// user may still type any name in the save dialog.
std::string VEZIzarevWireGuardEditor::suggestedConfFileName(std::string_view tunnelName) {
    return WireGuardConfigEngine::proposedInterfaceName(tunnelName) + ".conf";
}

void VEZIzarevWireGuardEditor::exportWireGuardConfFile() {
    saveWireGuardDraft();
    const auto path = model_.desktop().chooseSavePath(
        {.title = {}, .suggestedName = suggestedConfFileName(draft_.name), .nameFilters = confFilters});
    if (!path)
        return;
    try {
        WireGuardConfigEngine::writeConfFile(draft_, *path);  // owner-only: it holds the private key
    } catch (const std::exception& error) {
        model_.showToast(error.what(), true);
        return;
    }
    const std::string name = path->filename().string();
    model_.showToast(
        model_.t(zembTemplate("Exported {0}", {name}), zembTemplate("{0} dışa aktarıldı", {name})), false);
}

// The split-tunnel calculator.

void VEZIzarevWireGuardEditor::recalculateSplitTunnel() {
    splitTunnelPreview_ = WireGuardConfigEngine::calculateSplitTunnel(
        splitTunnelMode_, textPieces(splitTunnelCustomCIDRsText_, ",\n "), splitTunnelIncludeIPv6_);
    publish();
}

void VEZIzarevWireGuardEditor::applySplitTunnelToDraft() {
    recalculateSplitTunnel();
    const auto& allowed = splitTunnelPreview_.allowedIPs;
    if (!draft_.peers.empty())
        draft_.peers.front().allowedIPs = allowed;
    else
        draft_.peers.push_back(newPeer("Primary Peer", std::nullopt, allowed));
    issues_ = WireGuardConfigEngine::validate(draft_);
    saveDraft();
    model_.showToast(zembPlural(static_cast<double>(allowed.size()), "Applied {0} split-tunnel CIDR to Peer[1]",
                                "Applied {0} split-tunnel CIDRs to Peer[1]",
                                "{0} bölünmüş tünel CIDR'ı Peer[1]'e uygulandı", model_.language()),
                     false);
}
