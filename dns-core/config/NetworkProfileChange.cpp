#include "dns-core/config/NetworkProfileChange.hpp"

#include "dns-core/config/ZembDNSConfig.hpp"

NetworkProfileChange NetworkProfileChange::between(const ZembDNSConfig& before, const ZembDNSConfig& after) {
    NetworkProfileChange change;
    change.upstreamFrom = before.upstream.displaySummary();
    change.upstreamTo = after.upstream.displaySummary();
    change.upstreamChanged = before.upstream != after.upstream;
    if (change.upstreamChanged && change.upstreamFrom == change.upstreamTo) {
        change.upstreamFrom += " (" + before.upstream.protocolLabel() + ")";
        change.upstreamTo += " (" + after.upstream.protocolLabel() + ")";
    }
    change.categoriesFrom = before.enabledCategories.size();
    change.categoriesTo = after.enabledCategories.size();
    change.categoriesChanged = before.enabledCategories != after.enabledCategories;
    return change;
}

NetworkProfileChange NetworkProfileChange::ofApplying(const ZembDNSConfig& config, NetworkProfileKind kind) {
    ZembDNSConfig after = config;
    after.applyProfile(kind);
    return between(config, after);
}

std::string NetworkProfileChange::englishText() const {
    const std::string upstream = upstreamChanged ? "upstream " + upstreamFrom + " \u2192 " + upstreamTo
                                                 : "upstream " + upstreamTo + " (unchanged)";
    const std::string categories =
        categoriesChanged ? "categories " + std::to_string(categoriesFrom) + " \u2192 " + std::to_string(categoriesTo)
                          : std::to_string(categoriesTo) + " categories (unchanged)";
    return upstream + " \u00B7 " + categories;
}
