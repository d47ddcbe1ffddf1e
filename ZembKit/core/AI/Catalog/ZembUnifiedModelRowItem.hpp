#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelFilterCategory.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSpec.hpp"

// One model the user can pick in the AI settings card: a managed gateway model, a model a
// local server reports that the catalog does not know, or a catalog model. The views read
// rows only; they never look at the catalog again. Identified by `id`.
struct ZembUnifiedModelRowItem {
    std::string id;
    std::string apiModelId;
    std::string displayName;
    std::string providerId;
    std::string vendor;
    bool isZembrakorManaged = false;
    bool isManagedAutoRouter = false;
    bool isLocal = false;
    bool isInstalledLocally = false;
    std::int64_t contextWindow = 0;
    std::optional<ZembAIModelPricing> pricing;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<std::int64_t> localSizeBytes;
    ZembAIRamFit ramFit = ZembAIRamFit::cloud;
    bool supportsVision = false;
    bool supportsReasoning = false;
    bool supportsTools = false;
    std::string summaryText;
    std::vector<std::string> tags;
    std::int64_t sortPriority = 0;
    std::optional<std::string> ollamaTag;

    // The category's test, then the query trimmed and lower-cased as one plain substring of
    // the name, API id, vendor, provider, summary or a tag (each lower-cased); an empty
    // query passes every row. The row id is not searched.
    bool matches(ZembAIModelFilterCategory category, std::string_view query) const;

    bool operator==(const ZembUnifiedModelRowItem&) const = default;
};

// Every field under its name in declaration order; absent optionals as null, the pricing as
// the catalog writes it.
void to_json(nlohmann::ordered_json& json, const ZembUnifiedModelRowItem& row);
