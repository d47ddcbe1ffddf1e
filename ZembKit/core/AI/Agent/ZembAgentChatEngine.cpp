/*
 * Runs a conversation between a model and a set of tools: it sends the messages, runs the calls
 * the reply asks for, appends their results and asks again until a reply holds no call, a tool
 * needs the person, or the step limit is reached. The conversation is one JSON array, and each
 * reply with its results is tracked as a range of indices in it, so older steps can be shrunk in
 * place to keep requests under a byte cap. Those ranges stay valid because messages are appended
 * or rewritten, never removed. Calls come from the reply's own call list first, and otherwise from
 * JSON written in its text.
 */
#include "ZembKit/core/AI/Agent/ZembAgentChatEngine.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>

#include "ZembKit/core/AI/ZembAIClient.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

using ZembUnicode::trimmingWhitespaceAndNewlines;

// Replies and argument texts come from other programs: their nesting is bounded.
constexpr std::size_t maxReplyDepth = 64;

// Null for a missing key and also for a value that is not an object, so callers may look into
// untrusted replies without checking first. The pointer leads into the object and lives no longer
// than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Accepts null, so it can wrap member() directly: a missing key and a value of another type both
// come out as null.
const std::string* text(const nlohmann::json* value) {
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// An empty array passes, so a caller that reads front() has to test for emptiness itself.
bool isArrayOfObjects(const nlohmann::json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const nlohmann::json& element) { return element.is_object(); });
}

ZembAgentArguments convertedArguments(const nlohmann::json& object) {
    ZembAgentArguments arguments;
    for (const auto& [key, value] : object.items())
        arguments.emplace(key, AnySendableValue::fromFoundation(value));
    return arguments;
}

// The first `count` characters, and whether the text had more. Only a prefix of the text
// is segmented (growing until it holds more than `count` characters), so a megabyte costs
// no more than the part kept: a boundary well before the prefix's end is a boundary of
// the whole text.
std::pair<std::string_view, bool> firstCharacters(std::string_view text, std::size_t count) {
    // The first guess is four bytes (the longest UTF-8 code point) for each character, plus 64:
    // for 10 characters, 104 bytes. Characters built from several code points may need more, which
    // the doubling below provides.
    std::size_t window = std::min(text.size(), count * 4 + 64);
    while (true) {
        const bool whole = window >= text.size();
        const std::string_view prefix = text.substr(0, window);
        const ZembGraphemeBoundaries boundaries(prefix);
        // Without the whole text, the last boundary is only where the prefix ends.
        const std::size_t known = whole ? boundaries.count() : boundaries.count() - 1;
        // One character beyond `count` must be known before cutting. A text of exactly `count`
        // characters therefore grows the window to the whole text and comes back uncut, with
        // false.
        if (known > count)
            return {text.substr(0, boundaries.offset(count)), true};
        if (whole)
            return {text, false};
        // Doubling ends at the text's size, where `whole` becomes true and one of the two returns
        // is taken.
        window = std::min(text.size(), window * 2);
    }
}

// A match counts only when no digit follows: for port 1234, ":1234/" and a text ending in ":1234"
// match, while ":12345" does not, and the search goes on behind it.
bool containsPort(std::string_view lowered, std::string_view port) {
    const std::string needle = ":" + std::string(port);
    for (std::size_t at = lowered.find(needle); at != std::string_view::npos; at = lowered.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (after >= lowered.size() || lowered[after] < '0' || lowered[after] > '9')
            return true;
    }
    return false;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Keys whose values step summaries never show: hosts display and keep the summaries.
bool looksSecret(const std::string& key) {
    // Matched anywhere in the lowercased key, so "apiKey" is hidden, and so is "author" because of
    // "auth". Keep the array size equal to the number of entries: a spare slot would be an empty
    // fragment, which is found in every key.
    static constexpr std::array<std::string_view, 13> fragments = {
        "password", "passwd", "secret", "token", "key", "auth", "credential",
        "cookie",   "session", "pin",  "otp",   "cvv", "card"};
    const std::string lowered = ZembUnicode::lowercased(key);
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view fragment) { return contains(lowered, fragment); });
}

