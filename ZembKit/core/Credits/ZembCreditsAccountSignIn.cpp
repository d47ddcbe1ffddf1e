// The sign-in side of the account manager: browser sign-in with a loopback callback,
// device code, and code redemption.
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsWorker.hpp"
#include "ZembKit/core/Credits/ZembLoopbackHTTP.hpp"
#include "ZembKit/core/Credits/ZembPKCECrypto.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembURLQuery.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

using namespace std::chrono_literals;

namespace {

// Guards the hook that refreshHook() holds. It is locked only to store or copy the hook, not while
// the hook runs.
std::mutex hookMutex;
// Built on first use and not locked here, so a caller must hold hookMutex for as long as it uses
// the reference.
ZembCreditsAccountManager::RefreshHook& refreshHook() {
    static ZembCreditsAccountManager::RefreshHook hook;
    return hook;
}

// Limits what a failed reply adds to an error. The cut falls on a grapheme boundary, so no visible
// character is split, and a body that is not valid UTF-8 gives an empty text. A body of 2000
// graphemes passes whole; one of 2001 loses its last.
std::string bodyText(const std::string& body) {
    if (!ZembUTF8::isValid(body))
        return {};
    ZembGraphemeBoundaries boundaries(body);
    return boundaries.count() <= 2000 ? body : body.substr(0, boundaries.offset(2000));
}

// Also serves 2xx replies that lack a usable token: status 200 with the body {} becomes
// serverError(200, "{}").
ZembCreditsError failedAnswer(const ZembHTTPResponse& response) {
    return ZembCreditsError::serverError(response.status, bodyText(response.body));
}

// The reply's usable "access_token": a text that is not blank.
std::optional<std::string> accessToken(const std::optional<nlohmann::json>& reply) {
    if (!reply || !reply->is_object())
        return std::nullopt;
    auto found = reply->find("access_token");
    if (found == reply->end() || !found->is_string())
        return std::nullopt;
    std::string token = found->get<std::string>();
    if (ZembUnicode::trimmingWhitespaceAndNewlines(token).empty())
        return std::nullopt;
    // The trimming above only tests for blankness; a token with spaces around it comes back with
    // them.
    return token;
}

// Reads outcome.problem without a test, so call it only for an outcome that tests false.
ZembCreditsError notSaved(const ZembAccountFileOutcome& outcome) {
    return ZembCreditsError::signInFailed(outcome.problem->signInNotSavedText());
}

// Closes what a browser sign-in holds, on every path.
struct BrowserSignInResources {
    // -1 here and 0 in handler mean that nothing is held yet, so an exception at any stage of the
    // sign-in releases just what was acquired.
    int listenFD = -1;
    std::shared_ptr<ZembLoopbackCancelSignal> signal;
    std::shared_ptr<ZembCancellation> cancellation;
    ZembCancellation::Token handler = 0;

    ~BrowserSignInResources() {
        // The handler goes first: a cancel that arrives after its removal can no longer reach the
        // signal whose pipe closes below.
        if (cancellation && handler != 0)
            cancellation->removeHandler(handler);
        if (listenFD >= 0)
            ::close(listenFD);
        if (signal)
            signal->closePipe();
    }
};

}  // namespace

// Replaces any earlier hook. A sign-in that has already taken its copy still calls the old one.
void ZembCreditsAccountManager::installRefreshHook(RefreshHook hook) {
    std::lock_guard lock(hookMutex);
    refreshHook() = std::move(hook);
}

// Builds the page address the browser opens. Only the challenge, a hash of the verifier, travels
// through the browser; the verifier itself goes to the gateway when the code is redeemed, so the
// code alone is not enough to get a token.
std::optional<std::string> ZembCreditsAccountManager::connectURL(std::string_view portalBase, std::uint16_t port,
                                                                 std::string_view challenge, std::string_view state) {
    const std::string url = resolvedPortalURL(portalBase) + "/baglan?" +
                            ZembURLQuery::encode({{"redirect_uri", "http://127.0.0.1:" + std::to_string(port)},
                                                  {"code_challenge", std::string(challenge)},
                                                  {"code_challenge_method", "S256"},
                                                  {"state", std::string(state)},
                                                  {"client", currentAppHeader()}});
    // A portal base that does not yield a parsable address ends here as nullopt, which the sign-in
    // turns into an error before any browser opens.
    return ZembServiceURL::parses(url) ? std::optional(url) : std::nullopt;
}

