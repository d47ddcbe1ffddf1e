/*
 * Makes plain-text labels and recolours them through their style sheet, skipping repeats.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QVariant>

#include "ZembKit/ui/ZembTextStyle.hpp"

QLabel* makeWireGuardLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setWireGuardLabelColour(label, colour);
    return label;
}

void setWireGuardLabelColour(QLabel* label, const QColor& colour) {
    // A new label's unset property reads as an invalid colour; the style sheet test stops it from
    // passing as already coloured.
    if (label->property("textColour").value<QColor>() == colour && !label->styleSheet().isEmpty())
        return;
    label->setProperty("textColour", colour);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