std::string doneText() {
    return zembText("Done.", "Tamamlandı.", std::nullopt, ZembLanguage::current());
}

std::string stepLimitText() {
    return zembText("Reached maximum tool steps for this turn. Ask a follow-up to continue.",
                    "Bu tur için maksimum araç adımına ulaşıldı. Devam etmek için yeni bir talimat verebilirsiniz.",
                    std::nullopt, ZembLanguage::current());
}

// Said to the model, in English like the other tool errors.
std::string tooManyCallsText() {
    return "Too many tool calls in one step: only the first " + std::to_string(ZembAgentChatEngine::toolCallsPerStep) +
           " ran, and this one and those after it did not. Ask for the rest in the next step.";
}

constexpr std::string_view cutMark = "\n…[truncated]";

// The first `limit` bytes at a code point boundary, and the mark when anything was left out.
std::string cutBytes(std::string_view text, std::size_t limit) {
    // The limit covers the kept text only; the mark adds 15 bytes on top. Cutting a result again
    // with the same limit can therefore add a second mark, which is why StepSpan remembers the
    // cuts already made.
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // code point. "aé" with limit 2 would split the two bytes of "é", so end moves back to 1 and
    // "a" stays.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + std::string(cutMark);
}

// The arguments of an echoed call, whether JSON text (OpenAI) or an object (Ollama), cut
// to a JSON object of the same form that says so.
void cutArguments(nlohmann::json& function, std::size_t limit) {
    auto arguments = function.find("arguments");
    if (arguments == function.end())
        return;
    const bool asText = arguments->is_string();
    // Bytes that are not valid UTF-8 are replaced here rather than making dump throw.
    const std::string text = asText
                                 ? arguments->get<std::string>()
                                 : arguments->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() <= limit)
        return;
    // A cut JSON text no longer parses, so it is stored as a string inside a new object. Its
    // wrapping and escapes may push the result somewhat over the limit.
    const nlohmann::json marker = {{"truncated", cutBytes(text, limit)}};
    *arguments = asText ? nlohmann::json(marker.dump()) : marker;
}

void cutTextMember(nlohmann::json& message, const char* key, std::size_t limit) {
    auto found = message.find(key);
    if (found != message.end() && found->is_string() && found->get_ref<const std::string&>().size() > limit)
        *found = cutBytes(found->get_ref<const std::string&>(), limit);
}

