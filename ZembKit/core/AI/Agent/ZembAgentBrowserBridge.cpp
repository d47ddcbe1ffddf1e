/*
 * Talks JSON over HTTP to the ZembAgentBrowser service on 127.0.0.1. Except for the health check,
 * requests go through call, which reads the token file afresh, builds and verifies the URL, and
 * turns failures into exceptions. ephemeralWebLookup opens a page, returns its text and leaves the
 * profile's release to a worker thread; openExternalLink does its requests in the caller's thread
 * and reports plain success or failure. Releases under way are counted under releasesLock_, so
 * waitForPendingReleases can block until none is left.
 */
#include "ZembKit/core/AI/Agent/ZembAgentBrowserBridge.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

constexpr const char* tokenMissingMessage = "ZembAgentBrowser API token not found (~/.zembagentbrowser/token).";
constexpr const char* aiClient = "rivavivu";

// Rounds up to whole milliseconds, so a small limit never becomes 0: 0.0015 seconds gives 2 ms.
// Zero, negative, NaN and infinite values give 1 ms, and anything beyond a day is cut to 86400
// seconds.
std::chrono::milliseconds limitOf(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 0.001;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(seconds, 86400.0) * 1000)));
}

// "http://127.0.0.1:<port>" + path, or nothing when the result is not a URL of that host
// and port (a path can never move the request to another host).
std::optional<std::string> endpointURL(int port, std::string_view path) {
    // The path follows the port directly, so its first characters could change what comes before
    // it: with port 80, "0/x" would make port 800, and "@example.com/" would make another host.
    // That is why the finished text is parsed and both parts are compared.
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    url.append(path);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    if (std::any_of(path.begin(), path.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        }))
        return std::nullopt;
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return std::nullopt;
    bool valid = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* host = nullptr;
    char* portText = nullptr;
    // The chain stops at the first failure, so host and portText are compared only once both have
    // been filled.
    valid = valid && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &portText, 0) == CURLUE_OK && std::string_view(host) == "127.0.0.1" &&
            std::string_view(portText) == std::to_string(port);
    // Reached on success and failure alike; curl_free ignores the null pointers left by a chain
    // that stopped early.
    curl_free(host);
    curl_free(portText);
    curl_url_cleanup(parsed);
    if (!valid)
        return std::nullopt;
    return url;
}

bool isWebAddress(std::string_view url) {
    std::string lowered(url.substr(0, 8));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return (lowered.starts_with("http://") && url.size() > 7) || (lowered.starts_with("https://") && url.size() > 8);
}

// A missing key, a value that is no text and an empty text all give nothing, so ephemeralWebLookup
// can simply try its next source.
std::optional<std::string> nonEmptyText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

ZembAgentBrowserBridge::ZembAgentBrowserBridge(int port, std::filesystem::path baseDirectory, ZembHTTPClient& session,
                                               TimeLimits limits)
    : port_(port), baseDirectory_(std::move(baseDirectory)), session_(session), limits_(limits) {}

// startRelease uses shared_from_this, which needs a bridge that a shared_ptr already owns;
// building it here ensures that.
std::shared_ptr<ZembAgentBrowserBridge> ZembAgentBrowserBridge::create(int port,
                                                                       std::optional<std::filesystem::path> baseDirectory,
                                                                       ZembHTTPClient& session, TimeLimits limits) {
    std::filesystem::path folder = baseDirectory ? *baseDirectory : ZembPaths::homeDirectory() / ".zembagentbrowser";
    return std::shared_ptr<ZembAgentBrowserBridge>(new ZembAgentBrowserBridge(port, std::move(folder), session, limits));
}

// The static is initialized once, on first use, even when several threads arrive together.
const std::shared_ptr<ZembAgentBrowserBridge>& ZembAgentBrowserBridge::shared() {
    static const std::shared_ptr<ZembAgentBrowserBridge> bridge =
        create(defaultPort, std::nullopt, ZembHTTPClient::shared());
    return bridge;
}

// Gives nothing for a token file that fails any check, which call reports as 401. It runs again
// for each call, so a replaced token takes effect with the next request.
std::optional<std::string> ZembAgentBrowserBridge::readToken() const {
    const std::filesystem::path path = tokenFileURL();
    // The mode is judged before reading; readPlainFile then refuses links, other
    // owners and anything but a regular file on the descriptor it opened.
    struct stat info {};
    // lstat looks at a link itself and not at its target. Any permission bit for group or others
    // rules the file out: mode 0600 passes, 0640 does not.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    const std::optional<std::string> contents = ZembAtomicFile::readPlainFile(path, 4096, true);
    if (!contents || !ZembUTF8::isValid(*contents))
        return std::nullopt;
    std::string token = ZembUnicode::trimmingWhitespaceAndNewlines(*contents);
    // Counted in characters after trimming, not in bytes: 15 are refused, 16 are enough.
    if (ZembGraphemeBoundaries::characterCount(token) <= 15)
        return std::nullopt;
    // A line break or NUL inside would end the Authorization header and forge others.
    if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    return token;
}

