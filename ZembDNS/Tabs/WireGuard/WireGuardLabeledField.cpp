/*
 * Small helpers that give the studio's fields a common caption, height and colour notation.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

// The returned widget has no parent, so the caller must place it in a layout or own it. Adding the
// content to the column makes the new widget its parent.
QWidget* labeledField(const QString& caption, QWidget* content, QLabel** captionLabel) {
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* label = makeZembDNSPlainLabel(field, ZembTextStyle::caption2, ZembGlassTokens::textSecondary());
    label->setFont(ZembTextStyle::font(ZembTextStyle::caption2, QFont::DemiBold));
    label->setText(caption);
    label->setObjectName(QStringLiteral("fieldCaption"));
    column->addWidget(label);
    column->addWidget(content);
    if (captionLabel)
        *captionLabel = label;
    return field;
}

void matchWireGuardFieldHeight(QLineEdit* field, const QLineEdit* neighbour) {
    // Size hints of 26 and 30 give 30. The height is fixed once, so set both fonts before the
    // call.
    field->setFixedHeight(std::max(field->sizeHint().height(), neighbour->sizeHint().height()));
}

QString wireGuardStyleColour(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

