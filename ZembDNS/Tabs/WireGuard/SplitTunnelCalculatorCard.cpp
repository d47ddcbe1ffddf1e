/*
 * Computes nothing itself: it passes the user's mode, CIDR text and IPv6 choice to the view
 * model's WireGuard editor and shows the preview held there. Each input handler stores its value
 * first and then asks for a recalculation. The editor's change signal leads back to redraw, which
 * copies the stored state into the widgets. Because redraw writes to the same widgets the user
 * operates, the handlers must not take those writes for new input. Copy and apply also work from
 * the editor's state, not from the text on screen.
 */
#include "ZembDNS/Tabs/WireGuard/SplitTunnelCalculatorCard.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <vector>

#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSPillPicker.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/Widgets/ZembDNSWrappedLabel.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"

namespace {

// Titles come in the order of allCases, the order in which the picker gets its options, so title
// and mode share one index.
QStringList modeTitles(ZembLanguage language) {
    QStringList titles;
    for (SplitTunnelMode mode : SplitTunnelMode::allCases)
        titles << QString::fromStdString(mode.localizedTitle(language));
    return titles;
}

}  // namespace

SplitTunnelCalculatorCard::SplitTunnelCalculatorCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("SplitTunnelCalculatorCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "point.3.connected.trianglepath.dotted", 16, 12);
    title_ = card.title;

    // Created without a parent: the layout it is added to gives it one, and with that an owner
    // that deletes it.
    ipv6_ = new QCheckBox(QStringLiteral("IPv6"));
    ipv6_->setObjectName(QStringLiteral("splitTunnelIPv6"));
    ipv6_->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(wireGuardStyleColour(ZembGlassTokens::textPrimary())));
    card.header->addWidget(ipv6_);
    // The buttons start without text, as redraw at the end of the constructor sets it for the
    // current language.
    apply_ = new ZembPrimaryButton(QString());
    apply_->setObjectName(QStringLiteral("applySplitTunnelButton"));
    card.header->addWidget(apply_);

    // The pill picker takes the product palette's accent itself.
    const QColor pillAccent = zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor());
    const std::vector<SplitTunnelMode> options(SplitTunnelMode::allCases.begin(), SplitTunnelMode::allCases.end());
    // The picker works through three callbacks: the title of a mode, the current mode and the
    // user's choice. The last two check the view model first, and a default mode stands in once it
    // is gone.
    modes_ = makePillPicker<SplitTunnelMode>(
        options,
        [&viewModel](SplitTunnelMode mode) {
            return QString::fromStdString(mode.localizedTitle(viewModel.language()));
        },
        [this] { return viewModel_ ? viewModel_->wireGuard().splitTunnelMode() : SplitTunnelMode(); },
        [this](SplitTunnelMode mode) {
            if (!viewModel_)
                return;
            // The mode has to be stored before the recalculation, which takes no arguments and so
            // can only work from what the editor holds.
            viewModel_->wireGuard().setSplitTunnelMode(mode);
            viewModel_->wireGuard().recalculateSplitTunnel();
        },
        false, pillAccent);
    modes_->setObjectName(QStringLiteral("splitTunnelModes"));
    card.column->addWidget(modes_, 0, Qt::AlignLeft);

    cidrs_ = makeZembDNSField(nullptr, "splitTunnelCIDRs", QString(), 11.5);
    card.column->addWidget(cidrs_);

    auto* result = new QVBoxLayout;
    result->setSpacing(6);
    auto* countRow = new QHBoxLayout;
    counts_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption, accent);
    counts_->setObjectName(QStringLiteral("splitTunnelCounts"));
    counts_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption, QFont::Bold));
    countRow->addWidget(counts_);
    countRow->addStretch(1);
    copy_ = new ZembGlassButton(QString(), false);
    copy_->setObjectName(QStringLiteral("copySplitTunnelButton"));
    copy_->setSymbol("doc.on.doc");
    copy_->setFont(ZembTextStyle::font(ZembTextStyle::caption2));
    countRow->addWidget(copy_);
    result->addLayout(countRow);
    // Up to a few hundred CIDRs: the label remembers its wrapped height, so a keystroke's
    // relayout measures the text once, not once per layout level.
    result_ = new ZembDNSWrappedLabel(this);
    result_->setObjectName(QStringLiteral("splitTunnelResult"));
    result_->setFont(zembDNSMonospacedFont(11));
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result_->setContentsMargins(10, 10, 10, 10);
    result_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; }")
                               .arg(wireGuardStyleColour(ZembGlassTokens::textPrimary()),
                                    wireGuardStyleColour(ZembGlassTokens::surface1())));
    result->addWidget(result_);
    card.column->addLayout(result);

    // toggled is also emitted when redraw calls setChecked. In that case the new value equals the
    // stored one, and the early return keeps a redraw from starting another recalculation. A
    // user's click differs from the stored value and goes on.
    connect(ipv6_, &QCheckBox::toggled, this, [this](bool on) {
        if (!viewModel_ || on == viewModel_->wireGuard().splitTunnelIncludeIPv6())
            return;
        viewModel_->wireGuard().setSplitTunnelIncludeIPv6(on);
        viewModel_->wireGuard().recalculateSplitTunnel();
    });
    connect(apply_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->wireGuard().applySplitTunnelToDraft();
    });
    // Every keystroke recalculates; Return adds nothing.
    connect(cidrs_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!viewModel_)
            return;
        // textEdited comes only from the user's typing, not from setText, so text written by
        // redraw does not come back here as input.
        viewModel_->wireGuard().setSplitTunnelCustomCIDRsText(text.toStdString());
        viewModel_->wireGuard().recalculateSplitTunnel();
    });
    connect(copy_, &QAbstractButton::clicked, this, &SplitTunnelCalculatorCard::copyResult);
    connect(&viewModel.wireGuard(), &VEZIzarevWireGuardEditor::wireGuardChanged, this,
            &SplitTunnelCalculatorCard::redraw);
    // The configuration matters here as well, since it decides whether the apply button is shown.
    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &SplitTunnelCalculatorCard::redraw);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SplitTunnelCalculatorCard::redraw);
    redraw();
}

