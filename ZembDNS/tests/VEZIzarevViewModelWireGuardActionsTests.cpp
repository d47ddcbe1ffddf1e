#include <gtest/gtest.h>

#include <fstream>

#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "ZembDNS/tests/support/FakeWiFi.hpp"
#include "ZembDNS/tests/support/RecordingDesktop.hpp"
#include "ZembDNS/tests/support/ViewModelTestHarness.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace {

// Members are destroyed in reverse order of declaration, so the view model goes first, while the
// fakes and the harness that owns the data folder still exist. Keep viewModel last and harness
// first when adding members.
class WireGuardActions : public testing::Test {
protected:
    // The config is ready before the test body runs, so a test can seed tunnels or rules in it
    // before start().
    void SetUp() override { config = harness.configOnFreePort(); }
    void TearDown() override {
        // Null when a test never reached start(); otherwise the view model is told to wind down
        // before its destructor runs.
        if (viewModel)
            viewModel->prepareForTermination();
    }
    // Writes config to disk before the view model is built. Changing config after this call does
    // not reach the view model; tests then use its setters, and config only serves as a record of
    // what was seeded.
    void start() {
        harness.writeConfig(config);
        auto environment = harness.environment();
        environment.desktop = desktop;
        environment.systemSources.networkManager = wifi;
        // Both resolver sources point to paths inside the test's reach or to nowhere, so the
        // results do not depend on the DNS setup of the machine running the tests.
        environment.systemSources.resolvConf = harness.dataFolder() / "no-resolv.conf";
        environment.systemSources.resolvectl = "/nonexistent/resolvectl";
        viewModel = std::make_unique<VEZIzarevViewModel>(environment);
        // Toasts are compared word for word, so the language is pinned to English whatever the
        // config or locale says.
        viewModel->setLanguage(ZembLanguage::en);
    }
    // Gives an empty string when there is no toast, so a check that nothing was shown has to look
    // at toastMessage() itself.
    std::string toast() const { return viewModel->notices().toastMessage().value_or(""); }
    // A tunnel with a fresh id and private key. WireGuardConfig::make supplies one peer, which is
    // why tests use peers[0] without adding it and find their own pushed peer at peers[1].
    static WireGuardConfig tunnel(std::string name) {
        WireGuardInterface interface;
        interface.privateKey = WireGuardConfigEngine::generateKeypair().privateKeyBase64;
        interface.addresses = {"10.0.0.2/32"};
        return WireGuardConfig::make(zembMakeUUID(), std::move(name), interface);
    }
    // With sh -c, the word after the script becomes $0 and the next one $1. Passing the path as $1
    // rather than pasting it into the script keeps spaces and quotes in it from being parsed as
    // shell code.
    static ZembProcessResult shell(const std::string& script, const std::string& argument) {
        return ZembProcessRunner::run("/bin/sh", {"-c", script, "sh", argument});
    }

    ViewModelTestHarness harness;
    ZembDNSConfig config;
    // Shared with the view model's environment, so the test can queue answers and read recordings
    // on the same object the view model calls.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<FakeWiFi> wifi = std::make_shared<FakeWiFi>();
    std::unique_ptr<VEZIzarevViewModel> viewModel;
};

}  // namespace

