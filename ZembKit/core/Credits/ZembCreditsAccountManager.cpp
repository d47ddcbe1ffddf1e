/*
 * Talks to the credits gateway for the signed-in account: reads the profile and the AI models,
 * saves and deletes app budgets, and signs out. The constructor settles the account file paths
 * once, while the gateway address is worked out anew for each request. A blocking call takes its
 * token from authToken, passes through send, which turns failures into exceptions, and then
 * decodes the body if it needs one. Sign-out builds its own request instead, because its failure
 * must not stop the local token from being cleared. The asynchronous forms run the blocking ones
 * on a worker and capture a bare this, so the manager must outlive them.
 */
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsWorker.hpp"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A failed status's body as the error banners show it: a proxy's page of HTML would
// otherwise stall the view that lays it out.
constexpr std::size_t maxErrorCharacters = 2000;
// Nesting limit given to the parser for replies, which come from outside the program.
constexpr std::size_t maxReplyDepth = 64;

// Keeps an unset variable (nullopt) apart from one set to an empty text; the constructor's choice
// between its two variables rests on that difference.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool isBlank(std::string_view text) {
    return ZembUnicode::trimmingWhitespaceAndNewlines(text).empty();
}

// Counts in grapheme clusters, not bytes, so the cut never lands inside a character: a body of
// 2000 clusters comes back whole, one of 2001 loses its last. offset turns the cluster count into
// the byte position substr needs. A body that is not valid UTF-8 gives an empty message, and the
// caller still has the status to show.
std::string errorMessage(const std::string& body) {
    if (!ZembUTF8::isValid(body))
        return {};
    ZembGraphemeBoundaries boundaries(body);
    if (boundaries.count() <= maxErrorCharacters)
        return body;
    return body.substr(0, boundaries.offset(maxErrorCharacters));
}

// For calls whose result is the reply itself, so a body that does not parse is an error.
// saveAppBudgetAndWait parses for itself because there an unreadable reply is no failure.
nlohmann::json parsedReply(const std::string& body) {
    std::optional<nlohmann::json> json = ZembJSON::parse(body, maxReplyDepth);
    if (!json)
        ZembJSON::throwDecodingError(nlohmann::json(), "The gateway's reply is not JSON.");
    // Dereferencing the optional gives an lvalue, so without the move the whole JSON tree would be
    // copied.
    return std::move(*json);
}

// Sends a limit only when it is a finite number above zero: 25 stays 25, while 0, -5, NaN,
// infinity and an absent limit become JSON null.
nlohmann::json limitValue(const std::optional<double>& limit) {
    if (limit && std::isfinite(*limit) && *limit > 0)
        return *limit;
    return nullptr;
}

}  // namespace

// Takes the paths from the first source that applies: the arguments, the environment, the default
// folders. The session is borrowed and must outlive the manager; null selects the shared client.
ZembCreditsAccountManager::ZembCreditsAccountManager(std::optional<fs::path> accountDirectory,
                                                     std::optional<fs::path> legacySeoDirectory,
                                                     std::optional<std::string> gatewayURLOverride,
                                                     ZembHTTPClient* session)
    : gatewayURLOverride_(std::move(gatewayURLOverride)), session_(session ? session : &ZembHTTPClient::shared()) {
    // An explicit folder shuts out the environment altogether. legacySeoDirectory is looked at
    // only here, so without an accountDirectory it has no effect.
    if (accountDirectory) {
        primaryAccountFile_ = *accountDirectory / "account.json";
        if (legacySeoDirectory)
            legacySeoAccountFile_ = *legacySeoDirectory / "account.json";
        return;
    }
    // The second variable counts only when the first is absent; a blank first one
    // selects the defaults.
    std::optional<std::string> redirected = environmentValue("ZEMBRAKOR_ACCOUNT_DIR");
    if (!redirected)
        redirected = environmentValue("ZEMBRAKSEO_ACCOUNT_DIR");
    if (redirected && !isBlank(*redirected)) {
        // Trimming serves only the blank test; the path takes the variable as it stands, spaces
        // included.
        primaryAccountFile_ = fs::path(*redirected) / "account.json";
        return;
    }
    const fs::path support = ZembPaths::applicationSupportDirectory();
    primaryAccountFile_ = support / "Zembrakor" / "account.json";
    legacySeoAccountFile_ = support / "com.zembrakSEO.zembrakSEO" / "account.json";
}

ZembCreditsAccountManager& ZembCreditsAccountManager::shared() {
    // Held by pointer and never deleted, so no destructor runs at exit while a worker may still be
    // using the manager. The language makes the first initialisation of a local static
    // thread-safe.
    static ZembCreditsAccountManager* manager = new ZembCreditsAccountManager();
    return *manager;
}

