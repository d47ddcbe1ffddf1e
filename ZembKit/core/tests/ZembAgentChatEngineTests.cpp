/*
 * Drives the agent chat engine against a fake model server and checks what goes out over HTTP and
 * what comes back from a turn. The fixture's run method performs one turn and gathers the answer,
 * any exception, the executed calls and the step records into one Outcome, which the tests compare
 * with the request bodies the server recorded. The server is shared by the fixture's tests and
 * keeps its record between them, so a mark taken before a turn separates new requests from old
 * ones. Tests with very large requests use a server of their own. The last group calls the
 * engine's static parsing and text functions directly, with no server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/AI/Agent/ZembAgentChatEngine.hpp"
#include "ZembKit/core/AI/ZembAIClientError.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

using json = nlohmann::json;
using Engine = ZembAgentChatEngine;
using Provider = ZembAIProvider;
using Value = AnySendableValue;
using Role = ZembAgentChatMessage::Role;
using namespace std::chrono_literals;

// Registered during static initialisation, so the environment is known before the tests start.
// GoogleTest takes ownership of the object; deleting it here would free it twice.
const auto* const home = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// The answer of a turn that runs out of steps while the model still asks for tools. It is compared
// as a whole, so the engine's English text must match it to the letter.
const std::string limitText = "Reached maximum tool steps for this turn. Ask a follow-up to continue.";

// Gives an environment variable a value for the lifetime of the object. The name is kept as a bare
// pointer, so it must outlive the object; the string literals used here do.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::string value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the environment changes.
        if (const char* old = std::getenv(name))
            saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // A variable that was absent before is removed again, not left empty, since the two states
        // differ for code that tests getenv for null.
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// An OpenAI-style reply; tool calls only when given.
json chat(const std::string& content, const json& toolCalls = nullptr) {
    json message = {{"role", "assistant"}, {"content", content}};
    // A null toolCalls leaves the key out entirely, so the reply looks like one from a model that
    // asked for no tool.
    if (!toolCalls.is_null())
        message["tool_calls"] = toolCalls;
    // The outer "json" key belongs to the fake server's reply description; its value, the object
    // with "choices", is the body the engine is meant to read.
    return {{"json", {{"choices", json::array({{{"message", message}}})}}}};
}

// The arguments go in just as given: a string makes the OpenAI form, JSON text inside JSON, while
// an object makes the form with nested arguments. The parsing test relies on both.
json callEntry(const std::string& id, const std::string& name, const json& arguments) {
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

// Counts what a reader sees as characters, not bytes. An e followed by a combining accent takes
// three bytes but counts once.
std::size_t characters(const std::string& text) {
    return ZembGraphemeBoundaries::characterCount(text);
}

ZembAgentChatMessage historyMessage(Role role, std::string text, bool isError = false) {
    return ZembAgentChatMessage(zembMakeUUID(), role, std::move(text), {}, isError, std::chrono::system_clock::now());
}

// Holds the engine with its surroundings and runs single turns. Member order matters: the engine
// takes the client and the account manager, which in turn need the environment variables and the
// folder set up before them.
class AgentEngineAtFake : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, which is necessary because the member
    // initialisers below already read fake_.
    static void SetUpTestSuite() { fake_ = new ZembTestFakeModelServer(); }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }

    // Starts from English, since the expected texts depend on the current language, and marks how
    // many requests earlier tests left in the shared record.
    void SetUp() override {
        ZembLanguage::setCurrent(ZembLanguage::en);
        recordedBefore_ = fake_->requests().size();
    }

    // Returns the requests recorded after the mark, oldest first. Tests with several cases move
    // recordedBefore_ forward before each one; without that, a case would also count the requests
    // of the case before it.
    std::vector<json> newRequests() const {
        auto all = fake_->requests();
        return std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(recordedBefore_), all.end());
    }
    static json bodyOf(const json& request) { return json::parse(request.at("body").get<std::string>()); }

    // The path is given in full, as the engine is expected to post to this very endpoint. The
    // model name "m" is checked again in the request body.
    ZembAIConfig cloud() const { return {Provider::openAI, fake_->cloudURL() + "/v1/chat/completions", "m"}; }
    ZembAIConfig local() const { return {Provider::ollamaLocal, fake_->localURL() + "/api/chat", "llama"}; }

    // After a turn either answer or error is set. The two lists may differ in length: executed
    // holds calls that reached the callback, while steps also holds calls the engine refused, such
    // as one naming an unknown tool.
    struct Outcome {
        std::optional<std::string> answer;
        std::exception_ptr error;
        std::vector<ZembAgentToolCall> executed;
        std::vector<ZembAgentStepRecord> steps;
    };

    // One turn with recording callbacks; `answer` gives each executed call's result.
    Outcome run(const ZembAIConfig& config, const std::function<ZembAgentToolResult(const ZembAgentToolCall&)>& answer,
                int maxSteps = 5, const std::vector<ZembAgentChatMessage>& history = {},
                std::optional<std::string> key = std::string("k"),
                const std::shared_ptr<ZembCancellation>& cancellation = nullptr) {
        Outcome outcome;
        // Just these two tools are offered, so a call to another name counts as unknown. The
        // second has an empty parameter schema, which lets the round trip test check how such a
        // schema is sent.
        const std::vector<ZembAgentToolDefinition> tools = {
            ZembAgentToolDefinition("search", "Finds places", {{"type", Value::string("object")}}),
            ZembAgentToolDefinition("login", "Signs in", {}),
        };
        // An exception is kept, not passed on, so a test can still look at the calls and steps
        // recorded before the turn failed.
        try {
            outcome.answer = engine_.runAgentLoop(
                "You are an agent.", history, "Find maps", tools, config, key, maxSteps,
                [&](const ZembAgentStepRecord& record) { outcome.steps.push_back(record); },
                [&](const ZembAgentToolCall& call) {
                    // The call is recorded before its result is made, so a callback that cancels
                    // the turn still shows up as one executed call.
                    outcome.executed.push_back(call);
                    return answer(call);
                },
                cancellation);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // A plain success whose last flag is false: the result goes back to the model. With that flag
    // true the turn ends and the output itself becomes the answer.
    static ZembAgentToolResult fine(const ZembAgentToolCall&) { return ZembAgentToolResult(true, "result", false); }

    static inline ZembTestFakeModelServer* fake_ = nullptr;
    // Members are built in the order they are declared, so both variables are in place before
    // http_ and engine_ exist, and they are restored after those are gone. The certificate lets
    // the client accept the fake's TLS endpoint; the gateway address is the origin the credits
    // test sends its token to.
    ScopedVariable trust_{"SSL_CERT_FILE", fake_->caCertificate().string()};
    ScopedVariable gateway_{"ZEMBRAKOR_API_URL", fake_->gatewayURL()};
    // Declared before manager_, whose directory lies inside it, so the folder goes away after the
    // manager does.
    ZembTestFolder folder_{"zemb-agent-account"};
    ZembCreditsAccountManager manager_{std::filesystem::path(folder_.path()) / "Zembrakor"};
    ZembHTTPClient http_;
    Engine engine_{http_, manager_};
    std::size_t recordedBefore_ = 0;
};

// Rethrows the stored exception to learn its type, as an exception_ptr can't be inspected
// directly. A null pointer and an exception of another type both give nullopt, so callers assert
// has_value before they read the kind.
template <class Error>
std::optional<Error> errorOf(const std::exception_ptr& pointer) {
    try {
        if (pointer)
            std::rethrow_exception(pointer);
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Two requests make the turn: the first reply asks for search, the callback returns "result", and
// the second request carries the call and its result back. Its messages are system, user,
// assistant and tool, in that order.
TEST_F(AgentEngineAtFake, AToolRoundTrip) {
    fake_->setReply("/v1/chat/completions",
                    {{"sequence", {chat("", json::array({callEntry("c1", "search", R"({"query":"maps","limit":5})")})),
                                   chat("  Found maps.  ")}},
                     {"check_tool_ids", true}});
    const Outcome outcome = run(cloud(), fine);
    ASSERT_FALSE(outcome.error);
    // The reply has two spaces on either side; the answer comes back trimmed.
    EXPECT_EQ(outcome.answer, "Found maps.");

    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 2u);
    const json first = bodyOf(requests[0]);
    EXPECT_EQ(first["stream"], false);
    EXPECT_EQ(first["tool_choice"], "auto");
    EXPECT_EQ(first["model"], "m");
    EXPECT_EQ(first["tools"][0]["type"], "function");
    EXPECT_EQ(first["tools"][0]["function"]["name"], "search");
    // The login tool's empty schema must be sent as an empty object, not as null or an empty
    // array.
    EXPECT_EQ(first["tools"][1]["function"]["parameters"], json::object());
    EXPECT_EQ(first["messages"][0], json({{"role", "system"}, {"content", "You are an agent."}}));
    EXPECT_EQ(first["messages"].back(), json({{"role", "user"}, {"content", "Find maps"}}));
    EXPECT_EQ(ZembTestFakeModelServer::header(requests[0], "Authorization"), "Bearer k");

    const json second = bodyOf(requests[1]);
    // Index 2 follows the system and user messages, as this turn has no history.
    const json& echoed = second["messages"][2];
    EXPECT_EQ(echoed["role"], "assistant");
    EXPECT_EQ(echoed["tool_calls"][0]["id"], "c1");
    // The model's content was an empty string, so the echoed message leaves the key out and
    // carries just the tool calls.
    EXPECT_FALSE(echoed.contains("content"));
    EXPECT_EQ(second["messages"].back(),
              json({{"role", "tool"}, {"tool_call_id", "c1"}, {"name", "search"}, {"content", "result"}}));

    ASSERT_EQ(outcome.executed.size(), 1u);
    // The arguments arrived as JSON text inside a string; here they are typed values, with limit a
    // number and not the text "5".
    EXPECT_EQ(outcome.executed[0],
              ZembAgentToolCall("c1", "search", {{"query", Value::string("maps")}, {"limit", Value::number(5)}}));
    ASSERT_EQ(outcome.steps.size(), 1u);
    // Arguments are listed by key in sorted order: limit comes before query although the model
    // sent query first. The number 5 prints without a decimal part.
    EXPECT_EQ(outcome.steps[0].summary, "search(limit=5, query=maps)");
    EXPECT_EQ(outcome.steps[0].toolName, "search");
    EXPECT_TRUE(outcome.steps[0].ok);
    // A step gets a fresh UUID of its own; it does not reuse the model's call id "c1".
    EXPECT_TRUE(zembCanonicalUUID(outcome.steps[0].id).has_value());
}

// Covers the ways a turn finishes without an exception: a blank reply, a reply in another shape,
// and a spent step limit. The limit is brought into the range 1 to 14, so 0 and -3 give one
// request, 3 gives three and 100 gives fourteen.
TEST_F(AgentEngineAtFake, HowATurnEnds) {
    // A reply set without a sequence is served again for each request, so this model never stops
    // asking and the step limit has to end the turn.
    const json keepsCalling = chat("", json::array({callEntry("c", "search", "{}")}));
    struct Case {
        const char* name;
        json reply;
        int maxSteps;
        ZembLanguage language;
        std::string answer;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"blank final reply", chat(" \n "), 5, ZembLanguage::en, "Done.", 1},
        {"blank final reply in Turkish", chat(""), 5, ZembLanguage::tr, "Tamamlandı.", 1},
        {"Ollama generate form", {{"json", {{"response", "generated"}}}}, 5, ZembLanguage::en, "generated", 1},
        {"no step allowed still asks once", keepsCalling, 0, ZembLanguage::en, limitText, 1},
        {"negative limit", keepsCalling, -3, ZembLanguage::en, limitText, 1},
        {"three steps", keepsCalling, 3, ZembLanguage::en, limitText, 3},
        {"a hundred steps stop at fourteen", keepsCalling, 100, ZembLanguage::en, limitText, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply("/v1/chat/completions", c.reply);
        // The text that stands in for a blank reply depends on the current language, so it is
        // switched just for the run and put back to English right after it.
        ZembLanguage::setCurrent(c.language);
        recordedBefore_ = fake_->requests().size();
        const Outcome outcome = run(cloud(), fine, c.maxSteps);
        ZembLanguage::setCurrent(ZembLanguage::en);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.answer, c.answer);
        EXPECT_EQ(newRequests().size(), c.requests);
    }
}

// A 400 whose text names tools makes the engine ask once more with the tools left out. A second
// 400 is final, and a 400 about something else is not retried at all, so there are never more than
// two requests here.
TEST_F(AgentEngineAtFake, OllamaWithoutToolSupportIsAskedAgainWithoutTools) {
    struct Case {
        const char* name;
        json reply;
        std::size_t requests;
        bool answered;
    };
    const json refusal = {{"status", 400}, {"json", {{"error", "llama does not support tools"}}}};
    const std::vector<Case> cases = {
        {"400 naming tools", {{"sequence", {refusal, {{"json", {{"message", {{"content", "plain"}}}}}}}}}, 2, true},
        {"400 naming tools twice", {{"sequence", {refusal, refusal}}}, 2, false},
        {"400 without the word", {{"status", 400}, {"json", {{"error", "bad model"}}}}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply("/api/chat", c.reply);
        recordedBefore_ = fake_->requests().size();
        const Outcome outcome = run(local(), fine, 5, {}, std::string("k"));
        const auto requests = newRequests();
        ASSERT_EQ(requests.size(), c.requests);
        // A key is passed to run, yet no Authorization header may reach the local provider;
        // tool_choice is left out as well, even while tools are offered.
        for (const auto& request : requests) {
            EXPECT_FALSE(ZembTestFakeModelServer::hasHeader(request, "Authorization"));
            EXPECT_FALSE(bodyOf(request).contains("tool_choice"));
        }
        EXPECT_TRUE(bodyOf(requests[0]).contains("tools"));
        if (requests.size() == 2)
            EXPECT_FALSE(bodyOf(requests[1]).contains("tools"));
        if (c.answered) {
            EXPECT_EQ(outcome.answer, "plain");
        } else {
            // The caller sees the server's own status as an HTTP error, whether it came from the
            // first request or from the retry.
            const auto error = errorOf<ZembAIClientError>(outcome.error);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), ZembAIClientError::Kind::httpError);
            EXPECT_EQ(error->statusCode(), 400);
        }
    }
}

// A tool output is cut to 6,000 characters before it goes to the model, and the mark adds 13: a
// newline, the ellipsis and the eleven characters of "[truncated]". So 6,001 characters become
// 6,013, while exactly 6,000 stay whole.
TEST_F(AgentEngineAtFake, ToolOutputsAreCutExceptAHumanActionAnswer) {
    const json twoCalls = chat("", json::array({callEntry("a", "search", "{}"), callEntry("b", "login", "{}")}));
    struct Case {
        const char* name;
        std::string output;
        std::size_t sentCharacters;
    };
    const std::vector<Case> cases = {
        {"6,000 unchanged", std::string(6000, 'x'), 6000},
        {"6,001 cut", std::string(6001, 'x'), 6013},
        {"a megabyte of accents cut", std::string(1'000'000 / 3 * 3, 'e') /* replaced below */, 6013},
    };
    // Taken by value because the accents case builds its real output below.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("accents") != std::string::npos) {
            c.output.clear();
            // Stops at 1,000,002 bytes, which is 333,334 characters. The cut has to count whole
            // characters: a cut by bytes would keep too few of them and might split an accent from
            // its letter.
            while (c.output.size() < 1'000'000)
                c.output += "e\xCC\x81";  // e and a combining accent: one character, three bytes
        }
        fake_->setReply("/v1/chat/completions", {{"sequence", {twoCalls, chat("ok")}}});
        recordedBefore_ = fake_->requests().size();
        const Outcome outcome =
            run(cloud(), [&](const ZembAgentToolCall&) { return ZembAgentToolResult(true, c.output, false); });
        ASSERT_EQ(newRequests().size(), 2u);
        const json messages = bodyOf(newRequests()[1])["messages"];
        // The last message is the result of the second call, "b"; both calls return the same
        // output in this loop.
        const std::string sent = messages.back()["content"];
        EXPECT_EQ(characters(sent), c.sentCharacters);
        if (c.sentCharacters == 6013)
            EXPECT_TRUE(sent.ends_with("\n…[truncated]"));
    }

    // The first call asks for a human; the second still runs, then the turn ends.
    fake_->setReply("/v1/chat/completions", {{"sequence", {twoCalls, chat("never asked")}}});
    recordedBefore_ = fake_->requests().size();
    const std::string page(7000, 'p');
    const Outcome outcome = run(cloud(), [&](const ZembAgentToolCall& call) {
        return call.name == "search" ? ZembAgentToolResult(true, page, true) : ZembAgentToolResult(true, "x", false);
    });
    // All 7,000 characters arrive: the cut applies to what the model is sent, and this output goes
    // to the user instead.
    EXPECT_EQ(outcome.answer, page);
    EXPECT_EQ(outcome.executed.size(), 2u);
    EXPECT_EQ(outcome.steps.size(), 2u);
    // The second scripted reply stays unused, since the turn ends with the step in which a tool
    // asked for a human.
    EXPECT_EQ(newRequests().size(), 1u);
}

