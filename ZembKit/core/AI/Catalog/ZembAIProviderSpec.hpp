/*
 * Defines the catalog's provider record, built on the same pairing of `keys` and `fields()` as the
 * model records, and declares the deployment test that providers and models share, so both decide
 * "local" by one rule.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ZembKit/core/AI/Catalog/ZembAICatalogValue.hpp"
#include "ZembKit/core/AI/Catalog/ZembAILocalizedText.hpp"

// One AI provider of the catalog. Its identity is `id`.
struct ZembAIProviderSpec {
    std::string id;
    std::string name;
    std::string shortName;
    std::string deployment;
    // Compared exactly with "openai-compatible" when a cloud row is chosen; only then is this
    // provider's own endpoint considered.
    std::string apiFormat;
    std::string defaultBaseUrl;
    // Appended directly to the base address once that is trimmed of slashes, so it needs its own
    // leading slash.
    std::string chatPath;
    std::string modelsPath;
    std::string authType;
    std::string authHeader;
    bool requiresApiKey = false;
    std::string apiKeyPrefix;
    std::string website;
    std::string apiKeyUrl;
    std::string docsUrl;
    std::string status;
    std::string accentColor;
    std::int64_t sortOrder = 0;
    ZembAILocalizedText description;

    // Must stay in step with both `fields()` overloads, position by position. Most members are
    // strings, so a swapped pair would still compile.
    static constexpr std::array<std::string_view, 19> keys{
        "id",          "name",     "shortName",      "deployment", "apiFormat", "defaultBaseUrl", "chatPath",
        "modelsPath",  "authType", "authHeader",     "requiresApiKey", "apiKeyPrefix", "website", "apiKeyUrl",
        "docsUrl",     "status",   "accentColor",    "sortOrder",  "description"};
    auto fields() const {
        return std::tie(id, name, shortName, deployment, apiFormat, defaultBaseUrl, chatPath, modelsPath, authType,
                        authHeader, requiresApiKey, apiKeyPrefix, website, apiKeyUrl, docsUrl, status, accentColor,
                        sortOrder, description);
    }
    auto fields() {
        return std::tie(id, name, shortName, deployment, apiFormat, defaultBaseUrl, chatPath, modelsPath, authType,
                        authHeader, requiresApiKey, apiKeyPrefix, website, apiKeyUrl, docsUrl, status, accentColor,
                        sortOrder, description);
    }

    // "local" in any letter case, nothing trimmed.
    bool isLocal() const;

    friend bool operator==(const ZembAIProviderSpec& a, const ZembAIProviderSpec& b) {
        return ZembAICatalogValue::same(a, b);
    }
};

// Hashes through the same helper that compares, since equal providers must give equal hashes.
template <>
struct std::hash<ZembAIProviderSpec> {
    std::size_t operator()(const ZembAIProviderSpec& value) const { return ZembAICatalogValue::hashOf(value); }
};

// Whether a deployment text names a model or provider that runs on the user's computer.
bool zembAIDeploymentIsLocal(std::string_view deployment);