// Uses the same compact form as the request body, so the sum of these sizes closely follows what
// is sent.
std::size_t serializedSize(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

// One model reply and the tool results that answered it, as messages [begin, end).
struct StepSpan {
    // Index of the assistant's reply; the results follow it directly.
    std::size_t begin = 0;
    // One past the last result. It stays 0 until the results are appended, and boundSteps does not
    // run in between.
    std::size_t end = 0;
    // 0 means not measured yet. A measured step is never 0, since measure adds one byte for each
    // message.
    std::size_t bytes = 0;
    // This flag and the next keep a step from getting the same cut twice.
    bool earlierCut = false;
    bool shortened = false;
};

// The extra byte for each message stands for the comma between array elements.
void measure(const nlohmann::json& messages, StepSpan& step) {
    step.bytes = 0;
    for (std::size_t index = step.begin; index < step.end; ++index)
        step.bytes += serializedSize(messages[index]) + 1;
}

// A step of the past: its calls were run and answered, so the model can do with their gist
// rather than their whole arguments.
void cutEarlierStep(nlohmann::json& messages, StepSpan& step) {
    // Only the reply is cut here, its text and its arguments; the tool results keep their full
    // length until shortenStep.
    nlohmann::json& reply = messages[step.begin];
    cutTextMember(reply, "content", ZembAgentChatEngine::earlierArgumentsCut);
    if (auto calls = reply.find("tool_calls"); calls != reply.end() && calls->is_array()) {
        for (nlohmann::json& entry : *calls) {
            if (auto function = entry.find("function"); function != entry.end() && function->is_object())
                cutArguments(*function, ZembAgentChatEngine::earlierArgumentsCut);
        }
    }
    step.earlierCut = true;
    // Measured again at once, because boundSteps replaces the step's old size in its total with
    // this one.
    measure(messages, step);
}

nlohmann::json shortName(const nlohmann::json& value) {
    return value.is_string() ? nlohmann::json(cutBytes(value.get_ref<const std::string&>(),
                                                       ZembAgentChatEngine::shortNameCut))
                             : nlohmann::json(nullptr);
}

// An id cut alike in a call and in its result, so each result still names its call; ids
// that share their first bytes stay apart by a digest (FNV-1a) of the whole id.
nlohmann::json shortId(const nlohmann::json& value) {
    // An id that fits is kept as it is. A shortened id fits too, so passing it through again
    // changes nothing.
    if (!value.is_string() || value.get_ref<const std::string&>().size() <= ZembAgentChatEngine::shortNameCut)
        return value.is_string() ? value : nlohmann::json(nullptr);
    const std::string& id = value.get_ref<const std::string&>();
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (const char byte : id) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the
        // digest's upper bits. The multiplication wraps at 64 bits, as FNV-1a intends.
        digest ^= static_cast<unsigned char>(byte);
        digest *= 0x100000001b3ULL;
    }
    // Sixteen hex digits and the closing NUL. The subtraction below is unsigned, so shortNameCut
    // must be at least 19.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    // The prefix, "…" and the digest together within shortNameCut bytes.
    std::size_t end = ZembAgentChatEngine::shortNameCut - 3 - 16;
    while (end > 0 && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80)
        --end;
    return id.substr(0, end) + "…" + hex;
}

// The step's least form: every text, id and name cut, each call only its id, name and cut
// arguments.
void shortenStep(nlohmann::json& messages, StepSpan& step) {
    for (std::size_t index = step.begin; index < step.end; ++index) {
        nlohmann::json& message = messages[index];
        cutTextMember(message, "content", ZembAgentChatEngine::shortTextCut);
        // Goes through the same shortId as the call's own id further down; changing one without
        // the other would part results from their calls.
        if (auto id = message.find("tool_call_id"); id != message.end())
            *id = shortId(*id);
        if (auto name = message.find("name"); name != message.end())
            *name = shortName(*name);
        auto calls = message.find("tool_calls");
        if (calls == message.end() || !calls->is_array())
            continue;
        for (nlohmann::json& entry : *calls) {
            // The entry is built anew rather than trimmed, so extra members a server put in it are
            // dropped. A missing name becomes null and missing arguments become an empty object as
            // text.
            nlohmann::json function = {{"name", nullptr}, {"arguments", "{}"}};
            if (auto given = entry.find("function"); given != entry.end() && given->is_object()) {
                if (auto name = given->find("name"); name != given->end())
                    function["name"] = shortName(*name);
                // Moving out of the entry is fine because the entry is overwritten as a whole
                // below; the id is read before that happens.
                if (auto arguments = given->find("arguments"); arguments != given->end())
                    function["arguments"] = std::move(*arguments);
            }
            cutArguments(function, ZembAgentChatEngine::shortTextCut);
            nlohmann::json id = entry.contains("id") ? shortId(entry["id"]) : nlohmann::json(nullptr);
            entry = {{"id", std::move(id)}, {"type", "function"}, {"function", std::move(function)}};
        }
    }
    step.earlierCut = true;
    step.shortened = true;
    measure(messages, step);
}

