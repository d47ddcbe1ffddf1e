#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "ZembKit/core/AI/ZembAIProvider.hpp"

// The setting an AI feature stores and hands to the chat client: which back end, the
// complete endpoint URL (posted to exactly, never trimmed or extended) and the model.
struct ZembAIConfig {
    ZembAIProvider provider = ZembAIProvider::ollamaLocal;
    std::string endpointURL;
    std::string model;

    // An absent endpoint or model takes the provider's default; a given text is kept as
    // it is, also when empty.
    static ZembAIConfig make(ZembAIProvider provider, std::optional<std::string> endpointURL = std::nullopt,
                             std::optional<std::string> model = std::nullopt);

    bool operator==(const ZembAIConfig& other) const = default;
};

// {"provider", "endpointURL", "model"}. Decoding is strict: all three keys as texts and a
// known provider, else nlohmann's exception; no field falls back to a default.
void to_json(nlohmann::json& json, const ZembAIConfig& config);
void from_json(const nlohmann::json& json, ZembAIConfig& config);
