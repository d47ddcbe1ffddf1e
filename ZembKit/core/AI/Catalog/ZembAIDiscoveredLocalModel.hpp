#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSpec.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSyncMeta.hpp"

// A model installed on a local Ollama or LM Studio server, matched against the catalog.
// In memory only. Its identity is `id` ("ollama/<name>", "lmstudio/<id>").
struct ZembAIDiscoveredLocalModel {
    std::string id;
    std::string providerId;
    std::string apiModelId;
    std::string displayName;
    std::optional<std::int64_t> sizeBytes;
    std::optional<ZembAIModelSpec> catalogMatch;

    auto fields() const { return std::tie(id, providerId, apiModelId, displayName, sizeBytes, catalogMatch); }
    friend bool operator==(const ZembAIDiscoveredLocalModel& a, const ZembAIDiscoveredLocalModel& b) {
        return ZembAICatalogValue::sameFields(a.fields(), b.fields(), std::make_index_sequence<6>());
    }
};

// The catalog, its sync record and the local models, as one value.
struct ZembAIModelCatalogSnapshot {
    ZembAIModelCatalogDocument document;
    ZembAIModelSyncMeta meta;
    std::vector<ZembAIDiscoveredLocalModel> discoveredLocalModels;

    friend bool operator==(const ZembAIModelCatalogSnapshot& a, const ZembAIModelCatalogSnapshot& b) {
        return a.document == b.document && a.meta == b.meta && a.discoveredLocalModels == b.discoveredLocalModels;
    }
};