// The window is the last ten entries of the history, m5 to m14, and it is filtered afterwards. The
// failed m7 and the blank m9 drop out without older messages taking their place, so eight are
// sent.
TEST_F(AgentEngineAtFake, HistorySendsTheLastTenUsefulMessages) {
    std::vector<ZembAgentChatMessage> history;
    // Even numbers are from the user and odd ones from the assistant, so m5, the first one sent,
    // must have the assistant role.
    for (int index = 0; index < 15; ++index)
        history.push_back(historyMessage(index % 2 == 0 ? Role::user : Role::assistant, "m" + std::to_string(index)));
    history[7] = historyMessage(Role::assistant, "failed", true);
    history[9] = historyMessage(Role::assistant, " \n\t ");
    // 3,000 characters with spaces at both ends. The expected text is the first 2,400, two spaces
    // and 2,398 letters, which shows that the message is neither trimmed nor given a truncation
    // mark.
    const std::string long3000 = "  " + std::string(2996, 'h') + "  ";
    history[12] = historyMessage(Role::user, long3000);
    fake_->setReply("/v1/chat/completions", chat("fine"));
    ASSERT_EQ(run(cloud(), fine, 5, history).answer, "fine");

    const json messages = bodyOf(newRequests().at(0))["messages"];
    std::vector<std::string> contents;
    // Skips the system prompt at index 0 and the current request at the end, leaving just the
    // history.
    for (std::size_t index = 1; index + 1 < messages.size(); ++index)
        contents.push_back(messages[index]["content"]);
    EXPECT_EQ(contents, (std::vector<std::string>{"m5", "m6", "m8", "m10", "m11", long3000.substr(0, 2400), "m13",
                                                  "m14"}));
    EXPECT_EQ(messages[1]["role"], "assistant");
    EXPECT_EQ(messages[2]["role"], "user");
    EXPECT_EQ(messages[1].size(), 2u);  // only role and content
}