// Every failure returns a default health, and running is set just for status 200 with a JSON
// object whose "ok" is the boolean true. No token is read or sent, so this works without a token
// file.
ZembAgentBrowserHealth ZembAgentBrowserBridge::checkHealth() const {
    const std::optional<std::string> url = endpointURL(port_, "/api/health");
    if (!url)
        return {};
    ZembHTTPRequest request;
    request.method = "GET";
    request.url = *url;
    request.idleTimeout = limitOf(limits_.health);
    request.connectTimeout = request.idleTimeout;
    request.totalTimeout = request.idleTimeout;
    const ZembHTTPResult result = session_.perform(request);
    const auto* response = std::get_if<ZembHTTPResponse>(&result);
    if (response == nullptr || response->status != 200)
        return {};
    const std::optional<nlohmann::json> reply = ZembJSON::parse(response->body, 64);
    if (!reply || !reply->is_object())
        return {};
    const auto ok = reply->find("ok");
    // The type is tested first because get on anything but a boolean would throw; "ok": 1 or "ok":
    // "true" does not count.
    if (ok == reply->end() || !ok->is_boolean() || !ok->get<bool>())
        return {};
    ZembAgentBrowserHealth health{.running = true};
    if (const auto version = reply->find("version"); version != reply->end() && version->is_string())
        health.version = version->get<std::string>();
    return health;
}

// Returns a JSON object on a 2xx status and throws otherwise. Errors raised before sending lack
// the final true argument that the later ones carry, and ephemeralWebLookup decides by that
// difference whether a profile may need releasing. Transport failures leave as ZembHTTPError.
nlohmann::json ZembAgentBrowserBridge::call(std::string_view path, std::string_view method,
                                            const std::optional<nlohmann::json>& body, double timeoutSeconds) const {
    const std::optional<std::string> token = readToken();
    if (!token)
        throw ZembAgentBrowserBridgeError(401, tokenMissingMessage);
    // The leading slash also ends the port in the URL: "api/health" becomes "/api/health", and an
    // empty path becomes "/".
    const std::string fullPath = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    const std::optional<std::string> url = endpointURL(port_, fullPath);
    if (!url || method.empty())
        throw ZembAgentBrowserBridgeError(400, "Invalid ZembAgentBrowser endpoint path.");

    ZembHTTPRequest request;
    request.method = std::string(method);
    request.url = *url;
    request.idleTimeout = limitOf(timeoutSeconds);
    // The request's preset connect limit stays unless the caller's time is shorter.
    request.connectTimeout = std::min(request.idleTimeout, request.connectTimeout);
    // A service that sends a byte now and then must not hold the caller past its time.
    request.totalTimeout = request.idleTimeout;
    request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
    // A body given with GET is dropped without an error.
    if (body && method != "GET")
        request.body = body->dump();

    ZembHTTPResult result = session_.perform(request);
    if (auto* failure = std::get_if<ZembHTTPError>(&result)) {
        if (failure->kind() == ZembHTTPError::Kind::notHTTP)
            throw ZembAgentBrowserBridgeError(502, "No HTTP response from ZembAgentBrowser.", true);
        throw *failure;
    }
    const auto& response = std::get<ZembHTTPResponse>(result);
    // An unreadable body or one that is no object is replaced by {}, so a 2xx answer without JSON
    // still succeeds and the lookup of "error" below always has an object to search.
    std::optional<nlohmann::json> reply = ZembJSON::parse(response.body, 256);
    if (!reply || !reply->is_object())
        reply = nlohmann::json::object();
    if (response.status >= 200 && response.status <= 299)
        return std::move(*reply);
    const auto error = reply->find("error");
    // Status 503 with {"error": "busy"} gives the message "busy"; without a text there it gives
    // "HTTP 503".
    throw ZembAgentBrowserBridgeError(static_cast<int>(response.status),
                                      error != reply->end() && error->is_string()
                                          ? error->get<std::string>()
                                          : "HTTP " + std::to_string(response.status),
                                      true);
}

