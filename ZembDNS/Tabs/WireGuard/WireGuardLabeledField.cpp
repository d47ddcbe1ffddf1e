#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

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

QLineEdit* makeWireGuardLineEdit(const char* objectName, const QString& placeholder, qreal monospacedPoints) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(objectName));
    zembGlassInputField(field, 7, 8, 5);
    // Under the tab's style sheet the platform panel would paint over the glass.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                             .arg(wireGuardStyleColour(ZembGlassTokens::textPrimary())));
    if (monospacedPoints > 0)
        field->setFont(zembDNSMonospacedFont(monospacedPoints));
    field->setPlaceholderText(placeholder);
    return field;
}

void matchWireGuardFieldHeight(QLineEdit* field, const QLineEdit* neighbour) {
    field->setFixedHeight(std::max(field->sizeHint().height(), neighbour->sizeHint().height()));
}

void setWireGuardFieldText(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}

QString wireGuardStyleColour(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