// Some models write their call as JSON in the text instead of using tool_calls. Such a call runs
// like any other, but as the model gave it no id, the reply is echoed as plain text and the result
// follows as a user message.
TEST_F(AgentEngineAtFake, ToolCallsWrittenInTheReplyText) {
    // The spaces around the tool name are deliberate: the executed call must carry the trimmed
    // name "search".
    const std::string fenced = "I will search.\n```json\n{\"tool\": \" search \", \"arguments\": {\"query\": \"maps\"}}\n```";
    struct Case {
        const char* name;
        std::string text;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"fenced block", fenced, true},
        {"bare object", R"({"tool":"search","arguments":{"query":"maps"}})", true},
        {"the word tool without quotes", "{tool: search}", false},
        {"quoted tool outside any object", "Use the \"tool\" menu.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_->setReply("/v1/chat/completions", {{"sequence", {chat(c.text), chat("after")}}, {"check_tool_ids", true}});
        recordedBefore_ = fake_->requests().size();
        const Outcome outcome = run(cloud(), fine);
        ASSERT_FALSE(outcome.error);
        ASSERT_EQ(outcome.executed.size(), c.runs ? 1u : 0u);
        // Text that holds no call is itself the final reply, so the "after" reply is never asked
        // for.
        if (!c.runs) {
            EXPECT_EQ(newRequests().size(), 1u);
            continue;
        }
        EXPECT_EQ(outcome.executed[0].name, "search");
        EXPECT_EQ(outcome.executed[0].arguments, (ZembAgentArguments{{"query", Value::string("maps")}}));
        EXPECT_EQ(outcome.answer, "after");
        const json messages = bodyOf(newRequests().at(1))["messages"];
        EXPECT_EQ(messages[2], json({{"role", "assistant"}, {"content", c.text}}));
        EXPECT_EQ(messages[3], json({{"role", "user"}, {"content", "[Tool result for search]:\nresult"}}));
    }
}

