#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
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
    // The column takes the header's free width itself: a spacer beside it would take half
    // of it and cut a long title short with room to spare.
    for (int index = card.header->count() - 1; index >= 0; --index) {
        if (QLayoutItem* item = card.header->itemAt(index); item->spacerItem())
            delete card.header->takeAt(index);
    }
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
    auto* block = new ZembDNSRoundedPlate(ZembGlassTokens::surface1(), cornerRadius, parent);
    block->setObjectName(QString::fromLatin1(objectName));
    return block;
}

QString milliseconds(ZembLanguage language, double value, int fractionDigits) {
    return QString::fromStdString(ZembNumberText::milliseconds(language, value, fractionDigits));
}

}  // namespace EncryptedDNSCardParts