// Before each request: the conversation goes whole while it fits the cap with what comes
// before the steps (`fixedBytes`: the system prompt, the history, the question and the
// tools). Beyond it, the oldest steps first (the latest last) keep only their gist, and
// when that is not enough, their least form.
void boundSteps(nlohmann::json& messages, std::vector<StepSpan>& steps, std::size_t fixedBytes) {
    std::size_t total = fixedBytes;
    for (StepSpan& step : steps) {
        // Each step is measured here once, on the first request after it was added; later the cuts
        // keep its size current.
        if (step.bytes == 0)
            measure(messages, step);
        total += step.bytes;
    }
    // The gist pass covers every step, the latest included, before any step is brought to its
    // least form. With a cap of 100, fixed bytes of 40 and steps of 50, 30 and 20, the total is
    // 140; if the oldest shrinks to 10, the total is 100 and the other two stay whole.
    for (const bool least : {false, true}) {
        for (StepSpan& step : steps) {
            // Tested before each cut, so no more is lost than needed. When both passes end above
            // the cap, the request still goes out: the fixed part is never cut.
            if (total <= ZembAgentChatEngine::stepsBytesCap)
                return;
            if (least ? step.shortened : step.earlierCut)
                continue;
            total -= step.bytes;
            if (least)
                shortenStep(messages, step);
            else
                cutEarlierStep(messages, step);
            total += step.bytes;
        }
    }
}

// A null cancellation means the run cannot be cancelled.
void checkCancelled(const std::shared_ptr<ZembCancellation>& cancellation) {
    if (cancellation && cancellation->isCancelled())
        throw ZembHTTPError(ZembHTTPError::Kind::cancelled, "The request was cancelled.");
}

}  // namespace

