#pragma once

#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIDiscoveredLocalModel.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Telemetry/ZembMemoryProbe.hpp"

// Builds the one flat, sorted list of model rows the AI settings card shows: the three
// managed gateway models, local models the catalog does not know, then the catalog's
// models, each model once. Linear in the number of models (hash look-ups throughout).
class ZembUnifiedCatalogBuilder {
public:
    ZembUnifiedCatalogBuilder() = delete;

    // The host's memory is the probe's physical total, read once per call. Equal
    // priorities sort by display name with the collator of the current locale, ignoring
    // letter case; the sort is stable. Never fails.
    static std::vector<ZembUnifiedModelRowItem> buildRows(const ZembAIModelCatalogDocument& document,
                                                          const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
                                                          ZembLanguage language);
    static std::vector<ZembUnifiedModelRowItem> buildRows(const ZembAIModelCatalogDocument& document,
                                                          const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
                                                          ZembLanguage language, const ZembMemoryProbe& memoryProbe);
    // The host's memory given in gigabytes (2^30 bytes), for a probe that names a machine.
    static std::vector<ZembUnifiedModelRowItem> buildRows(const ZembAIModelCatalogDocument& document,
                                                          const std::vector<ZembAIDiscoveredLocalModel>& discoveredLocal,
                                                          ZembLanguage language, double hostRamGB);
};