void ZembAgentBrowserBridge::startRelease(std::string agentId) {
    // The job holds this pointer, so the bridge outlives its last outside owner until the release
    // has ended.
    std::shared_ptr<ZembAgentBrowserBridge> bridge = shared_from_this();
    {
        // Counted before the job is handed over, so a waitForPendingReleases called right after
        // startRelease cannot miss it.
        std::lock_guard lock(releasesLock_);
        ++pendingReleases_;
    }
    try {
        ZembHTTPClient::runOnWorker([bridge, agentId = std::move(agentId)] {
            try {
                bridge->call("/api/agent/release", "POST", nlohmann::json{{"agentId", agentId}, {"deleteProfile", true}},
                             bridge->limits_.lookup);
            } catch (...) {
                // Nobody waits for the release; a profile it could not delete is the service's.
            }
            // Must come before releaseEnded: once the count drops to zero a waiter may go on, and
            // this thread should have nothing left to clean up by then.
            ZembHTTPClient::releaseWorkerThreadState();
            bridge->releaseEnded();
        });
    } catch (...) {
        // No job will lower the count in this case, so it is taken back here; otherwise waiters
        // would block forever.
        releaseEnded();
        throw;
    }
}

void ZembAgentBrowserBridge::releaseEnded() {
    std::lock_guard lock(releasesLock_);
    --pendingReleases_;
    releasesEnded_.notify_all();
}

void ZembAgentBrowserBridge::waitForPendingReleases() const {
    std::unique_lock lock(releasesLock_);
    // The condition is tested before sleeping and after each wake-up, so this returns at once when
    // nothing is pending and ignores spurious wake-ups.
    releasesEnded_.wait(lock, [this] { return pendingReleases_ == 0; });
}

// Takes the page text from the first source that has any: the snapshot in the open reply, then a
// separate snapshot request's "compactText", then its "text". Throws when a request fails.
std::string ZembAgentBrowserBridge::ephemeralWebLookup(std::string_view url, std::string_view agentId) {
    if (!isWebAddress(url))
        throw ZembAgentBrowserBridgeError(400, "Only http and https addresses can be opened.");
    const std::string id(agentId);
    nlohmann::json opened;
    try {
        opened = call("/api/agent/open", "POST",
                      nlohmann::json{{"agentId", id},
                                     {"url", url},
                                     {"ephemeral", true},
                                     {"snapshot", true},
                                     {"tokenMode", "max"},
                                     {"focus", false},
                                     {"aiClient", aiClient}},
                      limits_.lookup);
    } catch (const ZembAgentBrowserBridgeError& error) {
        // Any answer of the service means the profile may exist; the bridge's own 401 (no
        // token) and 400 (bad path) never left this process.
        if (error.answered())
            startRelease(id);
        throw;
    } catch (const ZembHTTPError& error) {
        // A request that was sent may have created the profile even though no answer came back;
        // one that never left cannot have.
        if (error.requestSent())
            startRelease(id);
        throw;
    }

    // Set up only after the open succeeded, since the handlers above release for themselves. It
    // acts on every way out from here, including an exception from the snapshot request.
    struct ReleaseOnExit {
        ZembAgentBrowserBridge* bridge;
        std::string agentId;
        ~ReleaseOnExit() {
            // An exception leaving a destructor ends the program, so nothing may pass this block.
            try {
                bridge->startRelease(std::move(agentId));
            } catch (...) {
                // No thread to spare: the service drops the profile on its own later.
            }
        }
    } release{this, id};

    if (const auto snapshot = opened.find("snapshot"); snapshot != opened.end() && snapshot->is_object()) {
        if (auto text = nonEmptyText(*snapshot, "compactText"))
            return std::move(*text);
    }
    const nlohmann::json reply = call("/api/agent/snapshot", "POST",
                                      nlohmann::json{{"agentId", id}, {"format", "compact"}}, limits_.lookup);
    if (auto text = nonEmptyText(reply, "compactText"))
        return std::move(*text);
    if (auto text = nonEmptyText(reply, "text"))
        return std::move(*text);
    // With no text from any source the caller still gets a sentence and not an empty result.
    return "Loaded " + std::string(url) + " via ZembAgentBrowser.";
}

// Returns false when the address is not http or https, the health check fails or the open request
// fails, and does not throw for a failed request. bringToFront is passed on as "focus".
bool ZembAgentBrowserBridge::openExternalLink(std::string_view url, std::string_view agentId,
                                              bool bringToFront) const {
    if (!isWebAddress(url) || !checkHealth().running)
        return false;
    const std::string id(agentId);
    try {
        call("/api/agent/open", "POST",
             nlohmann::json{{"agentId", id}, {"url", url}, {"focus", bringToFront}, {"aiClient", aiClient}},
             limits_.linkOpen);
    } catch (...) {
        return false;
    }
    // The link is already open, so a failed release does not change the result. Unlike
    // startRelease, this waits for the answer and does not ask for the profile to be deleted.
    try {
        call("/api/agent/release", "POST", nlohmann::json{{"agentId", id}}, limits_.linkRelease);
    } catch (...) {
    }
    return true;
}