// Three entries, three fates: x1 names a tool that was not offered, x2 has no function at all, and
// x3 is fine. Only x3 reaches the callback, x1 is answered with a refusal, and x2 vanishes from
// both the steps and the echo.
TEST_F(AgentEngineAtFake, OnlyOfferedAndWellFormedCallsRunAndAreEchoed) {
    const json entries = json::array({
        callEntry("x1", "deleteEverything", "{}"),
        {{"id", "x2"}, {"type", "function"}},
        callEntry("x3", "search", R"({"api_key":"sk-1","query":"q"})"),
    });
    fake_->setReply("/v1/chat/completions", {{"sequence", {chat("", entries), chat("done")}}, {"check_tool_ids", true}});
    const Outcome outcome = run(cloud(), fine);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer, "done");
    ASSERT_EQ(outcome.executed.size(), 1u);
    EXPECT_EQ(outcome.executed[0].id, "x3");
    ASSERT_EQ(outcome.steps.size(), 2u);
    EXPECT_EQ(outcome.steps[0].toolName, "deleteEverything");
    EXPECT_FALSE(outcome.steps[0].ok);
    // The value of api_key is masked in the summary, which is text meant for display.
    EXPECT_EQ(outcome.steps[1].summary, "search(api_key=••••, query=q)");

    const json messages = bodyOf(newRequests().at(1))["messages"];
    // The unknown call must stay in the echo, because its refusal is a tool message that refers to
    // x1; x2 has no result and so must not appear.
    ASSERT_EQ(messages[2]["tool_calls"].size(), 2u);
    EXPECT_EQ(messages[2]["tool_calls"][0]["id"], "x1");
    EXPECT_EQ(messages[2]["tool_calls"][1]["id"], "x3");
    EXPECT_EQ(messages[3]["content"], "Unknown tool: deleteEverything");
    EXPECT_EQ(messages[3]["tool_call_id"], "x1");
}