// Brings all widgets in line with the view model. It runs on every keystroke that changes the
// editor, so steps that cost a relayout are taken only when their value differs.
void SplitTunnelCalculatorCard::redraw() {
    if (!viewModel_)
        return;
    const ZembLanguage language = viewModel_->language();
    const auto text = [&](std::string_view en, std::string_view tr) { return ZembDNSStudioText::text(language, en, tr); };
    title_->setText(text("Split-Tunnel AllowedIPs CIDR Calculator", "Bölünmüş Tünel AllowedIPs CIDR Hesaplayıcı"));
    // Setting the box emits toggled at once, and the handler returns because the value already
    // matches the editor's.
    if (ipv6_->isChecked() != viewModel_->wireGuard().splitTunnelIncludeIPv6())
        ipv6_->setChecked(viewModel_->wireGuard().splitTunnelIncludeIPv6());
    const QString applyText = text("Apply to Peer[1]", "Peer[1]'e Uygula");
    // Compared first, so the geometry is renewed only when the wording changes, in practice with
    // the language.
    if (apply_->text() != applyText) {
        apply_->setText(applyText);
        apply_->updateGeometry();
    }
    // Without a WireGuard configuration there is no peer to apply the result to, so the button
    // goes away. It returns with the first configuration, through configChanged.
    apply_->setVisible(!viewModel_->config().wireGuardConfigs.empty());

    const SplitTunnelMode mode = viewModel_->wireGuard().splitTunnelMode();
    // shownLanguage_ starts empty and an empty optional differs from any language, so the first
    // redraw sets the titles too.
    if (language != shownLanguage_) {
        modes_->setTitles(modeTitles(language));  // relayouts the pills: only when the language changes
        shownLanguage_ = language;
    }
    // Finds the pill by position in allCases: a mode that is the second entry gives 1. If no entry
    // matched, -1 would be passed on, which is no valid position.
    int selected = -1;
    for (std::size_t index = 0; index < SplitTunnelMode::allCases.size(); ++index)
        if (SplitTunnelMode::allCases[index] == mode)
            selected = static_cast<int>(index);
    modes_->setSelectedIndex(selected);

    // Hidden in full-tunnel mode, the text stays as it was.
    cidrs_->setVisible(mode != SplitTunnelMode::fullTunnel);
    // Only include-only mode reads the field as the subnets to route. Any other mode gets the
    // exclusion hint, full tunnel too, where the hidden field makes it irrelevant.
    cidrs_->setPlaceholderText(
        mode == SplitTunnelMode::includeOnly
            ? text("Subnets to route via VPN (e.g. 10.20.0.0/16, 192.168.50.0/24)",
                   "VPN'den geçecek alt ağlar (örn. 10.20.0.0/16, 192.168.50.0/24)")
            : text("Extra CIDRs to exclude (e.g. 203.0.113.0/24, 198.51.100.10/32)",
                   "Hariç tutulacak ek CIDR'lar (örn. 203.0.113.0/24)"));
    setZembDNSFieldText(cidrs_, QString::fromStdString(viewModel_->wireGuard().splitTunnelCustomCIDRsText()));

    const SplitTunnelResult& preview = viewModel_->wireGuard().splitTunnelPreview();
    const std::string ipv4 = ZembNumberText::integer(language, preview.ipv4PrefixCount);
    const std::string ipv6 = ZembNumberText::integer(language, preview.ipv6PrefixCount);
    const std::string separator(ZembTextSeparator::parts(language));
    // With 12 IPv4 and 3 IPv6 prefixes the line reads "AllowedIPs (12 IPv4", the separator, then
    // "3 IPv6):". Number format and separator follow the language.
    setZembDNSLabelText(counts_,
                        QString::fromStdString("AllowedIPs (" + ipv4 + " IPv4" + separator + ipv6 + " IPv6):"));
    const QString copyText = text("Copy CSV", "Kopyala");
    if (copy_->text() != copyText) {
        copy_->setText(copyText);
        copy_->updateGeometry();
    }
    // An empty CSV means there is nothing to list, so the box shows a hint instead. The hint
    // exists only in the label, and the preview stays empty.
    const std::string joined = preview.allowedIPsCSV();
    setZembDNSLabelText(result_, joined.empty() ? text("Enter at least one valid CIDR above.",
                                                       "Yukarıya en az bir geçerli CIDR girin.")
                                                : QString::fromStdString(joined));
}

// Takes the CSV from the preview and not from the label, which may be holding the hint. The toast
// follows even when the copied text is empty.
void SplitTunnelCalculatorCard::copyResult() {
    if (!viewModel_)
        return;
    // An empty result copies an empty text, never the hint shown in the box.
    viewModel_->copyToClipboard(viewModel_->wireGuard().splitTunnelPreview().allowedIPsCSV());
    viewModel_->showToast(viewModel_->t("Copied AllowedIPs", "AllowedIPs kopyalandı"), false);
}
