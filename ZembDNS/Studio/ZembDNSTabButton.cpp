#include "ZembDNS/Studio/ZembDNSTabButton.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"

namespace {

// The symbol's side and its gap to the title.
constexpr int symbolSide = 12;
constexpr int symbolGap = 5;

}  // namespace

ZembDNSTabButton::ZembDNSTabButton(std::string symbol, QColor accent, QColor badgeColor, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), accent_(accent), badgeColor_(badgeColor) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZembDNSTabButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;  // a redraw per query must not relayout the header
    selected_ = selected;
    updateGeometry();
    update();
}

void ZembDNSTabButton::setBadge(const QString& badge) {
    if (badge_ == badge)
        return;
    badge_ = badge;
    updateGeometry();
    update();
}

QColor ZembDNSTabButton::textColor() const {
    return selected_ ? QColor(Qt::white) : ZembGlassTokens::textSecondary();
}

QColor ZembDNSTabButton::badgeTextColor() const {
    return selected_ ? QColor(Qt::white) : badgeColor_;
}

QFont ZembDNSTabButton::titleFont() const {
    QFont font = QAbstractButton::font();
    font.setPointSizeF(11.5);
    font.setWeight(selected_ ? QFont::DemiBold : QFont::Medium);
    return font;
}

QFont ZembDNSTabButton::badgeFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.5);
    font.setWeight(QFont::Bold);
    return font;
}

int ZembDNSTabButton::badgeWidth() const {
    return badge_.isEmpty() ? 0 : QFontMetrics(badgeFont()).horizontalAdvance(badge_) + 10;
}

QSize ZembDNSTabButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    const int badge = badgeWidth();
    return {9 + symbolSide + symbolGap + metrics.horizontalAdvance(text()) + (badge ? 5 + badge : 0) + 9,
            metrics.height() + 11};
}

void ZembDNSTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    if (selected_) {
        painter.fillPath(shape, zembDNSFaded(accent_, 0.3));
        painter.setPen(QPen(zembDNSFaded(accent_, 0.75), 1));
        painter.drawPath(shape);
    }
    ZembSymbols::draw(painter, symbol_, QRectF(9, (height() - symbolSide) / 2.0, symbolSide, symbolSide), textColor());
    const int titleLeft = 9 + symbolSide + symbolGap;
    painter.setFont(titleFont());
    painter.setPen(textColor());
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    painter.drawText(QRect(titleLeft, 0, titleWidth, height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (!badge_.isEmpty()) {
        const QRectF pill(titleLeft + titleWidth + 5, height() / 2.0 - 8, badgeWidth(), 16);
        QPainterPath capsule;
        capsule.addRoundedRect(pill, 8, 8);
        painter.fillPath(capsule, selected_ ? zembDNSFaded(Qt::white, 0.2) : zembDNSFaded(badgeColor_, 0.18));
        painter.setFont(badgeFont());
        painter.setPen(badgeTextColor());
        painter.drawText(pill, Qt::AlignCenter, badge_);
    }
}