// A candidate that acceptedBase refuses is passed over, not reported: a malformed override falls
// through to the environment, then to the stored setting. Nothing is cached, so a changed setting
// takes effect with the next call.
std::string ZembCreditsAccountManager::resolvedGatewayURL(const std::optional<std::string>& override) {
    std::optional<std::string> candidates[] = {
        override, environmentValue("ZEMBRAKOR_API_URL"),
        ZembUserDefaults::standard().string(gatewayURLDefaultsKey)};
    for (const std::optional<std::string>& candidate : candidates) {
        if (!candidate)
            continue;
        if (std::optional<std::string> base = ZembServiceURL::acceptedBase(*candidate))
            return *base;
    }
    return std::string(defaultGatewayURL);
}

std::string ZembCreditsAccountManager::currentAppHeader() {
    const std::string name = ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor");
    const std::string version = ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100").shortVersion;
    std::string header;
    // A line break inside a header value would end the header early, so these characters are
    // dropped: a name of "My\nApp" with version 1.2.0 gives "MyApp/1.2.0 Linux".
    for (char c : name + "/" + version + " Linux") {
        if (c != '\r' && c != '\n' && c != '\0')
            header.push_back(c);
    }
    return header;
}

std::string ZembCreditsAccountManager::resolvedPortalURL(std::string_view portalBase) {
    return ZembServiceURL::acceptedBase(portalBase).value_or(std::string(defaultPortalURL));
}

// The accepted base carries no trailing "/", so the path can be appended directly. Turkish has its
// own page; any other language gets the English one.
std::optional<std::string> ZembCreditsAccountManager::topUpURL(std::string_view portalBase, ZembLanguage language) {
    std::string url = resolvedPortalURL(portalBase) + (language == ZembLanguage::tr ? "/kredi" : "/en/credits");
    return ZembServiceURL::parses(url) ? std::optional(url) : std::nullopt;
}

std::optional<std::string> ZembCreditsAccountManager::budgetsURL(std::string_view portalBase, ZembLanguage language) {
    std::string url = resolvedPortalURL(portalBase) + (language == ZembLanguage::tr ? "/kullanim" : "/en/usage");
    return ZembServiceURL::parses(url) ? std::optional(url) : std::nullopt;
}

std::string ZembCreditsAccountManager::gatewayURL() const {
    return resolvedGatewayURL(gatewayURLOverride_);
}

// Follows the gateway in force, so switching gateways changes the key and a token kept for one is
// not looked up for another.
std::string ZembCreditsAccountManager::tokenKey() const {
    return "account-token " + gatewayURL();
}

