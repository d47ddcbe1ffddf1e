/*
 * Drives the split-tunnel panel through its own widgets: a mode pill, the IPv6 box and a CIDR
 * field go in, and a counts line and an AllowedIPs list come out, to be copied or applied to the
 * first peer. Expected results come from fixed figures, from the view model and the saved
 * configuration, and from Python's ipaddress. A test that needs a stored tunnel puts it in config
 * before openWireGuard(). The clipboard test leaves the fixture aside and reads Qt's own
 * clipboard.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>

#include "ZembDNS/Desktop/QtDesktop.hpp"
#include "ZembDNS/Widgets/ZembDNSPill.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/tests/support/DrawnTexts.hpp"
#include "ZembDNS/tests/support/WireGuardTabTestFixture.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

// Each accessor looks its widget up again, so it still works after reopenTab() or a language
// change may have replaced the widgets.
class StudioWireGuardSplitTunnel : public WireGuardTabTestFixture {
protected:
    QString counts() const { return part<QLabel>(split(), "splitTunnelCounts")->text(); }
    QString result() const { return part<QLabel>(split(), "splitTunnelResult")->text(); }
    QLineEdit* cidrs() const { return part<QLineEdit>(split(), "splitTunnelCIDRs"); }
    // The mode's place in SplitTunnelMode::allCases picks the pill, so the picker has to list its
    // pills in that same order.
    void chooseMode(SplitTunnelMode mode) {
        auto* picker = part<ZembDNSPillPicker>(split(), "splitTunnelModes");
        for (std::size_t index = 0; index < SplitTunnelMode::allCases.size(); ++index)
            if (SplitTunnelMode::allCases[index] == mode)
                press(picker->pills().at(index));
    }
    // setChecked() signals only a change of state, so asking for the state already set does no
    // harm.
    void setIPv6(bool on) {
        part<QCheckBox>(split(), "splitTunnelIPv6")->setChecked(on);
        settle();
    }
    void copy() { press(part<QAbstractButton>(split(), "copySplitTunnelButton")); }
};

}  // namespace

TEST_F(StudioWireGuardSplitTunnel, ModesCountsAndApplyingToTheFirstPeer) {
    config.wireGuardConfigs = {tunnel("Lab")};
    openWireGuard();
    struct Case {
        SplitTunnelMode mode;
        bool ipv6;
        QString counts;
        QString result;  // empty: not checked
        // Whether this mode shows the field for typed CIDRs.
        bool field;
    } cases[] = {
        {SplitTunnelMode::fullTunnel, true, "AllowedIPs (1 IPv4 · 1 IPv6):", "0.0.0.0/0, ::/0", false},
        {SplitTunnelMode::fullTunnel, false, "AllowedIPs (1 IPv4 · 0 IPv6):", "0.0.0.0/0", false},
        {SplitTunnelMode::excludeLocalLAN, true, "AllowedIPs (45 IPv4 · 134 IPv6):", {}, true},
    };
    for (const Case& c : cases) {
        setIPv6(c.ipv6);
        chooseMode(c.mode);
        EXPECT_EQ(viewModel->wireGuard().splitTunnelMode(), c.mode);
        EXPECT_EQ(counts(), c.counts);
        if (!c.result.isEmpty()) {
            EXPECT_EQ(result(), c.result);
        }
        EXPECT_EQ(shown(cidrs()), c.field);
    }
    // The loop ends on excludeLocalLAN with IPv6 on, so the list compared here and applied below
    // has 45 + 134 = 179 entries.
    EXPECT_EQ(result().toStdString(), viewModel->wireGuard().splitTunnelPreview().allowedIPsCSV());

    press(part<QAbstractButton>(split(), "applySplitTunnelButton"));
    EXPECT_EQ(toastText(*viewModel), "Applied 179 split-tunnel CIDRs to Peer[1]");
    EXPECT_EQ(viewModel->config().wireGuardConfigs.at(0).peers.at(0).allowedIPs.size(), 179u);
    // The saved file must hold the same list, not just the configuration in memory.
    EXPECT_EQ(harness.readConfig().wireGuardConfigs.at(0).peers.at(0).allowedIPs,
              viewModel->wireGuard().splitTunnelPreview().allowedIPs);
}

TEST_F(StudioWireGuardSplitTunnel, CustomExclusionsCopyAsDisjointComplementOfIPv4) {
    openWireGuard();
    EXPECT_FALSE(shown(part<QWidget>(split(), "applySplitTunnelButton")));  // no tunnel stored
    // The Python check below adds up to the size of IPv4, so no IPv6 block may be in the list.
    setIPv6(false);
    chooseMode(SplitTunnelMode::customExclude);
    type(cidrs(), "203.0.113.0/24, 198.51.100.10/32");
    const QString shownResult = result();
    copy();
    EXPECT_EQ(toastText(*viewModel), "Copied AllowedIPs");
    ASSERT_FALSE(desktop->clipboard.empty());
    const std::string copied = desktop->clipboard.back();
    // Ties the copied text to the visible one, so the Python check speaks for both.
    EXPECT_EQ(QString::fromStdString(copied), shownResult);

    // Python's ipaddress: the blocks are disjoint, miss both exclusions and, with them,
    // cover all of IPv4.
    const auto checked = ZembProcessRunner::run(ZEMB_PYTHON, {"-c", R"(
import ipaddress, sys
blocks = [ipaddress.ip_network(b.strip()) for b in sys.argv[1].split(",")]
excluded = [ipaddress.ip_network(e) for e in ("203.0.113.0/24", "198.51.100.10/32")]
assert all(b.version == 4 for b in blocks), "IPv4 only"
everything = sorted(blocks + excluded)
for a, b in zip(everything, everything[1:]):
    assert not a.overlaps(b), (a, b)
assert sum(n.num_addresses for n in everything) == 2 ** 32
print(len(blocks))
)", copied});
    // A failed assert ends Python with a non-zero code and the reason on stderr. Comparing sorted
    // neighbours is enough to find an overlap, since two CIDR blocks either nest or lie apart. The
    // exclusions take 256 + 1 addresses, so the copied blocks must hold 4294967296 - 257 =
    // 4294967039.
    EXPECT_EQ(checked.exitCode, 0) << checked.stderrString();

    // Commas, blanks and line breaks in any mix give the same list.
    for (const QString& mixed : {QStringLiteral("203.0.113.0/24 198.51.100.10/32"),
                                 QStringLiteral("\n203.0.113.0/24,,\n  198.51.100.10/32 ,\n"),
                                 QStringLiteral("203.0.113.0/24\n198.51.100.10/32")}) {
        type(cidrs(), mixed);
        EXPECT_EQ(result(), shownResult) << mixed.toStdString();
    }

    // The text stays when the field hides, and comes back with the same list.
    chooseMode(SplitTunnelMode::fullTunnel);
    EXPECT_FALSE(shown(cidrs()));
    chooseMode(SplitTunnelMode::customExclude);
    // This is the last text typed in the loop above, its line break intact.
    EXPECT_EQ(cidrs()->text(), "203.0.113.0/24\n198.51.100.10/32");
    EXPECT_EQ(result(), shownResult);
}

TEST_F(StudioWireGuardSplitTunnel, NothingValidShowsTheHintAndCopiesAnEmptyText) {
    openWireGuard();
    chooseMode(SplitTunnelMode::includeOnly);
    EXPECT_EQ(cidrs()->placeholderText(), "Subnets to route via VPN (e.g. 10.20.0.0/16, 192.168.50.0/24)");
    // The first entry is no address at all; the second has a prefix longer than the 32 bits of an
    // IPv4 address.
    type(cidrs(), "not-a-cidr, 10.0.0.0/33");
    EXPECT_EQ(result(), "Enter at least one valid CIDR above.");
    EXPECT_EQ(counts(), "AllowedIPs (0 IPv4 · 0 IPv6):");
    // Copying still goes through without a valid entry: it puts an empty text on the clipboard,
    // not the hint shown in the panel.
    copy();
    ASSERT_FALSE(desktop->clipboard.empty());
    EXPECT_EQ(desktop->clipboard.back(), "");
    EXPECT_EQ(toastText(*viewModel), "Copied AllowedIPs");

    // The inputs live in the view model: a new visit shows them again.
    reopenTab();
    EXPECT_EQ(cidrs()->text(), "not-a-cidr, 10.0.0.0/33");
    // Position 3, counted from zero, is the pill of includeOnly, chosen before the tab was
    // reopened.
    EXPECT_EQ(part<ZembDNSPillPicker>(split(), "splitTunnelModes")->selectedIndex(), 3);
}

// The desktop's clipboard: a secret carries the hint beside its text, plain text does not.
TEST(StudioWireGuardClipboard, SecretCopiesCarryThePasswordManagerHint) {
    // QGuiApplication::clipboard() needs an application object, and this test has no fixture to
    // lean on.
    studioApplication();
    QtDesktop desktop;
    desktop.copySecretText("[Interface]\nPrivateKey = k\n");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "[Interface]\nPrivateKey = k\n");
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // A plain copy after a secret one shows that the hint does not linger. The data is fetched
    // again because a change of the clipboard can invalidate the earlier pointer.
    desktop.copyText("10.0.0.0/8");
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), "10.0.0.0/8");
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

// The counts line is short: with room beside it, it stays on one line in every direction, and
// Arabic and Persian separate its figures with their comma, which no reader takes for a zero.
TEST_F(StudioWireGuardSplitTunnel, TheCountsLineStaysOnOneLineAndItsFiguresApart) {
    config.wireGuardConfigs = {tunnel("Lab")};
    openWireGuard();
    setIPv6(true);
    chooseMode(SplitTunnelMode::excludeLocalLAN);
    // The layout direction belongs to the whole application. A destructor puts it back even when
    // an ASSERT leaves the test early, so later tests do not run right to left.
    struct RestoreDirection {
        ~RestoreDirection() { QApplication::setLayoutDirection(Qt::LeftToRight); }
    } restore;
    const struct {
        ZembLanguage language;
        const char* separator;
    } cases[] = {{ZembLanguage::en, " \u00B7 "},
                 {ZembLanguage::he, " \u00B7 "},
                 {ZembLanguage::ar, "\u060C "},
                 {ZembLanguage::fa, "\u060C "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language.rawValue()));
        QApplication::setLayoutDirection(ZembQtLayoutDirection::of(c.language));
        viewModel->setLanguage(c.language);
        settle();
        auto* label = part<QLabel>(split(), "splitTunnelCounts");
        EXPECT_TRUE(label->text().contains(QString::fromUtf8(c.separator))) << label->text().toStdString();
        const std::vector<DrawnText> drawn = drawnTexts(*label);
        // Without this, a label that draws nothing would pass the loop below. Runs on one line
        // share the same y; a wrapped run would sit lower.
        ASSERT_FALSE(drawn.empty());
        for (const DrawnText& run : drawn)
            EXPECT_EQ(run.at.y(), drawn.front().at.y()) << run.text.toStdString() << " wrapped";
        // A label narrower than half the panel shows that the line was not pressed for width.
        EXPECT_LT(label->width(), split()->width() / 2) << "room to spare";
    }
    viewModel->setLanguage(ZembLanguage::en);
}
