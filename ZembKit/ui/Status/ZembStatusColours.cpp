/*
 * Provides two fixed opaque colours, each built on its first call and then returned by reference
 * to the same object.
 */
#include "ZembKit/ui/Status/ZembStatusColours.hpp"

namespace ZembStatusColours {

const QColor& rose() {
    static const QColor colour = QColor::fromRgbF(1.0F, 107.0F / 255, 129.0F / 255, 1.0F);
    return colour;
}

const QColor& teal() {
    static const QColor colour = QColor::fromRgbF(71.0F / 255, 230.0F / 255, 193.0F / 255, 1.0F);
    return colour;
}

}  // namespace ZembStatusColours
