#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"

#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPalette>

#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace EncryptedDNSCardParts {

QLabel* label(QWidget* parent, double points, QFont::Weight weight, const QColor& colour, bool monospaced) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);  // names, answers and errors come from the network or the user
    // The design's sizes are the kit's points, not Qt's.
    made->setFont(monospaced ? zembDNSMonospacedFont(points, weight) : ZembTextStyle::systemFont(points, weight));
    made->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    return made;
}

QLabel* titleWithDescription(const ZembDNSTabCard& card, int spacing, const char* objectName) {
    QWidget* content = card.card->content();
    card.header->removeWidget(card.title);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    column->addWidget(card.title);
    QLabel* description = makeZembDNSPlainLabel(content, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    description->setObjectName(QString::fromLatin1(objectName));
    description->setWordWrap(true);
    column->addWidget(description);
    card.header->insertLayout(0, column, 1);
    return description;
}

QWidget* surfaceBlock(QWidget* parent, const char* objectName, int cornerRadius) {
    auto* block = new QWidget(parent);
    block->setObjectName(QString::fromLatin1(objectName));
    block->setAttribute(Qt::WA_StyledBackground, true);
    block->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: %3px; }")
                             .arg(QString::fromLatin1(objectName),
                                  ZembGlassTokens::surface1().name(QColor::HexArgb))
                             .arg(cornerRadius));
    return block;
}

QLineEdit* field(QWidget* parent, const char* objectName, const QString& placeholder) {
    auto* made = new QLineEdit(parent);
    made->setObjectName(QString::fromLatin1(objectName));
    made->setPlaceholderText(placeholder);
    // The glass look as a style sheet: under the tab page's style sheet a palette alone
    // would leave the field white.
    made->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                                       " padding: 4px 8px; selection-background-color: %4; }")
                            .arg(ZembGlassTokens::surface2().name(QColor::HexArgb),
                                 ZembGlassTokens::textPrimary().name(QColor::HexArgb),
                                 ZembGlassTokens::borderSubtle().name(QColor::HexArgb),
                                 ZembGlassTokens::borderStrong().name(QColor::HexArgb)));
    QPalette palette = made->palette();
    palette.setColor(QPalette::PlaceholderText, ZembGlassTokens::textMuted());
    made->setPalette(palette);
    return made;
}

void setFieldText(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}

QString milliseconds(double value, int fractionDigits) {
    return QString::fromStdString(ZembNumberFormat::fixed(value, fractionDigits)) + QStringLiteral(" ms");
}

}  // namespace EncryptedDNSCardParts
