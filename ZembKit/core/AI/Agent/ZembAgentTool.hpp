#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "ZembKit/core/AI/Agent/AnySendableValue.hpp"

// What the agent exchanges about tools: the tools offered to the model, the calls the
// model asks for and what the host's executor answers. Plain values, no JSON form of
// their own.
using ZembAgentArguments = std::map<std::string, AnySendableValue>;

struct ZembAgentToolDefinition {
    std::string name;
    std::string description;
    ZembAgentArguments parametersJSON;  // the JSON Schema object of the arguments

    ZembAgentToolDefinition(std::string name, std::string description, ZembAgentArguments parameters)
        : name(std::move(name)), description(std::move(description)), parametersJSON(std::move(parameters)) {}

    // {"type": "function", "function": {"name", "description", "parameters"}}; an empty
    // schema still sends "parameters": {}.
    nlohmann::json toOpenAIDictionary() const;

    bool operator==(const ZembAgentToolDefinition& other) const = default;
};

struct ZembAgentToolCall {
    std::string id;  // links the tool's reply to the call
    std::string name;
    ZembAgentArguments arguments;

    ZembAgentToolCall(std::string id, std::string name, ZembAgentArguments arguments)
        : id(std::move(id)), name(std::move(name)), arguments(std::move(arguments)) {}

    bool operator==(const ZembAgentToolCall& other) const = default;
};

struct ZembAgentToolResult {
    bool ok;
    std::string output;
    // The user must act first: the rest of the batch still runs, then the turn ends with
    // this output, uncut.
    bool requiresHumanAction;

    ZembAgentToolResult(bool ok, std::string output, bool requiresHumanAction)
        : ok(ok), output(std::move(output)), requiresHumanAction(requiresHumanAction) {}

    bool operator==(const ZembAgentToolResult& other) const = default;
};