// Returns the model's answer, the output of a tool that needs the person, or the step limit text.
// Cancellation and failed requests leave as exceptions, and the conversation built in these locals
// is then gone; tools that already ran are not undone.
std::string ZembAgentChatEngine::runAgentLoop(const std::string& systemPrompt,
                                              const std::vector<ZembAgentChatMessage>& history,
                                              const std::string& userMessage,
                                              const std::vector<ZembAgentToolDefinition>& tools,
                                              const ZembAIConfig& config, const std::optional<std::string>& apiKey,
                                              int maxSteps, const StepCallback& onToolStep,
                                              const ToolExecutor& executeTool,
                                              const std::shared_ptr<ZembCancellation>& cancellation) const {
    nlohmann::json messages = nlohmann::json::array();
    messages.push_back({{"role", "system"}, {"content", systemPrompt}});
    // The window counts entries before the filter below, so error and blank messages use up
    // places: with a window of 20 and 25 entries, reading starts at index 5, and fewer than 20 may
    // be sent.
    const std::size_t first = history.size() > historyWindow ? history.size() - historyWindow : 0;
    for (std::size_t index = first; index < history.size(); ++index) {
        const ZembAgentChatMessage& message = history[index];
        if (message.isError || trimmingWhitespaceAndNewlines(message.text).empty())
            continue;
        const bool assistant = message.role == ZembAgentChatMessage::Role::assistant;
        messages.push_back({{"role", assistant ? "assistant" : "user"},
                            {"content", std::string(firstCharacters(message.text, historyTextCut).first)}});
    }
    messages.push_back({{"role", "user"}, {"content", userMessage}});

    nlohmann::json toolEntries = nlohmann::json::array();
    // The names a reply may call; a call to any other name gets an error result and never reaches
    // executeTool.
    std::set<std::string> offered;
    for (const ZembAgentToolDefinition& tool : tools) {
        toolEntries.push_back(tool.toOpenAIDictionary());
        offered.insert(tool.name);
    }

    // At least one request is made even when maxSteps is 0 or negative, and the ceiling wins over
    // a larger value.
    const int stepLimit = std::min(std::max(maxSteps, 1), stepLimitCeiling);
    int stepCount = 0;
    std::vector<StepSpan> steps;
    // Has to be taken before the first step is appended, while the array holds only the system
    // prompt, the history and the question; otherwise steps would be counted twice.
    const std::size_t fixedBytes = serializedSize(messages) + serializedSize(toolEntries);
    while (true) {
        checkCancelled(cancellation);
        boundSteps(messages, steps, fixedBytes);
        SingleTurn turn = sendSingleTurn(messages, toolEntries, config, apiKey, true, cancellation);
        // The calls are moved out while `raw` stays for the echo. Both lists have the same length
        // and order, which the trimming below keeps.
        std::vector<ZembAgentToolCall> calls = std::move(turn.parsed.calls);
        if (calls.empty()) {
            // Tried only when the reply carries no native call, so JSON quoted beside real calls
            // is not run.
            std::optional<ZembAgentToolCall> written = parseFallbackJSONToolCall(turn.text);
            if (!written) {
                std::string answer = trimmingWhitespaceAndNewlines(turn.text);
                return answer.empty() ? doneText() : answer;
            }
            calls.push_back(std::move(*written));
        }

        // A reply may ask for any number of calls; past the bound one more is answered with
        // an error the model can act on, and the others are neither run nor echoed.
        bool overflowing = false;
        // With a limit of 8 and 12 calls, nine are kept: indices 0 to 7 run, index 8 gets the
        // error, and 9 to 11 disappear from both lists, so each echoed call still has a result.
        if (calls.size() > toolCallsPerStep) {
            calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(toolCallsPerStep + 1), calls.end());
            if (turn.parsed.raw.size() > toolCallsPerStep + 1)
                turn.parsed.raw.erase(turn.parsed.raw.begin() + static_cast<std::ptrdiff_t>(toolCallsPerStep + 1),
                                      turn.parsed.raw.end());
            overflowing = true;
        }

        // Native form only for calls the reply itself carried with their ids; a call written
        // in the text goes back as text, since no id of it is known to the server.
        const bool native = !turn.parsed.raw.empty();
        // Recorded before the reply is pushed, so the array's size is the index the reply will
        // get.
        steps.push_back({messages.size(), 0, 0, false, false});
        if (native) {
            nlohmann::json reply = {{"role", "assistant"}, {"tool_calls", std::move(turn.parsed.raw)}};
            if (!turn.text.empty())
                reply["content"] = turn.text;
            messages.push_back(std::move(reply));
        } else {
            messages.push_back({{"role", "assistant"}, {"content", turn.text}});
        }

        // Does not stop the loop: the step's remaining calls still run, and if several ask for the
        // person, the last one's output is returned, uncut.
        std::optional<std::string> humanOutput;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const ZembAgentToolCall& call = calls[index];
            checkCancelled(cancellation);
            const bool refused = overflowing && index == toolCallsPerStep;
            // A model may name a tool it was never offered, e.g. one quoted from a page.
            const ZembAgentToolResult result =
                refused ? ZembAgentToolResult(false, tooManyCallsText(), false)
                : offered.contains(call.name) ? executeTool(call)
                                              : ZembAgentToolResult(false, "Unknown tool: " + call.name, false);
            std::string output = cutToolOutput(result.output);
            const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            // Reported after the tool has ended, and for refused and unknown calls too, with ok
            // false.
            onToolStep(ZembAgentStepRecord(zembMakeUUID(), call.name, summarizeCall(call), result.ok, now));
            if (native) {
                // call.id equals the id in the echoed reply, even when it was made up here, since
                // parseNativeToolCalls writes it into both.
                messages.push_back(
                    {{"role", "tool"}, {"tool_call_id", call.id}, {"name", call.name}, {"content", std::move(output)}});
            } else {
                messages.push_back(
                    {{"role", "user"}, {"content", "[Tool result for " + call.name + "]:\n" + std::move(output)}});
            }
            if (result.requiresHumanAction)
                humanOutput = result.output;
        }
        // Closes the span before the next boundSteps, which would otherwise see no messages in it.
        steps.back().end = messages.size();
        if (humanOutput)
            return *humanOutput;
        // Counted after the results, so with a limit of 1 the tools of the first reply still run,
        // but the model never sees what they returned. A tool that needs the person takes
        // precedence over this text.
        if (++stepCount == stepLimit)
            return stepLimitText();
    }
}

