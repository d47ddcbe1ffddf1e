/*
 * Builds an AI setting from a provider and optional overrides, and carries it to and from JSON.
 * The provider is written as its raw value, which ZembAIProvider::fromRawValue() turns back when
 * reading.
 */
#include "ZembKit/core/AI/ZembAIConfig.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

ZembAIConfig ZembAIConfig::make(ZembAIProvider provider, std::optional<std::string> endpointURL,
                                std::optional<std::string> model) {
    ZembAIConfig config;
    config.provider = provider;
    // A default is resolved here and kept as plain text, so a gateway base that changes later does
    // not reach a setting already made.
    config.endpointURL = endpointURL ? std::move(*endpointURL) : provider.defaultEndpoint();
    config.model = model ? std::move(*model) : provider.defaultModel();
    return config;
}

void to_json(nlohmann::json& json, const ZembAIConfig& config) {
    json = nlohmann::json{{"provider", std::string(config.provider.rawValue())},
                          {"endpointURL", config.endpointURL},
                          {"model", config.model}};
}

void from_json(const nlohmann::json& json, ZembAIConfig& config) {
    if (!json.is_object())
        ZembJSON::throwDecodingError(json, "an AI setting must be an object");
    const std::string rawProvider = ZembJSONReader::required<std::string>(json, "provider");
    const auto provider = ZembAIProvider::fromRawValue(rawProvider);
    if (!provider)
        ZembJSON::throwDecodingError(json, "unknown AI provider \"" + rawProvider + "\"");
    // Filled apart from config: when a later key is missing and throws, the caller's setting keeps
    // its old value.
    ZembAIConfig decoded;
    decoded.provider = *provider;
    decoded.endpointURL = ZembJSONReader::required<std::string>(json, "endpointURL");
    decoded.model = ZembJSONReader::required<std::string>(json, "model");
    config = std::move(decoded);
}
