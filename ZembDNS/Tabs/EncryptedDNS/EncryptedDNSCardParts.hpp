#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"

struct ZembDNSTabCard;
class QLabel;
class QLineEdit;
class QWidget;

// Small builders the Encrypted DNS tab's cards share.
namespace EncryptedDNSCardParts {

// A plain-text label in the system font (monospaced design when asked) at a size in points.
QLabel* label(QWidget* parent, double points, QFont::Weight weight, const QColor& colour, bool monospaced = false);
// Puts the card's title in a column above a wrapping caption-style description (spacing
// between them as given), first in the header row and taking its free width; returns the
// description label.
QLabel* titleWithDescription(const ZembDNSTabCard& card, int spacing, const char* objectName);
// A row or block drawn on surface1 in a rounded rectangle; its children keep their own look.
QWidget* surfaceBlock(QWidget* parent, const char* objectName, int cornerRadius);
// The shared helpers, as the cards call them.
inline QColor faded(QColor colour, double opacity) {
    return zembDNSFaded(colour, opacity);
}
using ZembDNSStudioText::text;
// "12 ms" / "0.4 ms" in the language's figures (ZembNumberText).
QString milliseconds(ZembLanguage language, double value, int fractionDigits);

}  // namespace EncryptedDNSCardParts