// Three tunnels are stored, so the new one is number 3 + 1 = 4, although a "ZembTunnel 4" already
// exists. Names may therefore repeat, and the selection goes by id.
TEST_F(WireGuardActions, ANewTunnelIsNumberedByCountAndGetsRealFreshKeys) {
    config.wireGuardConfigs = {tunnel("Home"), tunnel("ZembTunnel 4"), tunnel("Office")};
    start();
    viewModel->wireGuard().createNewWireGuardConfig();
    EXPECT_EQ(toast(), "Created new WireGuard profile with Curve25519 keys");
    const WireGuardConfig& draft = viewModel->wireGuard().wireGuardDraft();
    EXPECT_EQ(draft.name, "ZembTunnel 4");
    ASSERT_EQ(viewModel->config().wireGuardConfigs.size(), 4u);
    EXPECT_EQ(viewModel->config().wireGuardConfigs.back(), draft);
    EXPECT_EQ(viewModel->config().selectedWireGuardConfigID, draft.id);
    EXPECT_EQ(draft.interface.addresses, (std::vector<std::string>{"10.66.66.2/32", "fd42:42:42::2/128"}));
    EXPECT_EQ(draft.interface.dnsServers, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(draft.interface.mtu, 1420);
    EXPECT_FALSE(draft.interface.listenPort);
    ASSERT_EQ(draft.peers.size(), 1u);
    EXPECT_EQ(draft.peers[0].name, "Gateway Peer");
    EXPECT_EQ(draft.peers[0].endpoint, "vpn.example.com:51820");
    // The first peer of a new tunnel starts with the current split-tunnel preview, not with a
    // fixed list.
    EXPECT_EQ(draft.peers[0].allowedIPs, viewModel->wireGuard().splitTunnelPreview().allowedIPs);
    EXPECT_EQ(draft.peers[0].persistentKeepalive, 25);
    ASSERT_TRUE(draft.peers[0].presharedKey);

    // WireGuard's own tool derives the same public key from the stored private key.
    auto publicKeyByWg = [&](const std::string& privateKey) {
        const std::filesystem::path file = harness.dataFolder() / "key";
        std::ofstream(file) << privateKey << "\n";
        // The key reaches wg on standard input, which is where wg pubkey reads it. The output ends
        // in a newline, hence the "\n" added to the derived keys below.
        const auto result = shell("wg pubkey < \"$1\"", file.string());
        EXPECT_EQ(result.exitCode, 0) << result.stderrString();
        return result.stdoutString();
    };
    // Copied, because draft may refer to the editor's live draft, whose key is about to be
    // replaced; the later inequality check would then compare the new key with itself.
    const std::string privateKey = draft.interface.privateKey;
    EXPECT_EQ(publicKeyByWg(privateKey), *WireGuardConfigEngine::derivePublicKey(privateKey) + "\n");

    WireGuardConfig edited = viewModel->wireGuard().wireGuardDraft();
    edited.peers.push_back(WireGuardPeer::defaultPeer());
    // A recognisable marker: rekeying replaces the interface key and the first peer's preshared
    // key, and this value shows that it stops there.
    edited.peers[1].presharedKey = "second";
    viewModel->wireGuard().setWireGuardDraft(edited);
    const std::string oldPreshared = *edited.peers[0].presharedKey;
    viewModel->wireGuard().generateKeysForDraft();
    EXPECT_EQ(toast(), "Generated fresh Curve25519 keypair + PresharedKey");
    const WireGuardConfig& rekeyed = viewModel->wireGuard().wireGuardDraft();
    EXPECT_NE(rekeyed.interface.privateKey, privateKey);
    EXPECT_NE(rekeyed.peers[0].presharedKey, oldPreshared);
    EXPECT_EQ(rekeyed.peers[1].presharedKey, "second") << "later peers keep theirs";
    EXPECT_EQ(publicKeyByWg(rekeyed.interface.privateKey),
              *WireGuardConfigEngine::derivePublicKey(rekeyed.interface.privateKey) + "\n");
    // Rekeying saves without a separate save call, and the tunnel keeps its place at the end of
    // the list.
    EXPECT_EQ(harness.readConfig().wireGuardConfigs.back(), rekeyed) << "saved";
}

TEST_F(WireGuardActions, TheExportNameComesFromTheTunnelNameAndWgQuickTakesTheFile) {
    struct Case {
        std::string name, file;
    };
    const std::vector<Case> cases = {
        {"My Home Tunnel", "my-home-tunnel.conf"}, {"!!! ***", "-.conf"},  // the blank stays as "-"
        {"!?*/", "wg0.conf"},                      {"Çay Evi_2", "cay-evi_2.conf"},
        {"a/b\\c:d", "abcd.conf"},                 {"", "wg0.conf"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(VEZIzarevWireGuardEditor::suggestedConfFileName(row.name), row.file) << row.name;

    start();
    // No character of this name survives, so the panel has to suggest the fallback name.
    WireGuardConfig draft = tunnel("#%&");
    draft.peers[0].publicKey = WireGuardConfigEngine::generateKeypair().publicKeyBase64;
    viewModel->wireGuard().setWireGuardDraft(draft);
    viewModel->wireGuard().exportWireGuardConfFile();  // cancelled, but the draft is saved first
    ASSERT_EQ(desktop->savePanels.size(), 1u);
    EXPECT_EQ(desktop->savePanels[0].suggestedName, "wg0.conf");
    EXPECT_EQ(viewModel->config().wireGuardConfigs, std::vector<WireGuardConfig>{draft});
    // Cancelling is silent: neither a success nor an error is reported.
    EXPECT_FALSE(viewModel->notices().toastMessage());

    // wg-quick takes the interface name from the file name and accepts just short names ending in
    // .conf, so the file can't be called anything.
    const std::filesystem::path file = harness.dataFolder() / "wg0.conf";
    // A queued path acts as the user's choice in the next panel; with an empty queue the panel
    // counts as cancelled.
    desktop->answers.push_back(file);
    viewModel->wireGuard().exportWireGuardConfFile();
    EXPECT_EQ(toast(), "Exported wg0.conf");
    EXPECT_EQ(fileMode(file), 0600u);
    // strip parses the file and prints it without bringing an interface up. It leaves out
    // wg-quick's own settings such as Address, so the check looks for the keys, which remain.
    const auto stripped = ZembProcessRunner::run("/usr/bin/wg-quick", {"strip", file.string()});
    EXPECT_EQ(stripped.exitCode, 0) << stripped.stderrString();
    EXPECT_EQ(stripped.stderrString(), "") << "no warning about who may read it";
    EXPECT_NE(stripped.stdoutString().find("PrivateKey = " + draft.interface.privateKey), std::string::npos);
    EXPECT_NE(stripped.stdoutString().find("PublicKey = " + draft.peers[0].publicKey), std::string::npos);
}

TEST_F(WireGuardActions, AnImportedConfRoundTripsAndAnUnreadableOneIsRefusedWithItsReason) {
    start();
    WireGuardConfig source = tunnel("source");
    // An optional field that a new tunnel leaves unset, filled in here so that the interface
    // comparison covers it too.
    source.interface.listenPort = 51821;
    source.peers[0].publicKey = WireGuardConfigEngine::generateKeypair().publicKeyBase64;
    source.peers.push_back(WireGuardPeer::defaultPeer());
    source.peers[1].publicKey = WireGuardConfigEngine::generateKeypair().publicKeyBase64;
    // Differs from the first peer's list, so peers that were swapped or merged on import would
    // show up.
    source.peers[1].allowedIPs = {"10.9.0.0/16"};
    const std::string text = WireGuardConfigEngine::render(source);
    const std::filesystem::path file = harness.dataFolder() / "office.conf";
    std::ofstream(file) << text;

    viewModel->wireGuard().importWireGuardConfFile();  // cancelled
    EXPECT_TRUE(viewModel->config().wireGuardConfigs.empty());
    EXPECT_EQ(desktop->openPanels.back().title, "Import WireGuard .conf");

    desktop->answers.push_back(file);
    viewModel->wireGuard().importWireGuardConfFile();
    EXPECT_EQ(toast(), "Imported WireGuard profile 'office'");
    const WireGuardConfig& draft = viewModel->wireGuard().wireGuardDraft();
    // The name comes from the file name, office.conf, and not from the exported tunnel, which was
    // called "source".
    EXPECT_EQ(draft.name, "office");
    EXPECT_EQ(draft.interface, source.interface);
    ASSERT_EQ(draft.peers.size(), source.peers.size());
    // Compared field by field, leaving out the peer's name.
    for (std::size_t i = 0; i < draft.peers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draft.peers[i].publicKey, source.peers[i].publicKey);
        EXPECT_EQ(draft.peers[i].presharedKey, source.peers[i].presharedKey);
        EXPECT_EQ(draft.peers[i].endpoint, source.peers[i].endpoint);
        EXPECT_EQ(draft.peers[i].allowedIPs, source.peers[i].allowedIPs);
        EXPECT_EQ(draft.peers[i].persistentKeepalive, source.peers[i].persistentKeepalive);
    }
    EXPECT_EQ(viewModel->config().wireGuardConfigs, std::vector<WireGuardConfig>{draft});
    EXPECT_EQ(viewModel->config().selectedWireGuardConfigID, draft.id);

    const std::filesystem::path binary = harness.dataFolder() / "binary.conf";
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the file is refused as text before
    // its keys matter.
    std::ofstream(binary) << "[Interface]\nPrivateKey = \xff\xfe\n";
    desktop->answers.push_back(binary);
    viewModel->wireGuard().importWireGuardConfFile();
    EXPECT_EQ(toast(), "Could not read binary.conf: not UTF-8 text");
    EXPECT_TRUE(viewModel->notices().toastIsError());
    // A refused import leaves both the stored list and the open draft as they were.
    EXPECT_EQ(viewModel->config().wireGuardConfigs.size(), 1u);
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft().name, "office");
}

TEST_F(WireGuardActions, DeletingTheLastTunnelLeavesAnUnstoredFallbackDraft) {
    config.wireGuardConfigs = {tunnel("One"), tunnel("Two")};
    // Selecting the second tunnel makes it the draft at start, and deleting it has to move the
    // selection back to the first.
    config.selectedWireGuardConfigID = config.wireGuardConfigs[1].id;
    start();
    ASSERT_EQ(viewModel->wireGuard().wireGuardDraft().name, "Two");
    viewModel->wireGuard().deleteSelectedWireGuardConfig();
    EXPECT_EQ(toast(), "Removed tunnel 'Two'");
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft(), config.wireGuardConfigs[0]);
    EXPECT_EQ(viewModel->config().selectedWireGuardConfigID, config.wireGuardConfigs[0].id);

    viewModel->wireGuard().deleteSelectedWireGuardConfig();
    EXPECT_TRUE(viewModel->config().wireGuardConfigs.empty());
    EXPECT_FALSE(viewModel->config().selectedWireGuardConfigID);
    // Taken as a copy, so it can serve as the base for the unsaved edit further down.
    const WireGuardConfig fallback = viewModel->wireGuard().wireGuardDraft();
    EXPECT_EQ(fallback.name, "ZembTunnel");
    EXPECT_TRUE(fallback.interface.privateKey.empty());
    ASSERT_EQ(fallback.peers.size(), 1u);
    EXPECT_EQ(fallback.peers[0].name, "Primary Peer");
    // The fallback has an empty private key, yet no issue is listed for it: the user sees no
    // errors before creating a tunnel.
    EXPECT_TRUE(viewModel->wireGuard().wireGuardIssues().empty());
    EXPECT_TRUE(harness.readConfig().wireGuardConfigs.empty()) << "the fallback is not stored";

    // Nothing stored: nothing happens, unsaved edits included.
    WireGuardConfig edited = fallback;
    edited.name = "Unsaved";
    viewModel->wireGuard().setWireGuardDraft(edited);
    viewModel->wireGuard().deleteSelectedWireGuardConfig();
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft(), edited);
    EXPECT_TRUE(viewModel->config().wireGuardConfigs.empty());
}

