/*
 * Writes a tool definition as a function entry, converting each schema value with toFoundation()
 * into an object that stays {} when empty.
 */
#include "ZembKit/core/AI/Agent/ZembAgentTool.hpp"

#include <nlohmann/json.hpp>

nlohmann::json ZembAgentToolDefinition::toOpenAIDictionary() const {
    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& [key, value] : parametersJSON)
        parameters[key] = value.toFoundation();
    return {
        {"type", "function"},
        {"function", {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}},
    };
}
