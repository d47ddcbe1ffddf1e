/*
 * Makes the divider as a plain QFrame whose fixed height and style-sheet background, alpha
 * included, draw the whole line.
 */
#include "ZembDNS/Tabs/Settings/SettingsCardParts.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

QFrame* makeSettingsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ZembGlassTokens::borderSubtle().name(QColor::HexArgb)));
    return line;
}
