/*
 * Maps each feedback kind to its raw value, symbol and two titles through one constant table.
 * Lookups by kind index the table directly, while fromRaw searches it by text.
 */
#include "ZembKit/core/Feedback/ZembFeedbackKind.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

struct KindEntry {
    ZembFeedbackKind kind;
    std::string_view raw;
    std::string_view symbol;
    std::string_view english;
    std::string_view turkish;
};

// The order must match the enum: entry() uses the kind's number as the index, so newApp, number 2,
// has to be the third row.
constexpr KindEntry entries[] = {
    {ZembFeedbackKind::bug, "bug", "ladybug.fill", "Bug Report", "Hata Bildirimi"},
    {ZembFeedbackKind::feature, "feature", "sparkles", "Feature & Improvement", "Özellik & İyileştirme"},
    {ZembFeedbackKind::newApp, "new_app", "lightbulb.fill", "New App Idea", "Yeni Program Fikri"},
    {ZembFeedbackKind::general, "general", "bubble.left.and.bubble.right.fill", "General Feedback", "Genel Görüş"},
};

const KindEntry& entry(ZembFeedbackKind kind) {
    return entries[static_cast<int>(kind)];
}

}  // namespace

namespace ZembFeedbackKinds {

std::string_view rawValue(ZembFeedbackKind kind) {
    return entry(kind).raw;
}

// Walks the same table, so a new row is recognised here without further change.
std::optional<ZembFeedbackKind> fromRaw(std::string_view raw) {
    for (const KindEntry& candidate : entries) {
        if (candidate.raw == raw)
            return candidate.kind;
    }
    return std::nullopt;
}

std::string_view symbolName(ZembFeedbackKind kind) {
    return entry(kind).symbol;
}

std::string title(ZembFeedbackKind kind, ZembLanguage language) {
    return zembText(entry(kind).english, entry(kind).turkish, std::nullopt, language);
}

}  // namespace ZembFeedbackKinds
