#include "ZembDNS/Tabs/Settings/SettingsCardParts.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

ZembDNSTabCard makeSettingsCard(QWidget* host, const std::string& symbol, int spacing) {
    ZembDNSTabCard card = makeZembDNSTabCard(symbol, 16, spacing);
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card.card);
    return card;
}

QFrame* makeSettingsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ZembGlassTokens::borderSubtle().name(QColor::HexArgb)));
    return line;
}
