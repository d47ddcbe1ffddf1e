#include "ZembKit/ui/ZembGlassTokens.hpp"

const QColor& ZembGlassTokens::textSecondary() {
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.72f);
    return colour;
}

const QColor& ZembGlassTokens::surface2() {
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.10f);
    return colour;
}

const QColor& ZembGlassTokens::borderSubtle() {
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.14f);
    return colour;
}