// Works byte by byte, so a character outside ASCII becomes several escapes: "my app/ü" gives
// "my%20app%2F%C3%BC". "%" is not among the kept characters and becomes "%25", so a name that
// already looks escaped arrives unchanged after one decoding. The dot rule covers only a whole
// name of "." or ".."; in "a.b" the dot stays.
std::string ZembCreditsAccountManager::encodedAppPathSegment(std::string_view app) {
    if (app == ".")
        return "%2E";
    if (app == "..")
        return "%2E%2E";
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view kept = "!$&'()*+,-.:;=@_~";
    std::string out;
    for (char byte : app) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and
        // index outside the hex table. Here it gives 12 and 3, hence "%C3".
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kept.find(byte) != std::string_view::npos) {
            out.push_back(byte);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string ZembCreditsAccountManager::budgetRequestBody(std::string_view trimmedApp,
                                                         std::optional<double> dailyLimitCredits,
                                                         std::optional<double> monthlyLimitCredits,
                                                         std::optional<double> lowBalanceThresholdCredits) {
    // Both limits are always present, null when there is none to set. With daily 50 and monthly 0
    // the body holds 50.0 and null.
    nlohmann::json body = {{"app", std::string(trimmedApp)},
                           {"daily_limit_credits", limitValue(dailyLimitCredits)},
                           {"monthly_limit_credits", limitValue(monthlyLimitCredits)}};
    // An absent threshold leaves the member out, while a threshold of 0 sends it as null; the
    // gateway can therefore tell "not mentioned" from "none".
    if (lowBalanceThresholdCredits)
        body["low_balance_threshold_credits"] = limitValue(lowBalanceThresholdCredits);
    return body.dump();
}

// An override that is present wins without the saved token being read. The explicit length 3 keeps
// the NUL in the set of characters searched for; a plain literal would end before it.
std::string ZembCreditsAccountManager::authToken(const std::optional<std::string>& tokenOverride) {
    std::optional<std::string> token = tokenOverride ? tokenOverride : savedToken();
    // A header value cannot carry these; such a token is none at all.
    if (!token || token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw ZembCreditsError::notSignedIn();
    return *token;
}

// Failures leave as two types: ZembCreditsError for a bad address, a missing response or a failed
// status, and ZembHTTPError for other transport failures. Callers have to expect both.
std::string ZembCreditsAccountManager::send(const std::string& token, const Call& call,
                                            const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string url = gatewayURL() + call.path;
    if (!ZembServiceURL::parses(url))
        throw ZembCreditsError::invalidGatewayURL();
    ZembHTTPRequest request;
    request.method = call.method;
    request.url = url;
    request.idleTimeout = call.idleTimeout;
    request.totalTimeout = call.totalTimeout;
    request.headers = {{"Authorization", "Bearer " + token}, {"X-Zembrak-App", currentAppHeader()}};
    if (call.body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = call.body;
    }
    ZembHTTPResult result = session_->perform(request, cancellation);
    // The client returns its failures as a value in the variant; here they become exceptions.
    if (auto* error = std::get_if<ZembHTTPError>(&result)) {
        // Bytes that are not HTTP at all: the same answer as no HTTP response.
        if (error->kind() == ZembHTTPError::Kind::notHTTP)
            throw ZembCreditsError::serverError(0, "No HTTP response");
        throw *error;
    }
    ZembHTTPResponse& response = std::get<ZembHTTPResponse>(result);
    // HTTP statuses start at 100, so a lower number means no real response arrived.
    if (response.status < 100)
        throw ZembCreditsError::serverError(0, "No HTTP response");
    // Must precede the range test below, which would otherwise report 401 as a plain server error.
    if (response.status == 401)
        throw ZembCreditsError::unauthorized();
    // Redirects count as failures too: a 304 that reaches this point throws with status 304.
    if (response.status < 200 || response.status > 299)
        throw ZembCreditsError::serverError(response.status, errorMessage(response.body));
    // response is a reference into result, so the body would be copied without the explicit move.
    return std::move(response.body);
}

ZembCreditAccountProfile ZembCreditsAccountManager::fetchProfileAndWait(
    const std::optional<std::string>& tokenOverride, const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string token = authToken(tokenOverride);
    const std::string body = send(token, {"GET", "/v1/me", 12s, wholeCallLimit, std::nullopt}, cancellation);
    return parsedReply(body).get<ZembCreditAccountProfile>();
}

ZembGatewayAIModelsResponse ZembCreditsAccountManager::fetchAvailableAIProvidersAndWait(
    const std::optional<std::string>& tokenOverride, const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string token = authToken(tokenOverride);
    const std::string body =
        send(token, {"GET", "/v1/ai/models", 12s, wholeCallLimit, std::nullopt}, cancellation);
    return parsedReply(body).get<ZembGatewayAIModelsResponse>();
}

// Returning nullopt does not mean the save failed: the gateway answered 2xx, but its reply held no
// budget record. Failed saves throw.
std::optional<ZembAppBudgetStatus> ZembCreditsAccountManager::saveAppBudgetAndWait(
    std::string_view app, std::optional<double> dailyLimitCredits, std::optional<double> monthlyLimitCredits,
    std::optional<double> lowBalanceThresholdCredits, const std::optional<std::string>& tokenOverride,
    const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string token = authToken(tokenOverride);
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(app);
    // Refused locally, before anything is sent, in the form of a gateway's 400. The token is
    // checked first, so a signed-out user with a blank name gets notSignedIn.
    if (trimmed.empty())
        throw ZembCreditsError::serverError(400, "Missing app identifier.");
    const std::string body =
        send(token,
             {"PUT", "/v1/app-budgets", 15s, wholeCallLimit,
              budgetRequestBody(trimmed, dailyLimitCredits, monthlyLimitCredits, lowBalanceThresholdCredits)},
             cancellation);
    // The record bare, else wrapped in "budget" or "app_budget"; anything else is no record.
    std::optional<nlohmann::json> reply = ZembJSON::parse(body, maxReplyDepth);
    if (!reply || !reply->is_object())
        return std::nullopt;
    // A wrapped record is expected to fail this conversion, so the exception is swallowed and the
    // wrappers are tried next.
    try {
        return reply->get<ZembAppBudgetStatus>();
    } catch (const nlohmann::json::exception&) {
    }
    // Points into reply, which must stay alive and unchanged until the conversion below.
    const nlohmann::json* nested = nullptr;
    // "budget" wins whenever it is present, whatever it holds: with {"budget": null, "app_budget":
    // {…}} the second member is not consulted and the result is nullopt.
    if (auto found = reply->find("budget"); found != reply->end()) {
        nested = &*found;
    } else if (auto wrapped = reply->find("app_budget"); wrapped != reply->end()) {
        nested = &*wrapped;
    }
    if (nested == nullptr || !nested->is_object())
        return std::nullopt;
    try {
        return nested->get<ZembAppBudgetStatus>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void ZembCreditsAccountManager::deleteAppBudgetAndWait(std::string_view app,
                                                       const std::optional<std::string>& tokenOverride,
                                                       const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string token = authToken(tokenOverride);
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(app);
    if (trimmed.empty())
        throw ZembCreditsError::serverError(400, "Missing app identifier.");
    // The reply's body is dropped; returning without an exception is the sign of success. The
    // trimmed name is encoded, so a "/" in it cannot add a path segment.
    send(token, {"DELETE", "/v1/app-budgets/" + encodedAppPathSegment(trimmed), 15s, wholeCallLimit, std::nullopt},
         cancellation);
}

// Uses the session directly because send would throw, on a 401 for instance, and the local token
// would then stay. The order matters: the request needs the token that clearLocalToken removes.
ZembAccountFileOutcome ZembCreditsAccountManager::signOutAndWait() {
    if (std::optional<std::string> token = savedToken()) {
        const std::string url = gatewayURL() + "/v1/logout";
        // An address that does not parse skips the request but not the local clearing.
        if (ZembServiceURL::parses(url)) {
            ZembHTTPRequest request;
            request.method = "POST";
            request.url = url;
            request.idleTimeout = 8s;
            // Signing out waits for this call: a trickling gateway must not hold it.
            request.totalTimeout = 10s;
            request.headers = {{"Authorization", "Bearer " + *token}, {"X-Zembrak-App", currentAppHeader()}};
            // The result is dropped on purpose, since a gateway that is down or refuses must not
            // keep the user signed in here.
            session_->perform(request);
        }
    }
    return clearLocalToken();
}

void ZembCreditsAccountManager::fetchProfile(std::optional<std::string> tokenOverride,
                                             ZembCreditsCompletion<ZembCreditAccountProfile> completion,
                                             std::shared_ptr<ZembCancellation> cancellation) {
    // The token and cancellation are moved into the closure because the call outlives this
    // function's parameters.
    zembRunCreditsCallOnWorker<ZembCreditAccountProfile>(
        [this, tokenOverride = std::move(tokenOverride), cancellation = std::move(cancellation)] {
            return fetchProfileAndWait(tokenOverride, cancellation);
        },
        std::move(completion));
}

void ZembCreditsAccountManager::saveAppBudget(std::string app, std::optional<double> dailyLimitCredits,
                                              std::optional<double> monthlyLimitCredits,
                                              std::optional<double> lowBalanceThresholdCredits,
                                              std::optional<std::string> tokenOverride,
                                              ZembCreditsCompletion<std::optional<ZembAppBudgetStatus>> completion,
                                              std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<std::optional<ZembAppBudgetStatus>>(
        [=, this] {
            return saveAppBudgetAndWait(app, dailyLimitCredits, monthlyLimitCredits, lowBalanceThresholdCredits,
                                        tokenOverride, cancellation);
        },
        std::move(completion));
}

void ZembCreditsAccountManager::deleteAppBudget(std::string app, std::optional<std::string> tokenOverride,
                                                ZembCreditsCompletion<std::monostate> completion,
                                                std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<std::monostate>(
        [=, this] {
            deleteAppBudgetAndWait(app, tokenOverride, cancellation);
            // The completion needs a value on success, and a deletion has none to give.
            return std::monostate{};
        },
        std::move(completion));
}

void ZembCreditsAccountManager::fetchAvailableAIProviders(std::optional<std::string> tokenOverride,
                                                          ZembCreditsCompletion<ZembGatewayAIModelsResponse> completion,
                                                          std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<ZembGatewayAIModelsResponse>(
        [=, this] { return fetchAvailableAIProvidersAndWait(tokenOverride, cancellation); }, std::move(completion));
}

// Hands over the account file outcome itself, not a ZembCreditsResult, so it does not use the
// shared worker helper.
void ZembCreditsAccountManager::signOut(std::function<void(ZembAccountFileOutcome)> completion) {
    ZembHTTPClient::runOnWorker([this, completion = std::move(completion)] {
        ZembAccountFileOutcome outcome = signOutAndWait();
        // Done after the blocking call, which is the last use of the client here, and before the
        // completion, whose length is up to the caller.
        ZembHTTPClient::releaseWorkerThreadState();
        // Calling an empty std::function would throw, so a caller may pass none.
        if (completion)
            completion(std::move(outcome));
    });
}
