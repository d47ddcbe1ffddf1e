#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSpec.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIProviderSpec.hpp"

// The AI model catalog: the vendor's published document, the cached "models.json" and the
// kit's fallback copy all read this way. Look-ups and the filter are linear scans in
// document order and return copies.
struct ZembAIModelCatalogDocument {
    std::int64_t schemaVersion = 0;
    std::string catalogVersion;
    std::string updatedAt;
    std::int64_t ttlSeconds = 0;
    std::string source;
    std::vector<ZembAIProviderSpec> providers;
    std::vector<ZembAIModelSpec> models;

    static constexpr std::array<std::string_view, 7> keys{
        "schemaVersion", "catalogVersion", "updatedAt", "ttlSeconds", "source", "providers", "models"};
    auto fields() const { return std::tie(schemaVersion, catalogVersion, updatedAt, ttlSeconds, source, providers, models); }
    auto fields() { return std::tie(schemaVersion, catalogVersion, updatedAt, ttlSeconds, source, providers, models); }

    // The document in a JSON text; throws ZembAICatalogDecodingError (also for text that is
    // not JSON or nests deeper than 64 levels).
    static ZembAIModelCatalogDocument decode(std::string_view text);
    static ZembAIModelCatalogDocument fromJSON(const nlohmann::json& json);
    nlohmann::ordered_json encoded() const;

    // The first provider whose id equals `id` ignoring letter case; `id` is not trimmed.
    std::optional<ZembAIProviderSpec> provider(std::string_view id) const;
    // The first model whose id, API model id or an alias, lower-cased, equals the argument
    // trimmed and lower-cased; nothing for an argument of blanks.
    std::optional<ZembAIModelSpec> model(std::string_view idOrAlias) const;
    // (`models` is the field, hence the name.) The models that pass every filter taking part, in document order: a text filter takes
    // part when present and non-empty (provider and deployment ignore letter case, the use
    // case does not); the flags when true.
    std::vector<ZembAIModelSpec> modelsMatching(const std::optional<std::string>& providerId,
                                        const std::optional<std::string>& deployment,
                                        const std::optional<std::string>& recommendedFor, bool requiringToolCalling,
                                        bool requiringVision) const;

    friend bool operator==(const ZembAIModelCatalogDocument& a, const ZembAIModelCatalogDocument& b) {
        return ZembAICatalogValue::same(a, b);
    }

private:
    const ZembAIModelSpec* findModel(std::string_view idOrAlias) const;
};
