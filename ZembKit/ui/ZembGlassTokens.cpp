/*
 * Turns the plain values of ZembGlassTokenValues into QColor objects through zembQColor(), with
 * one accessor for each colour, all built the same way.
 */
#include "ZembKit/ui/ZembGlassTokens.hpp"

#include "ZembKit/core/Identity/ZembGlassTokenValues.hpp"
#include "ZembKit/ui/ZembQColor.hpp"

// A local static is initialised once even if several threads make the first call together, and it
// is ready even when another static object's constructor asks for it, which a colour at namespace
// scope would not ensure. The same holds for the accessors below.
const QColor& ZembGlassTokens::surface1() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::surface1);
    return colour;
}

const QColor& ZembGlassTokens::surface2() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::surface2);
    return colour;
}

const QColor& ZembGlassTokens::surface3() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::surface3);
    return colour;
}

const QColor& ZembGlassTokens::borderSubtle() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::borderSubtle);
    return colour;
}

const QColor& ZembGlassTokens::borderStrong() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::borderStrong);
    return colour;
}

const QColor& ZembGlassTokens::textPrimary() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::textPrimary);
    return colour;
}

const QColor& ZembGlassTokens::textSecondary() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::textSecondary);
    return colour;
}

const QColor& ZembGlassTokens::textMuted() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::textMuted);
    return colour;
}

// Callers that want a tint pass the colour to withOpacity() or atOpacity(). Both take it by value,
// so the shared object behind this reference stays unchanged.
const QColor& ZembGlassTokens::success() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::success);
    return colour;
}

const QColor& ZembGlassTokens::warning() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::warning);
    return colour;
}

const QColor& ZembGlassTokens::danger() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::danger);
    return colour;
}

const QColor& ZembGlassTokens::accentViolet() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::accentViolet);
    return colour;
}

const QColor& ZembGlassTokens::accentCyan() {
    static const QColor colour = zembQColor(ZembGlassTokenValues::accentCyan);
    return colour;
}
