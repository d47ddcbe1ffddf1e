/*
 * Lays out one tunnel as a row of dot, name, kind and status, filled once in the constructor. The
 * row keeps no copy of the tunnel and has no update method, so a changed status needs a new row.
 * The child widgets belong to the row through Qt's parent.
 */
#include "ZembDNS/Tabs/WireGuard/LocalTunnelRow.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

LocalTunnelRow::LocalTunnelRow(const LocalVPNTunnelInfo& tunnel, QWidget* parent)
    : ZembDNSRoundedPlate(ZembGlassTokens::surface1(), 8, parent) {
    setObjectName(QStringLiteral("localTunnelRow"));
    // Read once, so the dot and the status text agree on the colour.
    const bool connected = tunnel.isConnected();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);

    dot_ = new ZembDNSRoundedPlate(connected ? ZembGlassTokens::success() : ZembGlassTokens::textMuted(),
                                   ZembDNSRoundedPlate::capsule, this);
    dot_->setFixedSize(dotSide, dotSide);
    row->addWidget(dot_);

    // Names, kinds and statuses are the system's words: plain text, unchanged.
    // A long connection name is cut, whole in its tooltip, rather than widening the page.
    auto* name = new ZembDNSElidedLabel(this);
    name->setFont(ZembTextStyle::font(ZembTextStyle::callout, QFont::DemiBold));
    setWireGuardLabelColour(name, ZembGlassTokens::textPrimary());
    name->setFullText(QString::fromStdString(tunnel.name));
    // The full text is set through the elided label's own type first; the member holds it as a
    // plain QLabel.
    name_ = name;
    // Stretch 1 gives the name the spare width, which pushes kind and status to the right edge.
    row->addWidget(name_, 1);
    kind_ = makeWireGuardLabel(this,
                               zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points),
                               ZembGlassTokens::textMuted());
    kind_->setText(QStringLiteral("[") + QString::fromStdString(tunnel.kind) + QStringLiteral("]"));
    row->addWidget(kind_);
    status_ = makeWireGuardLabel(
        this, zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points, QFont::Bold),
        connected ? ZembGlassTokens::success() : ZembGlassTokens::textSecondary());
    status_->setText(QString::fromStdString(tunnel.status));
    row->addWidget(status_);
}
