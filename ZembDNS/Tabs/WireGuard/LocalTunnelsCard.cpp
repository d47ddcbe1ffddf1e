/*
 * Lists the VPN services the view model reports, one row each, next to a line saying whether
 * wireguard-tools is installed. The constructor builds the fixed widgets once and connects the
 * language and system state signals to redraw, which fills in the texts. Texts are set again on
 * each redraw, but the rows are rebuilt only when the tunnel list differs from the copy kept of
 * the last one shown. The card only reads from the view model.
 */
#include "ZembDNS/Tabs/WireGuard/LocalTunnelsCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/WireGuard/LocalTunnelRow.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

LocalTunnelsCard::LocalTunnelsCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("LocalTunnelsCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "cable.connector", 14, 8);
    title_ = card.title;
    title_->setFont(ZembTextStyle::font(ZembTextStyle::subheadline, QFont::Bold));
    QWidget* content = card.card->content();

    tool_ = makeWireGuardLabel(
        content, zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption2).points),
        ZembGlassTokens::textMuted());
    tool_->setObjectName(QStringLiteral("wireGuardToolText"));
    card.header->addWidget(tool_);

    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    card.column->addLayout(list_);
    empty_ = makeWireGuardLabel(content, ZembTextStyle::font(ZembTextStyle::caption),
                                ZembGlassTokens::textSecondary());
    empty_->setObjectName(QStringLiteral("localTunnelsEmpty"));
    empty_->setWordWrap(true);
    card.column->addWidget(empty_);

    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &LocalTunnelsCard::redraw);
    connect(&viewModel.systemState(), &VEZIzarevSystemState::systemStateChanged, this,
            &LocalTunnelsCard::redraw);
    redraw();
}

// Runs once at the end of the constructor and then on either signal. The QPointer turns null when
// the view model is destroyed, and the card then keeps its last contents.
void LocalTunnelsCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& viewModel = *viewModel_;
    const ZembLanguage language = viewModel.language();
    title_->setText(ZembDNSStudioText::text(language, "Detected VPN / WireGuard Services (NetworkManager)",
                                            "Algılanan VPN / WireGuard Servisleri"));
    const auto& binary = viewModel.systemState().wireGuardBinaryPath();
    setZembDNSLabelText(tool_, binary ? QStringLiteral("CLI: ") + QString::fromStdString(*binary)
                                      : QStringLiteral("wireguard-tools: not installed"));
    setZembDNSCodeSpanText(
        empty_, ZembDNSStudioText::text(
                    language,
                    "No VPN configurations detected. Export your .conf above and import it into "
                    "NetworkManager or wireguard-tools (`wg-quick up`).",
                    "VPN yapılandırması algılanmadı. Yukarıdan .conf dışa aktarıp NetworkManager'a veya "
                    "`wg-quick up` komutuna aktarabilirsiniz."));

    const auto& tunnels = viewModel.systemState().localVPNTunnels();
    empty_->setVisible(tunnels.empty());
    // The empty optional at the start equals no list, not even an empty one, so the first pass
    // goes on and stores what it shows. Later an equal list keeps the existing row widgets.
    if (shownTunnels_ == tunnels)
        return;
    shownTunnels_ = tunnels;
    // deleteLater frees a row only once control is back in the event loop. Until then it is still
    // a child of the card, so it leaves the layout and is hidden, or it would show among the new
    // rows.
    for (LocalTunnelRow* row : rows_) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // Cleared at once, so rows() hands out no row that is waiting for deletion.
    rows_.clear();
    // Rows by position: two services of one name and kind share an id but are both listed.
    for (const LocalVPNTunnelInfo& tunnel : tunnels) {
        auto* row = new LocalTunnelRow(tunnel, title_->parentWidget());
        list_->addWidget(row);
        rows_.push_back(row);
    }
}