TEST_F(WireGuardActions, TheSplitTunnelGoesIntoTheFirstPeerOrANewOne) {
    start();
    viewModel->wireGuard().setSplitTunnelMode(SplitTunnelMode::customExclude);
    // Commas and line breaks both separate entries, the blanks around an entry are trimmed, and
    // the empty entry between the two commas is dropped, which leaves the three ranges used for
    // the expected result.
    viewModel->wireGuard().setSplitTunnelCustomCIDRsText("10.0.0.0/8,\n 192.168.1.0/24  , ,172.16.0.0/12\n");
    viewModel->wireGuard().setSplitTunnelIncludeIPv6(false);
    viewModel->wireGuard().recalculateSplitTunnel();
    const SplitTunnelResult expected = WireGuardConfigEngine::calculateSplitTunnel(
        SplitTunnelMode::customExclude, {"10.0.0.0/8", "192.168.1.0/24", "172.16.0.0/12"}, false);
    EXPECT_EQ(viewModel->wireGuard().splitTunnelPreview(), expected);

    WireGuardConfig draft = tunnel("Split");
    draft.peers.push_back(WireGuardPeer::defaultPeer());
    viewModel->wireGuard().setWireGuardDraft(draft);
    viewModel->wireGuard().applySplitTunnelToDraft();
    const std::string count = std::to_string(expected.allowedIPs.size());
    // The toast counts peers from one, so Peer[1] is peers[0].
    EXPECT_EQ(toast(), "Applied " + count + " split-tunnel CIDRs to Peer[1]");
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft().peers[0].allowedIPs, expected.allowedIPs);
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft().peers[1].allowedIPs, draft.peers[1].allowedIPs);
    EXPECT_EQ(harness.readConfig().wireGuardConfigs.front().peers[0].allowedIPs, expected.allowedIPs);

    // The id is unchanged, so applying to this draft replaces the stored tunnel instead of adding
    // a second one. With no peer to fill, one has to be created.
    draft.peers.clear();
    viewModel->wireGuard().setWireGuardDraft(draft);
    viewModel->wireGuard().applySplitTunnelToDraft();
    const auto& peers = viewModel->wireGuard().wireGuardDraft().peers;
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].name, "Primary Peer");
    EXPECT_FALSE(peers[0].presharedKey);
    EXPECT_EQ(peers[0].allowedIPs, expected.allowedIPs);
    EXPECT_EQ(viewModel->config().wireGuardConfigs.size(), 1u) << "the same tunnel, replaced";
}

