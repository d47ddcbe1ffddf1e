/*
 * Drives the WireGuard studio from its widgets outwards: what is typed or pressed is followed into
 * the draft, the stored tunnels, the saved file, the .conf preview, the QR code and the exported
 * file. Tests put their tunnels in config before openWireGuard(), then find widgets by object
 * name. File dialogs take their answer from desktop->answers, so it is queued before the button is
 * pressed, and copies are read back from desktop->clipboard. Where possible an outside tool judges
 * the result: wg and wg-quick for keys and files, zbarimg for codes.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ZembDNS/Widgets/ZembDNSQRCodeRenderer.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardPreviewPanel.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"
#include "ZembDNS/tests/support/WireGuardTabTestFixture.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembCodeSpanText.hpp"

namespace {

// Reads the bytes as they are, without newline conversion, so the result can be compared exactly.
// A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Command output ends in a newline, so "600\n" becomes "600". Leading blanks and tabs stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The helpers search the studio on every call instead of keeping pointers, since a language change
// builds the tab anew and would leave old pointers dangling.
class StudioWireGuardStudio : public WireGuardTabTestFixture {
protected:
    QLineEdit* field(const char* name) const { return part<QLineEdit>(studio(), name); }
    QAbstractButton* button(const char* name) const { return part<QAbstractButton>(studio(), name); }
    QString previewText() const { return part<QPlainTextEdit>(studio(), "confPreview")->toPlainText(); }
    // The order is that of the child widgets, and the tests index into it as the stored order of
    // the tunnels. Call it again after a press rather than reuse the earlier pointers.
    std::vector<ZembGlassButton*> chooserButtons() const {
        std::vector<ZembGlassButton*> buttons;
        for (auto* button : studio()->findChildren<ZembGlassButton*>(QStringLiteral("tunnelChooserButton")))
            buttons.push_back(button);
        return buttons;
    }
    // The findings as shown, with the colour of each row's symbol.
    std::vector<std::pair<QString, QColor>> issueRows() const {
        std::vector<std::pair<QString, QColor>> rows;
        for (QWidget* row : studio()->findChildren<QWidget*>(QStringLiteral("issueRow"))) {
            // A hidden row is still a child of the studio, so findChildren() would count it as a
            // finding.
            if (!shown(row))
                continue;
            rows.emplace_back(row->findChild<QLabel*>(QStringLiteral("issueText"))->text(),
                              row->findChild<ZembSymbolLabel*>(QStringLiteral("issueSymbol"))->colour());
        }
        return rows;
    }
    // Refers into the view model's own list: read it afresh after an action that adds, removes or
    // replaces tunnels. An index past the end throws.
    const WireGuardConfig& stored(std::size_t index = 0) const { return viewModel->config().wireGuardConfigs.at(index); }
};

}  // namespace

TEST_F(StudioWireGuardStudio, EmptyStateThenCreatingAndChoosingTunnels) {
    openWireGuard();
    // Header buttons that act on a tunnel, and so stay hidden until there is one.
    const char* fullHeader[] = {"generateKeysButton", "qrButton", "exportConfButton", "deleteTunnelButton"};
    EXPECT_TRUE(shown(part<QWidget>(studio(), "wireGuardEmptyState")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "wireGuardEditor")));
    EXPECT_TRUE(shown(button("newTunnelButton")));
    EXPECT_TRUE(shown(button("importConfButton")));
    for (const char* name : fullHeader)
        EXPECT_FALSE(shown(button(name))) << name;
    EXPECT_EQ(part<QLabel>(studio(), "emptyStateText")->text(),
              ZembCodeSpanText::html("No WireGuard tunnels saved yet. Create a fresh Curve25519 tunnel or import an "
                                     "existing `.conf` file."));

    press(button("createTunnelButton"));
    EXPECT_EQ(toastText(*viewModel), "Created new WireGuard profile with Curve25519 keys");
    for (const char* name : fullHeader)
        EXPECT_TRUE(shown(button(name))) << name;
    EXPECT_FALSE(shown(part<QWidget>(studio(), "wireGuardEmptyState")));
    EXPECT_TRUE(shown(part<QWidget>(studio(), "wireGuardEditor")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "tunnelChooser")));
    EXPECT_EQ(field("tunnelNameField")->text(), "ZembTunnel 1");
    // The saved file holds private keys, so only its owner may read or write it; stat prints the
    // mode in octal.
    const auto mode = shell("stat -c %a \"$1\"", {harness.configFile().string()});
    EXPECT_EQ(trimmed(mode.stdoutString()), "600");

    // A second tunnel is edited: two chooser buttons in stored order, the second active.
    press(button("newTunnelButton"));
    ASSERT_EQ(viewModel->config().wireGuardConfigs.size(), 2u);
    EXPECT_TRUE(shown(part<QWidget>(studio(), "tunnelChooser")));
    auto buttons = chooserButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "ZembTunnel 1");
    EXPECT_EQ(buttons[1]->text(), "ZembTunnel 2");
    EXPECT_FALSE(buttons[0]->isActive());
    EXPECT_TRUE(buttons[1]->isActive());

    press(buttons[0]);
    // A choice has to reach three places: the draft being edited, the configuration in memory and
    // the file on disk.
    EXPECT_EQ(viewModel->wireGuard().wireGuardDraft().id, stored(0).id);
    EXPECT_EQ(viewModel->config().selectedWireGuardConfigID, stored(0).id);
    EXPECT_EQ(harness.readConfig().selectedWireGuardConfigID, stored(0).id);
    buttons = chooserButtons();
    EXPECT_TRUE(buttons[0]->isActive());
    EXPECT_FALSE(buttons[1]->isActive());
    EXPECT_EQ(field("tunnelNameField")->text(), "ZembTunnel 1");
}

TEST_F(StudioWireGuardStudio, ListFieldsSplitAtCommasOnly) {
    config.wireGuardConfigs = {tunnel("Lab")};
    openWireGuard();
    struct Case {
        const char* field;
        QString typed;
        std::vector<std::string> stored;
        QString shownAfter;
    } cases[] = {
        {"addressField", "10.0.0.2/32, ,fd00::2/128,", {"10.0.0.2/32", "fd00::2/128"}, "10.0.0.2/32, fd00::2/128"},
        {"addressField", "a/32 b/32", {"a/32 b/32"}, "a/32 b/32"},
        {"addressField", "  10.1.0.2/32 \n", {"10.1.0.2/32"}, "10.1.0.2/32"},
        {"dnsField", "1.1.1.1,,9.9.9.9 ,", {"1.1.1.1", "9.9.9.9"}, "1.1.1.1, 9.9.9.9"},
        {"dnsField", "", {}, ""},
    };
    for (const Case& c : cases) {
        type(field(c.field), c.typed);
        // Read after typing, since the edit may replace the stored tunnel. The row's field name
        // decides which of the two lists is compared.
        const auto& interface = stored().interface;
        EXPECT_EQ(std::string(c.field) == "addressField" ? interface.addresses : interface.dnsServers, c.stored)
            << c.typed.toStdString();
        EXPECT_EQ(field(c.field)->text(), c.shownAfter) << c.typed.toStdString();
    }
    // The last address row must have reached the file as well.
    EXPECT_EQ(harness.readConfig().wireGuardConfigs.at(0).interface.addresses, stored().interface.addresses);
}

TEST_F(StudioWireGuardStudio, DerivedKeyRowFollowsThePrivateKey) {
    config.wireGuardConfigs = {tunnel("Lab")};
    openWireGuard();
    const std::string key = WireGuardConfigEngine::generateKeypair().privateKeyBase64;
    // wg computes the public key on its own, which gives an expected value that does not rest on
    // the application's code. The key is passed as an argument, so the shell does not interpret
    // it.
    const auto byWg = shell("printf '%s\\n' \"$1\" | wg pubkey", {key});
    ASSERT_EQ(byWg.exitCode, 0) << byWg.stderrString();

    // Blanks and a tab around the key do not hinder the derivation, yet the stored text keeps
    // them.
    type(field("privateKeyField"), QString::fromStdString("  " + key + " \t"));
    EXPECT_TRUE(shown(part<QWidget>(studio(), "derivedKeyRow")));
    EXPECT_EQ(part<QLabel>(studio(), "derivedPublicKey")->text().toStdString(), trimmed(byWg.stdoutString()));
    EXPECT_EQ(stored().interface.privateKey, "  " + key + " \t");  // kept as typed

    press(button("copyPublicKeyButton"));
    EXPECT_EQ(desktop->clipboard.back(), trimmed(byWg.stdoutString()));
    EXPECT_TRUE(desktop->secretCopies.empty());  // a public key is no secret
    EXPECT_EQ(toastText(*viewModel), "Copied PublicKey");

    // 31 and 33 bytes, and text that is not Base64, give no row.
    for (const QString& bad : {QString(QByteArray(31, '\x07').toBase64()), QString(QByteArray(33, '\x07').toBase64()),
                               QStringLiteral("not a key"), QString()}) {
        // A valid key was in the field before, so this also shows that the row disappears again
        // when the key turns bad.
        type(field("privateKeyField"), bad);
        EXPECT_FALSE(shown(part<QWidget>(studio(), "derivedKeyRow"))) << bad.toStdString();
    }
}

TEST_F(StudioWireGuardStudio, NumberFieldsShowDefaultsUntilEditedAndStoreWithoutRangeChecks) {
    WireGuardConfig lab = tunnel("Lab");
    // Both numbers start out unset, which differs from being set to the default: the fields show
    // 1420 and 25, but the stored values are empty and the preview has no line for them.
    lab.interface.mtu.reset();
    lab.peers[0].persistentKeepalive.reset();
    config.wireGuardConfigs = {lab};
    openWireGuard();
    EXPECT_EQ(field("mtuField")->text(), "1420");
    EXPECT_EQ(field("peerKeepaliveField")->text(), "25");
    // Focus passing through without an edit stores nothing.
    emit field("mtuField")->editingFinished();
    emit field("peerKeepaliveField")->editingFinished();
    settle();
    // The default on display must not slip into the tunnel just because the field lost focus.
    EXPECT_FALSE(stored().interface.mtu);
    EXPECT_FALSE(stored().peers[0].persistentKeepalive);
    EXPECT_FALSE(previewText().contains("MTU ="));
    EXPECT_FALSE(previewText().contains("PersistentKeepalive"));

    commit(field("mtuField"), "9000");
    EXPECT_EQ(stored().interface.mtu, 9000);
    EXPECT_TRUE(previewText().contains("MTU = 9000\n"));
    // Text that is no number changes nothing: the stored value stays and the field goes back to
    // showing it.
    commit(field("mtuField"), "fourteen");
    EXPECT_EQ(stored().interface.mtu, 9000);
    EXPECT_EQ(field("mtuField")->text(), "9000");

    struct Case {
        QString typed;
        std::int64_t stored;
        // Whether the preview carries a PersistentKeepalive line with the typed number.
        bool line;
        // Whether the finding about the range is listed.
        bool warned;
    } cases[] = {{"0", 0, false, false}, {"70000", 70000, true, true}, {"25", 25, true, false}};
    const QString warning =
        "Peer[1].PersistentKeepalive: PersistentKeepalive should be between 0 and 65535 seconds.";
    // 0 is stored but left out of the preview, without a warning. 70000 is over the limit of
    // 65535, yet it is stored and written all the same, with a warning beside it. 25 is stored,
    // written and draws no warning.
    for (const Case& c : cases) {
        commit(field("peerKeepaliveField"), c.typed);
        EXPECT_EQ(stored().peers[0].persistentKeepalive, c.stored) << c.typed.toStdString();
        EXPECT_EQ(previewText().contains("PersistentKeepalive = " + c.typed + "\n"), c.line) << c.typed.toStdString();
        bool listed = false;
        for (const auto& [text, colour] : issueRows())
            if (text == warning) {
                // The colour marks this finding as a warning and not an error, in line with the
                // value being stored anyway.
                listed = true;
                EXPECT_EQ(colour, ZembGlassTokens::warning());
            }
        EXPECT_EQ(listed, c.warned) << c.typed.toStdString();
    }
}

TEST_F(StudioWireGuardStudio, EachChangeOfAWatchedValueSavesOnceAndFirstDisplayNever) {
    config.wireGuardConfigs = {tunnel("Home"), tunnel("Office")};
    // The second tunnel is selected, so the edits below must land at index 1 and leave the first
    // alone.
    config.selectedWireGuardConfigID = config.wireGuardConfigs[1].id;
    start();
    // Counting begins after start() and before the tab opens, so the zero below speaks for the
    // first display alone and not for writes made at start-up.
    ConfigReplacements writes(harness.dataFolder());
    openWireGuard();
    EXPECT_EQ(writes.count(), 0);

    struct Case {
        const char* field;
        QString typed;
    } cases[] = {{"tunnelNameField", "Office!"}, {"privateKeyField", "x"}, {"peerPublicKeyField", "k"},
                 {"peerEndpointField", "v"},     {"addressField", "10.9.0.2/32"}, {"dnsField", "9.9.9.9"}};
    for (const Case& c : cases) {
        const int before = writes.count();
        type(field(c.field), c.typed);
        // Exactly one more: none would mean a lost edit, two would mean that one edit is saved by
        // more than one path.
        EXPECT_EQ(writes.count(), before + 1) << c.field;
    }
    EXPECT_EQ(harness.readConfig().wireGuardConfigs.at(1).name, "Office!");
    EXPECT_EQ(chooserButtons().at(1)->text(), "Office!");  // the chooser shows the new name at once

    int before = writes.count();
    commit(field("mtuField"), "1400");
    EXPECT_EQ(writes.count(), before + 1);
    // Choosing another tunnel changes the watched values: its own save, then the selection's.
    before = writes.count();
    press(chooserButtons().at(0));
    EXPECT_EQ(writes.count(), before + 2);
}

TEST_F(StudioWireGuardStudio, NumberFieldCaptionsLineUpWithTheirNeighbours) {
    config.wireGuardConfigs = {tunnel("Lab")};
    openWireGuard();
    // Positions and heights mean something only once the layout has run.
    settle();
    // A field's caption is the label above it in its captioned column.
    const auto captionOf = [](QWidget* field) {
        // findChild() returns the first match, so this relies on the field's parent holding that
        // field's caption and no other.
        return field->parentWidget()->findChild<QLabel*>(QStringLiteral("fieldCaption"));
    };
    // The fields have different parents, so their own y values cannot be compared; mapping to the
    // studio gives them a common origin.
    const auto top = [&](QWidget* widget) { return widget->mapTo(studio(), QPoint(0, 0)).y(); };
    // Each pair is a text field and the number field that stands beside it.
    for (const auto& [wide, narrow] : {std::pair{"dnsField", "mtuField"}, std::pair{"peerEndpointField", "peerKeepaliveField"}}) {
        SCOPED_TRACE(narrow);
        QLabel* wideCaption = captionOf(field(wide));
        QLabel* narrowCaption = captionOf(field(narrow));
        ASSERT_TRUE(wideCaption && narrowCaption);
        EXPECT_EQ(top(narrowCaption), top(wideCaption));
        EXPECT_EQ(top(field(narrow)), top(field(wide)));
        // Equal tops and equal heights together put the lower edges on one line too.
        EXPECT_EQ(field(narrow)->height(), field(wide)->height());
    }
}

TEST_F(StudioWireGuardStudio, DeletingTheLastTunnelLeavesNoneStored) {
    config.wireGuardConfigs = {tunnel("Only")};
    openWireGuard();
    press(button("deleteTunnelButton"));  // at once, without asking
    EXPECT_EQ(toastText(*viewModel), "Removed tunnel 'Only'");
    settle();
    // The raw JSON is read here because it tells an empty array from a missing key: at() throws
    // when the key is absent, and null would not equal the array.
    const auto saved = nlohmann::json::parse(readFile(harness.configFile()));
    EXPECT_EQ(saved.at("wireGuardConfigs"), nlohmann::json::array());
    EXPECT_TRUE(viewModel->config().wireGuardConfigs.empty());
    EXPECT_TRUE(shown(part<QWidget>(studio(), "wireGuardEmptyState")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "wireGuardEditor")));
}

TEST_F(StudioWireGuardStudio, FindingsInBothLanguagesAndTheAllValidRow) {
    openWireGuard();
    // A new tunnel comes with its own keys and one peer, but that peer's public key is still to be
    // entered, hence the finding.
    press(button("createTunnelButton"));
    const QString missingKey = "Peer[1] PublicKey must be a valid 32-byte Base64 Curve25519 key.";
    const auto rows = issueRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].first, missingKey);
    EXPECT_EQ(rows[0].second, ZembGlassTokens::danger());
    EXPECT_FALSE(shown(part<QWidget>(studio(), "allValid")));

    viewModel->setLanguage(ZembLanguage::tr);  // the studio builds the tab anew
    settle();
    // Guards the index below; the rows are searched again because the earlier ones went with the
    // old tab.
    ASSERT_FALSE(issueRows().empty());
    EXPECT_EQ(issueRows()[0].first,
              "Peer[1] PublicKey geçerli 32 baytlık Base64 Curve25519 anahtarı olmalıdır.");
    viewModel->setLanguage(ZembLanguage::en);
    settle();

    // The missing key was all that stood in the way: with a valid one the list empties and the row
    // for a valid configuration takes its place.
    type(field("peerPublicKeyField"), QString::fromStdString(wgPublicKey()));
    EXPECT_TRUE(issueRows().empty());
    auto* allValid = part<ZembSymbolLabel>(studio(), "allValid");
    EXPECT_TRUE(shown(allValid));
    EXPECT_EQ(allValid->text(), "WireGuard config is valid and ready to export.");
    EXPECT_EQ(allValid->colour(), ZembGlassTokens::success());
}

// A finding's row names its field once: a message that names its peer stands alone.
TEST(StudioWireGuardIssueText, TheFieldIsNamedOnce) {
    struct Row {
        const char* field;
        const char* messageEN;
        const char* shown;
    };
    // The field is put in front unless the message already names the same peer, at its start or,
    // as with AllowedIPs, at its end. In the last row the field is Peer[1] and the message says
    // Peer[12]: comparing without the closing bracket would take them for the same peer and drop
    // the field. The bare "[Peer]" names no numbered peer, so its prefix stays.
    const Row rows[] = {
        {"Peer[2].PublicKey", "Peer[2] PublicKey must be a valid 32-byte Base64 Curve25519 key.",
         "Peer[2] PublicKey must be a valid 32-byte Base64 Curve25519 key."},
        {"Peer[1].AllowedIPs", "Invalid AllowedIPs CIDR '10.0.0.0/99' in Peer[1].",
         "Invalid AllowedIPs CIDR '10.0.0.0/99' in Peer[1]."},
        {"Interface.PrivateKey", "PrivateKey must be a valid 32-byte Base64 Curve25519 key.",
         "Interface.PrivateKey: PrivateKey must be a valid 32-byte Base64 Curve25519 key."},
        {"Peer[1].PersistentKeepalive", "PersistentKeepalive should be between 0 and 65535 seconds.",
         "Peer[1].PersistentKeepalive: PersistentKeepalive should be between 0 and 65535 seconds."},
        {"Peer", "Configuration must contain at least one [Peer] section.",
         "Peer: Configuration must contain at least one [Peer] section."},
        {"Peer[1].Endpoint", "Peer[12] Endpoint 'x' must be host:port (e.g. vpn.example.com:51820).",
         "Peer[1].Endpoint: Peer[12] Endpoint 'x' must be host:port (e.g. vpn.example.com:51820)."},
    };
    for (const Row& row : rows) {
        // Both languages get the same text, as the test asks for English alone.
        WireGuardValidationIssue issue{.field = row.field, .messageEN = row.messageEN, .messageTR = row.messageEN};
        EXPECT_EQ(WireGuardFieldText::issueText(issue, ZembLanguage::en), QString::fromUtf8(row.shown)) << row.field;
    }
}

TEST_F(StudioWireGuardStudio, PreviewAndExportAreWhatWireGuardReads) {
    openWireGuard();
    press(button("createTunnelButton"));
    const std::string serverKey = wgPublicKey();
    type(field("peerPublicKeyField"), QString::fromStdString(serverKey));
    const QString preview = previewText();
    EXPECT_TRUE(preview.startsWith("# Generated by ZembDNS — ZembTunnel 1\n")) << preview.toStdString();
    // The newline at both ends makes these whole lines, so "MTU = 1420" could not match a line
    // that begins with a longer number.
    for (const char* line : {"\nAddress = 10.66.66.2/32, fd42:42:42::2/128\n", "\nDNS = 127.0.0.1\n", "\nMTU = 1420\n",
                             "\nPersistentKeepalive = 25\n"})
        EXPECT_TRUE(preview.contains(QString::fromUtf8(line))) << line;

    QTemporaryDir folder;
    const std::filesystem::path target = std::filesystem::path(folder.path().toStdString()) / "zembtunnel-1.conf";
    // Queued first, because the press below opens the save panel and uses the answer.
    desktop->answers.push_back(target);
    press(button("exportConfButton"));
    ASSERT_EQ(desktop->savePanels.size(), 1u);
    // The suggestion is made from the tunnel's name: "ZembTunnel 1" in lower case, with a hyphen
    // for the blank.
    EXPECT_EQ(desktop->savePanels[0].suggestedName, "zembtunnel-1.conf");
    EXPECT_EQ(toastText(*viewModel), "Exported zembtunnel-1.conf");
    EXPECT_EQ(QString::fromStdString(readFile(target)), preview);
    // The export contains the private key, so it gets the same owner-only mode as the saved
    // configuration.
    EXPECT_EQ(fileMode(target), 0600u);

    // wg-quick parses the file and prints it without the lines that only it understands, such as
    // Address, DNS and MTU. It accepts a path only if the name before .conf has at most 15
    // characters; "zembtunnel-1" has 12.
    const auto stripped = shell("wg-quick strip \"$1\"", {target.string()});
    ASSERT_EQ(stripped.exitCode, 0) << stripped.stderrString();
    // Takes the private key out of the exported file and lets wg derive the public one, which must
    // match the key shown in the studio.
    const auto derived = shell("printf '%s\\n' \"$1\" | sed -n 's/^PrivateKey = //p' | wg pubkey",
                               {stripped.stdoutString()});
    EXPECT_EQ(trimmed(derived.stdoutString()), part<QLabel>(studio(), "derivedPublicKey")->text().toStdString());
    // A preshared key is 32 bytes once decoded. Were the line missing, sed would print nothing and
    // the count would be 0.
    const auto psk = shell("printf '%s\\n' \"$1\" | sed -n 's/^PresharedKey = //p' | base64 -d | wc -c",
                           {stripped.stdoutString()});
    EXPECT_EQ(trimmed(psk.stdoutString()), "32");
}

TEST_F(StudioWireGuardStudio, OnlyTheFirstPeerIsEditedWhileThePreviewHoldsEvery) {
    WireGuardConfig lab = tunnel("Lab");
    lab.peers[0].publicKey = "first-key";
    lab.peers[0].endpoint = "one.example.net:51820";
    WireGuardPeer second = WireGuardPeer::defaultPeer();
    second.name = "Second";
    second.publicKey = "second-key";
    second.endpoint = "two.example.net:51820";
    lab.peers.push_back(second);
    WireGuardConfig bare = tunnel("Bare");
    // A tunnel with no peer at all, for the second half of the test.
    bare.peers.clear();
    config.wireGuardConfigs = {lab, bare};
    config.selectedWireGuardConfigID = lab.id;
    openWireGuard();
    EXPECT_EQ(field("peerPublicKeyField")->text(), "first-key");
    EXPECT_EQ(field("peerEndpointField")->text(), "one.example.net:51820");
    // Both peers are in the preview although the fields above show the first alone, so editing one
    // must not drop the other.
    EXPECT_EQ(previewText().count("[Peer]"), 2);
    EXPECT_TRUE(previewText().contains("PublicKey = second-key\n"));

    // A draft without peers: no divider, no peer fields, no [Peer], the finding listed.
    press(chooserButtons().at(1));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "peerDivider")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "wireGuardPeerEditor")));
    EXPECT_FALSE(previewText().contains("[Peer]"));
    // The finding is searched for among all rows, so the test does not depend on its position.
    bool listed = false;
    for (const auto& row : issueRows())
        listed = listed || row.first == "Peer: Configuration must contain at least one [Peer] section.";
    EXPECT_TRUE(listed);
}

TEST_F(StudioWireGuardStudio, MobileQRCodeReadsBackAsThePreviewAndCopyStaysTheConf) {
    openWireGuard();
    // Full tunnel: a .conf short enough for a code.
    viewModel->wireGuard().setSplitTunnelMode(SplitTunnelMode::fullTunnel);
    // The mode is set and recalculated before the tunnel is created, so that the new tunnel starts
    // with the short list.
    viewModel->wireGuard().recalculateSplitTunnel();
    press(button("createTunnelButton"));
    type(field("peerPublicKeyField"), QString::fromStdString(wgPublicKey()));
    const std::string preview = previewText().toStdString();
    // button() returns the base class, which has no isActive(). The cast is unchecked and relies
    // on qrButton being a ZembGlassButton.
    auto* qr = static_cast<ZembGlassButton*>(button("qrButton"));
    EXPECT_FALSE(qr->isActive());
    press(qr);
    EXPECT_TRUE(tab()->form()->showMobileQRCode());
    EXPECT_TRUE(qr->isActive());
    EXPECT_EQ(part<QLabel>(studio(), "previewTitle")->text(), "WireGuard Mobile QR (iOS / Android)");
    EXPECT_TRUE(shown(part<QWidget>(studio(), "qrPanel")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "previewBox")));
    EXPECT_EQ(part<QLabel>(studio(), "qrWarning")->text(),
              "Scan directly inside WireGuard iOS / Android app (contains private key — keep screen private).");
    EXPECT_EQ(part<QLabel>(studio(), "qrImage")->size(), QSize(184, 184));
    // The plate leaves 10 pixels around the image on each side: 184 + 2 * 10 = 204.
    EXPECT_EQ(studio()->previewPanel()->qrPlate()->size(), QSize(204, 204));
    EXPECT_GE(part<QWidget>(studio(), "qrPanel")->height(), 244);

    QTemporaryDir folder;
    const QString png = folder.filePath("qr.png");
    // Grabs the plate as it is drawn, not the image behind it, so scaling or clipping in the
    // widget would show up as a failed scan.
    ASSERT_TRUE(studio()->previewPanel()->qrPlate()->grab().toImage().save(png));
    const auto scanned = ZembProcessRunner::run("/usr/bin/zbarimg", {"--raw", "-q", png.toStdString()});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.stderrString();
    EXPECT_EQ(scanned.stdoutString(), preview + "\n");

    press(button("copyConfButton"));
    EXPECT_EQ(desktop->clipboard.back(), preview);
    ASSERT_EQ(desktop->secretCopies.size(), 1u);  // the hint keeps it out of clipboard histories
    EXPECT_EQ(desktop->secretCopies.back(), preview);
    EXPECT_EQ(toastText(*viewModel), "Copied WireGuard .conf");

    // Codes that come out wider than 184 (two pixels a module from 93 modules with the
    // quiet zone, one pixel from 185) keep their own size: shrunk, rows of modules would
    // be lost. They still read back.
    WireGuardConfig draft = viewModel->wireGuard().wireGuardDraft();
    // Adds one network at a time and renders the text without touching the view model, until the
    // code first comes out wider than 184. At two pixels a module, 93 modules make 186.
    for (int octet = 0; octet < 250; ++octet) {
        draft.peers[0].allowedIPs.push_back("10." + std::to_string(octet) + ".0.0/16");
        const auto image = ZembDNSQRCodeRenderer::renderImage(WireGuardConfigEngine::render(draft), 196);
        if (!image || image->width() > 184)
            break;
    }
    // The draft goes to the view model once, at its final size, so the panel does not redraw for
    // each step of the search.
    viewModel->wireGuard().setWireGuardDraft(draft);
    settle();
    ASSERT_TRUE(studio()->previewPanel()->qrImage());
    const int side = studio()->previewPanel()->qrImage()->width();
    // Makes sure the search ended on a wide code. Otherwise the checks below would merely repeat
    // the ordinary size.
    ASSERT_GT(side, 184);
    EXPECT_EQ(part<QLabel>(studio(), "qrImage")->size(), QSize(side, side));
    ASSERT_TRUE(studio()->previewPanel()->qrPlate()->grab().toImage().save(png));
    const auto largest = ZembProcessRunner::run("/usr/bin/zbarimg", {"--raw", "-q", png.toStdString()});
    ASSERT_EQ(largest.exitCode, 0) << largest.stderrString();
    EXPECT_EQ(largest.stdoutString(), WireGuardConfigEngine::render(draft) + "\n");

    // 179 allowed IPs make a text no code holds: the plate that says so, and no caption
    // asking to scan.
    viewModel->wireGuard().setSplitTunnelMode(SplitTunnelMode::excludeLocalLAN);
    // Puts the long list into the draft while the QR view is open, so the panel has to change from
    // a code to the notice.
    viewModel->wireGuard().applySplitTunnelToDraft();
    settle();
    EXPECT_FALSE(studio()->previewPanel()->qrImage());
    EXPECT_FALSE(shown(studio()->previewPanel()->qrPlate()));
    EXPECT_TRUE(shown(part<QWidget>(studio(), "qrTooLarge")));
    EXPECT_FALSE(shown(part<QWidget>(studio(), "qrWarning")));

    // The flag survives choosing another tunnel.
    press(button("newTunnelButton"));
    // Two changes of tunnel, one by creating and one by choosing, with the QR view still on.
    press(chooserButtons().at(0));
    EXPECT_TRUE(static_cast<ZembGlassButton*>(button("qrButton"))->isActive());
    // A second press turns the view off again and the title goes back to the .conf preview.
    press(button("qrButton"));
    EXPECT_EQ(part<QLabel>(studio(), "previewTitle")->text(), "Generated .conf Preview");
}

TEST_F(StudioWireGuardStudio, AnImportThatCannotBeReadSaysWhy) {
    QTemporaryDir folder;
    const std::filesystem::path base = folder.path().toStdString();
    // 1048577 bytes, one more than the 1 MiB allowed. The unnamed stream is destroyed at the end
    // of the statement, so the file is complete before the import reads it.
    std::ofstream(base / "big.conf") << std::string(1024 * 1024 + 1, '#');
    // The byte e9 would begin a three-byte sequence in UTF-8, but a newline follows it, so the
    // text is not valid UTF-8.
    std::ofstream(base / "latin1.conf") << "[Interface]\n# caf\xe9\n";
    std::filesystem::create_directory(base / "folder.conf");
    // An ordinary open for reading waits on a pipe until someone writes to it, and nobody does
    // here. The import therefore has to find out the file's kind before such an open, or the test
    // would hang.
    ASSERT_EQ(::mkfifo((base / "pipe.conf").c_str(), 0600), 0);  // must not block the import
    struct Case {
        const char* file;
        const char* en;
        const char* tr;
    } cases[] = {
        {"missing.conf", "Could not read missing.conf: No such file or directory",
         "missing.conf okunamadı: No such file or directory"},
        {"big.conf", "Could not read big.conf: larger than 1 MiB", "big.conf okunamadı: 1 MiB'tan büyük"},
        {"folder.conf", "Could not read folder.conf: not a regular file", "folder.conf okunamadı: normal bir dosya değil"},
        {"pipe.conf", "Could not read pipe.conf: not a regular file", "pipe.conf okunamadı: normal bir dosya değil"},
        {"latin1.conf", "Could not read latin1.conf: not UTF-8 text", "latin1.conf okunamadı: UTF-8 metin değil"},
    };
    openWireGuard();
    for (const Case& c : cases) {
        // The sentence is translated, while the system's own reason, as for missing.conf, stays
        // the same in both languages.
        for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
            viewModel->setLanguage(language);
            settle();
            // Each press uses up one answer, so one is queued for every file and language.
            desktop->answers.push_back(base / c.file);
            press(button("importConfButton"));
            EXPECT_EQ(toastText(*viewModel), language == ZembLanguage::en ? c.en : c.tr);
            EXPECT_TRUE(viewModel->notices().toastIsError()) << c.file;
        }
    }
    // None of the failed imports may leave a tunnel behind.
    EXPECT_TRUE(viewModel->config().wireGuardConfigs.empty());

    // A readable file is imported, appended and selected.
    viewModel->setLanguage(ZembLanguage::en);
    settle();
    // "abc" and "x" are not valid keys, yet the import goes through: it asks whether the file can
    // be read, and bad keys are left to the findings. The tunnel is named after the file, without
    // its ending.
    std::ofstream(base / "office.conf") << "[Interface]\nPrivateKey = abc\nAddress = 10.1.0.2/32\n\n[Peer]\nPublicKey = x\n";
    desktop->answers.push_back(base / "office.conf");
    press(button("importConfButton"));
    EXPECT_EQ(toastText(*viewModel), "Imported WireGuard profile 'office'");
    ASSERT_EQ(viewModel->config().wireGuardConfigs.size(), 1u);
    EXPECT_EQ(field("tunnelNameField")->text(), "office");
    // With a single tunnel there is nothing to choose from, so the chooser stays hidden.
    EXPECT_FALSE(shown(part<QWidget>(studio(), "tunnelChooser")));
}