// A reply asking for many calls at once runs a bounded number of them; the model hears
// why the next one did not run, and the others are not echoed.
TEST_F(AgentEngineAtFake, OneStepRunsABoundedNumberOfCalls) {
    json entries = json::array();
    // Forty must stay above the engine's bound plus one, or there would be no calls left over to
    // drop without an echo. The ids count from c0, so the first call refused is the one numbered
    // like the bound itself.
    for (int index = 0; index < 40; ++index)
        entries.push_back(callEntry("c" + std::to_string(index), "search", R"({"query":"q"})"));
    fake_->setReply("/v1/chat/completions", {{"sequence", {chat("", entries), chat("done")}}, {"check_tool_ids", true}});
    const Outcome outcome = run(cloud(), fine);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer, "done");
    const std::size_t bound = Engine::toolCallsPerStep;
    ASSERT_EQ(outcome.executed.size(), bound);
    EXPECT_EQ(outcome.executed.back().id, "c" + std::to_string(bound - 1));
    // One step more than the calls that ran: the refused call is recorded as a failed step, while
    // those after it leave no trace.
    ASSERT_EQ(outcome.steps.size(), bound + 1);
    EXPECT_FALSE(outcome.steps.back().ok);

    const json messages = bodyOf(newRequests().at(1))["messages"];
    ASSERT_EQ(messages.size(), 3 + bound + 1);  // system, user, assistant, one reply per echoed call
    ASSERT_EQ(messages[2]["tool_calls"].size(), bound + 1);
    const json& refusal = messages.back();
    EXPECT_EQ(refusal["tool_call_id"], "c" + std::to_string(bound));
    EXPECT_EQ(refusal["content"], "Too many tool calls in one step: only the first " + std::to_string(bound) +
                                      " ran, and this one and those after it did not. Ask for the rest in the next step.");
}

// Every request sends the steps so far again: whole while they fit the request's bound,
// and beyond it the oldest steps first keep the gist of their calls. Over fourteen steps of
// sixteen large calls each request stays bounded and the latest steps go whole.
TEST_F(AgentEngineAtFake, RequestsGoWholeWhileTheyFitAndStayBounded) {
    ZembTestFakeModelServer own;  // its large record goes with it
    // The JSON text is 32,780 bytes: 32,768 letters and 12 bytes around them. Sixteen such calls
    // make a step of about half a megabyte.
    const std::string arguments = json({{"query", std::string(32 * 1024, 'q')}}).dump();
    json entries = json::array();
    for (int index = 0; index < 16; ++index)
        entries.push_back(callEntry("c" + std::to_string(index), "search", arguments));
    own.setReply("/v1/chat/completions",
                 {{"sequence", {chat("Looking.", entries)}}, {"check_tool_ids", true}});
    // The sequence has a single reply, which serves all fourteen requests, so the turn ends on its
    // step limit.
    const Outcome outcome = run({Provider::openAI, own.localURL() + "/v1/chat/completions", "m"}, fine, 14);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer, limitText);
    ASSERT_EQ(outcome.executed.size(), 14u * 16);
    // The tool itself still receives its arguments in full in the last step. Shortening touches
    // the copies sent back to the model, not the calls being run.
    EXPECT_EQ(outcome.executed.back().arguments.at("query").stringValue(), std::string(32 * 1024, 'q'));

    const std::vector<json> requests = own.requests();
    ASSERT_EQ(requests.size(), 14u);
    // Which steps of a request carry their calls whole, oldest first.
    auto wholeSteps = [&](const json& request) {
        const json messages = bodyOf(request)["messages"];
        std::vector<bool> whole;
        // A step takes 17 messages, the assistant's reply and its 16 results, and the first starts
        // at index 2. The last of its 16 calls stands for the whole step.
        for (std::size_t index = 2; index < messages.size(); index += 17)
            whole.push_back(messages[index]["tool_calls"][15]["function"]["arguments"] == arguments);
        return whole;
    };
    for (std::size_t index = 0; index < requests.size(); ++index) {
        SCOPED_TRACE(index);
        const std::size_t size = requests[index].at("body").get<std::string>().size();
        // The cap covers the earlier steps; the extra 64 KiB leaves room for the prompt, the tools
        // and the rest of the body.
        EXPECT_LE(size, Engine::stepsBytesCap + 64 * 1024);
        const std::vector<bool> whole = wholeSteps(requests[index]);
        // The request at index n follows n finished steps, so the first carries none and the last,
        // at index 13, carries thirteen.
        ASSERT_EQ(whole.size(), index);
        // Six steps of about half a megabyte fit: nothing of them is cut.
        if (index <= 6)
            EXPECT_EQ(whole, std::vector<bool>(index, true));
        // Beyond, the oldest lose their bulk first: cut steps, then whole ones.
        EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
        // The newest step has to go whole however many older ones were cut, as the model is about
        // to act on it.
        if (!whole.empty())
            EXPECT_TRUE(whole.back());
    }
    const json messages = bodyOf(requests.back())["messages"];
    ASSERT_EQ(messages.size(), 2 + 13 * 17u);  // system, user, then each step's reply and 16 results
    const json& first = messages[2];
    EXPECT_EQ(first["content"], "Looking.");
    EXPECT_EQ(first["tool_calls"][15]["id"], "c15");
    // Cut arguments must remain valid JSON. The beginning of the old text is therefore wrapped as
    // a string under "truncated", since a plain cut would leave an object without its end.
    EXPECT_EQ(json::parse(first["tool_calls"][15]["function"]["arguments"].get<std::string>()),
              json({{"truncated", arguments.substr(0, Engine::earlierArgumentsCut) + "\n…[truncated]"}}));
    // The last result of the first step, at index 18, still refers to c15, so shortening a step
    // does not part a result from its call.
    EXPECT_EQ(messages[3 + 15]["tool_call_id"], "c15");
}