std::string ZembAgentChatEngine::requestBody(const ZembAIConfig& config, const nlohmann::json& messages,
                                             const nlohmann::json& toolEntries, bool allowTools) {
    // Streaming is off because sendSingleTurn parses the reply as one JSON document.
    nlohmann::json body = {{"model", config.model}, {"messages", messages}, {"stream", false}};
    if (allowTools && !toolEntries.empty()) {
        body["tools"] = toolEntries;
        if (config.provider != ZembAIProvider::ollamaLocal)
            body["tool_choice"] = "auto";
    }
    // Unlike serializedSize, this dump throws nlohmann's type_error when a string is not valid
    // UTF-8.
    return body.dump();
}

ZembAgentChatEngine::SingleTurn ZembAgentChatEngine::sendSingleTurn(
    const nlohmann::json& messages, const nlohmann::json& toolEntries, const ZembAIConfig& config,
    const std::optional<std::string>& apiKey, bool allowTools,
    const std::shared_ptr<ZembCancellation>& cancellation) const {
    // The chat client's credential rules decide where a key or token may go.
    const ZembAIClient client(*session_, accountManager_);
    ZembAIClient::Prepared prepared = client.prepareRequest(config, apiKey, false);
    prepared.request.body = requestBody(config, messages, toolEntries, allowTools);

    ZembHTTPResult result = session_->perform(prepared.request, cancellation);
    // throwTransportFailure must not return, since the std::get below expects a response.
    if (auto* error = std::get_if<ZembHTTPError>(&result))
        ZembAIClient::throwTransportFailure(*error);
    const ZembHTTPResponse& response = std::get<ZembHTTPResponse>(result);
    // Below 100 there is no HTTP status at all, so this comes before the test that would word it
    // as an HTTP error.
    if (response.status < 100)
        throw ZembAIClientError::emptyResponse();
    if (response.status < 200 || response.status > 299) {
        // Ollama answers 400 and mentions tools when the model has no support for them. The
        // request is then repeated without tools; allowTools is false that time, so it cannot
        // repeat again. The loop offers tools anew at each step, so such a model may cost two
        // requests a step.
        const bool ollamaRefusedTools = config.provider == ZembAIProvider::ollamaLocal && allowTools &&
                                        response.status == 400 && ZembUTF8::isValid(response.body) &&
                                        contains(ZembUnicode::lowercased(response.body), "tool");
        if (ollamaRefusedTools)
            return sendSingleTurn(messages, nlohmann::json::array(), config, apiKey, false, cancellation);
        throw ZembAIClient::parseHTTPError(response.status, response.body);
    }

    const std::optional<nlohmann::json> object = ZembJSON::parse(response.body, maxReplyDepth);
    if (!object || !object->is_object())
        throw ZembAIClientError::emptyResponse();
    // Done before the message is read, so a new balance is reported even when the reply turns out
    // to hold nothing usable.
    if (prepared.billed) {
        const ZembAIBalance balance = ZembAIClient::extractBillingBalance(&response, &*object);
        if (!balance.isEmpty())
            client.notifyBillingUpdate(balance, cancellation);
    }

    SingleTurn turn;
    const nlohmann::json* choices = member(*object, "choices");
    // Three reply shapes are tried in turn: "choices" as in OpenAI's API, a top-level "message" as
    // in Ollama's chat, and a plain "response" text. An unusable "choices" falls through to the
    // next shape instead of failing.
    if (isArrayOfObjects(choices) && !choices->empty() && member(choices->front(), "message") != nullptr &&
        member(choices->front(), "message")->is_object()) {
        const nlohmann::json& message = *member(choices->front(), "message");
        const nlohmann::json* content = member(message, "content");
        if (const std::string* value = text(content)) {
            turn.text = *value;
        } else if (isArrayOfObjects(content)) {
            // A flag rather than a test for empty text, so an empty first part still gets its line
            // break. Parts without text are skipped: "a", an image and "b" give "a" and "b" on two
            // lines.
            bool firstPart = true;
            for (const nlohmann::json& part : *content) {
                if (const std::string* partText = text(member(part, "text"))) {
                    if (!firstPart)
                        turn.text += '\n';
                    turn.text += *partText;
                    firstPart = false;
                }
            }
        }
        turn.parsed = parseNativeToolCalls(message);
        return turn;
    }
    if (const nlohmann::json* message = member(*object, "message"); message != nullptr && message->is_object()) {
        if (const std::string* value = text(member(*message, "content")))
            turn.text = *value;
        turn.parsed = parseNativeToolCalls(*message);
        return turn;
    }
    // This shape carries no native calls, though runAgentLoop may still find one written in the
    // text.
    if (const std::string* value = text(member(*object, "response"))) {
        turn.text = *value;
        return turn;
    }
    throw ZembAIClientError::emptyResponse();
}