TEST_F(WireGuardActions, TheProfileIsSavedUnderProfilesForTheUserAndExportedWhereChosen) {
    start();
    // Split on commas and line breaks, trimmed, with blanks dropped. Order and duplicates are
    // kept, so Home appears twice.
    viewModel->updateMobileConfigExcludedSSIDs("Home, ,Office\n Cafe ,\n\nHome");
    EXPECT_EQ(viewModel->config().mobileConfigExcludedSSIDs,
              (std::vector<std::string>{"Home", "Office", "Cafe", "Home"}));

    viewModel->installEncryptedDNSMobileConfig();
    EXPECT_FALSE(viewModel->notices().toastIsError()) << toast();
    const std::filesystem::path folder = harness.dataFolder() / "Profiles";
    EXPECT_EQ(toast(), "Profile saved to " + folder.string() + " — install it on a Mac, iPhone or iPad.");
    // No file manager on the test bus: the folder is opened instead.
    ASSERT_TRUE(runEventsUntil([&] { return !desktop->opened.empty(); }));
    ASSERT_EQ(desktop->opened, std::vector<std::filesystem::path>{folder});
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mobileconfig");
    EXPECT_EQ(fileMode(files[0]), 0600u);
    // Python's property list reader takes it, with the excluded networks in it.
    const auto read = ZembProcessRunner::run(
        ZEMB_PYTHON, {"-c",
                      "import plistlib, sys\n"
                      "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
                      "print(p['PayloadType'], len(p['PayloadContent']))\n",
                      files[0].string()});
    // plistlib raises an error on a malformed file, which would leave this output empty and put
    // the reason in stderr.
    EXPECT_EQ(read.stdoutString(), "Configuration 1\n") << read.stderrString();
    EXPECT_NE(std::filesystem::file_size(files[0]), 0u);

    viewModel->exportEncryptedDNSMobileConfig();  // cancelled
    // The export suggests the same file name that the install step used.
    EXPECT_EQ(desktop->savePanels.back().suggestedName, files[0].filename().string());
    desktop->answers.push_back(harness.dataFolder() / "mine.mobileconfig");
    viewModel->exportEncryptedDNSMobileConfig();
    EXPECT_EQ(toast(), "Saved mine.mobileconfig (ready for macOS / iOS AirDrop)");
    EXPECT_EQ(fileMode(harness.dataFolder() / "mine.mobileconfig"), 0600u);
}

