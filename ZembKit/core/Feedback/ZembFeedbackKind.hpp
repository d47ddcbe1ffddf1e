#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// What a feedback note is about. Raw values are what the web form and the upload carry.
enum class ZembFeedbackKind { bug, feature, newApp, general };

namespace ZembFeedbackKinds {

inline constexpr std::array<ZembFeedbackKind, 4> allCases = {ZembFeedbackKind::bug, ZembFeedbackKind::feature,
                                                             ZembFeedbackKind::newApp, ZembFeedbackKind::general};

// "bug", "feature", "new_app", "general"; also the kind's id.
std::string_view rawValue(ZembFeedbackKind kind);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<ZembFeedbackKind> fromRaw(std::string_view raw);
// The platform symbol name the views draw ("ladybug.fill", …).
std::string_view symbolName(ZembFeedbackKind kind);
// "Bug Report" / "Hata Bildirimi", … in the given language.
std::string title(ZembFeedbackKind kind, ZembLanguage language);

}  // namespace ZembFeedbackKinds
