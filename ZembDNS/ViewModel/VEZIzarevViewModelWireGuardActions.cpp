// WireGuard tunnels, the split-tunnel calculator, the encrypted-DNS profile file,
// Wi-Fi rules and start at login.
#include <QString>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ZembDNS/ViewModel/FileManagerShowItems.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

// Defaults for a tunnel the user has not edited yet. createNewWireGuardConfig passes a generated
// key; deleteSelectedWireGuardConfig passes an empty one for its placeholder. The addresses are
// constants, so two new tunnels carry the same ones until edited.
WireGuardInterface newTunnelInterface(std::string privateKey) {
    WireGuardInterface interface;
    interface.privateKey = std::move(privateKey);
    interface.addresses = {"10.66.66.2/32", "fd42:42:42::2/128"};
    interface.dnsServers = {"127.0.0.1"};
    interface.mtu = 1420;
    return interface;
}

// The endpoint is only a placeholder, so the peer cannot connect until the user enters a real one.
// Without a presharedKey the peer simply has none. The keepalive is in seconds and keeps a NAT
// mapping open while the tunnel is idle.
WireGuardPeer newPeer(std::string name, std::optional<std::string> presharedKey, std::vector<std::string> allowedIPs) {
    WireGuardPeer peer;
    peer.id = zembMakeUUID();
    peer.name = std::move(name);
    peer.presharedKey = std::move(presharedKey);
    peer.endpoint = std::string(WireGuardPeer::placeholderEndpoint);
    peer.allowedIPs = std::move(allowedIPs);
    peer.persistentKeepalive = 25;
    return peer;
}

// Non-empty trimmed pieces of `text` split at any of `separators`, in order.
std::vector<std::string> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // "a,,b" has size 4: start 0 gives "a", start 2 gives an empty piece that is dropped, start 3
    // gives "b", and start becomes 5, which ends the loop. A start equal to the size is still
    // valid for substr; one beyond it would throw.
    while (start <= text.size()) {
        // After the last separator find_first_of returns npos; the clamp to the size makes the
        // rest of the text the final piece and keeps end + 1 from wrapping round to 0.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        std::string piece = ZembUnicode::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
        if (!piece.empty())
            result.push_back(std::move(piece));
        start = end + 1;
    }
    return result;
}

const std::vector<std::string> confFilters = {"WireGuard (*.conf)", "Text (*.txt)"};

// A WireGuard .conf is a few hundred bytes; anything far larger is not one.
constexpr std::size_t maxImportBytes = 1024 * 1024;

// Test `text` itself, not whether it is empty: an empty file is read successfully and gives an
// empty string, while a failure gives nullopt and both reasons.
struct ImportRead {
    std::optional<std::string> text;
    std::string reasonEN, reasonTR;  // why there is no text
};

ImportRead failedImport(std::string en, std::string tr) {
    return {std::nullopt, std::move(en), std::move(tr)};
}

// The system's message exists in one wording only, so it serves for both languages.
ImportRead failedImport(int error) {
    const std::string reason = std::generic_category().message(error);
    return failedImport(reason, reason);
}

// The chosen file's text, judged on the opened file before anything is read: a folder,
// pipe or device is refused without blocking, and so is a file over the limit.
ImportRead readImportedConf(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once; it changes nothing for
    // regular files. O_NOCTTY keeps a terminal device from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return failedImport(errno);
    // Closes the descriptor on every return below. The returned value is built before the
    // destructor runs, so close() cannot disturb the errno that a failing return reports.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return failedImport(errno);
    if (!S_ISREG(status.st_mode))
        return failedImport("not a regular file", "normal bir dosya değil");
    // The limit is inclusive: 1048576 bytes pass, 1048577 do not. This early check spares reading
    // a file that is already too large.
    if (static_cast<std::uintmax_t>(status.st_size) > maxImportBytes)
        return failedImport("larger than 1 MiB", "1 MiB'tan büyük");
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal interrupted the call before any data arrived; that is no failure of the file,
        // so the read is repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failedImport(errno);
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after each block, so the text never holds more than the limit plus one buffer:
        // 1048576 + 16384 = 1064960 bytes.
        if (text.size() > maxImportBytes)  // grew while being read
            return failedImport("larger than 1 MiB", "1 MiB'tan büyük");
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder call alone returns a lazy object; converting it to a QString is what runs the
    // decoding. Without this variable hasError() would have nothing to report. The decoded string
    // is otherwise not needed, since the original bytes are returned.
    const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError())
        return failedImport("not UTF-8 text", "UTF-8 metin değil");
    return {std::move(text), {}, {}};
}

}  // namespace

// The encrypted-DNS profile.

