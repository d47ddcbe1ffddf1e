#pragma once

#include <QColor>

// `colour` at `opacity` of its own alpha: an opaque colour comes out at exactly `opacity`.
inline QColor zembDNSFaded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}