TEST_F(WireGuardActions, AWiFiRuleAddedOnAMatchingNetworkSwitchesAtOnce) {
    config.autoSwitchWiFiProfiles = true;
    config.wifiRules.clear();
    wifi->join("CafeNet");
    start();
    // The network name arrives through the event loop. The rule below is matched against this
    // status, so adding it earlier would find no network to match.
    ASSERT_TRUE(
        runEventsUntil([&] { return viewModel->systemState().systemDNSStatus().currentSSID == "CafeNet"; }));

    // A pattern that is blank after trimming is ignored rather than stored.
    viewModel->systemState().addWiFiRule("   ", NetworkProfileKind::publicCafe);
    EXPECT_TRUE(viewModel->config().wifiRules.empty());

    // The pattern is stored trimmed, as "Cafe*", and its star matches the rest of "CafeNet".
    // Adding the rule is enough to switch; no new network event is needed.
    viewModel->systemState().addWiFiRule(" Cafe* ", NetworkProfileKind::publicCafe);
    EXPECT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::publicCafe);
    EXPECT_EQ(toast(), "Auto-switched to Public Café (CafeNet) · upstream Cloudflare 1.1.1.1 → Mullvad AdBlock · categories 4 → 6");
    ASSERT_TRUE(viewModel->systemState().lastMatchedWiFiRule());
    EXPECT_EQ(viewModel->systemState().lastMatchedWiFiRule()->ssidPattern, "Cafe*");

    // Another network that no rule names: the profile stays, whatever the default says.
    wifi->join("HomeNet");
    viewModel->systemState().refreshSystemNetworkState();
    ASSERT_TRUE(
        runEventsUntil([&] { return viewModel->systemState().systemDNSStatus().currentSSID == "HomeNet"; }));
    // Adding this rule checks the rules again. Neither "Cafe*" nor "Office*" matches "HomeNet", so
    // the last match is cleared while the active profile stays.
    viewModel->systemState().addWiFiRule("Office*", NetworkProfileKind::office);
    EXPECT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::publicCafe);
    EXPECT_FALSE(viewModel->systemState().lastMatchedWiFiRule());

    // Copied, since removing the rule changes the vector, and a reference into it would no longer
    // hold during or after the call.
    const WiFiProfileRule office = viewModel->config().wifiRules.back();
    viewModel->systemState().removeWiFiRule(office);
    ASSERT_EQ(viewModel->config().wifiRules.size(), 1u);
    EXPECT_EQ(harness.readConfig().wifiRules, viewModel->config().wifiRules);
}

