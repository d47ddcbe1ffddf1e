#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ZembKit/core/Net/ZembCancellation.hpp"

struct ZembHTTPResponse;

// One HTTP request as the kit's clients send it.
struct ZembHTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // No byte in either direction for this long ends the request; a long answer that keeps
    // arriving is never cut.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(12)};
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
    // When set, the whole request (every redirect included) ends after this long, however
    // the bytes keep arriving: for a peer that could hold its caller with a trickle.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // A larger body fails the request with "Response too large".
    std::size_t maxResponseBytes = 1024 * 1024;
    // Only for requests without credentials: a redirect would carry them elsewhere. Every
    // hop must be https, or plain http to a loopback host, and never leaves https once there;
    // another target fails the request.
    bool followRedirects = false;
    // A streamed body: when set, the body goes here piece by piece as it arrives instead of
    // into the response (maxResponseBytes does not apply), each piece with the status and
    // headers received so far. Returning false stops the transfer, reported as cancelled.
    std::function<bool(const ZembHTTPResponse& head, std::string_view bytes)> onBody;
};

struct ZembHTTPResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, names as sent
    std::string body;

    // The first header of that name (compared without case).
    std::optional<std::string> header(std::string_view name) const;
};

// A request that produced no HTTP response: the transport's failure, a time-out, a body
// over the limit, a cancellation, or an answer that is not HTTP.
class ZembHTTPError : public std::exception {
public:
    enum class Kind { transport, timedOut, responseTooLarge, cancelled, notHTTP };

    ZembHTTPError(Kind kind, std::string message, bool requestSent = false)
        : kind_(kind), message_(std::move(message)), requestSent_(requestSent) {}

    Kind kind() const { return kind_; }
    // Whether the request went out on a connection: the server may have acted on it.
    bool requestSent() const { return requestSent_; }
    const char* what() const noexcept override { return message_.c_str(); }
    std::string errorDescription() const { return message_; }

private:
    Kind kind_;
    std::string message_;
    bool requestSent_ = false;
};

using ZembHTTPResult = std::variant<ZembHTTPResponse, ZembHTTPError>;

// HTTP and HTTPS over libcurl: TLS verified with the kit's trust (ZembTLSTrust), HTTP/2
// where the server offers it, and one connection cache shared by every request of the
// client, so that repeated calls to one server reuse their connection.
class ZembHTTPClient {
public:
    ZembHTTPClient();
    ~ZembHTTPClient();
    ZembHTTPClient(const ZembHTTPClient&) = delete;
    ZembHTTPClient& operator=(const ZembHTTPClient&) = delete;

    // The process-wide client; lives for the whole process.
    static ZembHTTPClient& shared();

    // Sends the request on the calling thread and waits for the answer.
    ZembHTTPResult perform(const ZembHTTPRequest& request,
                           const std::shared_ptr<ZembCancellation>& cancellation = nullptr);

    // Sends it on a worker thread; the completion runs on that worker (hop to the main
    // thread with ZembMainThread::post). The client must outlive the request.
    void start(ZembHTTPRequest request, std::function<void(ZembHTTPResult)> completion,
               std::shared_ptr<ZembCancellation> cancellation = nullptr);

    // Runs work on a worker thread of its own, never on the caller's.
    static void runOnWorker(std::function<void()> work);
    // Frees what OpenSSL keeps per thread (random generators, error queue) on a worker about
    // to hand over its result: a process that ends on that result would otherwise end while
    // the detached worker still holds them, and a leak check at exit reports them.
    static void releaseWorkerThreadState();

private:
    struct Shared;
    // One hop: the redirect's target goes to `redirect` when it is asked for.
    ZembHTTPResult performOnce(const ZembHTTPRequest& request, const std::string& url, const std::string& method,
                               const std::optional<std::string>& body,
                               const std::shared_ptr<ZembCancellation>& cancellation,
                               std::chrono::steady_clock::time_point deadline, std::optional<std::string>* redirect);
    std::unique_ptr<Shared> shared_;
};
