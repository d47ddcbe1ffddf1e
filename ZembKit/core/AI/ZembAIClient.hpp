#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/AI/ZembAIChatStream.hpp"
#include "ZembKit/core/AI/ZembAIClientError.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"

class ZembCreditsAccountManager;

// A live account balance the gateway reports with a reply; only finite numbers.
struct ZembAIBalance {
    std::optional<double> availableUSD;
    std::optional<double> creditsAvailable;

    bool isEmpty() const { return !availableUSD && !creditsAvailable; }
    bool operator==(const ZembAIBalance& other) const = default;
};

// Sends one chat completion (a system and a user message) to the back end a setting names
// and returns the reply, whole or streamed, for a local Ollama server, an OpenAI-compatible
// service or the vendor's gateway. Holds no mutable state: any number of requests may run
// at once. Its calls block and are for workers.
//
// Credentials go only where they belong: an own key only over https or to loopback, the
// saved gateway token and the application header only to the gateway's own origin, and
// never a key or token holding a line break or NUL. Live balances are read only from the
// gateway's successful replies and go to the callback, else to the shared credits store on
// the main thread.
class ZembAIClient {
public:
    using BillingCallback = std::function<void(std::optional<double> availableUSD, std::optional<double> creditsAvailable)>;

    static constexpr std::chrono::seconds requestIdleLimit{90};
    static constexpr std::chrono::seconds streamIdleLimit{180};
    static constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
    static constexpr std::size_t maxStreamLineBytes = 8 * 1024 * 1024;
    static constexpr std::size_t maxErrorBodyBytes = 8192;

    // Without a manager, the shared one supplies the saved token and the gateway base.
    explicit ZembAIClient(ZembHTTPClient& session = ZembHTTPClient::shared(),
                          ZembCreditsAccountManager* accountManager = nullptr,
                          BillingCallback onBillingUpdate = nullptr);

    // One whole reply, trimmed. Throws ZembAIClientError, ZembHTTPError (transport,
    // time-out, cancellation) or nlohmann's error for a prompt that is not UTF-8.
    std::string complete(std::string_view systemPrompt, std::string_view userPrompt, const ZembAIConfig& config,
                         const std::optional<std::string>& apiKey,
                         const std::shared_ptr<ZembCancellation>& cancellation = nullptr) const;

    // Starts the request at once; the stream carries the deltas and, at its end, the
    // request's error.
    std::unique_ptr<ZembAIChatStream> completeStreaming(std::string systemPrompt, std::string userPrompt,
                                                        ZembAIConfig config, std::optional<std::string> apiKey) const;

    // A failed status and (up to all of) its body as the user's error.
    static ZembAIClientError parseHTTPError(long statusCode, std::string_view data);
    // A request without an HTTP response: emptyResponse when the peer answered something
    // that is not HTTP, else the transport's error itself.
    [[noreturn]] static void throwTransportFailure(const ZembHTTPError& error);
    // The balance of a reply: the JSON object's "zembrakor_billing" first, then the
    // headers "X-Zembrak-Available-Usd" and "X-Zembrak-Credits-Available", field by field.
    static ZembAIBalance extractBillingBalance(const ZembHTTPResponse* http, const nlohmann::json* jsonObject);
    // A JSON number, or a text that is wholly one floating-point literal once trimmed
    // (read under the C locale, whatever the process's); nothing unless finite.
    static std::optional<double> parseFiniteDouble(const nlohmann::json* value);

    struct Prepared {
        ZembHTTPRequest request;
        bool billed = false;  // the gateway's own origin: its balances count
    };

    // A POST to the setting's endpoint with the credential and headers the rules above
    // allow, without a body: for callers that send bodies of their own (the agent engine).
    // Throws ZembAIClientError (invalidEndpoint, missingAPIKey).
    Prepared prepareRequest(const ZembAIConfig& config, const std::optional<std::string>& apiKey, bool stream) const;
    // A balance to the callback, else to the shared credits store on the main thread
    // (waiting for it unless cancelled first).
    void notifyBillingUpdate(const ZembAIBalance& balance, const std::shared_ptr<ZembCancellation>& cancellation) const;

private:
    Prepared buildRequest(std::string_view systemPrompt, std::string_view userPrompt, const ZembAIConfig& config,
                          const std::optional<std::string>& apiKey, bool stream) const;
    void produce(ZembAIChatStreamFeed& feed, const std::string& systemPrompt, const std::string& userPrompt,
                 const ZembAIConfig& config, const std::optional<std::string>& apiKey) const;

    ZembHTTPClient* session_;
    ZembCreditsAccountManager* accountManager_;
    BillingCallback onBillingUpdate_;
};