ZembAgentChatEngine::ParsedToolCalls ZembAgentChatEngine::parseNativeToolCalls(const nlohmann::json& message) {
    ParsedToolCalls parsed;
    const nlohmann::json* entries = member(message, "tool_calls");
    // A single element that is not an object discards the whole list, and the reply is then
    // treated as plain text.
    if (!isArrayOfObjects(entries))
        return parsed;
    for (const nlohmann::json& entry : *entries) {
        const nlohmann::json* function = member(entry, "function");
        // A skipped entry is left out of `raw` as well, so no call is echoed that would get no
        // result.
        if (entry.empty() || function == nullptr || !function->is_object())
            continue;
        const std::string* name = text(member(*function, "name"));
        if (name == nullptr)
            continue;
        const std::string* givenID = text(member(entry, "id"));
        // Servers may leave out ids; a fresh one then links the call to its result.
        std::string id = givenID != nullptr ? *givenID : zembMakeUUID();

        ZembAgentArguments arguments;
        const nlohmann::json* given = member(*function, "arguments");
        // Arguments come as JSON text or as an object. Text that does not parse, or parses to
        // something else such as [1], leaves them empty, and the call still goes ahead, so the
        // tool has to report what it lacks.
        std::optional<nlohmann::json> decoded;
        if (const std::string* argumentText = text(given))
            decoded = ZembJSON::parse(*argumentText, maxReplyDepth);
        if (decoded && decoded->is_object())
            arguments = convertedArguments(*decoded);
        else if (given != nullptr && given->is_object())
            arguments = convertedArguments(*given);

        // A copy keeps whatever else the server put in the entry; only the id is set.
        nlohmann::json echoed = entry;
        echoed["id"] = id;
        parsed.raw.push_back(std::move(echoed));
        parsed.calls.emplace_back(std::move(id), *name, std::move(arguments));
    }
    return parsed;
}