void VEZIzarevViewModel::updateMobileConfigExcludedSSIDs(std::string_view csv) {
    // Space is no separator here because a network name may contain one: "Home Net, Office" gives
    // "Home Net" and "Office". A name containing a comma is split.
    std::vector<std::string> names = pieces(csv, ",\n");
    // Capturing by reference suits the default save only. With ConfigSave::later the change can
    // outlive this function, which is why saveDraftMutation captures by value.
    updateConfig([&](ZembDNSConfig& config) { config.mobileConfigExcludedSSIDs = names; });
}

void VEZIzarevViewModel::installEncryptedDNSMobileConfig() {
    std::filesystem::path file;
    try {
        const auto profile = EncryptedDNSProfileGenerator::generate(config_.upstream, config_.mobileConfigExcludedSSIDs,
                                                                    zembMakeUUID(), zembMakeUUID());
        const std::filesystem::path folder = configStore_->baseDirectory() / "Profiles";
        // The folder has to exist before the profile is written into it; mode 0700 gives access to
        // its owner alone.
        ZembAtomicFile::createFolders(folder, 0700);
        file = folder / profile.filename;
        EncryptedDNSProfileGenerator::write(profile, file);
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    // Linux cannot install the profile: the file is shown selected in the file manager
    // (else its folder is opened) so it can go to an Apple device.
    const std::filesystem::path folder = file.parent_path();
    // The file manager is asked on a worker so that a slow answer does not hold up the window.
    // desktop() is left to the returned closure, because it creates its object on first use
    // without a lock.
    runOnWorker([this, file, folder] {
        const bool shown = showItemsInFileManager(file);
        return [this, shown, folder] {
            if (!shown)
                desktop().open(folder);
        };
    });
    logger_->info("Opened native Encrypted DNS .mobileconfig at " + file.string(), "profile");
    // The message does not wait for the worker, so it speaks only of the saved file, which is
    // certain by now, and names the folder in case no window opens.
    const std::string shownFolder = folder.string();
    showToast(t("Profile saved to " + shownFolder + " — install it on a Mac, iPhone or iPad.",
                "Profil " + shownFolder + " klasörüne kaydedildi — bir Mac, iPhone veya iPad'e kurun."),
              false);
}

// The profile is generated before the dialog opens: its filename is the suggestion, and a
// configuration that cannot be turned into a profile is reported without first asking for a path.
// Cancelling the dialog writes nothing.
void VEZIzarevViewModel::exportEncryptedDNSMobileConfig() {
    EncryptedDNSProfileGenerator::GeneratedProfile profile;
    try {
        profile = EncryptedDNSProfileGenerator::generate(config_.upstream, config_.mobileConfigExcludedSSIDs,
                                                         zembMakeUUID(), zembMakeUUID());
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    const auto path = desktop().chooseSavePath(
        {.title = {}, .suggestedName = profile.filename, .nameFilters = {"Configuration profile (*.mobileconfig)"}});
    if (!path)
        return;
    try {
        EncryptedDNSProfileGenerator::write(profile, *path);
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    const std::string name = path->filename().string();
    showToast(t("Saved " + name + " (ready for macOS / iOS AirDrop)", name + " kaydedildi (macOS / iOS AirDrop için hazır)"),
              false);
}

void VEZIzarevViewModel::copyToClipboard(const std::string& text, bool secret) {
    if (secret)
        desktop().copySecretText(text);
    else
        desktop().copyText(text);
}

// Tunnels.

void VEZIzarevViewModel::saveDraftMutation(ConfigSave save) {
    // By value: a background save keeps the change until it is written.
    const auto store = [draft = wireGuardDraft_](ZembDNSConfig& config) {
        // Matching by id keeps a tunnel's place in the list even when it was renamed. A draft that
        // is not stored yet, such as the placeholder left after the last deletion, is appended on
        // its first save.
        auto stored = std::find_if(config.wireGuardConfigs.begin(), config.wireGuardConfigs.end(),
                                   [&](const WireGuardConfig& candidate) { return candidate.id == draft.id; });
        if (stored != config.wireGuardConfigs.end())
            *stored = draft;
        else
            config.wireGuardConfigs.push_back(draft);
        config.selectedWireGuardConfigID = draft.id;
    };
    updateConfig(store, save);
    // This notification also covers wireGuardIssues_, so callers validate the draft before they
    // call here.
    publish(&VEZIzarevViewModel::wireGuardChanged);
}

// Replaces the whole draft, so edits that were not saved are dropped. Only the selection is
// written to the configuration, not the tunnel.
void VEZIzarevViewModel::selectWireGuardConfig(const WireGuardConfig& tunnel) {
    wireGuardDraft_ = tunnel;
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    publish(&VEZIzarevViewModel::wireGuardChanged);
    updateConfig([&](ZembDNSConfig& config) { config.selectedWireGuardConfigID = tunnel.id; });
}

void VEZIzarevViewModel::createNewWireGuardConfig() {
    const WireGuardKeypair keys = WireGuardConfigEngine::generateKeypair();
    // With two tunnels stored the name is "ZembTunnel 3". Names can repeat after a deletion;
    // tunnels are told apart by id.
    const std::string name = "ZembTunnel " + std::to_string(config_.wireGuardConfigs.size() + 1);
    WireGuardConfig tunnel = WireGuardConfig::make(
        zembMakeUUID(), name, newTunnelInterface(keys.privateKeyBase64),
        {newPeer("Gateway Peer", keys.presharedKeyBase64, splitTunnelPreview_.allowedIPs)});
    updateConfig([&](ZembDNSConfig& config) {
        config.wireGuardConfigs.push_back(tunnel);
        config.selectedWireGuardConfigID = tunnel.id;
    });
    // Moved only after the update above has copied the tunnel into the list; the other order would
    // store an emptied one.
    wireGuardDraft_ = std::move(tunnel);
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    publish(&VEZIzarevViewModel::wireGuardChanged);
    showToast(t("Created new WireGuard profile with Curve25519 keys",
                "Curve25519 anahtarlı yeni WireGuard profili oluşturuldu"),
              false);
}

// A new private key means a new public key, so the other end must be given that and the new
// preshared key before it can connect again. Only the first peer's preshared key changes; without
// peers the generated one is dropped.
void VEZIzarevViewModel::generateKeysForDraft() {
    const WireGuardKeypair keys = WireGuardConfigEngine::generateKeypair();
    wireGuardDraft_.interface.privateKey = keys.privateKeyBase64;
    if (!wireGuardDraft_.peers.empty())
        wireGuardDraft_.peers.front().presharedKey = keys.presharedKeyBase64;
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    saveDraftMutation();
    showToast(t("Generated fresh Curve25519 keypair + PresharedKey", "Yeni Curve25519 anahtar çifti ve PresharedKey üretildi"),
              false);
}

void VEZIzarevViewModel::saveWireGuardDraft() {
    // Issues inform the user but do not block: a draft that has some is saved all the same.
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    saveDraftMutation();
}

void VEZIzarevViewModel::saveWireGuardDraftLater() {
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    saveDraftMutation(ConfigSave::later);
}

void VEZIzarevViewModel::deleteSelectedWireGuardConfig() {
    if (config_.wireGuardConfigs.empty())
        return;
    // Copies, because the draft is replaced below before the message uses the name.
    const std::string id = wireGuardDraft_.id;
    const std::string name = wireGuardDraft_.name;
    updateConfig([&](ZembDNSConfig& config) {
        std::erase_if(config.wireGuardConfigs, [&](const WireGuardConfig& tunnel) { return tunnel.id == id; });
        config.selectedWireGuardConfigID = config.wireGuardConfigs.empty()
                                               ? std::nullopt
                                               : std::optional<std::string>(config.wireGuardConfigs.front().id);
    });
    // Picks the same tunnel as the stored selection: after deleting B from A, B, C, both are A.
    if (!config_.wireGuardConfigs.empty()) {
        wireGuardDraft_ = config_.wireGuardConfigs.front();
        wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    } else {
        // Not stored: the tab keeps something to edit.
        wireGuardDraft_ = WireGuardConfig::make(zembMakeUUID(), "ZembTunnel", newTunnelInterface({}));
        // The placeholder has an empty private key; its issues are cleared instead of computed, so
        // they appear only once the draft is validated again, for instance on saving.
        wireGuardIssues_.clear();
    }
    publish(&VEZIzarevViewModel::wireGuardChanged);
    showToast(t("Removed tunnel '" + name + "'", "'" + name + "' tüneli silindi"), false);
}

void VEZIzarevViewModel::importWireGuardConfFile() {
    const auto path = desktop().chooseOpenPath(
        {.title = t("Import WireGuard .conf", "WireGuard .conf İçe Aktar"), .suggestedName = {}, .nameFilters = confFilters});
    if (!path)
        return;
    const ImportRead read = readImportedConf(*path);
    if (!read.text) {
        const std::string file = path->filename().string();
        showToast(t("Could not read " + file + ": " + read.reasonEN, file + " okunamadı: " + read.reasonTR), true);
        return;
    }
    const std::string name = path->stem().string();
    // The file name without its extension becomes the tunnel name: "office.conf" gives "office".
    // Problems in the content show up as issues, and the tunnel is stored with them.
    wireGuardDraft_ = WireGuardConfigEngine::parse(*read.text, name);
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    saveDraftMutation();
    showToast(t("Imported WireGuard profile '" + name + "'", "'" + name + "' WireGuard profili içe aktarıldı"), false);
}

// wg-quick names the interface after the file, so the proposal is a name Linux accepts; the
// user may still type any name in the save dialog.
std::string VEZIzarevViewModel::suggestedConfFileName(std::string_view tunnelName) {
    return WireGuardConfigEngine::proposedInterfaceName(tunnelName) + ".conf";
}

void VEZIzarevViewModel::exportWireGuardConfFile() {
    // Saved before the dialog, so the draft is stored even if the export is then cancelled.
    saveWireGuardDraft();
    const auto path = desktop().chooseSavePath(
        {.title = {}, .suggestedName = suggestedConfFileName(wireGuardDraft_.name), .nameFilters = confFilters});
    if (!path)
        return;
    try {
        WireGuardConfigEngine::writeConfFile(wireGuardDraft_, *path);  // owner-only: it holds the private key
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    const std::string name = path->filename().string();
    showToast(t("Exported " + name, name + " dışa aktarıldı"), false);
}

// The split-tunnel calculator.

void VEZIzarevViewModel::recalculateSplitTunnel() {
    splitTunnelPreview_ = WireGuardConfigEngine::calculateSplitTunnel(
        splitTunnelMode_, pieces(splitTunnelCustomCIDRsText_, ",\n "), splitTunnelIncludeIPv6_);
    publish(&VEZIzarevViewModel::wireGuardChanged);
}

void VEZIzarevViewModel::applySplitTunnelToDraft() {
    // Computed anew so that the current mode and text are applied, not an older preview. Peer[1]
    // in the message is the first peer, counted from one; further peers keep their own lists.
    recalculateSplitTunnel();
    const auto& allowed = splitTunnelPreview_.allowedIPs;
    if (!wireGuardDraft_.peers.empty())
        wireGuardDraft_.peers.front().allowedIPs = allowed;
    else
        wireGuardDraft_.peers.push_back(newPeer("Primary Peer", std::nullopt, allowed));
    wireGuardIssues_ = WireGuardConfigEngine::validate(wireGuardDraft_);
    saveDraftMutation();
    const std::string count = std::to_string(allowed.size());
    showToast(t("Applied " + count + " split-tunnel CIDRs to Peer[1]", count + " bölünmüş tünel CIDR'ı Peer[1]'e uygulandı"),
              false);
}

// Wi-Fi rules and start at login.

void VEZIzarevViewModel::addWiFiRule(std::string_view patternText, NetworkProfileKind profile) {
    const std::string pattern = ZembUnicode::trimmingWhitespaceAndNewlines(patternText);
    if (pattern.empty())
        return;
    updateConfig([&](ZembDNSConfig& config) {
        config.wifiRules.push_back(WiFiProfileRule::make(zembMakeUUID(), pattern, profile, true));
    });
    // Forced, because the network is normally the one already observed and the evaluation would
    // return early. It uses the last SSID read and still does nothing while automatic switching is
    // off.
    evaluateWiFiAutoProfile(true);
}

// The active profile stays as it is: nothing is evaluated here, and an unforced evaluation acts
// only when the SSID changes.
void VEZIzarevViewModel::removeWiFiRule(const WiFiProfileRule& rule) {
    updateConfig([&](ZembDNSConfig& config) {
        std::erase_if(config.wifiRules, [&](const WiFiProfileRule& stored) { return stored.id == rule.id; });
    });
}

void VEZIzarevViewModel::setLaunchAtLogin(bool enabled) {
    const bool succeeded = desktop().setLaunchAtLogin(enabled);
    launchAtLogin_ = desktop().launchAtLoginEnabled();  // what the system holds, whatever was reported
    // Published after a failure as well, so that the interface returns to the state the system
    // really holds.
    publish(&VEZIzarevViewModel::launchAtLoginChanged);
    if (!succeeded) {
        showToast(t("Could not update the autostart entry.", "Otomatik başlatma girdisi güncellenemedi."), true);
    }
}

// The rendered text is the cache key, so no change to the draft has to invalidate anything: each
// call renders, but encodes only when the text differs. A text that yields no code is remembered
// too and not tried again. The cache is written without a lock although the method is const.
const VEZIzarevViewModel::WireGuardQRCode& VEZIzarevViewModel::wireGuardDraftQRCode() const {
    std::string text = WireGuardConfigEngine::render(wireGuardDraft_);
    if (!wireGuardQRCode_ || wireGuardQRCode_->text != text) {
        // Encoded in a statement of its own because the next line moves the text away.
        std::optional<QRCodeMatrix> code = QRCodeMatrix::encode(text);
        wireGuardQRCode_ = WireGuardQRCode{std::move(text), std::move(code)};
    }
    return *wireGuardQRCode_;
}
