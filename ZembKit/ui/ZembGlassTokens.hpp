#pragma once

#include <QColor>

// The glass colours as QColor, made once each from ZembGlassTokenValues on first use and
// shared afterwards (safe from any thread). White at an opacity over the dark ground,
// and a few opaque signal colours.
struct ZembGlassTokens {
    static const QColor& surface1();       // white 0.06: glass cards
    static const QColor& surface2();       // white 0.10: inactive glass buttons, input fields
    static const QColor& surface3();       // white 0.16: active glass buttons
    static const QColor& borderSubtle();   // white 0.14
    static const QColor& borderStrong();   // white 0.28
    static const QColor& textPrimary();    // white 0.96
    static const QColor& textSecondary();  // white 0.72
    static const QColor& textMuted();      // white 0.50
    static const QColor& success();        // #3ee6a8
    static const QColor& warning();        // #ffb84d
    static const QColor& danger();         // #ff647c
    static const QColor& accentViolet();   // #a98bff
    static const QColor& accentCyan();     // #38e8ff

    // A disabled control is drawn whole at this opacity, so it reads as out of reach.
    static constexpr qreal disabledOpacity = 0.4;

    // The colour with its opacity multiplied by opacity (0…1): tints of a signal colour.
    static QColor withOpacity(QColor colour, qreal opacity) {
        colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
        return colour;
    }
    // The colour at exactly opacity (0…1), whatever its own was.
    static QColor atOpacity(QColor colour, qreal opacity) {
        colour.setAlphaF(static_cast<float>(opacity));
        return colour;
    }
};
