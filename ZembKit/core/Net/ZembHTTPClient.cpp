/*
 * Runs HTTP requests over libcurl and turns each outcome into a response or a typed error. start()
 * hands the request to a detached thread that calls perform(), which calls performOnce() for each
 * hop and follows redirects itself. During a hop libcurl calls collectHeader, collectBody and
 * watchProgress, which share one Transfer: whichever stops the transfer sets a flag there, and
 * performOnce() reads the flags before libcurl's own result code. Connections, resolved names and
 * TLS sessions pass from one request to the next through Shared.
 */
#include "ZembKit/core/Net/ZembHTTPClient.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <strings.h>

#include <array>
#include <mutex>
#include <thread>

#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int maxRedirects = 5;

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHTTPS(std::string_view url) {
    // The view need not end in a zero byte, so the length is checked before six characters are
    // compared.
    return url.size() >= 6 && ::strncasecmp(url.data(), "https:", 6) == 0;
}

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer collects, and why it stopped early when it did.
struct Transfer {
    CURL* curl = nullptr;
    const ZembHTTPRequest* request = nullptr;
    ZembCancellation* cancellation = nullptr;
    ZembHTTPResponse response;
    // Counts from construction, so time spent connecting without a byte moving also uses up the
    // idle limit.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t bytesSeen = 0;
    bool tooLarge = false;
    bool idle = false;
    bool cancelled = false;
    bool stoppedByReader = false;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer with a write error. The
// flag set just before tells performOnce() the real reason.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // Read on each call so that both the redirect check and the reader in onBody see the status of
    // the current answer.
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &transfer->response.status);
    // A redirect's own body is nobody's answer.
    if (transfer->request->followRedirects && isRedirect(transfer->response.status))
        return bytes;
    if (transfer->request->onBody) {
        if (!transfer->request->onBody(transfer->response, std::string_view(data, bytes))) {
            transfer->stoppedByReader = true;
            return 0;
        }
        return bytes;
    }
    // Checked before appending, so the body never grows past the limit: with 1,000 allowed and 900
    // held, a piece of 100 still fits and one of 101 stops the transfer.
    if (transfer->response.body.size() + bytes > transfer->request->maxResponseBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

// Receives one header line at a time, not zero-terminated and still with its line ending.
// "Content-Type: text/html\r\n" is stored as "Content-Type" and "text/html"; the blank line that
// ends the headers has no colon and is skipped.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A new status line (after a 100 or a followed redirect) starts the headers afresh.
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return bytes;
}

// Called by libcurl at least once a second: the idle limit and cancellation live here.
int watchProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(context);
    const Clock::time_point now = Clock::now();
    // Uploaded and downloaded bytes are added up, so progress in either direction restarts the
    // idle clock.
    if (downloaded + uploaded != transfer->bytesSeen) {
        transfer->bytesSeen = downloaded + uploaded;
        transfer->lastActivity = now;
    }
    // Cancellation is polled here rather than registered as a handler, so a running transfer
    // notices it at the next call. A non-zero return makes libcurl abort.
    if (transfer->cancellation != nullptr && transfer->cancellation->isCancelled()) {
        transfer->cancelled = true;
        return 1;
    }
    if (now - transfer->lastActivity >= transfer->request->idleTimeout) {
        transfer->idle = true;
        return 1;
    }
    return 0;
}

}  // namespace

