/*
 * Converts the kit's colour to a QColor, narrowing each component to float.
 */
#include "ZembKit/ui/ZembQColor.hpp"

QColor zembQColor(const ZembRGBA& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.opacity));
}