TEST_F(WireGuardActions, StartAtLoginShowsWhatTheDesktopHolds) {
    start();
    // The fake desktop now refuses to change the entry, so the switch must fall back to what is
    // really registered instead of what was asked.
    desktop->autostartWritable = false;
    viewModel->systemState().setLaunchAtLogin(true);
    EXPECT_FALSE(viewModel->systemState().launchAtLogin());
    EXPECT_TRUE(viewModel->notices().toastIsError());
    EXPECT_EQ(toast(), "Could not update the autostart entry.");

    desktop->autostartWritable = true;
    // The failure toast further down must follow the language set at run time, not the one chosen
    // in start().
    viewModel->setLanguage(ZembLanguage::tr);
    viewModel->systemState().setLaunchAtLogin(true);
    EXPECT_TRUE(viewModel->systemState().launchAtLogin());
    // The same failure in the other direction: the entry exists and can't be removed, so the
    // setting stays on.
    desktop->autostartWritable = false;
    viewModel->systemState().setLaunchAtLogin(false);
    EXPECT_TRUE(viewModel->systemState().launchAtLogin()) << "still registered";
    EXPECT_EQ(toast(), "Otomatik başlatma girdisi güncellenemedi.");
}

// The mobile QR view's code comes from the view model, which knows when the draft is too
// large for one: the default split list of a new tunnel (about 3 kB) is; a full tunnel is not.
TEST_F(WireGuardActions, TheDraftsQRCodeSaysWhenTheConfigurationIsTooLarge) {
    start();
    viewModel->wireGuard().createNewWireGuardConfig();
    struct Case {
        const char* name;
        std::vector<std::string> allowedIPs;  // empty: the new tunnel's default split list
        bool fits;
    };
    // The third case returns to the long list after one that fits, so a code left over from the
    // full tunnel would be noticed.
    const Case cases[] = {
        {"default split list", {}, false},
        {"full tunnel", {"0.0.0.0/0", "::/0"}, true},
        {"default split list again", {}, false},
    };
    // Copied before the loop, which overwrites the draft's list; the first and third cases need
    // the original.
    const std::vector<std::string> defaultSplit =
        viewModel->wireGuard().wireGuardDraft().peers.at(0).allowedIPs;
    ASSERT_GT(defaultSplit.size(), 100u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireGuardConfig draft = viewModel->wireGuard().wireGuardDraft();
        // WireGuard public keys have a fixed length, so a new one changes the text but not its
        // size, and the allowed IPs decide whether it fits.
        draft.peers.at(0).publicKey = WireGuardConfigEngine::generateKeypair().publicKeyBase64;
        draft.peers.at(0).allowedIPs = c.allowedIPs.empty() ? defaultSplit : c.allowedIPs;
        viewModel->wireGuard().setWireGuardDraft(draft);
        const auto& qr = viewModel->wireGuard().wireGuardDraftQRCode();
        // The text is available even when no code could be made from it.
        EXPECT_EQ(qr.text, WireGuardConfigEngine::render(draft));
        EXPECT_EQ(qr.code.has_value(), c.fits);
        EXPECT_EQ(qr.isTooLarge(), !c.fits) << qr.text.size() << " bytes";
        if (c.fits) {
            // Level M holds at most 2,331 bytes (version 40): the code is as small as it can be.
            EXPECT_GE(qr.code->width(), 21);
            // A QR code of version v is 17 + 4v modules wide: version 1 gives 21 and version 40,
            // the largest, gives 177.
            EXPECT_LE(qr.code->width(), 177);
        } else {
            EXPECT_GT(qr.text.size(), 2331u);
        }
    }
}
