#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"

// Where the catalog in use came from.
enum class ZembAICatalogOrigin { remote, localCache, bundled };
std::string_view rawValue(ZembAICatalogOrigin origin);
// Exact texts only: "Remote" is not an origin.
std::optional<ZembAICatalogOrigin> fromRaw(std::type_identity<ZembAICatalogOrigin>, std::string_view text);

template <>
struct std::hash<ZembAICatalogOrigin> {
    std::size_t operator()(ZembAICatalogOrigin value) const { return ZembAICatalogValue::hashOf(value); }
};

// The sync record of the catalog in use ("sync-meta.json"). The registry fills it in place;
// times are ISO 8601 texts in UTC with whole seconds, kept as text.
struct ZembAIModelSyncMeta {
    std::optional<std::string> etag;
    std::optional<std::string> lastSyncedAt;
    std::optional<std::string> lastCheckedAt;
    std::string sourceUrl;
    std::optional<std::string> catalogVersion;
    ZembAICatalogOrigin origin = ZembAICatalogOrigin::bundled;

    static constexpr std::array<std::string_view, 6> keys{"etag",      "lastSyncedAt",   "lastCheckedAt",
                                                          "sourceUrl", "catalogVersion", "origin"};
    auto fields() const { return std::tie(etag, lastSyncedAt, lastCheckedAt, sourceUrl, catalogVersion, origin); }
    auto fields() { return std::tie(etag, lastSyncedAt, lastCheckedAt, sourceUrl, catalogVersion, origin); }

    // Throws ZembAICatalogDecodingError.
    static ZembAIModelSyncMeta decode(std::string_view text);
    nlohmann::ordered_json encoded() const;
    // The file form: pretty, keys sorted.
    std::string fileText() const;

    friend bool operator==(const ZembAIModelSyncMeta& a, const ZembAIModelSyncMeta& b) {
        return ZembAICatalogValue::same(a, b);
    }
};
