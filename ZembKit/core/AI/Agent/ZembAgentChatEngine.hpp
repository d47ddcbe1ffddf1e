#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZembKit/core/AI/Agent/ZembAgentChatMessage.hpp"
#include "ZembKit/core/AI/Agent/ZembAgentTool.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Net/ZembCancellation.hpp"

class ZembHTTPClient;
class ZembCreditsAccountManager;

// Runs one turn of a tool-using chat: model requests and the host's tool executions
// alternate until the model answers without a tool call, a tool asks for a human or the
// step limit is reached. Speaks the chat client's three back ends with its credential
// rules. Holds no state of its own; runAgentLoop blocks the calling (worker) thread and
// calls the callbacks on it, one at a time.
//
// Only tools that were offered run: another name gets "Unknown tool: <name>" back. At most
// toolCallsPerStep calls of one reply run; the next one is answered with a tool error that
// says so, and the rest are dropped. The assistant message echoes only the calls that were
// answered, each with its id, so that every echoed id has its tool reply.
class ZembAgentChatEngine {
public:
    using StepCallback = std::function<void(const ZembAgentStepRecord&)>;
    using ToolExecutor = std::function<ZembAgentToolResult(const ZembAgentToolCall&)>;

    static constexpr std::size_t historyWindow = 10;
    static constexpr std::size_t historyTextCut = 2400;
    static constexpr int stepLimitCeiling = 14;
    static constexpr std::size_t toolOutputCut = 6000;
    static constexpr std::size_t summaryValueCut = 36;
    static constexpr std::size_t toolCallsPerStep = 16;
    // Every request sends the steps so far again, whole while the request's messages and
    // tools fit stepsBytesCap. Beyond it, the oldest steps first (the latest one last) keep at
    // most earlierArgumentsCut bytes of their calls' arguments and of the reply text; when
    // that is not enough, the oldest first keep only shortTextCut bytes of each text,
    // shortNameCut of each name, and ids of at most shortNameCut bytes that stay distinct
    // (a longer id keeps its first bytes, "…" and a digest of the whole). Each cut text ends
    // with "\n…[truncated]"; arguments cut become {"truncated": "<their first bytes>\n…[truncated]"},
    // still a JSON object.
    static constexpr std::size_t earlierArgumentsCut = 2000;
    static constexpr std::size_t stepsBytesCap = 4 * 1024 * 1024;
    static constexpr std::size_t shortTextCut = 512;
    static constexpr std::size_t shortNameCut = 128;

    struct ParsedToolCalls {
        std::vector<ZembAgentToolCall> calls;
        // The reply's entries of the calls above, in order, each with the call's id.
        nlohmann::json raw = nlohmann::json::array();
    };

    ZembAgentChatEngine(ZembHTTPClient& session, ZembCreditsAccountManager& accountManager)
        : session_(&session), accountManager_(&accountManager) {}

    // The final assistant text. Throws ZembAIClientError, ZembHTTPError (transport,
    // time-out; also a cancellation, checked before every model request and tool run).
    std::string runAgentLoop(const std::string& systemPrompt, const std::vector<ZembAgentChatMessage>& history,
                             const std::string& userMessage, const std::vector<ZembAgentToolDefinition>& tools,
                             const ZembAIConfig& config, const std::optional<std::string>& apiKey, int maxSteps,
                             const StepCallback& onToolStep, const ToolExecutor& executeTool,
                             const std::shared_ptr<ZembCancellation>& cancellation = nullptr) const;

    // The calls of a reply message's "tool_calls"; entries without "function" or its
    // "name" are skipped. Arguments given as JSON text or as an object read alike; any
    // other form is an empty object. A call without "id" gets a fresh UUID.
    static ParsedToolCalls parseNativeToolCalls(const nlohmann::json& message);
    // A {"tool": …, "arguments": {…}} object in a ```json block or as the whole text.
    static std::optional<ZembAgentToolCall> parseFallbackJSONToolCall(std::string_view text);
    // "name(key=value, key=value)": the first two arguments by key, secret-looking keys
    // shown as "••••", values cut to 36 characters.
    static std::string summarizeCall(const ZembAgentToolCall& call);
    // A tool output over 6,000 characters as its first 6,000 and "\n…[truncated]".
    static std::string cutToolOutput(std::string_view output);
    // A text for the user: a client error's own text, the local-server or authentication
    // advice where the error suggests it, else the error's own description.
    static std::string friendlyErrorMessage(const std::exception& error, ZembLanguage language);

    // The JSON body of one request (also what the benchmark measures).
    static std::string requestBody(const ZembAIConfig& config, const nlohmann::json& messages,
                                   const nlohmann::json& toolEntries, bool allowTools);

private:
    struct SingleTurn {
        std::string text;
        ParsedToolCalls parsed;
    };

    SingleTurn sendSingleTurn(const nlohmann::json& messages, const nlohmann::json& toolEntries,
                              const ZembAIConfig& config, const std::optional<std::string>& apiKey, bool allowTools,
                              const std::shared_ptr<ZembCancellation>& cancellation) const;

    ZembHTTPClient* session_;
    ZembCreditsAccountManager* accountManager_;
};