// The connection cache (and name and TLS session caches) every request shares.
struct ZembHTTPClient::Shared {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, so that work on the name cache does not wait for
    // work on the connection cache.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access mode is ignored: readers lock as exclusively as writers, which a plain mutex
    // requires. The context is the Shared object itself, so its address must stay the same while
    // the share handle exists.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::optional<std::string> ZembHTTPResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

ZembHTTPClient::ZembHTTPClient() : shared_(std::make_unique<Shared>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    shared_->handle = curl_share_init();
    // Without a share handle the client still works; performOnce() then leaves the option out and
    // each request opens its own connection. The lock functions are set before any data is shared.
    if (shared_->handle != nullptr) {
        curl_share_setopt(shared_->handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared_->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(shared_->handle, CURLSHOPT_USERDATA, shared_.get());
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

// No transfer may still be using the share at this point, because libcurl refuses to free a share
// handle that is in use.
ZembHTTPClient::~ZembHTTPClient() {
    if (shared_->handle != nullptr)
        curl_share_cleanup(shared_->handle);
}

ZembHTTPClient& ZembHTTPClient::shared() {
    // Never destroyed: workers may still be finishing a request while the process exits.
    static ZembHTTPClient* client = new ZembHTTPClient();
    return *client;
}

ZembHTTPResult ZembHTTPClient::perform(const ZembHTTPRequest& request,
                                       const std::shared_ptr<ZembCancellation>& cancellation) {
    // Fixed once, before the first hop, so redirects spend the same budget: with 10 seconds in
    // total and 4 used by the first hop, the second has 6 left.
    const Clock::time_point deadline =
        request.totalTimeout ? Clock::now() + *request.totalTimeout : Clock::time_point::max();
    // Redirects are followed here, hop by hop, so that every target is checked before
    // anything is sent to it.
    std::string url = request.url;
    std::string method = request.method;
    std::optional<std::string> body = request.body;
    for (int hop = 0;; ++hop) {
        // Stays empty for a final answer, for an error, and when redirects are not to be followed;
        // in that last case the caller gets the 3xx response itself.
        std::optional<std::string> redirect;
        ZembHTTPResult result = performOnce(request, url, method, body, cancellation, deadline,
                                            request.followRedirects ? &redirect : nullptr);
        if (!redirect)
            return result;
        // Hops count from 0, so five redirects are followed and a sixth one fails, after six
        // requests in all.
        if (hop == maxRedirects)
            return ZembHTTPError(ZembHTTPError::Kind::transport,
                                 "Maximum (" + std::to_string(maxRedirects) + ") redirects followed", true);
        // The rule the caller's own address passed holds for every hop: https, or plain
        // http to this computer; and once on https, never back to plain http.
        if (!ZembServiceURL::isSafeBase(*redirect) || (isHTTPS(url) && !isHTTPS(*redirect)))
            return ZembHTTPError(ZembHTTPError::Kind::transport,
                                 "Refused a redirect to an address that is neither https nor on this computer.", true);
        // The get cannot throw: performOnce() fills in the redirect only on the path that returns
        // a response.
        const long status = std::get<ZembHTTPResponse>(result).status;
        // A 303 asks for the result to be fetched with GET, and 301 and 302 are treated the same
        // way after a POST. A 307 or 308 repeats the method and body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
        }
        url = std::move(*redirect);
    }
}

// Uses a new easy handle for each hop, so no option carries over from the one before. Whatever
// libcurl only points to, such as the body, the header list and the Transfer, has to live until
// curl_easy_perform() returns.
ZembHTTPResult ZembHTTPClient::performOnce(const ZembHTTPRequest& request, const std::string& url,
                                           const std::string& method, const std::optional<std::string>& body,
                                           const std::shared_ptr<ZembCancellation>& cancellation,
                                           Clock::time_point deadline, std::optional<std::string>* redirect) {
    if (cancellation && cancellation->isCancelled())
        return ZembHTTPError(ZembHTTPError::Kind::cancelled, "The request was cancelled.");
    std::unique_ptr<CURL, CurlEasyFree> handle(curl_easy_init());
    if (!handle)
        return ZembHTTPError(ZembHTTPError::Kind::transport, curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, CurlListFree> headers;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        hasContentType = hasContentType || ::strcasecmp(name.c_str(), "Content-Type") == 0;
        // The append returns the head of the list, so ownership is released to it and taken back
        // on each round.
        headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    }
    // A name with nothing after the colon tells libcurl to leave out the header it would add
    // itself. Without "Expect", a larger upload does not pause for a 100 Continue.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    // libcurl labels every posted body as a form unless told otherwise.
    if (!hasContentType)
        headers.reset(curl_slist_append(headers.release(), "Content-Type:"));

    Transfer transfer;
    transfer.curl = curl;
    transfer.request = &request;
    transfer.cancellation = cancellation.get();
    char errorText[CURL_ERROR_SIZE] = {};

    long totalMilliseconds = 0;
    if (deadline != Clock::time_point::max()) {
        // Rounded up because libcurl takes a timeout of 0 as no limit: 0.4 ms left becomes 1 ms,
        // and only a deadline already reached gives 0 or less and ends here.
        totalMilliseconds = static_cast<long>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (totalMilliseconds <= 0)
            return ZembHTTPError(ZembHTTPError::Kind::timedOut, "The request timed out.");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMilliseconds);
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with requests
    // running on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // HTTP/2 is offered only over TLS; plain http stays with HTTP/1.1.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (shared_->handle != nullptr)
        curl_easy_setopt(curl, CURLOPT_SHARE, shared_->handle);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else {
        // Replaces only the method word. With a body, the options below still make libcurl send it
        // the way it sends a POST.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // A POST without a body gets an explicit empty one, since libcurl would otherwise ask its read
    // callback for data. The size is given separately, so a body may contain zero bytes, and
    // POSTFIELDS keeps a pointer, not a copy.
    if (body || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // Lets libcurl refuse an answer whose announced length is already too large; collectBody()
    // catches one that announces no length.
    if (!request.onBody)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Progress calls are off by default; without this line watchProgress() would never run, and
    // neither the idle limit nor cancellation would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    ZembTLSTrust::applyTo(curl);

    const CURLcode code = curl_easy_perform(curl);
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    const bool sent = requestBytes > 0;
    // The flags come before the result code, because a stop made by a callback reaches us only as
    // a general write or abort error.
    if (transfer.cancelled || transfer.stoppedByReader)
        return ZembHTTPError(ZembHTTPError::Kind::cancelled, "The request was cancelled.", sent);
    if (transfer.idle)
        return ZembHTTPError(ZembHTTPError::Kind::timedOut, "The request timed out.", sent);
    // libcurl reports a header line past its own limit as running out of memory.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED || (sent && code == CURLE_OUT_OF_MEMORY))
        return ZembHTTPError(ZembHTTPError::Kind::responseTooLarge, "Response too large", sent);
    // Covers the connect timeout and the total deadline; the idle limit was handled above.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return ZembHTTPError(ZembHTTPError::Kind::timedOut, errorText[0] != '\0' ? errorText : "The request timed out.",
                             sent);
    const std::string failure = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    // A sent request answered with something else than a status line (HTTP/0.9 is refused).
    if (sent && (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL))
        return ZembHTTPError(ZembHTTPError::Kind::notHTTP, failure, sent);
    if (code != CURLE_OK)
        return ZembHTTPError(ZembHTTPError::Kind::transport, failure, sent);
    // Needed even though collectBody() reads the status too: an answer without a body, such as a
    // 204, never calls it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (redirect != nullptr && isRedirect(transfer.response.status)) {
        char* target = nullptr;
        // libcurl resolves a relative Location against the current address and owns the text, so
        // it is copied before the handle goes. A redirect status without a Location leaves the
        // target empty, and perform() returns that response as final.
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr)
            *redirect = target;
    }
    return std::move(transfer.response);
}

void ZembHTTPClient::start(ZembHTTPRequest request, std::function<void(ZembHTTPResult)> completion,
                           std::shared_ptr<ZembCancellation> cancellation) {
    // The request and the cancellation move into the closure, so the references perform() takes
    // stay valid for the whole run.
    runOnWorker([this, request = std::move(request), completion = std::move(completion),
                 cancellation = std::move(cancellation)] {
        ZembHTTPResult result = perform(request, cancellation);
        releaseWorkerThreadState();
        completion(std::move(result));
    });
}

void ZembHTTPClient::releaseWorkerThreadState() {
    OPENSSL_thread_stop();
}

void ZembHTTPClient::runOnWorker(std::function<void()> work) {
    // Nobody joins this thread, so an exception that escapes the work ends the process.
    std::thread(std::move(work)).detach();
}
