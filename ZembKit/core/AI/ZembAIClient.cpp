/*
 * Sends chat prompts to an AI back end over HTTP and returns the reply as one text or as a stream
 * of deltas. Both ways go through prepareRequest, which picks the credential and decides whether
 * the answer is billed. For a stream, produce runs on the stream's own thread, and a StreamReader
 * cuts the arriving bytes into lines and passes the text on. Failures are thrown, to the caller of
 * complete or through the stream to its consumer. A balance found in a billed answer goes to the
 * callback if there is one, else to the shared account store.
 */
#include "ZembKit/core/AI/ZembAIClient.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

constexpr std::size_t maxReplyDepth = 64;
// Counted in grapheme clusters, not bytes; see firstCharacters.
constexpr std::size_t messagePrefixCharacters = 300;

using ZembUnicode::trimmingWhitespaceAndNewlines;

bool holdsLineBreakOrNul(std::string_view text) {
    // The length is given because a view built from the literal alone would end at the NUL and
    // search for the two line breaks only.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A parsed reply or event, only when its top level is an object.
std::optional<nlohmann::json> parseObject(std::string_view text) {
    auto parsed = ZembJSON::parse(text, maxReplyDepth);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Gives null for a missing key and for a value that is no object, so look-ups can be chained
// without checks in between. The pointer leads into the object and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Takes null as well, which lets it wrap member() directly. An empty string is still a string and
// gives a valid pointer.
const std::string* text(const nlohmann::json* value) {
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// The first element of an array of objects (every element an object), else nothing.
const nlohmann::json* firstOfObjects(const nlohmann::json* value) {
    if (value == nullptr || !value->is_array() || value->empty())
        return nullptr;
    for (const auto& element : *value) {
        if (!element.is_object())
            return nullptr;
    }
    return &value->front();
}

// Unlike firstOfObjects this accepts an empty array, which joinedPartTexts turns into an empty
// string.
bool isArrayOfObjects(const nlohmann::json* value) {
    if (value == nullptr || !value->is_array())
        return false;
    for (const auto& element : *value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

// The "text" of every part that has one, joined by the separator.
std::string joinedPartTexts(const nlohmann::json& parts, std::string_view separator) {
    std::string joined;
    // A flag rather than a test for empty text, because a first part may itself be empty: "" and
    // "b" joined by a line break give a line break and "b".
    bool first = true;
    for (const auto& part : parts) {
        if (const std::string* value = text(member(part, "text"))) {
            if (!first)
                joined += separator;
            joined += *value;
            first = false;
        }
    }
    return joined;
}

// Tries the known reply shapes in turn: the first choice's message, a top-level message, then a
// top-level "response". The first string found wins, even an empty one, while content parts that
// join to nothing let the search go on.
std::optional<std::string> extractNonStreamingContent(const nlohmann::json& object) {
    if (const nlohmann::json* choice = firstOfObjects(member(object, "choices"))) {
        const nlohmann::json* message = member(*choice, "message");
        if (message != nullptr && message->is_object()) {
            const nlohmann::json* content = member(*message, "content");
            if (const std::string* value = text(content))
                return trimmingWhitespaceAndNewlines(*value);
            if (isArrayOfObjects(content)) {
                const std::string joined = joinedPartTexts(*content, "\n");
                if (!joined.empty())
                    return trimmingWhitespaceAndNewlines(joined);
            }
        }
    }
    if (const nlohmann::json* message = member(object, "message")) {
        if (const std::string* value = text(member(*message, "content")))
            return trimmingWhitespaceAndNewlines(*value);
    }
    if (const std::string* value = text(member(object, "response")))
        return trimmingWhitespaceAndNewlines(*value);
    return std::nullopt;
}

// The text is not trimmed, because blanks at the edge of a delta belong to the reply: "Hello" and
// " world" must not become "Helloworld".
std::optional<std::string> extractOpenAIStreamDelta(const nlohmann::json& object) {
    const nlohmann::json* choice = firstOfObjects(member(object, "choices"));
    if (choice == nullptr)
        return std::nullopt;
    const nlohmann::json* delta = member(*choice, "delta");
    if (delta != nullptr && delta->is_object()) {
        const nlohmann::json* content = member(*delta, "content");
        if (const std::string* value = text(content))
            return *value;
        if (isArrayOfObjects(content)) {
            // The parts are pieces of running text, so no separator goes between them. An array
            // settles the matter here, even when it yields no text.
            std::string joined = joinedPartTexts(*content, "");
            return joined.empty() ? std::nullopt : std::optional<std::string>(std::move(joined));
        }
    }
    if (const nlohmann::json* message = member(*choice, "message")) {
        if (const std::string* value = text(member(*message, "content")))
            return *value;
    }
    if (const nlohmann::json* value = member(*choice, "text")) {
        if (const std::string* string = text(value))
            return *string;
    }
    return std::nullopt;
}

// Chat answers carry the text in "message", generate answers in "response". As with the other
// deltas, blanks are kept.
std::optional<std::string> extractOllamaStreamDelta(const nlohmann::json& object) {
    if (const nlohmann::json* message = member(object, "message")) {
        if (const std::string* value = text(member(*message, "content")))
            return *value;
    }
    if (const std::string* value = text(member(object, "response")))
        return *value;
    return std::nullopt;
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    const ZembGraphemeBoundaries boundaries(text);
    // The cut falls on a grapheme boundary, so it does not split a multi-byte character or a
    // combined emoji. The minimum keeps the index within the boundaries the text has.
    return text.substr(0, boundaries.offset(std::min(count, boundaries.count())));
}

bool succeeded(long status) {
    return status >= 200 && status <= 299;
}

// Created once on first use and kept for the life of the process. Number parsing needs it because
// under a locale with a decimal comma "1.5" would stop at the dot.
locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// The client keeps just a pointer to the session, and each stream works on a copy of the client.
// The session must therefore outlive the client and the streams started from it. Without an
// account manager the shared one is used.
ZembAIClient::ZembAIClient(ZembHTTPClient& session, ZembCreditsAccountManager* accountManager,
                           BillingCallback onBillingUpdate)
    : session_(&session),
      accountManager_(accountManager != nullptr ? accountManager : &ZembCreditsAccountManager::shared()),
      onBillingUpdate_(std::move(onBillingUpdate)) {}

// Settles endpoint and credential before a request is built, so a refusal here throws without
// anything having been sent.
ZembAIClient::Prepared ZembAIClient::prepareRequest(const ZembAIConfig& config, const std::optional<std::string>& apiKey,
                                                    bool stream) const {
    const std::string& endpoint = config.endpointURL;
    const std::optional<std::string> origin = ZembServiceURL::origin(endpoint);
    if (!origin)
        throw ZembAIClientError::invalidEndpoint();

    std::optional<std::string> key;
    if (apiKey) {
        std::string trimmed = trimmingWhitespaceAndNewlines(*apiKey);
        // A key of blanks counts as no key, which lets the account's token or a keyless local
        // server take its place below.
        if (!trimmed.empty())
            key = std::move(trimmed);
    }
    const ZembAIProvider provider = config.provider;
    // For this provider the key is neither checked nor sent.
    const bool local = provider == ZembAIProvider::ollamaLocal;
    // A key inside a header must stay one header: a line break or NUL would forge others.
    if (!local && key && holdsLineBreakOrNul(*key))
        throw ZembAIClientError::missingAPIKey();
    // An own key is never sent in the clear to another machine.
    if (!local && key && !ZembServiceURL::isSafeBase(endpoint))
        throw ZembAIClientError::invalidEndpoint();

    bool gatewayOrigin = false;
    if (provider == ZembAIProvider::zembrakorCredits) {
        const std::string gateway = ZembCreditsAccountManager::resolvedGatewayURL(accountManager_->gatewayURLOverride());
        // Compares origins, so a different path on the gateway still counts. It stays false for
        // the other providers, and the token, the billed flag and the app header all depend on it.
        gatewayOrigin = ZembServiceURL::origin(gateway) == origin;
    }

    std::optional<std::string> credential;
    switch (provider) {
    case ZembAIProvider::ollamaLocal:
        break;
    case ZembAIProvider::openAI:
        // Keyless local servers (LM Studio and the like) speak this format too.
        if (!key && !ZembServiceURL::hasLoopbackHost(endpoint))
            throw ZembAIClientError::missingAPIKey();
        // May be empty for a loopback host, in which case no Authorization header is written.
        credential = key;
        break;
    case ZembAIProvider::zembrakorCredits:
        // An own key goes before the account's token and is not tied to the gateway's origin.
        if (key) {
            credential = key;
        } else {
            // The account's token goes to the gateway it belongs to and nowhere else.
            if (!gatewayOrigin)
                throw ZembAIClientError::missingAPIKey();
            std::optional<std::string> token = accountManager_->savedToken();
            if (token)
                token = trimmingWhitespaceAndNewlines(*token);
            // The token ends up in the same header as an own key, so it has to meet the same rule
            // about line breaks and NUL.
            if (!token || token->empty() || holdsLineBreakOrNul(*token))
                throw ZembAIClientError::missingAPIKey();
            credential = std::move(token);
        }
        break;
    }

    Prepared prepared;
    // Follows the endpoint and not the credential: a request with an own key to the gateway is
    // billed too.
    prepared.billed = gatewayOrigin;
    ZembHTTPRequest& request = prepared.request;
    request.method = "POST";
    request.url = endpoint;
    request.idleTimeout = stream ? streamIdleLimit : requestIdleLimit;
    request.maxResponseBytes = maxReplyBytes;
    request.headers.emplace_back("Content-Type", "application/json");
    // A local stream is read as one JSON object per line, not as server-sent events, so it does
    // not ask for them.
    if (stream && !local)
        request.headers.emplace_back("Accept", "text/event-stream");
    if (credential)
        request.headers.emplace_back("Authorization", "Bearer " + *credential);
    if (gatewayOrigin)
        request.headers.emplace_back("X-Zembrak-App", ZembCreditsAccountManager::currentAppHeader());
    return prepared;
}

ZembAIClient::Prepared ZembAIClient::buildRequest(std::string_view systemPrompt, std::string_view userPrompt,
                                                  const ZembAIConfig& config,
                                                  const std::optional<std::string>& apiKey, bool stream) const {
    Prepared prepared = prepareRequest(config, apiKey, stream);
    const bool local = config.provider == ZembAIProvider::ollamaLocal;
    nlohmann::json body = {
        {"model", config.model},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", systemPrompt}},
                                            {{"role", "user"}, {"content", userPrompt}}})},
    };
    if (stream) {
        body["stream"] = true;
    } else if (local) {
        // Ollama streams unless told not to, so the refusal has to be spelled out. Other back ends
        // get no "stream" member for a whole reply.
        body["stream"] = false;
    }
    // With its default settings dump() throws when a string is not valid UTF-8, so the prompts and
    // the model name must be valid by now.
    prepared.request.body = body.dump();
    return prepared;
}

std::string ZembAIClient::complete(std::string_view systemPrompt, std::string_view userPrompt,
                                   const ZembAIConfig& config, const std::optional<std::string>& apiKey,
                                   const std::shared_ptr<ZembCancellation>& cancellation) const {
    const Prepared prepared = buildRequest(systemPrompt, userPrompt, config, apiKey, false);
    ZembHTTPResult result = session_->perform(prepared.request, cancellation);
    if (auto* error = std::get_if<ZembHTTPError>(&result))
        throwTransportFailure(*error);
    const ZembHTTPResponse& response = std::get<ZembHTTPResponse>(result);
    // A number below 100 is no HTTP status, so there is no answer to take an error from.
    if (response.status < 100)
        throw ZembAIClientError::emptyResponse();
    if (!succeeded(response.status))
        throw parseHTTPError(response.status, response.body);

    const std::optional<nlohmann::json> object = parseObject(response.body);
    // Comes before the text is extracted, so a billed answer without usable text still updates the
    // balance before the call throws.
    if (prepared.billed) {
        const ZembAIBalance balance = extractBillingBalance(&response, object ? &*object : nullptr);
        if (!balance.isEmpty())
            notifyBillingUpdate(balance, cancellation);
    }
    if (object) {
        if (auto reply = extractNonStreamingContent(*object))
            return *reply;
    }
    throw ZembAIClientError::emptyResponse();
}

// Both paths throw, and the callers count on it: right after the call they take the response out
// of the variant, which holds none in this case.
void ZembAIClient::throwTransportFailure(const ZembHTTPError& error) {
    // An answer that is not HTTP at all is an empty response, not the transport's words.
    if (error.kind() == ZembHTTPError::Kind::notHTTP)
        throw ZembAIClientError::emptyResponse();
    throw error;
}

// Also serves errors found inside a stream, which may come with status 0. A body that is not a
// JSON object leaves code, message and app empty, and the raw text speaks for it.
ZembAIClientError ZembAIClient::parseHTTPError(long statusCode, std::string_view data) {
    // Bytes that are not valid UTF-8 are dropped as a whole, so they do not get into an error
    // message.
    const std::string raw = ZembUTF8::isValid(data) ? trimmingWhitespaceAndNewlines(data) : std::string();
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> app;
    if (const std::optional<nlohmann::json> root = parseObject(data)) {
        const nlohmann::json* error = member(*root, "error");
        const nlohmann::json* errorObject = error != nullptr && error->is_object() ? error : nullptr;
        // Takes the first candidate that is a string and passes over null and other types, so the
        // order of each list is its order of preference.
        auto firstText = [](std::initializer_list<const nlohmann::json*> candidates) -> std::optional<std::string> {
            for (const nlohmann::json* candidate : candidates) {
                if (const std::string* value = text(candidate))
                    return *value;
            }
            return std::nullopt;
        };
        // A null value stands in for a missing error object; member() then finds nothing in it,
        // and the lists below need no second form.
        const nlohmann::json none;
        const nlohmann::json& inner = errorObject != nullptr ? *errorObject : none;
        // The error itself may be the code, as in {"error": "busy"}. A numeric code is passed
        // over: {"error": {"code": 429, "type": "rate_limit"}} gives "rate_limit".
        code = firstText({error, member(inner, "code"), member(inner, "type"), member(*root, "code")});
        message = firstText({member(*root, "message"), member(inner, "message")});
        app = firstText({member(*root, "app"), member(inner, "app")});
    }
    if (statusCode == 402) {
        // The raw text is searched as well, so the budget case is recognised when the body has
        // another shape or is no JSON.
        const bool budget = (code && ZembUnicode::lowercased(*code) == "app_budget_exceeded") ||
                            ZembUnicode::lowercased(raw).find("app_budget_exceeded") != std::string::npos;
        if (budget)
            return ZembAIClientError::appBudgetExceeded(app, message);
        return ZembAIClientError::insufficientCredits(message);
    }
    // Prefers the message, then the code, then the raw body, skipping empty ones. For {"error":
    // "busy"} the text is "busy". If all three are empty, so is the error's text.
    const std::string& chosen = message && !message->empty() ? *message : code && !code->empty() ? *code : raw;
    return ZembAIClientError::httpError(statusCode, firstCharacters(chosen, messagePrefixCharacters));
}

// Accepts a JSON number or a string that holds one. Null, other types, malformed text and values
// that are not finite all give nothing, so callers can try their next source.
std::optional<double> ZembAIClient::parseFiniteDouble(const nlohmann::json* value) {
    if (value == nullptr)
        return std::nullopt;
    double number = 0;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        const std::string trimmed = trimmingWhitespaceAndNewlines(value->get_ref<const std::string&>());
        // strtod skips leading blanks by itself, so text that still starts with one is turned away
        // first.
        if (trimmed.empty() || trimmed.front() == ' ' || trimmed.front() == '\t')
            return std::nullopt;
        char* end = nullptr;
        number = ::strtod_l(trimmed.c_str(), &end, cLocale());
        // The number must take up the whole string: "12.5" is accepted, "12.5 USD" is not. A NUL
        // in the middle also ends the parse early and is refused here.
        if (end != trimmed.c_str() + trimmed.size())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // strtod reads "inf" and "nan" as numbers, and "1e999" overflows to infinity; none of them is
    // a usable balance.
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Either source may be null. The two amounts are filled independently, and a header is read only
// for an amount that the JSON left open.
ZembAIBalance ZembAIClient::extractBillingBalance(const ZembHTTPResponse* http, const nlohmann::json* jsonObject) {
    ZembAIBalance balance;
    if (jsonObject != nullptr) {
        const nlohmann::json* billing = member(*jsonObject, "zembrakor_billing");
        if (billing != nullptr && billing->is_object()) {
            balance.availableUSD = parseFiniteDouble(member(*billing, "available_usd"));
            if (!balance.availableUSD) {
                // Used when the dollar amount is missing or unreadable; 2500000 micros become 2.5
                // dollars.
                if (auto micros = parseFiniteDouble(member(*billing, "available_micros")))
                    balance.availableUSD = *micros / 1'000'000.0;
            }
            balance.creditsAvailable = parseFiniteDouble(member(*billing, "credits_available"));
        }
    }
    if (http != nullptr) {
        auto fromHeader = [&](std::string_view name) -> std::optional<double> {
            const std::optional<std::string> header = http->header(name);
            if (!header)
                return std::nullopt;
            // Wrapped as a JSON string so that headers go through the same number rules as the
            // body.
            const nlohmann::json value = *header;
            return parseFiniteDouble(&value);
        };
        if (!balance.availableUSD)
            balance.availableUSD = fromHeader("X-Zembrak-Available-Usd");
        if (!balance.creditsAvailable)
            balance.creditsAvailable = fromHeader("X-Zembrak-Credits-Available");
    }
    return balance;
}

void ZembAIClient::notifyBillingUpdate(const ZembAIBalance& balance,
                                       const std::shared_ptr<ZembCancellation>& cancellation) const {
    // The callback replaces the store update and runs on the calling thread, which for a stream is
    // the producer's.
    if (onBillingUpdate_) {
        onBillingUpdate_(balance.availableUSD, balance.creditsAvailable);
        return;
    }
    // Captures the balance by value, because after a cancel the posted task may run when this call
    // has already returned.
    auto apply = [balance] {
        ZembCreditsAccountStore::shared().applyLiveBillingBalance(balance.availableUSD, balance.creditsAvailable);
    };
    // On the main thread the update runs directly; posting it and then waiting would block the
    // very thread that has to run it.
    if (ZembMainThread::isMainThread()) {
        apply();
        return;
    }
    // Waits until the store has it, unless the caller gives up first (a stopped stream
    // must not keep its producer, nor whoever joins it, waiting on the main thread).
    struct Delivery {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared between this call, the cancel handler and the posted task, since the task can outlive
    // the wait.
    auto delivery = std::make_shared<Delivery>();
    ZembCancellation::Token token = 0;
    if (cancellation) {
        token = cancellation->onCancel([delivery] {
            // Taking the mutex before notifying closes the gap between the waiter's test and its
            // sleep; without it a cancel in that gap would go unnoticed.
            std::lock_guard lock(delivery->mutex);
            delivery->done.notify_all();
        });
    }
    ZembMainThread::post([delivery, apply] {
        // Runs before the mutex is taken, so a cancelled waiter is not held up by the store's
        // work.
        apply();
        std::lock_guard lock(delivery->mutex);
        delivery->finished = true;
        delivery->done.notify_all();
    });
    {
        std::unique_lock lock(delivery->mutex);
        // Testing the cancellation itself also covers a cancel that came before the wait began.
        delivery->done.wait(lock, [&] { return delivery->finished || (cancellation && cancellation->isCancelled()); });
    }
    if (cancellation && token != 0)
        cancellation->removeHandler(token);
}

// The arguments are taken by value and moved into the producer along with a copy of the client,
// because this call returns while the producer is still at work. Nothing is checked here: a bad
// endpoint or a missing key surfaces when the consumer asks for the first delta.
std::unique_ptr<ZembAIChatStream> ZembAIClient::completeStreaming(std::string systemPrompt, std::string userPrompt,
                                                                  ZembAIConfig config,
                                                                  std::optional<std::string> apiKey) const {
    return std::make_unique<ZembAIChatStream>(
        [client = *this, systemPrompt = std::move(systemPrompt), userPrompt = std::move(userPrompt),
         config = std::move(config), apiKey = std::move(apiKey)](ZembAIChatStreamFeed& feed) {
            client.produce(feed, systemPrompt, userPrompt, config, apiKey);
        });
}

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// An error a back end sends inside a successful stream ({"error": …} or an "error" event):
// its numeric code when it is an HTTP status, else none (the stream's 200 is no status of
// the error). One that says nothing at all is an empty response.
ZembAIClientError streamedError(std::string_view payload) {
    long status = 0;
    if (const std::optional<nlohmann::json> object = parseObject(payload)) {
        const nlohmann::json* error = member(*object, "error");
        // The code is read from the error object if there is one, otherwise from the top level.
        const nlohmann::json* code = member(error != nullptr && error->is_object() ? *error : *object, "code");
        if (code != nullptr && code->is_number_integer()) {
            const auto number = code->get<long long>();
            // {"error": {"code": 503}} gives 503, while a back end's own number such as 1302
            // leaves the status at 0.
            if (number >= 400 && number <= 599)
                status = static_cast<long>(number);
        }
    }
    // A streamed code of 402 thus becomes the same credit or budget error as a plain reply with
    // that status.
    ZembAIClientError error = ZembAIClient::parseHTTPError(status, payload);
    if (status == 0 && error.kind() == ZembAIClientError::Kind::httpError &&
        trimmingWhitespaceAndNewlines(error.message()).empty())
        return ZembAIClientError::emptyResponse();
    return error;
}

// {"error": false}, 0, "", {} or [] reports no error (some back ends send the member on
// every event).
bool carriesError(const nlohmann::json& object) {
    const nlohmann::json* error = member(object, "error");
    if (error == nullptr || error->is_null())
        return false;
    if (error->is_boolean())
        return error->get<bool>();
    if (error->is_number())
        return error->get<double>() != 0;
    if (error->is_string())
        return !error->get_ref<const std::string&>().empty();
    // Only arrays and objects are left at this point, and they count as an error when they hold
    // something.
    return !error->empty();
}

// What the producer reads of one streamed body: lines as they complete, the failed
// status's first bytes, and why it stopped the transfer.
class StreamReader {
public:
    // With none the reader did not step in, and the transfer's own result decides. A cancelled
    // stream ends without an error, finished means an end marker arrived, and failed has its cause
    // in error_.
    enum class Stop { none, cancelled, finished, failed };

    StreamReader(ZembAIChatStreamFeed& feed, bool ollama, bool billed) : feed_(feed), ollama_(ollama), billed_(billed) {}

    // Called with each chunk of the body; returning false stops the transfer. Chunks can end
    // anywhere, even inside a line or between a carriage return and its line feed, so the
    // unfinished line and the last break are kept between calls.
    bool take(const ZembHTTPResponse& head, std::string_view bytes) {
        if (!headSeen_)
            see(head);
        if (!succeeded(head.status)) {
            // Cannot wrap below zero, because the error body is never filled past the cap.
            const std::size_t room = ZembAIClient::maxErrorBodyBytes - errorBody_.size();
            errorBody_.append(bytes.substr(0, room));
            if (errorBody_.size() < ZembAIClient::maxErrorBodyBytes)
                return true;
            // The cap is reached, so the error is built from these first bytes. A shorter error
            // body is left to produce once the transfer has ended.
            return fail(ZembAIClient::parseHTTPError(head.status, errorBody_));
        }
        while (!bytes.empty()) {
            // Makes a carriage return and line feed one break, also across two chunks. Otherwise
            // the line feed would look like a blank line, which ends an event, and the name from
            // an "event:" line would be lost before its data.
            if (afterCarriageReturn_ && bytes.front() == '\n')
                bytes.remove_prefix(1);
            afterCarriageReturn_ = false;
            const std::size_t end = bytes.find_first_of("\r\n");
            const std::string_view piece = bytes.substr(0, end);
            // Tested before appending, so a line that never ends cannot grow the buffer past the
            // limit.
            if (line_.size() + piece.size() > ZembAIClient::maxStreamLineBytes)
                return fail(ZembAIClientError::emptyResponse());
            line_.append(piece);
            // No break yet: the piece stays in the buffer and the next chunk continues it.
            if (end == std::string_view::npos)
                break;
            // Must be read before the prefix is removed, as the index refers to the current view.
            afterCarriageReturn_ = bytes[end] == '\r';
            bytes.remove_prefix(end + 1);
            if (!handleLine())
                return false;
            line_.clear();
        }
        return true;
    }

    // The body ended: its last line, unless the transfer stopped for a reason of its own.
    void finishBody(const ZembHTTPResponse& response) {
        // An answer without any body bytes may not have passed through take(), and its headers can
        // still hold a balance.
        if (!headSeen_)
            see(response);
        // A last line need not end with a break, so it may still be waiting in the buffer.
        if (stop_ == Stop::none && succeeded(response.status) && !line_.empty())
            handleLine();
    }

    void see(const ZembHTTPResponse& head) {
        headSeen_ = true;
        // The headers give the starting balance; amounts in later events replace it one by one.
        if (billed_ && succeeded(head.status))
            pending_ = ZembAIClient::extractBillingBalance(&head, nullptr);
    }

    Stop stop() const { return stop_; }
    const std::exception_ptr& error() const { return error_; }
    const std::string& errorBody() const { return errorBody_; }
    const ZembAIBalance& pending() const { return pending_; }
    bool ollamaDone() const { return ollamaDone_; }

private:
    // Stores the error with its concrete type for produce to throw after the transfer, so no
    // exception has to pass through the HTTP client. The false it returns can be passed straight
    // on to stop the transfer.
    template <class Error>
    bool fail(const Error& error) {
        error_ = std::make_exception_ptr(error);
        stop_ = Stop::failed;
        return false;
    }

    // Hands a delta over unless the reply grew past what a whole reply may be: the
    // consumer may hold every delta, so the lines that carried them count against the cap.
    bool yield(std::string delta, std::size_t lineBytes) {
        // Written as a subtraction so that no sum can overflow, with the minimum keeping it from
        // going below zero. With a cap of 100 and 90 bytes counted, a line of 10 still passes and
        // one of 11 fails.
        if (lineBytes > ZembAIClient::maxReplyBytes - std::min(yielded_, ZembAIClient::maxReplyBytes))
            return fail(ZembHTTPError(ZembHTTPError::Kind::responseTooLarge, "Response too large", true));
        yielded_ += lineBytes;
        feed_.yield(std::move(delta));
        return true;
    }

    // False stops the transfer.
    bool handleLine() {
        // Tested per line, so after a cancel no further line is parsed or handed over.
        if (feed_.isCancelled()) {
            stop_ = Stop::cancelled;
            return false;
        }
        // A body may open with a byte-order mark; it is no part of the first line.
        if (firstLine_) {
            firstLine_ = false;
            if (line_.starts_with(byteOrderMark))
                line_.erase(0, byteOrderMark.size());
        }
        // From here on the trimmed copy is used; its length is also what counts against the reply
        // cap.
        const std::string line = trimmingWhitespaceAndNewlines(line_);
        if (line.empty()) {
            event_.clear();  // a blank line ends an event
            return true;
        }
        if (ollama_) {
            const std::optional<nlohmann::json> object = parseObject(line);
            // A line that is no JSON object is skipped and does not end the stream.
            if (!object)
                return true;
            if (carriesError(*object))
                return fail(streamedError(line));
            // Handled before the "done" test, since the closing object may still carry text.
            if (auto delta = extractOllamaStreamDelta(*object); delta && !delta->empty()) {
                if (!yield(std::move(*delta), line.size()))
                    return false;
            }
            const nlohmann::json* done = member(*object, "done");
            if (done != nullptr && done->is_boolean() && done->get<bool>()) {
                ollamaDone_ = true;
                stop_ = Stop::finished;
                return false;
            }
            return true;
        }
        std::string_view payload;
        if (line.starts_with("event:")) {
            // Holds for the lines that follow, up to the blank line that ends the event.
            event_ = trimmingWhitespaceAndNewlines(std::string_view(line).substr(6));
            return true;
        }
        // Comments, ids and retry hints of server-sent events carry no reply text.
        if (line.starts_with(':') || line.starts_with("id:") || line.starts_with("retry:"))
            return true;
        std::string trimmedPayload;
        if (line.starts_with("data:")) {
            trimmedPayload = trimmingWhitespaceAndNewlines(std::string_view(line).substr(5));
            payload = trimmedPayload;
        } else if (line.starts_with('{')) {
            // Accepts a bare JSON object without the "data:" prefix, which lets an error sent as
            // plain JSON be recognised.
            payload = line;
        } else {
            return true;
        }
        // The answer broke off: the text so far stays delivered, the stream ends with this.
        if (event_ == "error")
            return fail(streamedError(payload));
        // The end marker is not JSON, so it has to be caught before parsing, where it would be
        // skipped like any other unreadable line.
        if (payload == "[DONE]") {
            stop_ = Stop::finished;
            return false;
        }
        const std::optional<nlohmann::json> object = parseObject(payload);
        if (!object)
            return true;
        if (carriesError(*object))
            return fail(streamedError(payload));
        // Comes before the text is looked for, so an event with nothing but billing data counts.
        // An amount missing from this event keeps its earlier value.
        if (billed_) {
            const ZembAIBalance found = ZembAIClient::extractBillingBalance(nullptr, &*object);
            if (found.availableUSD)
                pending_.availableUSD = found.availableUSD;
            if (found.creditsAvailable)
                pending_.creditsAvailable = found.creditsAvailable;
        }
        if (auto delta = extractOpenAIStreamDelta(*object); delta && !delta->empty())
            return yield(std::move(*delta), line.size());
        return true;
    }

    // Held by reference, so the feed must outlive the reader.
    ZembAIChatStreamFeed& feed_;
    const bool ollama_;
    const bool billed_;
    bool headSeen_ = false;
    bool afterCarriageReturn_ = false;
    bool ollamaDone_ = false;
    bool firstLine_ = true;
    std::size_t yielded_ = 0;  // bytes of the lines whose deltas went out
    std::string event_;        // the name of the event being read
    std::string line_;
    std::string errorBody_;
    // The latest balance seen; produce reports it once after the stream instead of once per event.
    ZembAIBalance pending_;
    Stop stop_ = Stop::none;
    std::exception_ptr error_;
};

}  // namespace

// Runs on the stream's producer thread. What it throws is stored in the feed and reaches the
// consumer after the deltas already queued.
void ZembAIClient::produce(ZembAIChatStreamFeed& feed, const std::string& systemPrompt,
                           const std::string& userPrompt, const ZembAIConfig& config,
                           const std::optional<std::string>& apiKey) const {
    Prepared prepared = buildRequest(systemPrompt, userPrompt, config, apiKey, true);
    StreamReader reader(feed, config.provider == ZembAIProvider::ollamaLocal, prepared.billed);
    // Refers to the local reader, so the callback must not be used after perform has returned.
    prepared.request.onBody = [&reader](const ZembHTTPResponse& head, std::string_view bytes) {
        return reader.take(head, bytes);
    };
    ZembHTTPResult result = session_->perform(prepared.request, feed.cancellation());
    // If the reader ended the transfer, its reason counts and the transfer's result is not
    // examined.
    switch (reader.stop()) {
    case StreamReader::Stop::cancelled:
        return;
    case StreamReader::Stop::failed:
        std::rethrow_exception(reader.error());
    case StreamReader::Stop::finished:
        // Ollama's provider is never billed, so there is no balance to report.
        if (reader.ollamaDone())
            return;
        break;
    case StreamReader::Stop::none: {
        if (auto* error = std::get_if<ZembHTTPError>(&result))
            throwTransportFailure(*error);
        const ZembHTTPResponse& response = std::get<ZembHTTPResponse>(result);
        if (response.status < 100)
            throw ZembAIClientError::emptyResponse();
        if (!succeeded(response.status))
            throw parseHTTPError(response.status, reader.errorBody());
        reader.finishBody(response);
        // The last line was handled only now and may have changed the reason to stop, so it has to
        // be tested again.
        if (reader.stop() == StreamReader::Stop::cancelled)
            return;
        if (reader.stop() == StreamReader::Stop::failed)
            std::rethrow_exception(reader.error());
        if (reader.ollamaDone())
            return;
        break;
    }
    }
    // A consumer that has stopped gets no balance update, even when the reply was complete.
    if (feed.isCancelled())
        return;
    // The feed is marked finished after this function returns, so unless the stream is cancelled
    // the consumer sees the end once the balance has been delivered.
    if (prepared.billed && !reader.pending().isEmpty())
        notifyBillingUpdate(reader.pending(), feed.cancellation());
}
