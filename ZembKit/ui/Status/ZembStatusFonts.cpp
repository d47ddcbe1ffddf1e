#include "ZembKit/ui/Status/ZembStatusFonts.hpp"

#include <QFontDatabase>

#include "ZembKit/ui/ZembTextStyle.hpp"

namespace ZembStatusFonts {

QFont monospaced(qreal points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized as the kit sizes its system font, so both stand alike on any screen.
    font.setPointSizeF(ZembTextStyle::systemFont(points, weight).pointSizeF());
    font.setWeight(weight);
    return font;
}

}  // namespace ZembStatusFonts
