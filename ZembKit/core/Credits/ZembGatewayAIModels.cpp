/*
 * Maps the gateway's AI model list to and from JSON. The providers array goes through the
 * provider's own pair of functions, element by element, inside the response's pair. A key renamed
 * in one from_json must therefore be renamed in the matching to_json, or a written list can no
 * longer be read back.
 */
#include "ZembKit/core/Credits/ZembGatewayAIModels.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"

void from_json(const nlohmann::json& json, ZembGatewayAIProvider& provider) {
    using ZembJSONReader::required;
    ZembGatewayAIProvider read;
    read.id = required<std::string>(json, "id");
    read.name = required<std::string>(json, "name");
    read.description = required<std::string>(json, "description");
    read.status = required<std::string>(json, "status");
    read.priceMultiplier = required<double>(json, "price_multiplier");
    read.holdUSD = required<double>(json, "hold_usd");
    read.models = required<std::vector<std::string>>(json, "models");
    provider = std::move(read);
}

void to_json(nlohmann::json& json, const ZembGatewayAIProvider& provider) {
    json = {{"id", provider.id},
            {"name", provider.name},
            {"description", provider.description},
            {"status", provider.status},
            {"price_multiplier", provider.priceMultiplier},
            {"hold_usd", provider.holdUSD},
            {"models", provider.models}};
}

void from_json(const nlohmann::json& json, ZembGatewayAIModelsResponse& response) {
    using ZembJSONReader::required;
    // Collected in a local first: an exception from any key, or from one provider deep in the
    // list, leaves response as it was instead of half replaced.
    ZembGatewayAIModelsResponse read;
    read.creditUnitMicros = required<std::int64_t>(json, "credit_unit_micros");
    read.providers = required<std::vector<ZembGatewayAIProvider>>(json, "providers");
    read.aliases = required<std::vector<std::string>>(json, "aliases");
    response = std::move(read);
}

void to_json(nlohmann::json& json, const ZembGatewayAIModelsResponse& response) {
    json = {{"credit_unit_micros", response.creditUnitMicros},
            {"providers", response.providers},
            {"aliases", response.aliases}};
}