// A step too large to go whole (Ollama's form: arguments as objects, no ids) goes with the
// gist of its calls at once, and each result still names its call.
TEST_F(AgentEngineAtFake, AStepLargerThanARequestMayCarryGoesAsItsGist) {
    ZembTestFakeModelServer own;
    // Sixteen queries of 300,000 letters make 4.8 million bytes of arguments in a single step, so
    // here even the newest step can't go whole.
    const std::string query(300'000, 'q');
    json calls = json::array();
    for (int index = 0; index < 16; ++index)
        calls.push_back({{"function", {{"name", "search"}, {"arguments", {{"query", query}}}}}});
    own.setReply("/api/chat",
                 {{"json", {{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}}}},
                  {"check_tool_ids", true}});
    const Outcome outcome = run({Provider::ollamaLocal, own.localURL() + "/api/chat", "llama"}, fine, 3);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer, limitText);
    ASSERT_EQ(outcome.executed.size(), 3u * 16);
    EXPECT_EQ(outcome.executed.back().arguments.at("query").stringValue(), query);

    const std::vector<json> requests = own.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const json& request : requests)
        EXPECT_LE(request.at("body").get<std::string>().size(), Engine::stepsBytesCap + 64 * 1024);
    const json messages = bodyOf(requests.back())["messages"];
    ASSERT_EQ(messages.size(), 2 + 2 * 17u);
    const std::string whole = json({{"query", query}}).dump();
    // With three steps allowed, the last request carries two earlier ones, and both must be cut
    // alike, the newest included.
    for (const std::size_t step : {0u, 1u}) {
        const json& reply = messages[2 + step * 17];
        ASSERT_EQ(reply["tool_calls"].size(), 16u);
        EXPECT_EQ(reply["tool_calls"][0]["function"]["name"], "search");
        // In this form the arguments are an object, so they are compared directly; the OpenAI test
        // above has to parse them out of a string first.
        EXPECT_EQ(reply["tool_calls"][0]["function"]["arguments"],
                  json({{"truncated", whole.substr(0, Engine::earlierArgumentsCut) + "\n…[truncated]"}}));
        EXPECT_EQ(messages[3 + step * 17]["tool_call_id"], reply["tool_calls"][0]["id"]);
        // The reply brought no ids, so the engine made them up. The same id must appear in the
        // echoed call, in its result and in the call given to the callback; the first call of step
        // n is number 16n among those executed.
        EXPECT_EQ(messages[3 + step * 17]["tool_call_id"], outcome.executed[step * 16].id);
    }
}

// Ids so long that the gist alone does not bring a step within the bound: the step takes
// its least form, and ids that share their first bytes stay apart, each result naming its
// own call.
TEST_F(AgentEngineAtFake, LongIdsStayDistinctInAStepsLeastForm) {
    ZembTestFakeModelServer own;
    // The ids differ just in their last digits, from 0 to 15, after 150,000 equal letters. An id
    // that was merely cut short would be the same for all sixteen calls, and the results could no
    // longer be told apart.
    const std::string shared(150'000, 'i');
    json entries = json::array();
    for (int index = 0; index < 16; ++index)
        entries.push_back(callEntry(shared + std::to_string(index), "search", R"({"query":"q"})"));
    own.setReply("/v1/chat/completions", {{"sequence", {chat("", entries)}}, {"check_tool_ids", true}});
    const Outcome outcome = run({Provider::openAI, own.localURL() + "/v1/chat/completions", "m"}, fine, 2);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer, limitText);

    const std::vector<json> requests = own.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_LE(requests.back().at("body").get<std::string>().size(), Engine::stepsBytesCap + 64 * 1024);
    const json messages = bodyOf(requests.back())["messages"];
    ASSERT_EQ(messages.size(), 2 + 17u);
    std::set<std::string> ids;
    for (int index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        const std::string id = messages[2]["tool_calls"][index]["id"];
        EXPECT_LE(id.size(), Engine::shortNameCut);
        EXPECT_TRUE(id.starts_with("iiii")) << id;
        // The shortened id must be the same on both sides, in the call and in its result.
        EXPECT_EQ(messages[3 + index]["tool_call_id"], id);
        ids.insert(id);
    }
    // A set drops duplicates, so sixteen entries prove that no two shortened ids are equal.
    EXPECT_EQ(ids.size(), 16u);
}

