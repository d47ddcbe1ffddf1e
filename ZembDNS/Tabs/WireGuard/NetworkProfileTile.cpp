/*
 * Paints and lays out a checkless button that stands for one network profile. The constructor
 * creates the symbol, labels and check mark for a fixed kind, and the owner then calls setState to
 * supply the language and tell whether the profile is active. That flag drives the symbol colour
 * and the check mark directly, and the fill and border through fillColour and strokeColour at the
 * next paint. A click changes nothing in the tile itself: the owner handles it and reports the new
 * state back.
 */
#include "ZembDNS/Tabs/WireGuard/NetworkProfileTile.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"

namespace {

// A label lying on the button would otherwise be the widget under the pointer. Letting mouse
// events through makes a click on the text count as a click on the tile.
QLabel* tileLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    QLabel* label = makeWireGuardLabel(parent, font, colour);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

NetworkProfileTile::NetworkProfileTile(NetworkProfileKind kind, QColor accent, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), accent_(accent) {
    setObjectName(QStringLiteral("profileTile-") + QString::fromUtf8(kind.rawValue()));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(minimumTileHeight);
    // Four equal columns whatever the texts: the grid decides the width, never the tile.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    // The ignored horizontal policy gives the layout no minimum from the contents, so this is the
    // floor when the grid is squeezed.
    setMinimumWidth(10);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    const QFont titleFont = ZembTextStyle::systemFont(12.5, QFont::Bold);
    // Both icons take the title font's line height, so they match the text beside them.
    const int symbolSide = QFontMetrics(titleFont).height();
    symbol_ = new ZembDNSSymbolView(std::string(kind.symbolName()), symbolSide,
                                    ZembGlassTokens::textSecondary(), this);
    title_ = tileLabel(this, titleFont, ZembGlassTokens::textPrimary());
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // one line, cut, never wrapped
    check_ = new ZembDNSSymbolView("checkmark.circle.fill", symbolSide, ZembGlassTokens::success(), this);
    titleRow->addWidget(symbol_);
    titleRow->addWidget(title_, 1);
    titleRow->addWidget(check_);
    column->addLayout(titleRow);

    const QFont subtitleFont = ZembTextStyle::systemFont(10.5, QFont::Normal);
    subtitle_ = tileLabel(this, subtitleFont, ZembGlassTokens::textSecondary());
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wraps to as many lines as it needs: a cap in this font's lines cuts scripts whose
    // fallback fonts set taller lines (Thai).
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(subtitle_);

    const QFont adviceFont = zembDNSMonospacedFont(9.5, QFont::DemiBold);
    advice_ = tileLabel(this, adviceFont, ZembGlassTokens::warning());
    advice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Depends on the kind alone, which never changes for a tile, so it is decided once here.
    // setState only renews the wording.
    advice_->setVisible(DNSProfilePreset::preset(kind).recommendWireGuard);
    column->addWidget(advice_);
    column->addStretch(1);

    // Must agree with isActive_ starting as false: setState touches the check mark only on a
    // change, so a first call with false would not hide it.
    check_->setVisible(false);
}

void NetworkProfileTile::setState(bool isActive, ZembLanguage language) {
    if (isActive != isActive_) {
        isActive_ = isActive;
        symbol_->setColour(isActive ? accent_ : ZembGlassTokens::textSecondary());
        check_->setVisible(isActive);
        // Fill and border are painted from isActive_, not held by a child widget, so the tile has
        // to ask for a repaint.
        update();
    }
    setZembDNSLabelText(title_, QString::fromStdString(kind_.localizedTitle(language)));
    setZembDNSLabelText(subtitle_, QString::fromStdString(kind_.localizedSubtitle(language)));
    setZembDNSLabelText(advice_,
                        ZembDNSStudioText::text(language, "WireGuard Recommended", "WireGuard Önerilir"));
    // The button has no text of its own, so assistive tools get the title. Taken after the title
    // is set, to be in the current language.
    setAccessibleName(title_->text());
}

QColor NetworkProfileTile::fillColour() const {
    return isActive_ ? zembDNSFaded(accent_, 0.2) : ZembGlassTokens::surface1();
}

QColor NetworkProfileTile::strokeColour() const {
    return isActive_ ? zembDNSFaded(accent_, 0.75) : ZembGlassTokens::borderSubtle();
}

void NetworkProfileTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(ZembGlassShape::roundedRect(box, cornerRadius), fillColour());
    painter.setPen(QPen(strokeColour(), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 is centred on its path, so half of it would fall outside the widget. Moving
    // the path in by 0.5 on each side keeps it whole, and the radius shrinks equally, from 11 to
    // 10.5, to stay parallel to the fill's corner.
    painter.drawPath(ZembGlassShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    // Drawn last, so the ring lies over the fill and the border.
    if (hasFocus())
        ZembFocusRing::draw(painter, box, cornerRadius, ZembFocusRing::colour(*this));
}
