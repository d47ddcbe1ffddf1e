/*
 * Compares two configurations in their upstream, blocklist categories and sinkhole mode, and puts
 * the outcome into words. between fills the record, and ofApplying feeds it a configuration and a
 * changed copy of it. The text methods read nothing but the record, so its flags and values have
 * to be filled together before any of them is called. englishText and localizedText tell the step
 * from before to after; localizedSettings tells only the state after.
 */
#include "dns-core/config/NetworkProfileChange.hpp"

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

namespace {

constexpr std::string_view partSeparator = " \u00B7 ";

// Both texts are complete when they arrive here: callers fill the English and the Turkish template
// first, and one of the two is then picked.
std::string text(std::string_view en, std::string_view tr, ZembLanguage language) {
    return zembText(en, tr, std::nullopt, language);
}

}  // namespace

NetworkProfileChange NetworkProfileChange::between(const ZembDNSConfig& before, const ZembDNSConfig& after) {
    NetworkProfileChange change;
    change.upstreamFrom = before.upstream.displaySummary();
    change.upstreamTo = after.upstream.displaySummary();
    // Compares the whole upstreams and not their summaries, so two that share a name but differ
    // elsewhere still count as changed.
    change.upstreamChanged = before.upstream != after.upstream;
    if (change.upstreamChanged && change.upstreamFrom == change.upstreamTo) {
        change.upstreamFrom += " (" + before.upstream.protocolLabel() + ")";
        change.upstreamTo += " (" + after.upstream.protocolLabel() + ")";
    }
    // Read again from the configuration, because upstreamTo may carry the protocol in brackets by
    // now.
    change.upstreamNameTo = after.upstream.displaySummary();
    change.protocolTo = after.upstream.protocolLabel();
    change.categoriesFrom = before.enabledCategories.size();
    change.categoriesTo = after.enabledCategories.size();
    // Compares the sets and not their sizes: one category swapped for another leaves 4 → 4 and is
    // still a change.
    change.categoriesChanged = before.enabledCategories != after.enabledCategories;
    change.enabledCategoriesTo = after.enabledCategories;
    change.sinkholeFrom = before.sinkholeMode;
    change.sinkholeTo = after.sinkholeMode;
    change.sinkholeChanged = before.sinkholeMode != after.sinkholeMode;
    return change;
}

// Applies the profile to a copy, so the caller's configuration stays as it is.
NetworkProfileChange NetworkProfileChange::ofApplying(const ZembDNSConfig& config, NetworkProfileKind kind) {
    ZembDNSConfig after = config;
    after.applyProfile(kind);
    return between(config, after);
}

std::string_view NetworkProfileChange::sinkholeName(SinkholeMode mode) {
    return mode == SinkholeMode::nxdomain ? "NXDOMAIN" : "0.0.0.0";
}

std::string NetworkProfileChange::englishText() const {
    std::string line = upstreamChanged ? "upstream " + upstreamFrom + " \u2192 " + upstreamTo
                                       : "upstream " + upstreamTo + " (unchanged)";
    line += std::string(partSeparator);
    // The number moves with the wording: "categories 4 → 3" after a change, "4 categories
    // (unchanged)" without one.
    line += categoriesChanged
                ? "categories " + std::to_string(categoriesFrom) + " \u2192 " + std::to_string(categoriesTo)
                : std::to_string(categoriesTo) + " categories (unchanged)";
    if (sinkholeChanged) {
        line += std::string(partSeparator) + "sinkhole " + std::string(sinkholeName(sinkholeFrom)) +
                " \u2192 " + std::string(sinkholeName(sinkholeTo));
    }
    return line;
}

// Builds each clause as a whole sentence part per language and joins them at the end, so a
// translation is free to order its own words.
std::string NetworkProfileChange::localizedText(ZembLanguage language) const {
    std::string upstream;
    if (upstreamChanged) {
        upstream = text(zembTemplate("upstream {0} \u2192 {1}", {upstreamFrom, upstreamTo}),
                        zembTemplate("üst DNS {0} \u2192 {1}", {upstreamFrom, upstreamTo}), language);
    } else {
        upstream = text(zembTemplate("upstream {0} (unchanged)", {upstreamTo}),
                        zembTemplate("üst DNS {0} (değişmedi)", {upstreamTo}), language);
    }
    std::string categories;
    if (categoriesChanged) {
        // The counts become text before they enter the templates; this is where they take on the
        // language's digits.
        const std::string from = ZembNumberText::integer(language, static_cast<long long>(categoriesFrom));
        const std::string to = ZembNumberText::integer(language, static_cast<long long>(categoriesTo));
        categories = text(zembTemplate("categories {0} \u2192 {1}", {from, to}),
                          zembTemplate("kategoriler {0} \u2192 {1}", {from, to}), language);
    } else {
        // The count picks between the two English forms; Turkish has a single form for every
        // number.
        categories = zembPlural(static_cast<double>(categoriesTo), "{0} category (unchanged)",
                                "{0} categories (unchanged)", "{0} kategori (değişmedi)", language);
    }
    // Each setting's own clause.
    if (!sinkholeChanged)
        return zembJoined({upstream, categories}, ZembTextSeparator::parts(language), language);
    const std::string from(sinkholeName(sinkholeFrom));
    const std::string to(sinkholeName(sinkholeTo));
    const std::string sinkhole = text(zembTemplate("sinkhole {0} \u2192 {1}", {from, to}),
                                      zembTemplate("kara delik {0} \u2192 {1}", {from, to}), language);
    return zembJoined({upstream, categories, sinkhole}, ZembTextSeparator::parts(language), language);
}

// Uses only the fields for the state after, so the text is the same whether or not anything would
// change.
std::string NetworkProfileChange::localizedSettings(ZembLanguage language) const {
    // As applied to the current settings: a profile keeps a custom upstream's own addresses.
    std::string categories;
    // Walks the full list of categories rather than the set, so the titles follow the list's
    // order. The separator goes before each title but the first. With no category enabled, the
    // line shows its label alone.
    for (BlocklistCategory category : BlocklistCategory::allCases()) {
        if (enabledCategoriesTo.contains(category))
            categories += (categories.empty() ? "" : std::string(ZembTextSeparator::list(language))) +
                          category.localizedTitle(language);
    }
    const std::string sinkhole(sinkholeName(sinkholeTo));
    // One setting a line.
    return text(zembTemplate("Sets upstream {0} \u00B7 {1}", {upstreamNameTo, protocolTo}),
                zembTemplate("Üst DNS'i {0} yapar \u00B7 {1}", {upstreamNameTo, protocolTo}), language) +
           "\n" +
           text(zembTemplate("Blocklist categories: {0}", {categories}),
                zembTemplate("Engelleme kategorileri: {0}", {categories}), language) +
           "\n" +
           text(zembTemplate("Sinkhole: {0}", {sinkhole}), zembTemplate("Kara delik: {0}", {sinkhole}),
                language);
}
