#pragma once

#include "ZembKit/core/Identity/ZembRGBA.hpp"

// The product-independent colours of the glass look, as plain values. The Qt layer's
// ZembGlassTokens hands the same colours out as QColor.
namespace ZembGlassTokenValues {

inline constexpr ZembRGBA surface1 = ZembRGBA::white(0.06);      // fill of glass cards
inline constexpr ZembRGBA surface2 = ZembRGBA::white(0.10);      // inactive buttons, input fields
inline constexpr ZembRGBA surface3 = ZembRGBA::white(0.16);      // active glass buttons
inline constexpr ZembRGBA borderSubtle = ZembRGBA::white(0.14);  // cards, fields, toasts
inline constexpr ZembRGBA borderStrong = ZembRGBA::white(0.28);  // an active glass button
inline constexpr ZembRGBA textPrimary = ZembRGBA::white(0.96);
inline constexpr ZembRGBA textSecondary = ZembRGBA::white(0.72);
inline constexpr ZembRGBA textMuted = ZembRGBA::white(0.50);     // captions and hints
inline constexpr ZembRGBA success = ZembRGBA::fromHex(0x3EE6A8);
inline constexpr ZembRGBA warning = ZembRGBA::fromHex(0xFFB84D);  // also the error toast's icon
inline constexpr ZembRGBA danger = ZembRGBA::fromHex(0xFF647C);
inline constexpr ZembRGBA accentViolet = ZembRGBA::fromHex(0xA98BFF);
inline constexpr ZembRGBA accentCyan = ZembRGBA::fromHex(0x38E8FF);

}  // namespace ZembGlassTokenValues
