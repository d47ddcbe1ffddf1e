#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// One provider of the gateway's AI model list; every key is required.
struct ZembGatewayAIProvider {
    std::string id;
    std::string name;
    std::string description;
    std::string status;
    double priceMultiplier = 0;
    double holdUSD = 0;
    std::vector<std::string> models;

    bool operator==(const ZembGatewayAIProvider&) const = default;
};

// The reply of the model list; the credit unit is stored as sent.
struct ZembGatewayAIModelsResponse {
    std::int64_t creditUnitMicros = 0;
    std::vector<ZembGatewayAIProvider> providers;
    std::vector<std::string> aliases;

    bool operator==(const ZembGatewayAIModelsResponse&) const = default;
};

void from_json(const nlohmann::json& json, ZembGatewayAIProvider& provider);
void to_json(nlohmann::json& json, const ZembGatewayAIProvider& provider);
void from_json(const nlohmann::json& json, ZembGatewayAIModelsResponse& response);
void to_json(nlohmann::json& json, const ZembGatewayAIModelsResponse& response);
