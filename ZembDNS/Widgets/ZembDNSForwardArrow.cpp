/*
 * Shows one arrow character as plain label text and asks glyph() again whenever the layout
 * direction changes.
 */
#include "ZembDNS/Widgets/ZembDNSForwardArrow.hpp"

#include <QEvent>

ZembDNSForwardArrow::ZembDNSForwardArrow(const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    setText(glyph(layoutDirection()));
}

QString ZembDNSForwardArrow::glyph(Qt::LayoutDirection direction) {
    // Neither arrow is mirrored by the bidirectional algorithm: the row's direction picks it.
    return direction == Qt::RightToLeft ? QStringLiteral("\u2190") : QStringLiteral("\u2192");
}

void ZembDNSForwardArrow::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Qt also sends this event when the direction is inherited from a parent, so turning the row
    // is enough to turn the arrow.
    if (event->type() == QEvent::LayoutDirectionChange)
        setText(glyph(layoutDirection()));
}
