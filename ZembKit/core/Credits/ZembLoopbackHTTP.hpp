#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ZembKit/core/Credits/ZembLoopbackCancelSignal.hpp"

// A browser's callback: the authorization code and its still-open connection, which the
// receiver answers and closes.
struct ZembLoopbackCallbackHit {
    std::string code;
    int clientFD = -1;
};

// The one-shot HTTP/1.1 listener on 127.0.0.1 that receives a browser sign-in's redirect.
// Failures are ZembCreditsError values (signInFailed, signInTimedOut, signInCancelled).
namespace ZembLoopbackHTTP {

// A listening socket on 127.0.0.1 at a port the system chose, and that port. Throws.
std::pair<int, std::uint16_t> bindEphemeralLoopback();

// The target of one request line ("/?code=…"), or nothing: no line end within 8,192 bytes,
// a request line that is not UTF-8 (the headers after it are not read), fewer than two
// words, nothing sent, or the deadline passed or the signal fired first. The whole line has
// one deadline, however the bytes trickle in; a peer that stops sending ends the line.
std::optional<std::string> readRequestTarget(int fd, std::chrono::steady_clock::time_point deadline,
                                             const ZembLoopbackCancelSignal* signal = nullptr);

// Writes the bytes (never raising SIGPIPE); a failed or timed-out write drops the rest.
void writeRawResponse(int fd, std::string_view text);
// The result page with the title and message escaped; and its whole response.
std::string htmlPage(std::string_view title, std::string_view message, std::string_view accentHex);
std::string htmlResponse(int status, std::string_view reason, std::string_view title, std::string_view message,
                         std::string_view accentHex);
// Writes the response; the connection stays open.
void writeHTMLPage(int fd, int status, std::string_view reason, std::string_view title, std::string_view message,
                   std::string_view accentHex);

// The time a connection has to send its request line.
inline constexpr std::chrono::milliseconds defaultConnectionLimit{5000};

// Serves browser connections side by side (a bounded number, the oldest closed for a new
// one, each with `connectionLimit` for its request line) until a usable callback
// (returned), a declined callback with this sign-in's state, the time-out (at least 1 s)
// or cancellation (thrown). A callback with another state is answered with the failure
// page and the wait goes on: any local program can send one.
ZembLoopbackCallbackHit blockingAcceptLoop(int listenFD, std::string_view expectedState, double timeoutSeconds,
                                           ZembLoopbackCancelSignal& signal,
                                           std::chrono::milliseconds connectionLimit = defaultConnectionLimit);

// Runs the loop on a thread of its own; the future receives its outcome exactly once.
std::future<ZembLoopbackCallbackHit> awaitCallback(int listenFD, std::string expectedState, double timeoutSeconds,
                                                   std::shared_ptr<ZembLoopbackCancelSignal> signal,
                                                   std::chrono::milliseconds connectionLimit = defaultConnectionLimit);

}  // namespace ZembLoopbackHTTP
