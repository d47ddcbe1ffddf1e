/*
 * Turns one catalog row into the texts, chips and colours needed to draw it, without measuring or
 * painting anything. make is the entry point: it fills the title line, takes the price class from
 * tierLabel and the memory chip from memoryChip, adds a capability chip and picks the frame's
 * colours by selection. The result depends only on the arguments and the glass tokens, so it must
 * be made again when the selection, language or accent colour changes.
 */
#include "ZembKit/ui/AISettings/ZembAIModelRowLook.hpp"

#include <cmath>
#include <string>

#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

constexpr qreal chipFillOpacity = 0.14;

QColor ramTint(ZembAIRamFit fit) {
    switch (fit) {
    case ZembAIRamFit::comfortable:
        return ZembGlassTokens::success();
    case ZembAIRamFit::tight:
        return ZembGlassTokens::warning();
    case ZembAIRamFit::exceeds:
        return ZembGlassTokens::danger();
    // Cloud rows have no memory verdict to show and take the neutral colour after the switch. With
    // no default case, a compiler can warn when a new enum value is left out.
    case ZembAIRamFit::cloud:
        break;
    }
    return ZembGlassTokens::textSecondary();
}

}  // namespace

QString ZembAIModelRowLook::tierLabel(const ZembUnifiedModelRowItem& row, ZembLanguage language) {
    // Both languages stand side by side at each call, and the language is captured once for the
    // whole method.
    auto text = [language](std::string_view en, std::string_view tr) { return zembCreditsText(en, tr, language); };
    if (row.isLocal)
        return text("Free · Local", "Ücretsiz · Yerel");
    if (row.isManagedAutoRouter)
        return text("Smart · Economical", "Akıllı · Ekonomik");
    if (!row.pricing)
        return text("Credits / API", "Kredi / Anahtar");
    const std::optional<double>& input = row.pricing->inputPer1M;
    const std::optional<double>& output = row.pricing->outputPer1M;
    // A missing price counts as zero here, so a row with neither price is free. The output price
    // matters only in this test: input 0 with output 2 is not free and falls to the next class.
    if ((!input || *input == 0) && (!output || *output == 0))
        return text("Free", "Ücretsiz");
    // From here the order of the tests makes the ranges, and each upper bound belongs to the
    // cheaper class: 0.35 is still "Very Economical", 1.25 "Economical" and 4 "Standard", while
    // 4.01 is "Premium".
    if (!input || *input <= 0.35)
        return text("Very Economical", "Çok Ekonomik");
    if (*input <= 1.25)
        return text("Economical", "Ekonomik");
    if (*input <= 4)
        return text("Standard", "Standart");
    return text("Premium", "Üst Düzey");
}

ZembAIChip ZembAIModelRowLook::memoryChip(const ZembUnifiedModelRowItem& row) {
    // A minimum that is missing, zero, negative or not a number fails this test and leaves the
    // chip to the local size.
    if (row.minRamGb && *row.minRamGb > 0) {
        // std::round rounds halves away from zero; a value past the 64-bit range stays whole.
        const double rounded = std::round(*row.minRamGb);
        // Converting a double outside the range of long long is undefined, so the bound of 9.0e18
        // stays below the limit of about 9.22e18. Past it, or for infinity, the sign is shown; 7.5
        // rounds to 8 and gives "8+ GB RAM".
        const std::string whole = std::isfinite(rounded) && std::fabs(rounded) < 9.0e18
                                      ? std::to_string(static_cast<long long>(rounded))
                                      : std::string("∞");
        return ZembAIChip::tinted(QString::fromStdString(whole) + QStringLiteral("+ GB RAM"), ramTint(row.ramFit),
                                  chipFillOpacity);
    }
    // The size chip always has the success colour; ramFit tints only the memory requirement.
    if (row.localSizeBytes && *row.localSizeBytes >= 1)
        return ZembAIChip::tinted(ZembCreditsUIFormatter::qt(ZembCreditsUIFormatter::formatBytes(*row.localSizeBytes)),
                                  ZembGlassTokens::success(), chipFillOpacity);
    return {};
}

ZembAIModelRowLook ZembAIModelRowLook::make(const ZembUnifiedModelRowItem& row, bool selected, ZembLanguage language,
                                            const QColor& accentColor) {
    auto text = [language](std::string_view en, std::string_view tr) { return zembCreditsText(en, tr, language); };
    ZembAIModelRowLook look;
    // Catalog and server texts are drawn as plain text, never read as markup.
    look.title = ZembCreditsUIFormatter::qt(row.displayName);
    if (row.isManagedAutoRouter)
        look.titleChips.push_back(ZembAIChip::tinted(text("Recommended", "Önerilen"), accentColor, chipFillOpacity));
    if (row.isInstalledLocally)
        look.titleChips.push_back(ZembAIChip::tinted(text("Ready on this computer", "Bu bilgisayarda hazır"),
                                                     ZembGlassTokens::success(), chipFillOpacity));
    look.vendor = ZembCreditsUIFormatter::qt(row.vendor);
    look.selected = selected;
    look.checkmarkColour = accentColor;
    look.summary = ZembCreditsUIFormatter::qt(row.summaryText);

    look.chips.push_back(ZembAIChip::tinted(tierLabel(row, language),
                                            row.isLocal ? ZembGlassTokens::success() : ZembGlassTokens::textSecondary(),
                                            chipFillOpacity));
    // An empty text is memoryChip's way of saying there is nothing to show, and such a chip must
    // not reach the list.
    if (ZembAIChip memory = memoryChip(row); !memory.text.isEmpty())
        look.chips.push_back(std::move(memory));
    // The row with both abilities is tested first, so it gets one joined chip and the chip count
    // stays at three or fewer.
    if (row.supportsVision && row.supportsReasoning)
        look.chips.push_back(
            ZembAIChip::tinted(text("Vision & Deep Thinking", "Görsel & Derin Düşünme"), accentColor, chipFillOpacity));
    else if (row.supportsVision)
        look.chips.push_back(ZembAIChip::tinted(text("Vision", "Görsel"), ZembGlassTokens::textSecondary(), chipFillOpacity));
    else if (row.supportsReasoning)
        look.chips.push_back(ZembAIChip::tinted(text("Deep Thinking", "Derin Düşünme"), accentColor, chipFillOpacity));

    look.background = selected ? ZembGlassTokens::surface3() : ZembGlassTokens::surface1();
    look.border = selected ? zembAIWithOpacity(accentColor, 0.8) : ZembGlassTokens::borderSubtle();
    return look;
}
