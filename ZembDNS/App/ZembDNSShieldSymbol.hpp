#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

class QPainter;

// The three shield symbols of the tray item and the popover ("lock.shield.fill",
// "shield.slash.fill", "exclamationmark.shield.fill"), filled shapes with the mark cut out.
namespace ZembDNSShieldSymbol {

// The symbol scaled into `box` (kept square, centred); empty for an unknown name.
QPainterPath path(std::string_view name, const QRectF& box);
void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour);

}  // namespace ZembDNSShieldSymbol