// Posts JSON without an account token and blocks until the reply. Any status from 100 up is
// returned, a 404 as well as a 200, so each caller must judge the status itself; only a bad
// address, a transport error or a reply without a real status throws.
ZembHTTPResponse ZembCreditsAccountManager::postUnauthenticated(const std::string& path, const std::string& body,
                                                                const std::shared_ptr<ZembCancellation>& cancellation) {
    const std::string url = gatewayURL() + path;
    if (!ZembServiceURL::parses(url))
        throw ZembCreditsError::invalidGatewayURL();
    ZembHTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeout = 15s;
    request.totalTimeout = wholeCallLimit;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    ZembHTTPResult result = session_->perform(request, cancellation);
    if (auto* error = std::get_if<ZembHTTPError>(&result)) {
        // Bytes that are not HTTP at all: the same answer as no HTTP response.
        if (error->kind() == ZembHTTPError::Kind::notHTTP)
            throw ZembCreditsError::serverError(0, "No HTTP response");
        // Thrown with its own type and kind, which lets the store tell a cancelled request from a
        // failed one.
        throw *error;
    }
    ZembHTTPResponse& response = std::get<ZembHTTPResponse>(result);
    if (response.status < 100)
        throw ZembCreditsError::serverError(0, "No HTTP response");
    // response is a reference into result, so without the move this would copy the whole body.
    return std::move(response);
}

// Trades the code and its verifier for a token and saves it before returning, so a caller that
// gets a token knows it was stored. Every other ending throws.
std::string ZembCreditsAccountManager::redeemConnectCodeAndWait(std::string_view code, std::string_view codeVerifier,
                                                                const std::shared_ptr<ZembCancellation>& cancellation) {
    // A code that is not UTF-8 text cannot go into the JSON body: no gateway would take it.
    if (!ZembUTF8::isValid(code) || !ZembUTF8::isValid(codeVerifier))
        throw ZembCreditsError::signInFailed(zembText("Connection code expired or invalid",
                                                      "Bağlantı kodu geçersiz veya süresi doldu", std::nullopt,
                                                      ZembLanguage::current()));
    // dump() throws on strings that are not UTF-8; the test above keeps that error from surfacing
    // in place of a sign-in error.
    const nlohmann::json body = {{"code", std::string(code)}, {"code_verifier", std::string(codeVerifier)}};
    const ZembHTTPResponse response = postUnauthenticated("/v1/connect/token", body.dump(), cancellation);
    const std::optional<std::string> token =
        response.status >= 200 && response.status <= 299 ? accessToken(ZembJSON::parse(response.body, 64))
                                                          : std::nullopt;
    if (!token)
        throw failedAnswer(response);
    // Two levels of result: an empty optional means the cancellation won and nothing was saved,
    // while an outcome that tests false means the save itself failed.
    const std::optional<ZembAccountFileOutcome> saved = saveTokenUnlessCancelled(*token, cancellation.get());
    if (!saved)
        throw ZembCreditsError::signInCancelled();
    if (!*saved)
        throw notSaved(*saved);
    return *token;
}

// Only asks for the codes. Nothing is saved here; the caller shows the codes and then polls with
// pollDeviceSignInAndWait.
ZembDeviceSignInStart ZembCreditsAccountManager::startDeviceSignInAndWait(
    std::string_view clientName, const std::shared_ptr<ZembCancellation>& cancellation) {
    const nlohmann::json body = {{"client", std::string(clientName) + " Linux"}};
    const ZembHTTPResponse response = postUnauthenticated("/v1/device/code", body.dump(), cancellation);
    if (response.status < 200 || response.status > 299)
        throw failedAnswer(response);
    std::optional<nlohmann::json> reply = ZembJSON::parse(response.body, 64);
    // This call must not return, since the line after it reads the reply.
    if (!reply)
        ZembJSON::throwDecodingError(nlohmann::json(), "The gateway's reply is not JSON.");
    return reply->get<ZembDeviceSignInStart>();
}

