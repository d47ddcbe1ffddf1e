#include "ZembDNS/Tabs/WireGuard/LocalTunnelRow.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

LocalTunnelRow::LocalTunnelRow(const LocalVPNTunnelInfo& tunnel, QWidget* parent)
    : WireGuardRoundedBox(ZembGlassTokens::surface1(), 8, parent) {
    setObjectName(QStringLiteral("localTunnelRow"));
    const bool connected = tunnel.isConnected();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);

    dot_ = new WireGuardRoundedBox(connected ? ZembGlassTokens::success() : ZembGlassTokens::textMuted(),
                                   WireGuardRoundedBox::capsule, this);
    dot_->setFixedSize(dotSide, dotSide);
    row->addWidget(dot_);

    // Names, kinds and statuses are the system's words: plain text, unchanged.
    name_ = makeWireGuardLabel(this, ZembTextStyle::font(ZembTextStyle::callout, QFont::DemiBold),
                               ZembGlassTokens::textPrimary());
    name_->setText(QString::fromStdString(tunnel.name));
    row->addWidget(name_);
    kind_ = makeWireGuardLabel(this,
                               zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points),
                               ZembGlassTokens::textMuted());
    kind_->setText(QStringLiteral("[") + QString::fromStdString(tunnel.kind) + QStringLiteral("]"));
    row->addWidget(kind_);
    row->addStretch(1);
    status_ = makeWireGuardLabel(
        this, zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points, QFont::Bold),
        connected ? ZembGlassTokens::success() : ZembGlassTokens::textSecondary());
    status_->setText(QString::fromStdString(tunnel.status));
    row->addWidget(status_);
}
