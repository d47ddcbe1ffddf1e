#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/AISettings/ZembAIChip.hpp"

// What one model row of the browser shows, worked out from the row and whether the setting
// names it: the title line (name, "Recommended" and "Ready on this computer" chips, vendor,
// checkmark), the summary and up to three chips (price class, memory, capability), and the
// frame's colours. The row delegate lays it out and paints it.
struct ZembAIModelRowLook {
    QString title;
    std::vector<ZembAIChip> titleChips;
    QString vendor;
    bool selected = false;
    QColor checkmarkColour;
    // Empty: the row has two lines only.
    QString summary;
    std::vector<ZembAIChip> chips;
    QColor background;
    QColor border;

    static ZembAIModelRowLook make(const ZembUnifiedModelRowItem& row, bool selected, ZembLanguage language,
                                   const QColor& accentColor);

    // The short price class: local rows and the automatic router first, then by the input
    // price per million tokens (a price that is not a number is "Premium").
    static QString tierLabel(const ZembUnifiedModelRowItem& row, ZembLanguage language);
    // "8+ GB RAM" from the minimum memory rounded half away from zero; else the local size;
    // else nothing (an empty text).
    static ZembAIChip memoryChip(const ZembUnifiedModelRowItem& row);

    bool operator==(const ZembAIModelRowLook&) const = default;
};