// Asks once and does not wait or repeat; the pace is the caller's. The approved result is given
// only after the token was saved, and a reply that fits no known case throws.
ZembDevicePollResult ZembCreditsAccountManager::pollDeviceSignInAndWait(
    std::string_view deviceCode, const std::shared_ptr<ZembCancellation>& cancellation) {
    const nlohmann::json body = {{"device_code", std::string(deviceCode)}};
    const ZembHTTPResponse response = postUnauthenticated("/v1/device/token", body.dump(), cancellation);
    std::optional<nlohmann::json> reply = ZembJSON::parse(response.body, 64);
    // With an empty object in place of an unreadable reply, the lookups below find nothing and the
    // call ends in failedAnswer.
    if (!reply || !reply->is_object())
        reply = nlohmann::json::object();
    if (response.status >= 200 && response.status <= 299) {
        if (std::optional<std::string> token = accessToken(reply)) {
            const std::optional<ZembAccountFileOutcome> saved = saveTokenUnlessCancelled(*token, cancellation.get());
            if (!saved)
                throw ZembCreditsError::signInCancelled();
            if (!*saved)
                throw notSaved(*saved);
            return ZembDevicePollResult::approved(*token);
        }
    }
    // Reached for every status, because the gateway's "not yet" comes as an error word: a 400 with
    // authorization_pending is a normal pending result, not a failure.
    if (auto error = reply->find("error"); error != reply->end() && error->is_string()) {
        const std::string word = error->get<std::string>();
        if (word == "authorization_pending")
            return ZembDevicePollResult::pending();
        if (word == "slow_down")
            return ZembDevicePollResult::slowDown();
        if (word == "access_denied")
            return ZembDevicePollResult::denied();
        if (word == "expired_token" || word == "invalid_grant")
            return ZembDevicePollResult::expired();
    }
    throw failedAnswer(response);
}

