#include "ZembKit/ui/Status/ZembVirtualMemoryStatPill.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr int spacing = 2;
constexpr int horizontalPadding = 9;
constexpr int verticalPadding = 7;
constexpr qreal radius = 8;

}  // namespace

ZembVirtualMemoryStatPill::ZembVirtualMemoryStatPill(const QString& label, const QString& value,
                                                     const std::optional<QString>& detail, const QColor& tint,
                                                     QWidget* parent)
    : QWidget(parent), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    stack->setSpacing(spacing);
    label_ = new ZembStatusText(label, ZembTextStyle::systemFont(9.5, QFont::Normal), ZembGlassTokens::textMuted());
    value_ = new ZembStatusText(value, ZembStatusFonts::monospaced(10.5, QFont::Bold), tint);
    stack->addWidget(label_);
    stack->addWidget(value_);
    if (detail && !detail->isEmpty()) {
        detail_ = new ZembStatusText(*detail, ZembStatusFonts::monospaced(9, QFont::Normal),
                                     ZembGlassTokens::textSecondary(), 1, Qt::ElideMiddle);
        stack->addWidget(detail_);
    }
    // Tiles of one row are as tall as the tallest, their content at the top.
    stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ZembVirtualMemoryStatPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ZembGlassShape::roundedRect(QRectF(rect()), radius), ZembGlassTokens::surface1());
}
