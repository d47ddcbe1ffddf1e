/*
 * Implements two commands around the agent's data types. "value-json" reads one JSON value from
 * standard input and prints how AnySendableValue sees it; "agent" builds a configuration and a
 * single tool, then hands both to ZembAgentChatEngine, which calls back into runTool for tool
 * calls and into a printing function for step records. Argument mistakes are thrown as UsageError
 * before the engine starts, while failures of the run itself are printed as a JSON line with exit
 * code 1.
 */
#include "ZembKit/core/tools/ZembKitDevAgentChat.hpp"

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "ZembKit/core/AI/Agent/ZembAgentChatEngine.hpp"
#include "ZembKit/core/AI/ZembAIClientError.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/tools/ZembKitDevGroup.hpp"

namespace {

constexpr const char* usageText =
    "usage: zembkit-dev value-json < JSON\n"
    "       zembkit-dev agent --provider P --endpoint URL [--model M] [--key K] --tool echo|search|secret|human\n"
    "                         [--max-steps N] MESSAGE\n"
    "P is ollamaLocal, openAI or zembrakorCredits.\n";

using UsageError = ZembKitDevUsageError;

// There are two ways to fail with exit code 1: the text is not JSON, which zembKitDevParseJSON
// explains in why, or it is JSON that cannot be converted to AnySendableValue, which the handler
// below catches.
int runValueJSON(const std::vector<std::string>& arguments) {
    if (!zembKitDevParse(arguments, {}).positional.empty())
        throw UsageError{"value-json takes no arguments"};
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string why;
    const std::optional<nlohmann::json> parsed = zembKitDevParseJSON(input, why);
    if (!parsed) {
        zembKitDevPrint({{"error", why}});
        return 1;
    }
    try {
        const AnySendableValue value = parsed->get<AnySendableValue>();
        // Accessors without a value are printed as null, so the object has the same four keys for
        // any input.
        zembKitDevPrint({{"stringValue", zembKitDevOrNull(value.stringValue())},
               {"boolValue", zembKitDevOrNull(value.boolValue())},
               {"intValue", zembKitDevOrNull(value.intValue())},
               {"foundation", value.toFoundation()}});
        return 0;
    } catch (const nlohmann::json::exception& error) {
        zembKitDevPrint({{"error", error.what()}});
        return 1;
    }
}

// The built-in tools: each offers itself alone, so a call of any other name is unknown.
ZembAgentToolDefinition toolNamed(const std::string& name) {
    using Value = AnySendableValue;
    // Builds a schema with one string property; schema("text") gives
    // {"type":"object","properties":{"text":{"type":"string"}}}.
    auto schema = [](const char* property) {
        return ZembAgentArguments{
            {"type", Value::string("object")},
            {"properties", Value::object({{property, Value::object({{"type", Value::string("string")}})}})},
        };
    };
    if (name == "echo")
        return ZembAgentToolDefinition("echo", "Returns its arguments.", schema("text"));
    if (name == "search")
        return ZembAgentToolDefinition("search", "Searches the web.", schema("query"));
    if (name == "secret")
        return ZembAgentToolDefinition("secret", "Stores an API key.", schema("api_key"));
    if (name == "human")
        return ZembAgentToolDefinition("human", "Asks the user to act in the browser.", {});
    // Thrown while runAgent is still preparing, so a wrong --tool is a usage error and no request
    // is made.
    throw UsageError{"unknown tool " + name};
}

// Answers the model's tool calls locally with fixed or echoed text, so nothing is searched, stored
// or opened. Every result is marked successful.
ZembAgentToolResult runTool(const ZembAgentToolCall& call) {
    // Starts as an object so that an echo call without arguments returns {} and not null.
    nlohmann::json arguments = nlohmann::json::object();
    for (const auto& [key, value] : call.arguments)
        arguments[key] = value.toFoundation();
    if (call.name == "echo")
        return ZembAgentToolResult(true, arguments.dump(), false);
    if (call.name == "search") {
        const auto query = call.arguments.find("query");
        // A missing query, or one whose stringValue() is empty, becomes empty text, and the result
        // reads "Results for : none."
        const std::string text =
            query != call.arguments.end() ? query->second.stringValue().value_or("") : std::string();
        return ZembAgentToolResult(true, "Results for " + text + ": none.", false);
    }
    if (call.name == "secret")
        return ZembAgentToolResult(true, "Stored.", false);
    // Reached for every name but the three above, and the only result whose last flag is true. A
    // tool added to toolNamed needs its own branch before this line.
    return ZembAgentToolResult(true, "Please solve the check in the browser, then ask me to continue.", true);
}

int runAgent(const std::vector<std::string>& arguments) {
    const ZembKitDevArguments parsed =
        zembKitDevParse(arguments, {"provider", "endpoint", "model", "key", "tool", "max-steps"});
    const auto provider = parsed.value("provider"), endpoint = parsed.value("endpoint"), model = parsed.value("model"),
               key = parsed.value("key"), tool = parsed.value("tool");
    const long long maxSteps = parsed.number<long long>("max-steps").value_or(5);
    // Checked while the value is still a long long, so the cast to int in the engine call cannot
    // change it. Zero and negative limits are let through to the engine.
    if (maxSteps < -1000 || maxSteps > 1000)
        throw UsageError{"--max-steps takes -1000…1000"};
    if (!provider || !endpoint || !tool || parsed.positional.size() != 1)
        throw UsageError{"agent needs --provider, --endpoint, --tool and the message"};
    const std::string& message = parsed.positional.front();
    const auto kind = ZembAIProvider::fromRawValue(*provider);
    if (!kind)
        throw UsageError{"unknown provider " + *provider};
    const ZembAIConfig config = ZembAIConfig::make(*kind, *endpoint, model);
    const std::vector<ZembAgentToolDefinition> tools = {toolNamed(*tool)};

    const ZembAgentChatEngine engine(ZembHTTPClient::shared(), ZembCreditsAccountManager::shared());
    try {
        // The step function prints each record as it is handed over, so the step lines stand
        // before the reply or error line. Model and key may be empty optionals here.
        const std::string answer = engine.runAgentLoop(
            "You are a helpful agent. Use the tools when they help.", {}, message, tools, config, key, static_cast<int>(maxSteps),
            [](const ZembAgentStepRecord& record) { zembKitDevPrint({{"step", record}}); }, runTool);
        zembKitDevPrint({{"reply", answer}});
        return 0;
    } catch (const std::exception& error) {
        nlohmann::json line = {{"error", ZembAgentChatEngine::friendlyErrorMessage(error, ZembLanguage::current())}};
        // The cast gives null for other exception types, so "kind" appears only when the failure
        // is a ZembAIClientError.
        if (const auto* clientError = dynamic_cast<const ZembAIClientError*>(&error))
            line["kind"] = ZembAIClientError::kindName(clientError->kind());
        zembKitDevPrint(line);
        return 1;
    }
}

}  // namespace

int runAgentChatCommand(const std::vector<std::string>& arguments) {
    return zembKitDevRunGroup(arguments, usageText, {{"value-json", runValueJSON}, {"agent", runAgent}});
}