// First come the turns that must fail before a request is sent, then one paid turn at the gateway
// that must succeed. The order matters, as newRequests is expected to be empty until the paid turn
// starts.
TEST_F(AgentEngineAtFake, CredentialsAndBalancesFollowTheClientsRules) {
    // The saved token never goes to another origin than the gateway's.
    ASSERT_TRUE(manager_.saveToken("tok-1"));
    fake_->setReply("/v1/ai/chat/completions", chat("x"));
    // The path is the gateway's but the origin is not, and no key is passed. The saved token must
    // not fill the gap, so the turn ends as if there were no key.
    const Outcome elsewhere = run({Provider::zembrakorCredits, fake_->cloudURL() + "/v1/ai/chat/completions", "m"},
                                  fine, 5, {}, std::nullopt);
    const auto missing = errorOf<ZembAIClientError>(elsewhere.error);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind(), ZembAIClientError::Kind::missingAPIKey);
    EXPECT_TRUE(newRequests().empty());
    EXPECT_TRUE(elsewhere.steps.empty());

    struct Refusal {
        const char* name;
        ZembAIConfig config;
        std::optional<std::string> key;
        ZembAIClientError::Kind kind;
    };
    // The kind tells what the user has to mend: an address that is malformed or would carry a key
    // over plain HTTP is an invalid endpoint, while a key that is absent or contains a line break
    // counts as missing.
    const std::vector<Refusal> refusals = {
        {"not a URL", {Provider::openAI, "not a url", "m"}, "k", ZembAIClientError::Kind::invalidEndpoint},
        {"a key in the clear to another machine", {Provider::openAI, "http://models.invalid/v1", "m"}, "k",
         ZembAIClientError::Kind::invalidEndpoint},
        {"a key that would forge a header", cloud(), "k\r\nX-Forged: 1", ZembAIClientError::Kind::missingAPIKey},
        {"no key for a cloud service", {Provider::openAI, "https://models.invalid/v1", "m"}, std::nullopt,
         ZembAIClientError::Kind::missingAPIKey},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const Outcome refused = run(r.config, fine, 5, {}, r.key);
        const auto error = errorOf<ZembAIClientError>(refused.error);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), r.kind);
    }
    // The case with the line break points at the fake server, so an empty record shows that the
    // key was rejected before anything was sent.
    EXPECT_TRUE(newRequests().empty());

    // At the gateway: the token, the application header and a live balance on the main thread.
    json billed = {{"choices", json::array({{{"message", {{"content", "paid"}}}}})},
                   {"zembrakor_billing", {{"available_usd", "4.5"}}}};
    fake_->setReply("/v1/ai/chat/completions", {{"json", billed}});
    const ZembAIConfig gateway{Provider::zembrakorCredits, fake_->gatewayURL() + "/v1/ai/chat/completions", "m"};
    // The turn runs on a worker so that this thread can keep the main run loop going, where the
    // balance update is delivered. The promise and its future are declared before the thread, so
    // they outlive it.
    std::promise<Outcome> done;
    auto finished = done.get_future();
    // Joined however the test ends.
    std::jthread worker([&] { done.set_value(run(gateway, fine, 5, {}, std::nullopt)); });
    // Polls without waiting, so the loop itself sets the pace; after 60 seconds the test fails
    // instead of hanging.
    ASSERT_TRUE(ZembRunLoop::main().runUntil(
        [&] { return finished.wait_for(0s) == std::future_status::ready; }, 60s));
    worker.join();
    EXPECT_EQ(finished.get().answer, "paid");
    const auto requests = newRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ZembTestFakeModelServer::header(requests[0], "Authorization"), "Bearer tok-1");
    EXPECT_TRUE(ZembTestFakeModelServer::hasHeader(requests[0], "X-Zembrak-App"));
    ASSERT_TRUE(ZembCreditsAccountStore::shared().profile().get().has_value());
    // The billing block gives the balance as the text "4.5" in dollars; in millionths that is
    // 4,500,000, an integer free of rounding.
    EXPECT_EQ(ZembCreditsAccountStore::shared().profile().get()->availableMicros, 4'500'000);
}

// The first tool cancels the turn but still returns a normal result. The engine has to notice by
// itself: call "b" must not run, no second request may go out, and the turn ends with the
// cancelled error instead of an answer.
TEST_F(AgentEngineAtFake, CancellationStopsBeforeTheNextRequestOrTool) {
    const json twoCalls = chat("", json::array({callEntry("a", "search", "{}"), callEntry("b", "search", "{}")}));
    fake_->setReply("/v1/chat/completions", {{"sequence", {twoCalls, chat("never")}}});
    auto cancellation = std::make_shared<ZembCancellation>();
    const Outcome outcome = run(
        cloud(),
        [&](const ZembAgentToolCall&) {
            cancellation->cancel();
            return ZembAgentToolResult(true, "r", false);
        },
        5, {}, std::string("k"), cancellation);
    const auto error = errorOf<ZembHTTPError>(outcome.error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ZembHTTPError::Kind::cancelled);
    EXPECT_EQ(outcome.executed.size(), 1u);
    EXPECT_EQ(newRequests().size(), 1u);
}

// ---- Parsing and texts ------------------------------------------------------------------------