std::optional<ZembAgentToolCall> ZembAgentChatEngine::parseFallbackJSONToolCall(std::string_view replyText) {
    const std::string trimmed = trimmingWhitespaceAndNewlines(replyText);
    // A cheap test that spares ordinary answers the parsing.
    if (!contains(trimmed, "\"tool\""))
        return std::nullopt;
    std::string candidate;
    const std::size_t fence = trimmed.find("```json");
    // The 7 is the length of the opening fence. Only the first such fence counts, and prose may
    // surround it; without a closing fence the whole reply has to be one bare object.
    const std::size_t closing = fence == std::string::npos ? std::string::npos : trimmed.find("```", fence + 7);
    if (closing != std::string::npos) {
        candidate = trimmingWhitespaceAndNewlines(std::string_view(trimmed).substr(fence + 7, closing - fence - 7));
    } else if (trimmed.starts_with('{') && trimmed.ends_with('}')) {
        candidate = trimmed;
    } else {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> object = ZembJSON::parse(candidate, maxReplyDepth);
    if (!object || !object->is_object())
        return std::nullopt;
    const std::string* tool = text(member(*object, "tool"));
    if (tool == nullptr)
        return std::nullopt;
    std::string name = trimmingWhitespaceAndNewlines(*tool);
    if (name.empty())
        return std::nullopt;
    const nlohmann::json* given = member(*object, "arguments");
    ZembAgentArguments arguments =
        given != nullptr && given->is_object() ? convertedArguments(*given) : ZembAgentArguments();
    // `raw` stays empty for a call found this way, which makes runAgentLoop answer in text form.
    return ZembAgentToolCall(zembMakeUUID(), std::move(name), std::move(arguments));
}

std::string ZembAgentChatEngine::summarizeCall(const ZembAgentToolCall& call) {
    if (call.arguments.empty())
        return call.name;
    // The map keeps its keys in ascending byte order.
    std::string summary = call.name + "(";
    std::size_t shown = 0;
    for (const auto& [key, value] : call.arguments) {
        // At most two arguments are shown: for keys apiKey, path and zone, a call of "send" reads
        // send(apiKey=••••, path=a.txt), with no sign that zone was left out.
        if (shown == 2)
            break;
        if (shown++ > 0)
            summary += ", ";
        std::string display;
        // Tested before the value is read, and by the key alone: a secret under an ordinary key
        // would be shown.
        if (looksSecret(key)) {
            display = "••••";
        } else if (const std::optional<std::string> textForm = value.stringValue()) {
            const auto [kept, cut] = firstCharacters(*textForm, summaryValueCut);
            display = std::string(kept) + (cut ? "…" : "");
        } else {
            display = "…";
        }
        summary += key + "=" + display;
    }
    return summary + ")";
}

std::string ZembAgentChatEngine::cutToolOutput(std::string_view output) {
    // Counted in characters, not bytes, so the byte size of a result varies with its script;
    // boundSteps handles the bytes.
    const auto [kept, cut] = firstCharacters(output, toolOutputCut);
    if (!cut)
        return std::string(output);
    return std::string(kept) + "\n…[truncated]";
}

std::string ZembAgentChatEngine::friendlyErrorMessage(const std::exception& error, ZembLanguage language) {
    // Client errors bring their own wording in the given language; all others are sorted by
    // searching their text. The connection test comes first, so a message naming port 11434 and
    // "unauthorized" is reported as an unreachable local server.
    if (const auto* clientError = dynamic_cast<const ZembAIClientError*>(&error))
        return clientError->localizedDescription(language);
    const std::string description = error.what();
    const std::string lowered = ZembUnicode::lowercased(description);
    // The local servers' ports count only as ports, so an id that merely holds the digits
    // does not send a cloud user to start Ollama. libcurl words a refused connection as
    // "Couldn't connect to server".
    if (containsPort(lowered, "11434") || containsPort(lowered, "1234") || contains(lowered, "could not connect") ||
        contains(lowered, "couldn't connect") || contains(lowered, "connection refused"))
        return zembText("Could not reach your local AI server (Ollama / LM Studio). Start it or switch to Zembrakor "
                        "Credits in AI Settings.",
                        "Yerel AI motoruna (Ollama / LM Studio) ulaşılamadı. Uygulamanın açık olduğundan emin olun "
                        "veya AI Ayarları'ndan Zembrakor Kredisi seçin.",
                        std::nullopt, language);
    if (contains(lowered, "401") || contains(lowered, "unauthorized") || contains(lowered, "invalid_api_key"))
        return zembText("Authentication failed. Check your Zembrakor sign-in or API key in Settings → AI Assistant.",
                        "Kimlik doğrulama başarısız. Ayarlar → AI Asistan bölümünden Zembrakor oturumunuzu veya "
                        "API anahtarınızı kontrol edin.",
                        std::nullopt, language);
    // Anything not recognized is passed on as it is, in its own language rather than the requested
    // one.
    return description;
}