// Runs the whole browser sign-in and blocks until the callback was handled or something threw.
// With syncSharedStore it waits for work posted to the main thread, so it must not run on that
// thread, or it would wait for itself.
std::string ZembCreditsAccountManager::startOneClickSignInAndWait(std::string_view portalBase, double timeoutSeconds,
                                                                  bool openBrowser, bool syncSharedStore,
                                                                  ConnectURLCallback onConnectURLReady,
                                                                  const std::shared_ptr<ZembCancellation>& cancellation) {
    // Both values are new for each attempt. The verifier ties the redemption to this attempt, and
    // the state goes into the page address and to awaitCallback.
    const std::optional<std::string> verifier = ZembPKCECrypto::randomBase64URL(32);
    const std::optional<std::string> state = ZembPKCECrypto::randomBase64URL(16);
    if (!verifier || !state)
        throw ZembCreditsError::signInFailed(zembText("Could not create a secure sign-in code.",
                                                      "Güvenli oturum kodu oluşturulamadı.", std::nullopt,
                                                      ZembLanguage::current()));
    const std::string challenge = ZembPKCECrypto::sha256Base64URL(*verifier);

    BrowserSignInResources held;
    // The port is known only after the bind, so this comes before the address that names it.
    const auto [listenFD, port] = ZembLoopbackHTTP::bindEphemeralLoopback();
    held.listenFD = listenFD;
    held.signal = std::make_shared<ZembLoopbackCancelSignal>();
    if (cancellation) {
        held.cancellation = cancellation;
        // The lambda shares ownership of the signal, so a cancel from another thread still finds
        // it alive. The token is kept for the removal in the destructor.
        held.handler = cancellation->onCancel([signal = held.signal] { signal->cancel(); });
    }

    const std::optional<std::string> url = connectURL(portalBase, port, challenge, *state);
    if (!url)
        throw ZembCreditsError::invalidGatewayURL();
    // Called on this worker thread, so a receiver that touches the interface must move to the main
    // thread itself.
    if (onConnectURLReady)
        onConnectURLReady(*url);
    if (openBrowser)
        ZembMainThread::post([address = *url] { ZembURLOpener::open(address); });

    // The loop runs on a thread of its own; this worker only waits for its one outcome.
    ZembLoopbackCallbackHit hit =
        ZembLoopbackHTTP::awaitCallback(held.listenFD, *state, timeoutSeconds, held.signal).get();
    // Read once, so the title and text of a page share one language even if the setting changes
    // meanwhile.
    const ZembLanguage language = ZembLanguage::current();
    auto pick = [language](std::string_view en, std::string_view tr) {
        return zembText(en, tr, std::nullopt, language);
    };
    std::string token;
    try {
        // The sign-in's cancellation reaches the redemption too: a cancel or sign-out
        // while the gateway answers leaves no token behind.
        token = redeemConnectCodeAndWait(hit.code, *verifier, cancellation);
    } catch (...) {
        // The page shows one message for every cause; the exact error reaches the app through the
        // rethrow. held does not own clientFD, so it is closed by hand here and at the end.
        ZembLoopbackHTTP::writeHTMLPage(hit.clientFD, 400, "Bad Request",
                                        pick("Connection code expired or invalid",
                                             "Bağlantı kodu geçersiz veya süresi doldu"),
                                        pick("Please return to your Zembrakor app and click Connect again.",
                                             "Lütfen Zembrakor uygulamanıza dönüp yeniden Bağlan düğmesine tıklayın."),
                                        "#ff647c");
        ::close(hit.clientFD);
        throw;
    }
    ZembLoopbackHTTP::writeHTMLPage(
        hit.clientFD, 200, "OK", pick("✓ Zembrakor Account Connected", "✓ Zembrakor Hesabı Bağlandı"),
        pick("Your shared credits are ready across all Zembrakor apps. You can close this browser tab.",
             "Ortak kredileriniz tüm Zembrakor uygulamalarında kullanıma hazır. Bu tarayıcı sekmesini kapatabilirsiniz."),
        "#3ee6a8");
    // The hook is copied so that the lock is free before the wait. Held during it, the lock could
    // block the main thread in installRefreshHook while this thread waits for the main thread.
    RefreshHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = refreshHook();
    }
    if (syncSharedStore && hook) {
        // A promise cannot be copied, but the shared pointer to it can, as the hook's
        // std::function needs. The hook must call its completion exactly once: a second set_value
        // throws, and without a first the wait never ends, because the local pointer keeps the
        // promise alive.
        auto refreshed = std::make_shared<std::promise<void>>();
        std::future<void> done = refreshed->get_future();
        ZembMainThread::post([hook, refreshed] { hook([refreshed] { refreshed->set_value(); }); });
        done.wait();
    }
    ::close(hit.clientFD);
    return token;
}

// The arguments are captured by value, so they outlive the caller's frame. The manager is captured
// as a bare pointer and must live until the call ends.
void ZembCreditsAccountManager::startOneClickSignIn(std::string portalBase, double timeoutSeconds, bool openBrowser,
                                                    bool syncSharedStore, ConnectURLCallback onConnectURLReady,
                                                    ZembCreditsCompletion<std::string> completion,
                                                    std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<std::string>(
        [=, this] {
            return startOneClickSignInAndWait(portalBase, timeoutSeconds, openBrowser, syncSharedStore,
                                              onConnectURLReady, cancellation);
        },
        std::move(completion));
}

void ZembCreditsAccountManager::startDeviceSignIn(std::string clientName,
                                                  ZembCreditsCompletion<ZembDeviceSignInStart> completion,
                                                  std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<ZembDeviceSignInStart>([=, this] { return startDeviceSignInAndWait(clientName, cancellation); },
                                       std::move(completion));
}

// Covers a single poll; the pause before the next one is up to the caller.
void ZembCreditsAccountManager::pollDeviceSignIn(std::string deviceCode,
                                                 ZembCreditsCompletion<ZembDevicePollResult> completion,
                                                 std::shared_ptr<ZembCancellation> cancellation) {
    zembRunCreditsCallOnWorker<ZembDevicePollResult>([=, this] { return pollDeviceSignInAndWait(deviceCode, cancellation); },
                                      std::move(completion));
}