TEST(AgentEngineParsing, NativeToolCalls) {
    const json message = {{"tool_calls", json::array({
                               callEntry("t", "a", R"({"q":"x","n":2})"),
                               callEntry("o", "a", {{"q", "x"}, {"n", 2}}),
                               callEntry("bad", "a", "not json"),
                               callEntry("list", "a", "[1]"),
                               {{"function", {{"arguments", "{}"}}}},
                               json::object(),
                               {{"function", {{"name", "noid"}}}},
                           })}};
    const Engine::ParsedToolCalls parsed = Engine::parseNativeToolCalls(message);
    ASSERT_EQ(parsed.calls.size(), 5u);
    const ZembAgentArguments expected = {{"q", Value::string("x")}, {"n", Value::number(2)}};
    EXPECT_EQ(parsed.calls[0].arguments, expected);
    EXPECT_EQ(parsed.calls[1].arguments, expected);
    EXPECT_TRUE(parsed.calls[2].arguments.empty());
    EXPECT_TRUE(parsed.calls[3].arguments.empty());
    EXPECT_EQ(parsed.calls[4].name, "noid");
    EXPECT_TRUE(zembCanonicalUUID(parsed.calls[4].id).has_value());
    ASSERT_EQ(parsed.raw.size(), 5u);
    // The id made up for a call that had none is written into the raw entry too. The raw entries
    // are what gets echoed, so without this a result would name an id the model never saw.
    EXPECT_EQ(parsed.raw[4]["id"], parsed.calls[4].id);
    // The raw entry keeps the arguments as an object, the form they arrived in, and is not
    // rewritten as a string.
    EXPECT_EQ(parsed.raw[1], callEntry("o", "a", {{"q", "x"}, {"n", 2}}));

    EXPECT_TRUE(Engine::parseNativeToolCalls({{"tool_calls", "nope"}}).calls.empty());
    EXPECT_TRUE(Engine::parseNativeToolCalls({{"content", "x"}}).raw.empty());
}

// Looks for a call in plain text. In the first case the span from the first brace to the last is
// not JSON, so the fenced part must be tried first. A fence that is never closed gives no call,
// even though a complete object follows it. Arguments that are a list do not spoil the call.
TEST(AgentEngineParsing, FallbackCalls) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> tool;
    };
    const std::vector<Case> cases = {
        {"fence wins over the outer braces", "{x} ```json {\"tool\":\"a\"} ``` {y}", "a"},
        {"fence without its end and no braces", "see ```json {\"tool\":\"a\"}", std::nullopt},
        {"blank tool name", R"({"tool":"  "})", std::nullopt},
        {"tool not a text", R"({"tool":1, "x":"\"tool\""})", std::nullopt},
        {"not JSON", R"({"tool": oops})", std::nullopt},
        {"arguments not an object", R"({"tool":"a","arguments":[1]})", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = Engine::parseFallbackJSONToolCall(c.text);
        EXPECT_EQ(call ? std::optional<std::string>(call->name) : std::nullopt, c.tool);
        if (call)
            EXPECT_TRUE(zembCanonicalUUID(call->id).has_value());
    }
}

// Arguments are sorted by key, and of a, b and c just the first two are shown. A text of 36
// characters stays whole and one of 50 becomes 36 and an ellipsis. Without arguments the
// parentheses go as well.
TEST(AgentEngineParsing, StepSummaries) {
    struct Case {
        ZembAgentArguments arguments;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {{}, "tool"},
        {{{"password", Value::string("hunter2")}, {"query", Value::string(std::string(50, 'q'))}},
         "tool(password=••••, query=" + std::string(36, 'q') + "…)"},
        {{{"query", Value::string(std::string(36, 'q'))}}, "tool(query=" + std::string(36, 'q') + ")"},
        {{{"b", Value::number(2.5)}, {"a", Value::array({})}, {"c", Value::boolean(true)}}, "tool(a=…, b=2.5)"},
        {{{"Authorization", Value::string("Bearer x")}, {"cardNumber", Value::string("4111")}},
         "tool(Authorization=••••, cardNumber=••••)"},
        {{{"sessionId", Value::string("s")}, {"token", Value::null()}}, "tool(sessionId=••••, token=••••)"},
        {{{"otp", Value::string("1")}, {"pin", Value::number(1234)}}, "tool(otp=••••, pin=••••)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(Engine::summarizeCall(ZembAgentToolCall("id", "tool", c.arguments)), c.summary);
    }
}

// A plain exception is sorted by its text, so the near misses matter: 12345 contains the digits
// 1234, and "host:12345" even begins like a port 1234, yet both must come through unchanged. Text
// that fits no group is returned as it is.
TEST(AgentEngineParsing, FriendlyErrorMessages) {
    const std::string localText = "Could not reach your local AI server (Ollama / LM Studio). Start it or switch to "
                                  "Zembrakor Credits in AI Settings.";
    const std::string authText =
        "Authentication failed. Check your Zembrakor sign-in or API key in Settings → AI Assistant.";
    struct Case {
        std::string description;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"connect to 127.0.0.1:11434 failed", localText},
        {"connect to localhost:1234", localText},
        {"Connection refused", localText},
        {"Failed to connect to 127.0.0.1 port 11434 after 0 ms: Couldn't connect to server", localText},
        {"request 12345 failed", "request 12345 failed"},
        {"host:12345 failed", "host:12345 failed"},
        {"HTTP 401", authText},
        {"Unauthorized", authText},
        {"Something Else", "Something Else"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(Engine::friendlyErrorMessage(std::runtime_error(c.description), ZembLanguage::en), c.expected);
    }
    EXPECT_TRUE(Engine::friendlyErrorMessage(std::runtime_error("HTTP 401"), ZembLanguage::tr)
                    .starts_with("Kimlik doğrulama başarısız."));
    // The client's own errors skip the search through the text and use their own localised
    // description. The second one shows why: with 401 and ":11434" in it, guessing from the text
    // could pick either group.
    const ZembAIClientError missing = ZembAIClientError::missingAPIKey();
    EXPECT_EQ(Engine::friendlyErrorMessage(missing, ZembLanguage::tr), missing.localizedDescription(ZembLanguage::tr));
    const ZembAIClientError unauthorized = ZembAIClientError::httpError(401, "bad key at :11434");
    EXPECT_EQ(Engine::friendlyErrorMessage(unauthorized, ZembLanguage::en),
              unauthorized.localizedDescription(ZembLanguage::en));
}

}  // namespace
