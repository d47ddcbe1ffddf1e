#include "ZembDNS/Widgets/ZembDNSField.hpp"

#include <QLineEdit>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

QLineEdit* makeZembDNSField(QWidget* parent, const char* objectName, const QString& placeholder,
                            qreal monospacedPoints) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    zembGlassInputField(field, 7, 8, 5);
    // The tab page's style sheet reaches every child: the field states its look in one too,
    // or the style sheet engine paints a white base under the glass.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                             .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    if (monospacedPoints > 0)
        field->setFont(zembDNSMonospacedFont(monospacedPoints));
    field->setPlaceholderText(placeholder);
    ZembQtLayoutDirection::keepLeftToRight(*field);
    return field;
}

void setZembDNSFieldText(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}
