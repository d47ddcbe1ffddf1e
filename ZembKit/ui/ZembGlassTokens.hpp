#pragma once

#include <QColor>

// The glass palette: white at fixed opacities over the window's dark material. Each
// colour is created once on first use and shared afterwards.
struct ZembGlassTokens {
    static const QColor& textSecondary();  // white at 0.72
    static const QColor& surface2();       // white at 0.10
    static const QColor& borderSubtle();   // white at 0.14
};
